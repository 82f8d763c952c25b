#pragma once
// The record dialog of a user account: login, full name, role and notes, the stored password
// shown masked and never editable, and the reset of a forgotten password to the initial one.
// A login another account has, and a change that would leave no active administrator, are
// refused on OK with their message.

#include "DbDialogTemplate.h"
#include "KDbControls.h"

#include <QComboBox>

class QLabel;
class QPushButton;

// The role of the account (users.type) picked by its name; the item's index is the role.
class TUserRoleComboBox : public QComboBox, public TKDbControl
{
    Q_OBJECT
public:
    explicit TUserRoleComboBox(QWidget *parent = nullptr);
    ~TUserRoleComboBox() override;

    QWidget *ControlWidget() override { return this; }
    // The four role names; done when the dialog is first shown.
    void FillRoles();
    void showPopup() override;

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void ShowRole();
    void Picked(int index);

    int m_pendingRole = -1;
    bool m_showing = false;
};

class TFormUsersProp : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormUsersProp(QWidget *parent = nullptr);
    ~TFormUsersProp() override;

    // Children of the dialog, owned by it.
    QLabel *lbId = nullptr;
    QLabel *lbLogin = nullptr;
    QLabel *lbName = nullptr;
    QLabel *lbType = nullptr;
    QLabel *lbNotes = nullptr;
    QLabel *lbPswd = nullptr;
    TKDbEdit *deId = nullptr; // "id", read-only
    TKDbEdit *deLogin = nullptr; // "login", focused first
    TKDbEdit *deName = nullptr; // "name"
    TUserRoleComboBox *deType = nullptr; // "type"
    TKDbMemo *deNotes = nullptr; // "notes", Enter is left to the dialog
    TKDbEdit *dePswd = nullptr; // "pswd", read-only, masked, out of the tab order
    QPushButton *btnResetPassword = nullptr;

    // The initial password of the installation (the program's setting, else its default).
    static QString InitialPassword();

    bool CheckDialogValues() override;

protected:
    void InitFormData() override;
    void AfterPrepare(bool editing) override;

private:
    // Enabled while editing an account whose stored password is not empty.
    void UpdateResetButton();
    void ResetPasswordClick();
};
