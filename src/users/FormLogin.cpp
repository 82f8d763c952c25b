/*
 * Signs a user in against the users table through a dialog with two stages that follow the focus.
 * OK in the login stage looks the name up and, for a known account that is not deleted, moves the
 * focus to the password edit. OK in the password stage compares the typed text with the stored
 * password and counts the wrong tries. The stage, the account read so far and the count live in
 * the dialog until Execute copies the account to the caller. UserLogin wraps this with the status
 * panel, a required password change and the report-editing flag.
 */
#include "FormLogin.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "FormAbout.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "KeyboardState.h"
#include "MessageBoxes.h"
#include "SqlHelpers.h"
#include "UsersLogging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>

namespace {

const QString kLoadError = QStringLiteral("Ошибка загрузки данных пользователя!");

// The program's icon, or a drawn person with a key where the program has none.
QPixmap loginPicture()
{
    // Both branches aim at a 48 by 48 picture, so the layout beside it does not depend on whether
    // the program has an icon.
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(48, 48);
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1.5));
    p.setBrush(QColor(0x5B, 0x8F, 0xD0));
    p.drawEllipse(QRectF(11, 4, 18, 18));
    QPainterPath body;
    body.moveTo(2, 44);
    body.cubicTo(2, 26, 38, 26, 38, 44);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.5));
    p.setBrush(QColor(0xF0, 0xC4, 0x30));
    p.drawEllipse(QRectF(30, 26, 12, 12));
    p.drawRect(QRectF(40, 30.5, 7, 3));
    p.drawRect(QRectF(43, 33.5, 2, 4));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(33.5, 29.5, 5, 5));
    return pixmap;
}

// The executable's name without its extension names the program's own settings.
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Gives the panels at the bottom of the dialog one look. The parent owns the label, and the caller
// still has to put it into the grid.
QLabel *panelLabel(QWidget *parent, const char *name, const QString &hint)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setToolTip(hint);
    label->setMargin(2);
    return label;
}

} // namespace

