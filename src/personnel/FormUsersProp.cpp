/*
 * Lets one user account be edited in a dialog whose controls are bound to the fields of the
 * current record through the shared DataSource. The role box joins Qt's combo box to the data
 * link: ShowRole carries the field into the box, and Picked carries a choice back through
 * m_pendingRole and WriteField. A password is not typed here; a reset clears the field, and the
 * button follows the edit state and the masked text. On OK, CheckDialogValues tests the login and
 * the remaining administrators with the edited values and the account's id before the save may go
 * on.
 */
#include "FormUsersProp.h"

#include "BaseData.h"
#include "DictionaryWindow.h"
#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "UserAccounts.h"
#include "UserData.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// These keys change the current item of a closed combo box without opening its list, so to the
// record they are edits and must ask for edit mode first.
bool movesInList(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- TUserRoleComboBox --------------------------------------------------------------------------

TUserRoleComboBox::TUserRoleComboBox(QWidget *parent)
    : QComboBox(parent)
{
    m_link.SetContext(this);
    setEditable(false);
    connect(this, &QComboBox::activated, this, &TUserRoleComboBox::Picked);
}

// The link is let go in this destructor's body, while the overrides of this class still exist; in
// the base destructors a virtual call would no longer reach them.
TUserRoleComboBox::~TUserRoleComboBox()
{
    ReleaseLink();
}

void TUserRoleComboBox::FillRoles()
{
    // QComboBox selects the first item added to an empty list, which would show role 0 for any
    // record. ShowRole therefore runs after the fill and puts back the role of the field.
    m_showing = true;
    clear();
    const QStringList names = UserRoleNames();
    for (int role = 0; role < names.size(); ++role)
        addItem(names.at(role), role);
    m_showing = false;
    ShowRole();
}

void TUserRoleComboBox::ShowRole()
{
    const TKField *field = Field();
    // The role is looked up by item data. A missing field, a null or a number outside the list
    // gives -1, which leaves the box blank instead of showing a wrong role.
    const int index = field && !field->IsNull() ? findData(field->AsInteger()) : -1;
    m_showing = true;
    setCurrentIndex(index);
    m_showing = false;
}

void TUserRoleComboBox::DataChange()
{
    ShowRole();
}

// Nothing changes in the look of the box when the edit state does; showPopup and the key and wheel
// handlers ask for the right to edit at the moment of use.
void TUserRoleComboBox::ApplyEditState() { }

// The value comes from m_pendingRole, not from the current index, so a redraw between the pick and
// the write cannot alter it. A negative role is stored as null.
void TUserRoleComboBox::WriteField(TKField &field)
{
    if (m_pendingRole < 0)
        field.Clear();
    else
        field.SetAsInteger(m_pendingRole);
}

void TUserRoleComboBox::Picked(int index)
{
    if (m_showing || index < 0)
        return;
    // Edit mode is requested before anything is noted. On refusal the box already shows the picked
    // item, so ShowRole returns it to the role still in the field.
    if (!BeginUserEdit()) {
        ShowRole();
        return;
    }
    // The role must be set before UpdateRecord, because WriteField reads it from here. Picking the
    // third item gives index 2, whose data is role 2.
    m_pendingRole = itemData(index).toInt();
    m_link.SetModified();
    try {
        m_link.UpdateRecord();
    } catch (const std::exception &e) {
        // The exception ends here because Qt does not support exceptions that leave a slot.
        HandleExcept(e, this, QStringLiteral("Ошибка записи значения поля!"));
        m_link.Reset();
    }
}

void TUserRoleComboBox::showPopup()
{
    if (CanEdit())
        QComboBox::showPopup();
}

void TUserRoleComboBox::keyPressEvent(QKeyEvent *event)
{
    // Printable keys count as edits because QComboBox selects the item beginning with the typed
    // text. Tab, Enter and Esc carry no printable text and pass on, so dialog navigation still
    // works on a read-only record.
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    if ((movesInList(event) || typed) && !BeginUserEdit()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TUserRoleComboBox::wheelEvent(QWheelEvent *event)
{
    if (!BeginUserEdit()) {
        // An ignored wheel event goes on to the parent widget, so a surrounding area can scroll
        // instead of the role changing.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

// ---- TFormUsersProp -----------------------------------------------------------------------------

TFormUsersProp::TFormUsersProp(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormUsersProp"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);

    const auto edit = [this](const char *name, const QString &field) {
        auto *e = new TKDbEdit(ClientArea());
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(DataSource);
        e->SetDataField(field);
        return e;
    };
    const auto label = [this](const char *name, const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, ClientArea());
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };

    deId = edit("deId", QStringLiteral("id"));
    deId->SetReadOnly(true);
    // A click can still put the cursor in the id to copy it, while Tab skips it.
    deId->setFocusPolicy(Qt::ClickFocus);
    deId->setMaximumWidth(120);
    lbId = label("lbId", QStringLiteral("Код (ID):"), deId);
    deLogin = edit("deLogin", QStringLiteral("login"));
    lbLogin = label("lbLogin", QStringLiteral("Логин:"), deLogin);
    deName = edit("deName", QStringLiteral("name"));
    lbName = label("lbName", QStringLiteral("Пользователь:"), deName);
    deType = new TUserRoleComboBox(ClientArea());
    deType->setObjectName(QStringLiteral("deType"));
    deType->SetDataSource(DataSource);
    deType->SetDataField(QStringLiteral("type"));
    lbType = label("lbType", QStringLiteral("Роль:"), deType);
    deNotes = new TKDbMemo(ClientArea());
    deNotes->setObjectName(QStringLiteral("deNotes"));
    deNotes->SetDataSource(DataSource);
    deNotes->SetDataField(QStringLiteral("notes"));
    deNotes->SetWantReturns(false);
    deNotes->setMinimumHeight(64);
    lbNotes = label("lbNotes", QStringLiteral("Дополнительные сведения:"), deNotes);
    // What is stored is a hash, but even that is nobody's business to read.
    dePswd = edit("dePswd", QStringLiteral("pswd"));
    dePswd->SetReadOnly(true);
    dePswd->setEchoMode(QLineEdit::Password);
    dePswd->setFocusPolicy(Qt::NoFocus);
    dePswd->setContextMenuPolicy(Qt::NoContextMenu);
    lbPswd = label("lbPswd", QStringLiteral("Пароль:"), dePswd);
    btnResetPassword = new QPushButton(QStringLiteral("Сбросить пароль"), ClientArea());
    btnResetPassword->setObjectName(QStringLiteral("btnResetPassword"));
    // With auto-default on, Enter in the dialog could press this button instead of confirming.
    btnResetPassword->setAutoDefault(false);
    btnResetPassword->setFocusPolicy(Qt::NoFocus);
    btnResetPassword->setEnabled(false);
    connect(btnResetPassword, &QPushButton::clicked, this, &TFormUsersProp::ResetPasswordClick);
    // The masked edit changes its text when another record is shown or the field is cleared, which
    // makes it a signal for checking the button again.
    connect(dePswd, &QLineEdit::textChanged, this, &TFormUsersProp::UpdateResetButton);

    grid->addWidget(lbId, 0, 0);
    grid->addWidget(deId, 1, 0, Qt::AlignLeft);
    grid->addWidget(lbLogin, 2, 0);
    grid->addWidget(lbType, 2, 1);
    grid->addWidget(deLogin, 3, 0);
    grid->addWidget(deType, 3, 1);
    grid->addWidget(lbName, 4, 0, 1, 2);
    grid->addWidget(deName, 5, 0, 1, 2);
    grid->addWidget(lbNotes, 6, 0, 1, 2);
    grid->addWidget(deNotes, 7, 0, 1, 2);
    grid->addWidget(lbPswd, 8, 0, 1, 2);
    auto *pswdRow = new QHBoxLayout;
    pswdRow->addWidget(dePswd, 1);
    pswdRow->addWidget(btnResetPassword);
    grid->addLayout(pswdRow, 9, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);

    setTabOrder(deLogin, deType);
    setTabOrder(deType, deName);
    setTabOrder(deName, deNotes);
    resize(520, 400);
}

TFormUsersProp::~TFormUsersProp() = default;

QString TFormUsersProp::InitialPassword()
{
    const TBaseData *module = PersonnelData();
    return module ? module->PasswordSettings().InitialPassword
                  : QString::fromLatin1(TPasswordSettings::DefaultInitialPassword);
}

void TFormUsersProp::InitFormData()
{
    // Filling at first show means the tooltip below also takes the password setting in force at
    // that time, not the one at construction.
    deType->FillRoles();
    btnResetPassword->setToolTip(
        QStringLiteral("Сбросить пароль на \"%1\"").arg(InitialPassword()));
    TDbDialogTemplate::InitFormData();
    // Focus is set after the base initialisation so that nothing done there moves it away from the
    // login.
    deLogin->setFocus(Qt::OtherFocusReason);
}

void TFormUsersProp::AfterPrepare(bool editing)
{
    TDbDialogTemplate::AfterPrepare(editing);
    UpdateResetButton();
}

void TFormUsersProp::UpdateResetButton()
{
    const TKField *pswd = FindDataField(QStringLiteral("pswd"));
    // A password of blanks counts as empty, so there is nothing to reset and the button stays off.
    btnResetPassword->setEnabled(Editing() && pswd && !pswd->AsString().trimmed().isEmpty());
}

void TFormUsersProp::ResetPasswordClick()
{
    // The state is checked again at the click, since the record may have left edit mode after the
    // button was last updated.
    UpdateResetButton();
    if (!btnResetPassword->isEnabled())
        return;
    if (QueryBoxNo(QStringLiteral("Установить временный пароль (%1) ?").arg(InitialPassword()))
        != QMessageBox::Yes)
        return;
    // The field becomes null; the initial password's text is not written into it. The change
    // belongs to the record being edited and goes with its save.
    if (TKField *pswd = FindDataField(QStringLiteral("pswd")))
        pswd->Clear();
    UpdateResetButton();
}

bool TFormUsersProp::CheckDialogValues()
{
    if (!TDbDialogTemplate::CheckDialogValues())
        return false;
    TKDataSet *dataSet = DataSource->DataSet();
    const TKField *id = FindDataField(QStringLiteral("id"));
    const TKField *login = FindDataField(QStringLiteral("login"));
    const TKField *type = FindDataField(QStringLiteral("type"));
    const TKField *deleted = FindDataField(QStringLiteral("deleted"));
    // Outside edit mode, or in a data set without these fields, there is nothing to check and the
    // dialog may close.
    if (!Editing() || !id || !login || !type)
        return true;
    try {
        // The id goes along with the login so that an account is not reported as a duplicate of
        // itself.
        if (LoginTaken(dataSet->Connection(), login->AsString(), id->AsInteger())) {
            ErrorBox(LoginTakenText(login->AsString()));
            deLogin->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // The role and the blocked flag are passed as they stand in the dialog, so the rule is
        // judged on the state after the save. Without a "deleted" field the account counts as
        // active.
        if (LeavesNoActiveAdministrator(dataSet->Connection(),
                { { id->AsInteger(), type->AsInteger(), deleted && deleted->AsBoolean() } })) {
            ErrorBox(LastAdministratorText());
            deType->setFocus(Qt::OtherFocusReason);
            return false;
        }
    } catch (const std::exception &e) {
        // A check that could not be carried out refuses OK, just as a broken rule does.
        HandleExcept(e, this, QStringLiteral("Ошибка проверки данных пользователя!"));
        return false;
    }
    return true;
}
