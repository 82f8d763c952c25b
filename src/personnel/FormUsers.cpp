/*
 * Lists the user accounts and guards changes to them. The constructor builds the query with its
 * declared fields, connects the editor's callbacks and then sets up the tools and the info panel;
 * OpenData lets the data in only when the rights allow it. A save passes through CheckAccountRules
 * and a deletion through KDbEditorBeforeDelete. Both lock the accounts before checking them, and a
 * completed change then refreshes the data module's own list. Two constant tables describe the
 * fields and the grid columns.
 */
#include "FormUsers.h"

#include "BaseData.h"
#include "DataSetModel.h"
#include "DictionaryWindow.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormUsersProp.h"
#include "KDFValueItems.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KField.h"
#include "UserAccounts.h"
#include "UserData.h"

#include <QLabel>

namespace {

// The stored fields that CreateUsersQuery declares, in this order. The size matters for strings
// and is 0 for the other types. The calculated "role" and "cell_color" are added separately and do
// not belong here.
const struct
{
    const char *field;
    const char *label;
    TFieldType type;
    int size;
    bool required;
} kUserFields[] = {
    { "id", "Идентификатор (id)", TFieldType::ftInteger, 0, true },
    { "login", "Логин пользователя", TFieldType::ftString, 32, true },
    { "type", "Роль пользователя [#]", TFieldType::ftInteger, 0, true },
    { "name", "Полное имя пользователя", TFieldType::ftString, 64, true },
    { "pswd", "Пароль пользователя в зашифрованном виде", TFieldType::ftString, 255, false },
    { "deleted", "Удален", TFieldType::ftBoolean, 0, true },
    { "notes", "Дополнительные сведения", TFieldType::ftString, 255, false },
};

// The grid's columns in their order: field, title, width, centred.
const struct
{
    const char *field;
    const char *title;
    int width;
    bool centred;
} kColumns[] = {
    { "id", "Код (id)", 60, true },
    { "login", "Логин", 140, false },
    { "name", "ФИО пользователя", 260, false },
    { "role", "Роль", 220, false },
    { "deleted", "Удален", 70, true },
    { "notes", "Дополнительные сведения", 400, false },
};

// Shared by the tools below, so that the filter and the updater use the same words for the flag.
const QString kDeletedTrue = QStringLiteral("Удален");
const QString kDeletedFalse = QStringLiteral("Действующий");

// Sets only the three common members; a caller that needs more, such as the list of role names,
// adds it to the result.
TKDbFilterItemDef filterItem(const char *field, const char *itemClass, const QString &caption)
{
    TKDbFilterItemDef item;
    item.FieldName = QString::fromLatin1(field);
    item.ItemClass = QString::fromLatin1(itemClass);
    item.Caption = caption;
    return item;
}

TKDbUpdaterItemDef updaterItem(const char *field, const char *itemClass)
{
    TKDbUpdaterItemDef item;
    item.FieldName = QString::fromLatin1(field);
    item.ItemClass = QString::fromLatin1(itemClass);
    return item;
}

// Computes the two calculated fields of a record. Each field is looked up and tested first, so a
// data set lacking one of them is tolerated. A record without a role code gets no role name.
void calcUserFields(TKDataSet &ds)
{
    const TKField *type = ds.FindField(QStringLiteral("type"));
    const TKField *deleted = ds.FindField(QStringLiteral("deleted"));
    if (TKField *role = ds.FindField(QStringLiteral("role")); role && type && !type->IsNull())
        role->SetAsString(UserRoleName(type->AsInteger() & ObjectKindMask));
    // An account counts as active for colouring when the flag is false or its field is absent.
    if (TKField *color = ds.FindField(QStringLiteral("cell_color")))
        color->SetAsInteger(
            deleted && deleted->AsBoolean() ? TFormUsers::DeletedColor : TFormUsers::ActiveColor);
}

// Brings the data module's copy of the users up to date after a change made here. There is nothing
// to do when the module, its data set or an open state is lacking, since a closed set reads fresh
// rows on opening.
void RefreshModuleUsers()
{
    TBaseData *module = PersonnelData();
    if (!module || !module->Users() || !module->Users()->Active())
        return;
    try {
        module->Users()->Refresh();
    } catch (const std::exception &e) {
        // The account is saved; only the names shown elsewhere wait for the next reading.
        HandleExcept(e, nullptr, QStringLiteral("Ошибка обновления списка пользователей!"));
    }
}

} // namespace