// Builds the whole dialog on a grid of three columns, then hooks up the event filter and fills in
// the last login. The account is kept as a copy in m_user, so the caller's data stays as it was
// until Execute hands back a successful sign-in.
TFormLogin::TFormLogin(TKConnection *connection, const QString &databaseName,
    const TPasswordSettings &settings, const TUserData &user, QWidget *parent)
    : TDialogTemplate(parent)
    , m_connection(connection)
    , m_databaseName(databaseName)
    , m_settings(settings)
    , m_user(user)
{
    StartWait();
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(QStringLiteral("Регистрация пользователя"));
    SetPosition(TFormPosition::poScreenCenter);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 12, 12, 8);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    Picture = new QLabel(ClientArea());
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setPixmap(loginPicture());
    Picture->setAlignment(Qt::AlignCenter);
    // Spans rows 0 and 1, next to the product and program lines.
    grid->addWidget(Picture, 0, 0, 2, 1, Qt::AlignTop);

    const TProgramVersionInfo &version = ProgramVersionInfo();
    ProductName = new QLabel(version.ProductName, ClientArea());
    ProductName->setObjectName(QStringLiteral("ProductName"));
    grid->addWidget(ProductName, 0, 1, 1, 2);
    ProgramName = new QLabel(
        QStringLiteral("%1, версия %2").arg(version.FileDescription, version.ProductVersion),
        ClientArea());
    ProgramName->setObjectName(QStringLiteral("ProgramName"));
    grid->addWidget(ProgramName, 1, 1, 1, 2, Qt::AlignTop);

    Line = new QFrame(ClientArea());
    Line->setObjectName(QStringLiteral("Line"));
    Line->setFrameShape(QFrame::HLine);
    Line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(Line, 2, 0, 1, 3);
    grid->setRowMinimumHeight(2, 16);

    NameLabel = new QLabel(
        QStringLiteral("Введите имя учетной записи пользователя системы:"), ClientArea());
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    grid->addWidget(NameLabel, 3, 0, 1, 3);
    NameEdit = new QLineEdit(ClientArea());
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameEdit->setToolTip(QStringLiteral("Введите имя пользователя и нажмите Enter..."));
    NameEdit->setMaxLength(32);
    NameLabel->setBuddy(NameEdit);
    grid->addWidget(NameEdit, 4, 0, 1, 3);
    grid->setRowMinimumHeight(5, 6);

    PwdLabel = new QLabel(QStringLiteral("Введите пароль доступа в систему:"), ClientArea());
    PwdLabel->setObjectName(QStringLiteral("PwdLabel"));
    grid->addWidget(PwdLabel, 6, 0, 1, 3);
    PwdEdit = new QLineEdit(ClientArea());
    PwdEdit->setObjectName(QStringLiteral("PwdEdit"));
    PwdEdit->setToolTip(QStringLiteral("Введите пароль и нажмите Enter..."));
    PwdEdit->setEchoMode(QLineEdit::Password);
    PwdEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    PwdLabel->setBuddy(PwdEdit);
    grid->addWidget(PwdEdit, 7, 0, 1, 3);
    grid->setRowMinimumHeight(8, 6);

    UserPanel = panelLabel(
        ClientArea(), "UserPanel", QStringLiteral("Информация о текущем пользователе системы"));
    grid->addWidget(UserPanel, 9, 0, 1, 2);
    CapsLockText = panelLabel(
        ClientArea(), "CapsLockText", QStringLiteral("Режим ввода символов с клавиатуры"));
    CapsLockText->setAlignment(Qt::AlignCenter);
    // Reserves room for two wide letters plus 12 pixels, so the panel does not shrink to nothing
    // while it is still empty.
    CapsLockText->setMinimumWidth(
        CapsLockText->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 12);
    grid->addWidget(CapsLockText, 9, 2);
    StaticText = panelLabel(ClientArea(), "StaticText", QString());
    grid->addWidget(StaticText, 10, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    OkBtn->setToolTip(QStringLiteral("Продолжить"));
    CancelBtn->setToolTip(QStringLiteral("Выход из программы"));
    setTabOrder(NameEdit, PwdEdit);
    setTabOrder(PwdEdit, OkBtn);
    setTabOrder(OkBtn, CancelBtn);
    // There is nothing to compare a password with until FindUser has found an account, and a
    // disabled edit cannot take the focus and so cannot start the password stage.
    PwdEdit->setEnabled(false);
    setMinimumWidth(440);

    // Entering an edit switches the stage; any key anywhere in the dialog updates the indicator.
    const auto children = findChildren<QWidget *>();
    // findChildren sees the widgets that exist at this moment, so this has to stay after the last
    // one is created; a widget added later would get no filter, and keys it handles itself would
    // not reach the indicator.
    for (QWidget *child : children)
        child->installEventFilter(this);
    // A layout switch need not come with a key event, so it refreshes the indicator by itself.
    // With the dialog as the context object the connection ends when the dialog is destroyed.
    if (QInputMethod *method = QGuiApplication::inputMethod())
        connect(method, &QInputMethod::localeChanged, this, [this] {
            UpdateKeyboardIndicator(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        });

    NameEdit->setText(ReadLastUser(m_databaseName));
    StopWait();
}

TFormLogin::~TFormLogin() = default;

// QSettings takes a slash as a group separator, so both kinds of slash are replaced to keep the
// path in one key: "srv:/db/main" gives "LastUser_srv:_db_main".
QString TFormLogin::LastUserValueName(const QString &databaseName)
{
    QString name = databaseName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("LastUser_") + name;
}

// Has to open the settings with the same format, scope and names as WriteLastUser, or the stored
// login is not found. A database without an entry gives an empty string.
QString TFormLogin::ReadLastUser(const QString &databaseName)
{
    const QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelware"), programName());
    return settings.value(LastUserValueName(databaseName)).toString();
}

void TFormLogin::WriteLastUser(const QString &databaseName, const QString &login)
{
    QSettings settings(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelware"), programName());
    settings.setValue(LastUserValueName(databaseName), login);
    // status() reports a write failure once the data has gone to the file, so sync comes first. A
    // failure is just logged, as the sign-in does not depend on the remembered name.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcUsers, "the last login could not be remembered in %s",
            qPrintable(settings.fileName()));
}

void TFormLogin::InitFormVariables()
{
    TDialogTemplate::InitFormVariables();
    // Enter presses OK: it looks the login up or checks the password.
    SetEnterAsTab(false);
}

void TFormLogin::InitFormData()
{
    TDialogTemplate::InitFormData();
    // The focus event may arrive later, or with the window-activation reason that eventFilter
    // skips, so the login stage is also entered directly.
    NameEdit->setFocus(Qt::OtherFocusReason);
    EnterLoginStage();
}

void TFormLogin::SetFormStyle()
{
    TDialogTemplate::SetFormStyle();
    const TFontRecord &mainFont = AppStyle().MainFont;
    QFont product = ProductName->font();
    ApplyFontName(mainFont, product);
    product.setPointSize(std::max(1, int(mainFont.Size) + 3));
    ProductName->setFont(product);
    QFont program = ProgramName->font();
    ApplyFontName(mainFont, program);
    program.setPointSize(std::max(1, int(mainFont.Size) + 1));
    ProgramName->setFont(program);
}

// Caps Lock or the layout may have changed before the dialog got any key, so the indicator is
// brought up to date on showing.
void TFormLogin::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    UpdateKeyboardIndicator(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

// Watches the children for the dialog: focus moves between the two edits choose the stage, and key
// events feed the indicator. Events are passed on to the base class in every case, so typing and
// focus handling go on as usual.
bool TFormLogin::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // Only moving into an edit changes the stage, not the dialog getting active again.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason
            || static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason)
            break;
        // Going back to the name edit disables the password edit through EnterLoginStage, so a
        // changed login has to be looked up again before a password can be typed.
        if (watched == NameEdit)
            EnterLoginStage();
        else if (watched == PwdEdit)
            EnterPasswordStage();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        KeyEvent(static_cast<QKeyEvent *>(event));
        break;
    default:
        break;
    }
    return TDialogTemplate::eventFilter(watched, event);
}

