/*
 * Builds the employees register: a tree of teams, a grid of employees and an info panel, tied
 * together by the constructor. Teams feeds the tree and also the name lookups of both queries, so
 * it is created first; without the data module the queries stay null and OpenData refuses to open.
 * A save fills the audit fields before the post and adds the history row before the commit, while
 * a deletion clears the employee's history beforehand. The table kColumns drives both the visible
 * columns and titles in GridColumnsRebuilt and the widths in DesignedGridLayout.
 */
#include "FormEmployees.h"

#include "AppHelpers.h"
#include "BaseData.h"
#include "DataSetModel.h"
#include "DictionaryWindow.h"
#include "EmployeesData.h"
#include "FormEmployeesProp.h"
#include "FormTreeGroup.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbSettings.h"
#include "KDbTreeEditor.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "RecordData.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>

namespace {

// The default columns in their order: field, title (empty: the field's label), width (0: the
// field's own), centred.
const struct
{
    const char *field;
    // Holds UTF-8 text and must be read with fromUtf8; the field names are plain ASCII and go
    // through fromLatin1.
    const char *title;
    int width;
    bool centred;
} kColumns[] = {
    { "attachs_cnt", "Файлы", 44, true },
    { "id_teams", "Бригада", 50, true },
    { "number", "", 50, true },
    { "fio", "", 300, false },
    { "birthday", "Дата рожд.", 60, true },
    { "age", "", 0, true },
    { "categories", "", 200, false },
    { "posts", "", 200, false },
    { "states", "", 200, false },
    { "doc_number", "", 100, true },
    { "doc_date", "Выдан", 60, true },
    { "doc_issued", "", 300, false },
    { "phone_1", "", 0, true },
    { "phone_2", "", 0, true },
    { "date_incoming", "", 60, true },
    { "date_header", "", 60, true },
    { "attestation", "", 60, true },
    { "notes", "", 0, false },
};

// The rows of the info panel: a label and its texts (width 0 stretches to the right edge).
struct TInfoText
{
    const char *field;
    int width;
    bool centred;
};
struct TInfoRow
{
    const char *label;
    QList<TInfoText> texts;
};

// Built once on first use, so the returned reference stays valid. BuildInfoPanel takes the
// position of each row from its kTops array, so a row added here needs another entry there.
const QList<TInfoRow> &InfoRows()
{
    static const QList<TInfoRow> rows = {
        { "Работник:",
            { { "id", 61, true }, { "birthday", 99, true }, { "age", 61, true },
                { "phone_1", 133, true }, { "phone_2", 133, true }, { "fio", 0, false } } },
        { "Документ:",
            { { "citizens", 61, true }, { "doc_type", 99, true }, { "doc_number", 135, true },
                { "doc_date", 99, true }, { "doc_issued", 0, false } } },
        { "Адрес:", { { "address_docs", 399, false }, { "address_fact", 0, false } } },
        { "Бригада:",
            { { "id_teams", 61, true }, { "teams", 137, true }, { "posts", 135, true },
                { "categories", 135, true }, { "states", 135, true }, { "channel", 0, false } } },
        { "Даты:",
            { { "date_incoming", 99, true }, { "date_header", 99, true },
                { "attestation", 99, true }, { "cross_avg", 99, true }, { "cross_max", 99, true },
                { "leaving", 0, false } } },
        { "Примечания:", { { "comments_hrm", 399, false }, { "notes", 0, false } } },
    };
    return rows;
}

// Sets only the field and the item class; captions, compare modes and lookups keep their defaults
// unless the caller fills them in.
TKDbFilterItemDef Item(const char *field, const char *itemClass)
{
    TKDbFilterItemDef item;
    item.FieldName = QString::fromLatin1(field);
    item.ItemClass = QString::fromLatin1(itemClass);
    return item;
}

// Makes a filter item that picks records of a reference table by key. The table name decides both
// the columns shown in the list and the data set they are read from.
TKDbFilterItemDef ListItem(
    const char *field, const QString &caption, const QString &table, const QString &selection)
{
    TKDbFilterItemDef item = Item(field, "TKDFListLinkItem");
    item.Caption = caption;
    item.LookupTable = table;
    item.LookupKey = QStringLiteral("id");
    // Users are recognised by login as well as by name, so their list has one column more than the
    // other tables. LookupFields and LookupCaptions are parallel lists and must keep the same
    // order and length.
    if (table == QLatin1String("users")) {
        item.LookupFields = QStringLiteral("login;name;notes");
        item.LookupCaptions = QStringLiteral("Логин;Имя пользователя;Дополнительные сведения");
    } else {
        item.LookupFields = QStringLiteral("name;notes");
        item.LookupCaptions = QStringLiteral("Наименование;Дополнительные сведения");
    }
    item.DefaultSelection = selection;
    // The data module's reference tables, open while the module is ready.
    if (TBaseData *module = PersonnelData()) {
        // A table not named in this chain gets no data set here and keeps only its LookupTable
        // name, so a new reference table needs a branch of its own.
        if (table == QLatin1String("users"))
            item.LookupDataSet = module->Users();
        else if (table == QLatin1String("posts"))
            item.LookupDataSet = module->Posts();
        else if (table == QLatin1String("categories"))
            item.LookupDataSet = module->Cats();
        else if (table == QLatin1String("states"))
            item.LookupDataSet = module->States();
    }
    return item;
}

// Lists the filter items in a fixed order, mixing single items with loops over fields that share a
// class. The reference fields go through ListItem to get their captions and lookups.
QList<TKDbFilterItemDef> EmployeeFilterItems()
{
    QList<TKDbFilterItemDef> items;
    items << Item("id", "TKDFIntegerItem") << Item("id_teams", "TKDFIntegerItem")
          << Item("fio", "TKDFStringItem") << Item("citizens", "TKDFStringItem");
    TKDbFilterItemDef birthday = Item("birthday", "TKDFDateItem");
    birthday.CompareMode = QStringLiteral("emdEqual");
    items << birthday;
    // The one item switched on from the start: its selection visible=1 limits the register to
    // categories whose "visible" flag is set. Posts and statuses get the selection * and are not
    // activated here.
    TKDbFilterItemDef cats = ListItem("id_categories", QStringLiteral("Категория"),
        QStringLiteral("categories"), QStringLiteral("visible=1"));
    cats.Active = true;
    items << cats
          << ListItem("id_posts", QStringLiteral("Должность"), QStringLiteral("posts"),
                 QStringLiteral("*"));
    for (const char *field : { "doc_type", "doc_number", "doc_issued", "phone_1", "phone_2",
             "address_docs", "address_fact" })
        items << Item(field, "TKDFStringItem");
    TKDbFilterItemDef docDate = Item("doc_date", "TKDFDateItem");
    docDate.CompareMode = QStringLiteral("emdLast180Days");
    items << docDate
          << ListItem("id_states", QStringLiteral("Статус"), QStringLiteral("states"),
                 QStringLiteral("*"));
    for (const char *field : { "date_incoming", "date_header", "attestation" })
        items << Item(field, "TKDFDateItem");
    items << Item("channel", "TKDFStringItem");
    for (const char *field : { "cross_avg", "cross_max" }) {
        // These two fields are filtered as text, so their compare mode is taken from the ems
        // names, whereas the date items above use the emd ones.
        TKDbFilterItemDef cross = Item(field, "TKDFStringItem");
        cross.CompareMode = QStringLiteral("emsEqual");
        items << cross;
    }
    for (const char *field : { "leaving", "comments_hrm", "reserve_recs", "clothings", "notes" })
        items << Item(field, "TKDFStringItem");
    items << Item("created", "TKDFDateItem") << Item("changed", "TKDFDateItem");
    items << ListItem("id_creator", QStringLiteral("Пользователь, создавший запись "),
        QStringLiteral("users"), QStringLiteral("*"))
          << ListItem("id_changer", QStringLiteral("Пользователь, изменивший запись "),
                 QStringLiteral("users"), QStringLiteral("*"));
    return items;
}

// Derives each bulk-update item from the field name alone: dates get a date item, the three
// reference keys a combo box, and the rest a string item. The team is not in the list, so it
// cannot be changed through these items.
QList<TKDbUpdaterItemDef> EmployeeUpdaterItems()
{
    const char *const fields[] = { "fio", "birthday", "citizens", "id_categories", "id_posts",
        "doc_type", "doc_number", "doc_date", "doc_issued", "phone_1", "phone_2", "address_docs",
        "address_fact", "id_states", "date_incoming", "channel", "date_header", "attestation",
        "cross_avg", "cross_max", "leaving", "comments_hrm", "reserve_recs", "clothings", "notes" };
    // A date field added to the list above must be named here too, or it falls through to the
    // string item.
    const QStringList dates
        = { QStringLiteral("birthday"), QStringLiteral("doc_date"), QStringLiteral("date_incoming"),
              QStringLiteral("date_header"), QStringLiteral("attestation") };
    QList<TKDbUpdaterItemDef> items;
    for (const char *name : fields) {
        TKDbUpdaterItemDef item;
        item.FieldName = QString::fromLatin1(name);
        if (dates.contains(item.FieldName)) {
            item.ItemClass = QStringLiteral("TKDUDateTimeItem");
        } else if (item.FieldName == QLatin1String("id_categories")
            || item.FieldName == QLatin1String("id_posts")
            || item.FieldName == QLatin1String("id_states")) {
            item.ItemClass = QStringLiteral("TKDULinkComboItem");
            // Dropping the three characters "id_" leaves the table name: id_posts gives posts and
            // id_categories gives categories. This works only while key fields are named after
            // their tables.
            item.LookupTable = item.FieldName.mid(3);
            item.KeyField = QStringLiteral("id");
            item.LookupField = QStringLiteral("name");
            item.InitialValue = 0;
            // The enclosing condition admits just three names, so the last alternative can only be
            // id_states.
            item.Caption = item.FieldName == QLatin1String("id_categories")
                ? QStringLiteral("Категория")
                : item.FieldName == QLatin1String("id_posts") ? QStringLiteral("Должность")
                                                              : QStringLiteral("Статус");
        } else {
            item.ItemClass = QStringLiteral("TKDUStringItem");
        }
        items << item;
    }
    return items;
}

// Accepts null because Employees stays null in a window built without the data module.
TKConnection *ConnectionOf(const TKDataSet *dataSet)
{
    return dataSet ? dataSet->Connection() : nullptr;
}

} // namespace