TFormUsers::TFormUsers(QWidget *parent)
    : TQueryTemplate(parent)
{
    setObjectName(QStringLiteral("FormUsers"));
    setWindowTitle(QStringLiteral("Пользователи системы"));
    // Comes first because the callbacks and tools set up below work on Users.
    CreateUsersQuery();
    SetBaseSql(QStringLiteral("SELECT * FROM users"));

    KDbEditor->SetKeyFieldName(QStringLiteral("id"));
    KDbEditor->SetBlockFieldName(QStringLiteral("deleted"));
    // The login is left out because no two accounts may share one, and the password and blocking
    // flag are not carried over to a copy either.
    KDbEditor->SetCopiedFields(QStringLiteral("type;name;notes"));
    KDbEditor->SetStatisticFields(QStringLiteral("login"));
    KDbEditor->SetObjectName(QStringLiteral("users"));
    KDbEditor->SetCheckTags(false);
    KDbEditor->SetLogEnable(false);
    KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &EditorClass) {
        EditorClass = EditorClassOf<TFormUsersProp>();
    };
    // A blocked account takes nothing, not even an insert while it is the current row.
    KDbEditor->OnGetEditRights = [this](TKDbEditor *, TEditMode, bool &Enable) {
        const TBaseData *module = PersonnelData();
        // The module is tested first, so without one the answer is no and the pointer is not used.
        Enable = module && module->CheckEditRight(okUsers) && !KDbEditor->RecordBlocked();
    };
    // Gives a new account its starting role and flag, both required fields. The password is
    // emptied, which is allowed because "pswd" is not required.
    KDbEditor->OnCreateNewRecord = [this](TKDbCustomEditor *, TEditMode, int, bool &) {
        Users->FieldByName(QStringLiteral("type"))->SetAsInteger(urViewOnly);
        Users->FieldByName(QStringLiteral("deleted"))->SetAsBoolean(false);
        Users->FieldByName(QStringLiteral("pswd"))->Clear();
    };
    // Inside the save's transaction, for the dialog and for changes without one alike.
    KDbEditor->OnBeforePost
        = [this](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *, TEditMode,
              int, bool &) { CheckAccountRules(); };

    // The data module's copy names the creators and changers of employee records.
    KDbEditor->OnAfterPost
        = [](TKDbCustomEditor *, QDialog *, const TRecordData *, const TRecordData *, TEditMode,
              int, bool &) { RefreshModuleUsers(); };
    // A deletion blocks the account and so changes the list just as a save does.
    KDbEditor->OnAfterDelete = [](TKDbCustomEditor *, const TRecordData *, const TRecordData *,
                                   TEditMode, int, bool &) { RefreshModuleUsers(); };

    DefineTools();
    BuildInfoPanel();
    resize(900, 520);
}

TFormUsers::~TFormUsers() = default;

// Creates the query, owned by the window, and declares its fields before it is opened. Without a
// data module the connection stays unset, and OpenData later refuses to go on.
void TFormUsers::CreateUsersQuery()
{
    Users = new TKQuery(this);
    Users->setObjectName(QStringLiteral("users"));
    Users->SetSQL(QStringLiteral("SELECT * FROM users"));
    if (TBaseData *module = PersonnelData())
        Users->SetConnection(module->Connection());
    for (const auto &f : kUserFields) {
        TKField *field = Users->AddDataField(QString::fromLatin1(f.field), f.type, f.size);
        field->SetDisplayLabel(QString::fromUtf8(f.label));
        field->SetRequired(f.required);
    }
    // The string passed is "Удален;", with nothing after the semicolon, where the text for a false
    // value would stand.
    Users->FindField(QStringLiteral("deleted"))->SetDisplayValues(kDeletedTrue + u';');
    Users->AddCalcField(QStringLiteral("role"), TFieldType::ftString, 32)
        ->SetDisplayLabel(QStringLiteral("Роль пользователя"));
    TKField *color = Users->AddCalcField(QStringLiteral("cell_color"), TFieldType::ftInteger);
    color->SetDisplayLabel(QStringLiteral("Цвет фона [#]"));
    color->SetVisible(false);
    // The handler is attached after both calculated fields exist and before the set is handed to
    // the window.
    Users->OnCalcFields = calcUserFields;
    SetDataSet(Users);
}