// Takes the keys that arrive at the dialog itself, which the filter on the children does not see.
void TFormLogin::keyPressEvent(QKeyEvent *event)
{
    KeyEvent(event);
    TDialogTemplate::keyPressEvent(event);
}

void TFormLogin::keyReleaseEvent(QKeyEvent *event)
{
    KeyEvent(event);
    TDialogTemplate::keyReleaseEvent(event);
}

// Works out the Shift state from the event and, where Caps Lock cannot be read from the system,
// infers it from typed letters; m_capsLock then keeps the last inference until another letter
// comes.
void TFormLogin::KeyEvent(QKeyEvent *event)
{
    bool shift = event->modifiers() & Qt::ShiftModifier;
    // The modifiers of Shift's own event may still show the state before it, so here the event
    // type decides: pressed is true, released is false.
    if (event->key() == Qt::Key_Shift)
        shift = event->type() == QEvent::KeyPress;
    // Without the windowing system's word, a letter whose case disagrees with Shift tells. (An
    // ignored key event reaches the parents too, so only what it shows counts, not how often.)
    if (event->type() == QEvent::KeyPress && !CapsLockReadable() && event->text().size() == 1) {
        // "A" without Shift, or "a" with Shift, means Caps Lock is on; "A" with Shift means it is
        // off. Letters of scripts without case are neither upper nor lower, tell nothing, and
        // leave the last inference in place.
        const QChar c = event->text().at(0);
        if (c.isLetter() && c.isUpper() != c.isLower())
            m_capsLock = c.isUpper() != shift;
    }
    UpdateKeyboardIndicator(shift);
}

