#pragma once
// The sign-in dialog and the sign-in step of the connect sequence.
//
// The dialog has two stages: in the login stage OK looks the typed login up in "users" (exactly
// as typed), in the password stage it checks the password; three wrong passwords close the
// dialog without signing in. The last login that signed in is remembered per program and
// database (QSettings, organisation "Kelware", value "LastUser_<database>").

#include "DialogTemplate.h"
#include "Passwords.h"
#include "UserData.h"

#include <QLocale>
#include <functional>

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class TKConnection;

class TFormLogin : public TDialogTemplate
{
    Q_OBJECT
public:
    static constexpr int MaxAttempts = 3;
    enum class TStage { lsLogin, lsPassword };

    // Reads the last login of the database into the login edit. The connection is not owned.
    TFormLogin(TKConnection *connection, const QString &databaseName,
        const TPasswordSettings &settings, const TUserData &user, QWidget *parent = nullptr);
    ~TFormLogin() override;

    // Children of the dialog, owned by it.
    QLabel *Picture = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *ProgramName = nullptr;
    QFrame *Line = nullptr;
    QLabel *NameLabel = nullptr;
    QLineEdit *NameEdit = nullptr;
    QLabel *PwdLabel = nullptr;
    QLineEdit *PwdEdit = nullptr;
    QLabel *UserPanel = nullptr;
    QLabel *CapsLockText = nullptr;
    QLabel *StaticText = nullptr;

    TStage Stage() const { return m_stage; }
    int Attempts() const { return m_attempts; }
    // The dialog's copy of the current-user record.
    const TUserData &User() const { return m_user; }
    bool SignedIn() const { return m_user.SignedIn; }
    const TStoredPassword &StoredPassword() const { return m_stored; }

    // Where the indicator reads the active keyboard layout (CurrentKeyboardLayout by default).
    void SetKeyboardLayoutSource(std::function<QLocale()> source);

    bool CheckDialogValues() override;
    void reject() override;
    void SetFormStyle() override;

    // The remembered login of the database; the value's name has no "/" or "\" (they would
    // open groups), each is written "_".
    static QString LastUserValueName(const QString &databaseName);
    static QString ReadLastUser(const QString &databaseName);
    static void WriteLastUser(const QString &databaseName, const QString &login);

    // Runs the dialog modally. After a sign-in: the record is copied back, the login is
    // remembered as typed, and a legacy stored password is replaced by a hash.
    static bool Execute(TKConnection *connection, const QString &databaseName,
        const TPasswordSettings &settings, TUserData &user);

protected:
    void InitFormVariables() override;
    void InitFormData() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void EnterLoginStage();
    void EnterPasswordStage();
    void SetStatus(const QString &text);
    void ShowAttemptLine();
    void FindUser();
    // The row of the login into the copy; false when there is none or the query failed.
    bool LookupLogin(const QString &login);
    bool CheckPassword();
    void KeyEvent(QKeyEvent *event);
    void UpdateKeyboardIndicator(bool shift);

    TKConnection *m_connection; // not owned
    QString m_databaseName;
    TPasswordSettings m_settings;
    TUserData m_user;
    TStoredPassword m_stored;
    QString m_verifiedPassword; // kept only to replace a legacy stored value
    TStage m_stage = TStage::lsLogin;
    int m_attempts = 0;
    std::function<QLocale()> m_layoutSource;
    bool m_capsLock = false; // where the windowing system cannot tell: seen from typed letters
};

// The sign-in step: clears the record (and ReportsEditable), suspends the busy counter for the
// dialog, and after a sign-in shows the user's name in status panel 1, forces the password change
// of an account with the initial password and sets ReportsEditable. The caller ends the program
// when this answers false.
bool UserLogin(TKConnection *connection, const QString &databaseName,
    const TPasswordSettings &settings, TUserData &user, bool *reportsEditable = nullptr);