// Configures searching, filtering and group updating over the fields of Users. The role appears in
// each list by name but is stored as a number, so the names and codes must stay in step.
void TFormUsers::DefineTools()
{
    TKDbToolSetup setup;
    setup.StoreInIniFile = true;
    setup.FindDefaultField = QStringLiteral("login");
    setup.FindKeyField = QStringLiteral("ID");
    setup.FindListFields = QStringLiteral("login;name;notes");
    setup.LocateDefaultField = QStringLiteral("login");
    setup.DefaultOrder = QStringLiteral("login");
    SetToolSetup(setup);

    // The code of a role is its position in the list: three names would give the values "0", "1"
    // and "2".
    const QStringList roles = UserRoleNames();
    QStringList roleValues;
    for (int role = 0; role < roles.size(); ++role)
        roleValues << QString::number(role);
    TKDbFilterItemDef type
        = filterItem("type", "TKDFStringListItem", QStringLiteral("Роль пользователя"));
    type.Strings = roles; // the codes are the indexes: the roles
    // The password gets a null item instead of a text item, so its encrypted text is not offered
    // for comparison.
    SetFilterItems({
        filterItem("id", "TKDFIntegerItem", QStringLiteral("Идентификатор")),
        filterItem("login", "TKDFStringItem", QStringLiteral("Логин пользователя")),
        type,
        filterItem("name", "TKDFStringItem", QStringLiteral("Полное имя пользователя")),
        filterItem(
            "pswd", "TKDFNullItem", QStringLiteral("Пароль пользователя в зашифрованном виде")),
        filterItem("deleted", "TKDFBooleanItem", QStringLiteral("Удален")),
        filterItem("notes", "TKDFStringItem", QStringLiteral("Дополнительные сведения")),
    });

    // The filter's items exist once a layer provides the filter.
    if (auto *flag = findChild<TKDFBooleanItem *>(QStringLiteral("KDbFilter_deleted"))) {
        // The condition uses 1 and 0, while the user reads the two texts.
        flag->SetValueWhereTrue(QStringLiteral("1"));
        flag->SetValueWhereFalse(QStringLiteral("0"));
        flag->SetValueTextTrue(kDeletedTrue);
        flag->SetValueTextFalse(kDeletedFalse);
    }

    TKDbUpdaterItemDef roleItem = updaterItem("type", "TKDUStringListItem");
    roleItem.Strings = roles;
    roleItem.Values = roleValues;
    TKDbUpdaterItemDef deleted = updaterItem("deleted", "TKDUBooleanItem");
    deleted.TrueText = kDeletedTrue;
    deleted.FalseText = kDeletedFalse;
    // The id and login have no item, because both must differ between accounts and one value for
    // several records would clash. The password again has only a null item.
    SetUpdaterItems({ roleItem, updaterItem("name", "TKDUStringItem"),
        updaterItem("pswd", "TKDUNullItem"), deleted, updaterItem("notes", "TKDUStringItem") });
}