void TFormLogin::UpdateKeyboardIndicator(bool shift)
{
    const bool caps = CapsLockReadable() ? CapsLockActive() : m_capsLock;
    const TKeyboardIndicator indicator = KeyboardIndicator(
        m_layoutSource ? m_layoutSource() : CurrentKeyboardLayout(), caps, shift);
    CapsLockText->setText(indicator.Text);
    // The label's palette may still be red from the previous call, so the normal colour is taken
    // from the dialog's palette and not from the label's own.
    QPalette palette = CapsLockText->palette();
    palette.setColor(QPalette::WindowText,
        indicator.Alert ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    CapsLockText->setPalette(palette);
}

// Replaces CurrentKeyboardLayout as the origin of the layout shown; an empty function brings it
// back. The indicator is redrawn at once.
void TFormLogin::SetKeyboardLayoutSource(std::function<QLocale()> source)
{
    m_layoutSource = std::move(source);
    UpdateKeyboardIndicator(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

// Reached from the focus filter and from InitFormData, and may run again in the same stage without
// harm, as it just sets the same state and texts.
void TFormLogin::EnterLoginStage()
{
    m_stage = TStage::lsLogin;
    PwdEdit->setEnabled(false);
    OkBtn->setToolTip(QStringLiteral("Поиск учетной записи пользователя системы..."));
    SetStatus(QStringLiteral("Введите логин (имя учетной записи) и нажмите Enter..."));
}

void TFormLogin::EnterPasswordStage()
{
    m_stage = TStage::lsPassword;
    OkBtn->setToolTip(QStringLiteral("Проверка пароля..."));
    SetStatus(QStringLiteral("Введите пароль и нажмите Enter..."));
}

void TFormLogin::SetStatus(const QString &text)
{
    StaticText->setText(text);
    ShowInStatusBar(text);
}

// Shows the number of the try about to be made, hence the plus one: with one wrong password
// behind, the line says 2.
void TFormLogin::ShowAttemptLine()
{
    UserPanel->setText(QStringLiteral("\"%1\", попытка: %2 из %3")
                           .arg(m_user.Name)
                           .arg(m_attempts + 1)
                           .arg(MaxAttempts));
}

// A true result lets OK close the dialog. The login stage returns false even when the account was
// found, because the password still has to be asked for.
bool TFormLogin::CheckDialogValues()
{
    if (m_stage == TStage::lsLogin) {
        FindUser();
        return false;
    }
    return CheckPassword();
}

// Clears the signed-in mark before closing, so Execute sees a failed sign-in whether the user
// cancelled or CheckPassword ran out of tries.
void TFormLogin::reject()
{
    m_user.SignedIn = false;
    TDialogTemplate::reject();
}

// Looks up the typed login and either opens the password stage or reports why not and returns to
// an empty name edit. The try count is left alone, so choosing another login does not give new
// tries.
void TFormLogin::FindUser()
{
    const QString login = NameEdit->text();
    if (login.isEmpty()) {
        ErrorBox(QStringLiteral("Не указано имя пользователя системы!"));
        NameEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Forgets the account and password of an earlier lookup, so nothing of them remains if this
    // one finds no row.
    m_user.Clear();
    m_stored = TStoredPassword();
    QString message;
    if (!LookupLogin(login)) {
        message = QStringLiteral("Пользователь с учетной записью \"%1\" в системе не "
                                 "зарегистрирован!")
                      .arg(login);
    } else if (m_user.Deleted) {
        message = QStringLiteral("Пользователь \"%1\" был удален администратором системы!")
                      .arg(m_user.Login);
    }
    if (!message.isEmpty()) {
        SetStatus(message);
        ErrorBox(message);
        // For a deleted account LookupLogin has already filled m_user, so it is cleared again
        // before the next try.
        m_user.Clear();
        m_stored = TStoredPassword();
        NameEdit->clear();
        NameEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    ShowAttemptLine();
    // Has to come before setFocus, as a disabled edit refuses the focus. The focus event then
    // normally enters the password stage through eventFilter.
    PwdEdit->setEnabled(true);
    PwdEdit->setFocus(Qt::OtherFocusReason);
    // An inactive dialog gets the focus event only once it is active again.
    if (m_stage != TStage::lsPassword)
        EnterPasswordStage();
}

// Reads the account into m_user and its password into m_stored. True means that a row exists, also
// for a deleted account, so the caller tests Deleted itself. Without a row, or after an SQL error,
// it returns false.
bool TFormLogin::LookupLogin(const QString &login)
{
    // The login is a bound value: typed text never becomes part of the statement.
    const QString sql = QStringLiteral("SELECT id, login, name, pswd, type, deleted FROM users "
                                       "WHERE login=?");
    StartWait();
    // Declared outside the try block so that the handler can reach it too.
    TKQuery *query = nullptr;
    bool found = false;
    QString stored;
    try {
        query = OpenQuery(m_connection, sql, { login }, kHelperTimeout);
        // The fields are read by position and must keep the order of the SELECT list: 0 is id, 3
        // is pswd, 5 is deleted. If more than one row matches, the first one counts.
        if (!query->IsEmpty()) {
            m_user.Id = query->Field(0)->AsInteger();
            m_user.Login = query->Field(1)->AsString();
            m_user.Name = query->Field(2)->AsString();
            stored = query->Field(3)->IsNull() ? QString() : query->Field(3)->AsString();
            m_user.Role = query->Field(4)->AsInteger();
            m_user.Deleted = query->Field(5)->AsBoolean();
            m_user.SignedIn = false;
            found = true;
        }
        FreeQuery(query);
    } catch (const std::exception &e) {
        FreeQuery(query);
        // Ends the wait begun before the try block, since this path returns early and would
        // otherwise leave the count one too high.
        StopWait();
        SetStatus(kLoadError);
        HandleSqlExcept(e, m_connection, sql, ExceptMaskStandard, 0, 0, kLoadError);
        return false;
    }
    // The password of a deleted account is not taken over, and m_stored stays as FindUser reset
    // it.
    if (found && !m_user.Deleted) {
        m_stored = TStoredPassword::FromStored(stored, m_settings);
        m_user.MustChangePassword = m_stored.MustChangePassword();
    }
    StopWait();
    return found;
}

// Compares the typed password with the one found by the lookup. A match marks the user as signed
// in; a wrong one raises the count and either clears the edit for another try or closes the
// dialog.
bool TFormLogin::CheckPassword()
{
    const QString typed = PwdEdit->text();
    StartWait();
    const bool matches = m_stored.Matches(typed);
    StopWait();
    if (matches) {
        // Execute judges the outcome by the signed-in state, so this has to be set before OK
        // closes the dialog.
        m_user.SignedIn = true;
        // The plain text is kept just for a password in the legacy form, because Execute needs it
        // to store that password anew.
        if (m_stored.Form() == TStoredPassword::spLegacy)
            m_verifiedPassword = typed;
        qCDebug(lcUsers, "user %d signed in", m_user.Id);
        return true;
    }
    ++m_attempts;
    // The count is raised before the test, so with a limit of 3 the third wrong password ends the
    // dialog and the first two lead to another try.
    if (m_attempts >= MaxAttempts) {
        UserPanel->setText(QStringLiteral("\"%1\": доступ запрещен!").arg(m_user.Name));
        const QString message = QStringLiteral("Пароль доступа неверен! Доступ в систему "
                                               "запрещен.");
        SetStatus(message);
        ErrorBox(message);
        qCDebug(lcUsers, "sign-in refused after %d wrong passwords", m_attempts);
        // Closes the dialog as rejected; the false that follows keeps the pending OK from
        // accepting it.
        reject();
        return false;
    }
    ShowAttemptLine();
    const QString message = QStringLiteral("Пароль доступа неверен!");
    SetStatus(message);
    ErrorBox(message);
    PwdEdit->clear();
    PwdEdit->setFocus(Qt::OtherFocusReason);
    return false;
}

// Runs the dialog and writes to the caller's user data just when the sign-in succeeded; otherwise
// it returns false and leaves that data alone. The remembered login is the text as typed, not the
// spelling stored in the table.
bool TFormLogin::Execute(TKConnection *connection, const QString &databaseName,
    const TPasswordSettings &settings, TUserData &user)
{
    auto dialog = MakeForm<TFormLogin>(connection, databaseName, settings, user, GetMainForm());
    dialog->exec();
    if (!dialog->SignedIn())
        return false;
    user = dialog->User();
    WriteLastUser(databaseName, dialog->NameEdit->text());
    // Runs while the dialog still exists, since both the old stored value and the verified text
    // are read from it.
    if (dialog->m_stored.Form() == TStoredPassword::spLegacy)
        ReplaceLegacyPassword(connection, user.Id, dialog->m_stored.StoredValue(),
            dialog->m_verifiedPassword, settings);
    // The plain text is no longer needed once the replacement has been made.
    dialog->m_verifiedPassword.clear();
    return true;
}

// ---- the sign-in step ------------------------------------------------------------------------

namespace {

// The busy counter comes back however the block ends.
struct TSuspendWaitGuard
{
    TSuspendWaitGuard() { SuspendWait(); }
    ~TSuspendWaitGuard() { ResumeWait(); }
};

} // namespace

// The whole sign-in step: resets the results, runs the dialog, then shows the name and has a
// required password change made. On a cancelled or refused sign-in the user data stays cleared and
// the flag false. The flag's pointer may be null.
bool UserLogin(TKConnection *connection, const QString &databaseName,
    const TPasswordSettings &settings, TUserData &user, bool *reportsEditable)
{
    user.Clear();
    if (reportsEditable)
        *reportsEditable = false;
    // Has to be a named variable: it holds the suspension until the function returns, so the
    // dialog, the warning and the password change all run under it.
    TSuspendWaitGuard suspended;
    const bool signedIn = TFormLogin::Execute(connection, databaseName, settings, user);
    if (signedIn) {
        ShowInStatusPanel(1, user.Name);
        if (user.SignedIn && user.MustChangePassword) {
            WarningBox(QStringLiteral("Необходимо сменить пароль!"));
            ChangeUserPassword(connection, settings, user, false);
        }
        // Worked out last, from the user data as it stands after a possible password change.
        if (reportsEditable)
            *reportsEditable = ReportsEditableFor(user);
    }
    return signedIn;
}
