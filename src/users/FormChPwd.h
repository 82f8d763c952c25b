#pragma once
// The change-password dialog: the current password, the new one and its confirmation. OK closes
// it only when the new password passes the rules; a forced change (Cancel disabled) cannot be
// closed any other way.

#include "DialogTemplate.h"
#include "Passwords.h"

class QLabel;
class QLineEdit;

class TFormChPwd : public TDialogTemplate
{
    Q_OBJECT
public:
    // An account that still has the initial password gets it filled in, and the focus starts on
    // the new password.
    TFormChPwd(const TStoredPassword &expected, const TPasswordSettings &settings, bool cancellable,
        QWidget *parent = nullptr);
    ~TFormChPwd() override;

    // Children of the dialog, owned by it.
    QLabel *OldPwdLabel = nullptr;
    QLineEdit *OldPwdEdit = nullptr;
    QLabel *NewPwdLabel = nullptr;
    QLineEdit *NewPwdEdit = nullptr;
    QLabel *CnfPwdLabel = nullptr;
    QLineEdit *CnfPwdEdit = nullptr;

    bool Cancellable() const;
    // The new password once the dialog was accepted.
    QString NewPassword() const;

    bool CheckDialogValues() override;
    void done(int result) override;

protected:
    void InitFormData() override;
    bool FormCloseQuery() override;

private:
    TStoredPassword m_expected;
    TPasswordSettings m_settings;
    bool m_accepting = false; // done(Accepted) is closing the dialog
};