// Lays out two rows by fixed coordinates, with everything after the labels measured from x. The
// label width comes from the longer caption in the panel's own font plus 12 pixels, so a larger
// font moves the fields right instead of cutting the caption.
void TFormUsers::BuildInfoPanel()
{
    const int labelWidth
        = QFontMetrics(InfoPanel->font()).horizontalAdvance(QStringLiteral("Пользователь:")) + 12;
    const auto label = [this, labelWidth](const char *name, const QString &text, int top) {
        auto *l = new QLabel(text, InfoPanel);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(6, top, labelWidth, 20);
    };
    const auto text = [this](const char *name, const char *field, QRect rect,
                          Qt::Alignment alignment, int stretch) {
        TKDbText *t = InfoPanel->AddFieldText(
            DataSource, QString::fromLatin1(field), rect, alignment, stretch);
        t->setObjectName(QLatin1String(name));
    };
    const int x = 6 + labelWidth;
    label("lbUser", QStringLiteral("Пользователь:"), 6);
    text("dtId", "id", QRect(x, 6, 60, 20), Qt::AlignCenter, 0);
    text("dtLogin", "login", QRect(x + 64, 6, 160, 20), Qt::AlignLeft | Qt::AlignVCenter, 0);
    text("dtName", "name", QRect(x + 228, 6, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, 6);
    label("lbRole", QStringLiteral("Роль:"), 30);
    // The width of 224 makes the role end level with the login above it, 64 + 160 from x. The
    // notes then start at x + 228, under the name, after a gap of 4.
    text("dtRole", "role", QRect(x, 30, 224, 20), Qt::AlignLeft | Qt::AlignVCenter, 0);
    text("dtNotes", "notes", QRect(x + 228, 30, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, 6);
    // Equal limits fix the height: the second row ends at 30 + 20 = 50, and 6 more pixels match
    // the margin at the top.
    InfoPanel->setMinimumHeight(56);
    InfoPanel->setMaximumHeight(56);
    // Called once all the texts have been added.
    InfoPanel->Loaded();
}

// Refuses to open without a module, a connection or the right to see accounts. Each refusal is
// reported here and returned as false, and the base version runs only after all the checks pass.
bool TFormUsers::OpenData()
{
    const TBaseData *module = PersonnelData();
    if (!module || !Users->Connection()) {
        ReportNoPersonnelData(this);
        return false;
    }
    // The main window asks the same right; a window opened some other way must not show the
    // accounts either.
    if (!module->CheckOpenRight(okUsers)) {
        // The exception is built only to carry the message to the handler; it is not thrown, so
        // the caller just sees false.
        HandleExcept(EKadrixException(QStringLiteral("Недостаточно прав для работы со списком "
                                                     "пользователей системы!")),
            this, QStringLiteral("Ошибка открытия окна \"%1\"!").arg(windowTitle()));
        return false;
    }
    return TQueryTemplate::OpenData();
}

// Rejects a save by throwing, with the new values still in the fields of the current record. It
// requires Users to have a connection and a current record.
void TFormUsers::CheckAccountRules() const
{
    const TKField *id = Users->FieldByName(QStringLiteral("id"));
    const TKField *login = Users->FieldByName(QStringLiteral("login"));
    const TKField *type = Users->FieldByName(QStringLiteral("type"));
    const TKField *deleted = Users->FieldByName(QStringLiteral("deleted"));
    TKConnection *connection = Users->Connection();
    // Must precede both checks: if the accounts were read before the lock, another session could
    // change them between the check and the write.
    LockAccountsForChange(connection);
    // The account's own id goes along, so that keeping its login can be told from taking someone
    // else's.
    if (LoginTaken(connection, login->AsString(), id->AsInteger()))
        throw EKDbEditorError(LoginTakenText(login->AsString()));
    // Passes the account as it will be after the save, since the table still holds the old values.
    // Blocking account 5, for instance, passes 5, its role and true.
    if (LeavesNoActiveAdministrator(
            connection, { { id->AsInteger(), type->AsInteger(), deleted->AsBoolean() } }))
        throw EKDbEditorError(LastAdministratorText());
}

// Throws to stop a deletion that would leave no active administrator, before the base version is
// reached. When Complete is already false the check is skipped and the base version simply
// receives the value.
void TFormUsers::KDbEditorBeforeDelete(bool &Complete)
{
    // The deletion blocks the account.
    if (Complete) {
        const TKField *id = Users->FieldByName(QStringLiteral("id"));
        const TKField *type = Users->FieldByName(QStringLiteral("type"));
        LockAccountsForChange(Users->Connection());
        // The flag is given as true whatever the field holds now, because that is the state the
        // deletion will produce.
        if (LeavesNoActiveAdministrator(
                Users->Connection(), { { id->AsInteger(), type->AsInteger(), true } }))
            throw EKDbEditorError(LastAdministratorText());
    }
    TQueryTemplate::KDbEditorBeforeDelete(Complete);
}

// Applies the column table to the fields: those listed become visible and get their titles, and
// the rest are hidden. This keeps "pswd", the numeric "type" and "cell_color" out of the grid. It
// does nothing until the set is open.
void TFormUsers::GridColumnsRebuilt()
{
    if (!Users->Active())
        return;
    QStringList shown;
    for (const auto &c : kColumns)
        shown << QString::fromLatin1(c.field);
    for (TKField *f : Users->Fields()) {
        const bool visible = shown.contains(f->FieldName(), Qt::CaseInsensitive);
        // Only a differing value is written, so running this again over the same fields changes
        // nothing.
        if (f->Visible() != visible)
            f->SetVisible(visible);
    }
    for (const auto &c : kColumns) {
        // An entry whose field is not in the set is passed over.
        if (TKField *f = Users->FindField(QString::fromLatin1(c.field))) {
            if (c.centred)
                f->SetAlignment(Qt::AlignHCenter);
            DbGrid->DataModel()->SetColumnTitle(f, QString::fromUtf8(c.title));
        }
    }
}

// Builds the default layout from the same table, so the order and widths agree with the titles and
// visibility set above.
TGridColumnsLayout TFormUsers::DesignedGridLayout()
{
    TGridColumnsLayout layout;
    for (const auto &c : kColumns)
        layout.Columns.append({ QString::fromLatin1(c.field), c.width });
    return layout;
}