TFormEmployees::TFormEmployees(QWidget *parent)
    : TDbTreeQueryTemplate(parent)
{
    setObjectName(QStringLiteral("FormEmployees"));
    setWindowTitle(QStringLiteral("Персонал"));
    SetTreeCaption(QStringLiteral("Бригады"));
    TreeView->SetImages(DataWindowImages());
    TBaseData *module = PersonnelData();

    // Created even without the module, because the tree loader, the groups editor and the record
    // dialog all refer to it; only its connection depends on the module. The window owns it as its
    // parent.
    Teams = new TKTable(this);
    Teams->setObjectName(QStringLiteral("teams"));
    Teams->SetTableName(QStringLiteral("teams"));
    Teams->SetIndexFieldNames(QStringLiteral("id"));
    if (module)
        Teams->SetConnection(module->Connection());
    // Declared before opening: the tree's attachments need to know the key is an integer.
    const struct
    {
        const char *field;
        const char *label;
        TFieldType type;
        int size;
        bool required;
    } teamFields[] = {
        { "id", "Номер бригады", TFieldType::ftInteger, 0, true },
        { "owner_id", "Номер бригады верхнего уровня", TFieldType::ftInteger, 0, false },
        { "name", "Наименование", TFieldType::ftString, 64, true },
        { "notes", "Дополнительные сведения", TFieldType::ftString, 255, false },
    };
    for (const auto &t : teamFields) {
        TKField *f = Teams->AddDataField(QString::fromLatin1(t.field), t.type, t.size);
        f->SetDisplayLabel(QString::fromUtf8(t.label));
        f->SetRequired(t.required);
    }

    // CreateEmployeesQuery raises an exception without a module, hence the check. Both queries
    // look team names up in Teams, which they do not own, so it must outlive them.
    if (module) {
        Employees = CreateEmployeesQuery(this, Teams, module);
        SetDataSet(Employees);
        History = CreateHistoryReportQuery(this, Teams, module);
    }

    // ---- the tree ----
    TreeLoader->SetRootText(QStringLiteral("Все бригады"));
    TreeLoader->SetRootNrmImage(diTreeRoot);
    TreeLoader->SetRootSelImage(diTreeRoot);
    // Asks for the data module at each call instead of keeping the constructor's pointer. Without
    // a module Completed becomes false, which tells the loader that the teams were not opened.
    TreeLoader->OnOpenDataSets = [this](TKDbTreeLoader *, bool &Completed) {
        TBaseData *personnel = PersonnelData();
        Completed = personnel && personnel->OpenDataSet(Teams, true, 0);
    };
    TreeLoader->OnCloseDataSets = [this](TKDbTreeLoader *) {
        if (Teams->Active())
            Teams->Close();
    };
    // Every node type and edit mode of the tree depends on the same right, okEmployees; deleting a
    // team does not ask for okEmployeeDelete.
    TreeLoader->OnGetEditRights = [](TKDbTreeLoader *, TNodeType, TEditMode, bool &Enable) {
        const TBaseData *personnel = PersonnelData();
        Enable = personnel && personnel->CheckEditRight(okEmployees);
    };

    GroupsEditor->SetDataSet(Teams);
    GroupsEditor->SetCheckTags(false);
    GroupsEditor->SetCopiedFields(QStringLiteral("notes"));
    GroupsEditor->SetLogEnable(false);
    GroupsEditor->SetStatisticFields(QStringLiteral("notes"));
    GroupsEditor->SetNrmImage(diTreeGroup);
    GroupsEditor->SetSelImage(diTreeGroup);
    GroupsEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &EditorClass) {
        EditorClass = EditorClassOf<TFormTreeGroup>();
    };
    // Proposes a name for a new team from the template of the program settings and the team's key,
    // so the key must already be assigned when this runs. If the name field is not found, nothing
    // is filled in.
    GroupsEditor->OnCreateNewRecord = [this](TKDbCustomEditor *, TEditMode, int, bool &) {
        TKField *name = Teams->FindField(QStringLiteral("name"));
        if (name)
            name->SetAsString(
                TeamName(SystemParameters().TeamNameTemplate, GroupsEditor->GetKeyValue()));
    };
    // The tree has no element level.
    ItemsEditor->SetEnabled(false);
    // %1 is the team's name, %2 the number of its employees and %3 the number of its subteams.
    SetNodeInUseText(QStringLiteral("Бригада \"%1\" не может быть удалена: работников в ней — %2, "
                                    "суббригад — %3."));

    // ---- the employees ----
    KDbEditor->SetOwnerFieldName(QStringLiteral("id_teams"));
    KDbEditor->SetCheckTags(false);
    KDbEditor->SetLogEnable(false);
    KDbEditor->SetStatisticFields(QStringLiteral("citizens"));
    KDbEditor->SetCopiedFields(EmployeeCopiedFields());
    KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &EditorClass) {
        EditorClass = EditorClassOf<TFormEmployeesProp>();
    };
    // Deleting an employee is checked against a right of its own, okEmployeeDelete; all other
    // modes use okEmployees. Without the data module nothing may be edited.
    KDbEditor->OnGetEditRights = [](TKDbEditor *, TEditMode Mode, bool &Enable) {
        const TBaseData *personnel = PersonnelData();
        Enable = personnel
            && personnel->CheckEditRight(Mode == etDelete ? okEmployeeDelete : okEmployees);
    };
    // The fields are filled while the record is still being edited, so that they are stored by the
    // same post as the user's changes.
    KDbEditor->OnBeforePost = [this](TKDbCustomEditor *, QDialog *, const TRecordData *,
                                  const TRecordData *, TEditMode, int, bool &) {
        if (const TBaseData *personnel = PersonnelData(); personnel && Employees)
            personnel->FillAuditFields(Employees);
    };
    // The history row commits with the employee's save, or neither does.
    KDbEditor->OnBeforeCommit
        = [this](TKDbCustomEditor *, QDialog *, const TRecordData *OldData,
              const TRecordData *NewData, TEditMode Mode, int, bool &Complete) {
              // When no history is needed, Complete keeps the value it came with. For example, an
              // edit that changes only phone_1 adds no row, while one that changes id_posts adds
              // one, and a failed write then sets Complete to false.
              if (HistoryNeeded(Mode, OldData, NewData))
                  Complete = WriteHistoryRow(ConnectionOf(Employees), NewData);
          };
    KDbEditor->OnCreateNewRecord = [](TKDbCustomEditor *, TEditMode, int, bool &) {};
    // Limited to inserts: cancelling the edit of an existing employee must leave that employee's
    // history in place.
    KDbEditor->OnBeforeCalcel = [this](TKDbCustomEditor *, TEditMode Mode, int, bool &) {
        // A new record's key must not find history rows of someone else later.
        if (Mode == etInsert && Employees)
            DeleteEmployeeHistory(ConnectionOf(Employees), KDbEditor->GetKeyValue());
    };
    DbGrid->OnGetCellParams = EmployeeStatusCellParams;

    // ---- action texts ----
    NewGroup->setText(QStringLiteral("Создать бригаду"));
    NewGroup->setStatusTip(QStringLiteral("Создать новую бригаду"));
    NewSubGroup->setText(QStringLiteral("Создать суббригаду"));
    NewSubGroup->setStatusTip(QStringLiteral("Создать новую суббригаду в текущей бригаду"));
    NewRecord->setStatusTip(QStringLiteral("Создать новую запись работника"));
    Move->setStatusTip(QStringLiteral("Переместить объект (бригаду, работника) в другую бригаду"));
    TreeVisible->setText(QStringLiteral("Панель бригад"));
    TreeVisible->setStatusTip(QStringLiteral("Скрыть / показать панель бригад"));
    // Copies the status tips into the tool tips, so it has to run after all the texts above are
    // set.
    for (QAction *a : { NewGroup, NewSubGroup, NewRecord, Move, TreeVisible })
        a->setToolTip(a->statusTip());

    DefineTools();
    BuildInfoPanel();
    resize(1000, 640);
}

