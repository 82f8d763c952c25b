/*
 * Asks for the current password, a new one and its confirmation, and holds the dialog open until
 * the rules are met or the user may leave. Pressing OK runs CheckDialogValues, while done and
 * FormCloseQuery guard the ways out. Both rely on Cancellable, which reads the state of the Cancel
 * button, and on m_accepting, which marks an accepted close in progress.
 */
#include "FormChPwd.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Masked edits show "*" for every character, whatever the style would use.
QLineEdit *passwordEdit(QWidget *parent, const char *name, const QString &hint)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    edit->setToolTip(hint);
    edit->setMinimumWidth(200);
    return edit;
}

} // namespace

TFormChPwd::TFormChPwd(const TStoredPassword &expected, const TPasswordSettings &settings,
    bool cancellable, QWidget *parent)
    : TDialogTemplate(parent)
    , m_expected(expected)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("FormChPwd"));
    setWindowTitle(QStringLiteral("Смена пароля"));
    SetPosition(TFormPosition::poMainFormCenter);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    OldPwdLabel = new QLabel(QStringLiteral("Текущий пароль:"), ClientArea());
    OldPwdLabel->setObjectName(QStringLiteral("OldPwdLabel"));
    OldPwdEdit = passwordEdit(ClientArea(), "OldPwdEdit", QStringLiteral("Текущий пароль"));
    NewPwdLabel = new QLabel(QStringLiteral("Новый пароль:"), ClientArea());
    NewPwdLabel->setObjectName(QStringLiteral("NewPwdLabel"));
    NewPwdEdit = passwordEdit(ClientArea(), "NewPwdEdit", QStringLiteral("Новый пароль"));
    CnfPwdLabel = new QLabel(QStringLiteral("Подтверждение пароля:"), ClientArea());
    CnfPwdLabel->setObjectName(QStringLiteral("CnfPwdLabel"));
    CnfPwdEdit = passwordEdit(ClientArea(), "CnfPwdEdit", QStringLiteral("Подтверждение пароля"));
    OldPwdLabel->setBuddy(OldPwdEdit);
    NewPwdLabel->setBuddy(NewPwdEdit);
    CnfPwdLabel->setBuddy(CnfPwdEdit);

    grid->addWidget(OldPwdLabel, 0, 0);
    grid->addWidget(OldPwdEdit, 0, 1);
    grid->addWidget(NewPwdLabel, 1, 0);
    grid->addWidget(NewPwdEdit, 1, 1);
    grid->addWidget(CnfPwdLabel, 2, 0);
    grid->addWidget(CnfPwdEdit, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    setTabOrder(OldPwdEdit, NewPwdEdit);
    setTabOrder(NewPwdEdit, CnfPwdEdit);
    setTabOrder(CnfPwdEdit, OkBtn);
    setTabOrder(OkBtn, CancelBtn);

    // The button's enabled state is the sole record of the constructor's choice, so changing it
    // later also changes which ways out are open. The window flags are set here, before the dialog
    // is shown, because setWindowFlags hides a visible widget.
    CancelBtn->setEnabled(cancellable);
    if (m_expected.Form() == TStoredPassword::spInitial)
        OldPwdEdit->setText(m_settings.InitialPassword);
    // Without a close button a forced change offers no way out but a valid new password.
    if (!cancellable)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
            & ~Qt::WindowCloseButtonHint);
}

TFormChPwd::~TFormChPwd() = default;

bool TFormChPwd::Cancellable() const
{
    return CancelBtn->isEnabled();
}

QString TFormChPwd::NewPassword() const
{
    return result() == QDialog::Accepted ? NewPwdEdit->text() : QString();
}

// The old password is checked together with the new one, so a filled-in initial password goes
// through the same call as a typed one.
bool TFormChPwd::CheckDialogValues()
{
    return CheckNewPassword(
        m_expected, OldPwdEdit->text(), NewPwdEdit->text(), CnfPwdEdit->text(), m_settings);
}

// Refusing here keeps a forced change open when a rejection arrives by another route than the
// button, such as Escape. m_accepting is set just for the base call, so that a FormCloseQuery made
// during it lets the accepted dialog close even though Cancel is disabled.
void TFormChPwd::done(int result)
{
    if (result != QDialog::Accepted && !Cancellable())
        return;
    m_accepting = result == QDialog::Accepted;
    TDialogTemplate::done(result);
    m_accepting = false;
}

bool TFormChPwd::FormCloseQuery()
{
    // The window's close button asks here before anything else.
    return (m_accepting || Cancellable()) && TDialogTemplate::FormCloseQuery();
}

void TFormChPwd::InitFormData()
{
    TDialogTemplate::InitFormData();
    if (m_expected.Form() == TStoredPassword::spInitial)
        NewPwdEdit->setFocus(Qt::OtherFocusReason);
    else
        OldPwdEdit->setFocus(Qt::OtherFocusReason);
}
