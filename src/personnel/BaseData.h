#pragma once
// The program's data module: the connection of the template plus the signed-in user, the four
// reference tables (users, posts, categories, statuses), the system parameters and the rights
// that the main window and the registers ask for.

#include "BaseDataTemplate.h"
#include "DataModuleLink.h"
#include "Passwords.h"
#include "UserData.h"

class TKTable;
class TKDataSet;

class TBaseData : public TBaseDataTemplate, public IDataModuleLink
{
    Q_OBJECT
public:
    // Links itself to the main window when that is a database main window.
    explicit TBaseData(QObject *parent = nullptr);
    ~TBaseData() override;

    // The reference tables, owned by the module.
    TKTable *Users() const { return m_users; }
    TKTable *Posts() const { return m_posts; }
    TKTable *Cats() const { return m_cats; }
    TKTable *States() const { return m_states; }

    const TUserData &User() const { return m_user; }
    const TPasswordSettings &PasswordSettings() const { return m_passwordSettings; }
    void SetPasswordSettings(const TPasswordSettings &settings) { m_passwordSettings = settings; }

    bool IsSignedIn() const { return ::IsSignedIn(m_user); }
    bool CheckEditRight(int kind) const { return ::CheckEditRight(m_user, kind); }
    void FillAuditFields(TKDataSet *dataSet) const;

    // What the main window asks.
    bool Connect() override;
    void Disconnect() override;
    bool Connected() const override;
    bool Ready() const override;
    bool EditConnectionParams() override;
    bool RescueCopySupported() const override;
    void CreateRescueCopy() override;
    void RestoreRescueCopy() override;
    bool CheckOpenRight(int kind) const override;
    bool SignedIn() const override;
    bool ChangePassword() override;

protected:
    bool UserLogin() override;
    void LoadParameters() override;
    void AfterLogin() override;
    void BeforeDisconnectHook() override;

private:
    TKTable *makeTable(const QString &name);

    TKTable *m_users; // owned (QObject child)
    TKTable *m_posts; // owned
    TKTable *m_cats; // owned
    TKTable *m_states; // owned
    TUserData m_user;
    TPasswordSettings m_passwordSettings;
};