TFormEmployees::~TFormEmployees() = default;

// Names the fields a copied employee takes from the source. The key and the fields created,
// changed, id_creator and id_changer are left out, so the copy does not inherit the identity or
// the audit data of the original.
QString TFormEmployees::EmployeeCopiedFields()
{
    return QStringLiteral(
        "id_teams;fio;birthday;citizens;id_categories;id_posts;doc_type;doc_number;doc_date;"
        "doc_issued;phone_1;phone_2;address_docs;address_fact;id_states;date_incoming;channel;"
        "date_header;attestation;cross_avg;cross_max;leaving;comments_hrm;reserve_recs;"
        "clothings;notes");
}

// Depends on its arguments alone; the caller supplies the template from the program settings.
QString TFormEmployees::TeamName(const QString &nameTemplate, int id)
{
    return FormatIntegerArg(nameTemplate, id);
}

void TFormEmployees::DefineTools()
{
    TKDbToolSetup setup;
    setup.StoreInIniFile = true;
    setup.FindDefaultField = QStringLiteral("fio");
    setup.FindKeyField = QStringLiteral("id");
    setup.FindListFields = QStringLiteral("fio;notes");
    setup.LocateDefaultField = QStringLiteral("fio");
    // Orders by keys within teams and posts, so posts follow their ids rather than their names;
    // only employees of the same team and post are sorted by name.
    setup.DefaultOrder = QStringLiteral("id_teams, id_posts, fio");
    SetToolSetup(setup);
    SetFilterItems(EmployeeFilterItems());
    SetUpdaterItems(EmployeeUpdaterItems());
}

// Places the texts of each row from left to right, moving x by the width of the text plus a gap of
// 2 pixels. Only widths follow the font; tops and heights are fixed.
void TFormEmployees::BuildInfoPanel()
{
    // One top for each entry of InfoRows, 18 pixels apart, which leaves one pixel between rows 17
    // high. The last row ends at 92 + 17 = 109, inside the panel's height of 115.
    constexpr int kTops[] = { 2, 20, 38, 56, 74, 92 };
    constexpr int kRowHeight = 17;
    // The widths are those of a small font; a wider one widens them alike.
    const double scale = qMax(1.0,
        QFontMetrics(InfoPanel->font()).horizontalAdvance(QStringLiteral("абвгдежзийклмноп"))
            / (16 * 6.0));
    // The sample has 16 letters, taken as 6 pixels each, or 96 in all. If it measures 120, the
    // scale is 1.25 and the label becomes 121 pixels wide; a narrower font leaves the scale at 1.
    const int kLabelWidth = qRound(97 * scale);
    int row = 0;
    for (const TInfoRow &r : InfoRows()) {
        const int top = kTops[row++];
        auto *label = new QLabel(QString::fromUtf8(r.label), InfoPanel);
        label->setGeometry(4, top, kLabelWidth, kRowHeight);
        int x = 4 + kLabelWidth;
        for (const TInfoText &t : r.texts) {
            // A stretching text starts from a nominal width of 200. At scale 1 the first row's
            // label ends at x = 101, so id occupies 61 pixels from there and birthday starts at
            // 101 + 61 + 2 = 164.
            const int width = qRound((t.width > 0 ? t.width : 200) * scale);
            // The last text of a row stretches to 6 pixels from the right edge.
            InfoPanel->AddFieldText(DataSource, QString::fromLatin1(t.field),
                QRect(x, top, width, kRowHeight),
                (t.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                t.width == 0 ? 6 : 0);
            x += width + 2;
        }
    }
    // Equal minimum and maximum heights keep the layout from stretching or squeezing the fixed
    // rows.
    InfoPanel->setMinimumHeight(115);
    InfoPanel->setMaximumHeight(115);
    InfoPanel->Loaded();
}

// Employees is created in the constructor only when the data module is present. If the module
// appears later, this window still reports its absence and has to be created anew.
bool TFormEmployees::OpenData()
{
    if (!Employees) {
        ReportNoPersonnelData(this);
        return false;
    }
    return TDbTreeQueryTemplate::OpenData();
}

bool TFormEmployees::OpenDetail(bool TreeShown, TKTreeNode *Node)
{
    return BuildDetailQuery(TreeShown, Node, 0);
}

void TFormEmployees::TreeVisibleChanged(bool Visible)
{
    // The tree already restricts the team.
    SetFilterItemEnabled(QStringLiteral("id_teams"), !Visible);
}

// Applies kColumns to the fields of the open query: first the visibility of every field, then
// alignment and titles of the default columns. With the query closed or missing it does nothing.
void TFormEmployees::GridColumnsRebuilt()
{
    TKDataSet *ds = Employees;
    if (!ds || !ds->Active())
        return;
    QStringList shown;
    for (const auto &c : kColumns)
        shown << QString::fromLatin1(c.field);
    // Only the default columns; the info panel still shows the other fields.
    for (TKField *f : ds->Fields()) {
        // The comparison ignores case, so a field name returned in another case still counts as a
        // default column.
        const bool visible = shown.contains(f->FieldName(), Qt::CaseInsensitive);
        if (f->Visible() != visible)
            f->SetVisible(visible);
    }
    for (const auto &c : kColumns) {
        TKField *f = ds->FindField(QString::fromLatin1(c.field));
        if (!f)
            continue;
        // Fields not marked as centred keep the alignment they already have.
        if (c.centred)
            f->SetAlignment(Qt::AlignHCenter);
        // The short title goes to the grid's model only, so the field's own display label stays as
        // it was for its other users.
        if (const QString title = QString::fromUtf8(c.title); !title.isEmpty())
            DbGrid->DataModel()->SetColumnTitle(f, title);
    }
}

// Returns field names with widths in the order of kColumns, or an empty layout while the query is
// closed. It reads titles back from the grid's model, so the short titles from GridColumnsRebuilt
// should already be in place.
TGridColumnsLayout TFormEmployees::DesignedGridLayout()
{
    TGridColumnsLayout layout;
    TKDataSet *ds = Employees;
    if (!ds || !ds->Active())
        return layout;
    QHeaderView *header = DbGrid->horizontalHeader();
    const QFontMetrics metrics(DbGrid->font());
    for (const auto &c : kColumns) {
        TKField *f = ds->FindField(QString::fromLatin1(c.field));
        // A missing field and a field without a grid column both end up as -1 and are left out of
        // the layout.
        const int column = f ? DbGrid->DataModel()->ColumnOfField(f) : -1;
        if (column < 0)
            continue;
        // Stays 0 for columns without a designed width, which are passed on without measuring.
        int width = 0;
        if (c.width > 0) {
            // The widths are those of a small font: a larger one still shows title and dates.
            width = qMax(c.width,
                header->fontMetrics().horizontalAdvance(
                    DbGrid->model()->headerData(column, Qt::Horizontal).toString())
                    + 14);
            // Titles are measured in the header's font but dates in the grid's own, as the two may
            // differ. A date sample of 80 pixels would raise the 84 above to 94.
            if (f->DataType() == TFieldType::ftDate)
                width = qMax(width, metrics.horizontalAdvance(QStringLiteral("00.00.0000")) + 14);
        }
        layout.Columns.append({ f->FieldName(), width });
    }
    return layout;
}

// Lends the dialog this window's Teams before it is shown. The cast gives null for any other kind
// of dialog, which then gets only the base class's preparation.
void TFormEmployees::KDbEditorBeforeShowEditor(QDialog *Editor, TEditMode Mode, bool &Complete)
{
    TDbTreeQueryTemplate::KDbEditorBeforeShowEditor(Editor, Mode, Complete);
    if (auto *dialog = qobject_cast<TFormEmployeesProp *>(Editor))
        dialog->SetTeamsDataSet(Teams);
}

// The base class decides first, and the history is touched only if it still allows the deletion;
// otherwise a refused deletion would cost the employee its history.
void TFormEmployees::DetailBeforeDelete(const TRecordData *OldData, bool &Complete)
{
    TDbTreeQueryTemplate::DetailBeforeDelete(OldData, Complete);
    if (!Complete)
        return;
    // Without a snapshot of the record, the key comes from the editor.
    const int id
        = OldData ? FieldAsInteger(OldData, QStringLiteral("id")) : KDbEditor->GetKeyValue();
    // If the history could not be deleted, false stops the deletion, so the employee stays along
    // with the remaining rows.
    Complete = DeleteEmployeeHistory(ConnectionOf(Employees), id);
}
