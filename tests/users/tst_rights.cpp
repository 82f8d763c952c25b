// The current-user record and the rights table: what each role may open and change, before and
// after sign-in, and the main window's register actions that follow those rights.
#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "DataModuleLink.h"
#include "FormMain.h"
#include "OpenChildForm.h"
#include "TestSupport.h"
#include "UserData.h"

#include <QAction>

namespace {

// Roles in the order of the expectation strings: not signed in, then 0..3.
const QList<int> kRoles { -1, 0, 1, 2, 3 };

// Builds a signed-in record for roles from 0 up; role 2, for example, gives Id 12 and login
// "user2". A negative role returns the record as constructed, which stands for nobody signed in.
TUserData userWithRole(int role)
{
    TUserData user;
    if (role >= 0) {
        user.Id = 10 + role;
        user.Login = QStringLiteral("user%1").arg(role);
        user.Name = UserRoleName(role);
        user.Role = role;
        user.SignedIn = true;
    }
    return user;
}

// One window class shared by the register actions that open windows. The test looks only at
// whether the actions are enabled and triggers none of them.
class TRegisterWindow : public TBaseTemplate
{
    Q_OBJECT
public:
    explicit TRegisterWindow(QWidget *parent = nullptr)
        : TBaseTemplate(parent)
    { }
};

// The main window's view of a data module whose current user is the record.
class TUserDataModule : public IDataModuleLink
{
public:
    // Set directly by the test; the rights and sign-in answers below are computed from it at each
    // call.
    TUserData user;
    bool Connect() override { return true; }
    void Disconnect() override { }
    bool Connected() const override { return true; }
    // Follows the sign-in while Connected() stays true, which reproduces an open connection with
    // no user yet.
    bool Ready() const override { return user.SignedIn; }
    bool EditConnectionParams() override { return false; }
    bool RescueCopySupported() const override { return false; }
    void CreateRescueCopy() override { }
    void RestoreRescueCopy() override { }
    // The :: is required: without it the lookup stops at this one-argument member, and the call
    // with two arguments does not compile.
    bool CheckOpenRight(int kind) const override { return ::CheckOpenRight(user, kind); }
    bool SignedIn() const override { return IsSignedIn(user); }
    bool ChangePassword() override { return false; }
};

} // namespace

class TestRights : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clearedRecordHasTheInitialValues()
    {
        // Starts from role 0 and sets the remaining flags, so every field checked below differs
        // from its initial value and a Clear() that skipped one would be noticed.
        TUserData user = userWithRole(0);
        user.Deleted = true;
        user.MustChangePassword = true;
        user.Clear();
        QCOMPARE(user.Id, 0);
        QVERIFY(user.Login.isEmpty());
        QVERIFY(user.Name.isEmpty());
        QCOMPARE(user.Role, -1);
        QVERIFY(!user.SignedIn);
        QVERIFY(!user.Deleted);
        QVERIFY(!user.MustChangePassword);
    }

    // Each expectation string has one character per role: not signed in, 0, 1, 2, 3.
    void rightsByRoleAndKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("edit");
        // Read by position: "-+---" means refused when not signed in, allowed for role 0, and
        // refused for roles 1, 2 and 3.
        QTest::newRow("0 users") << 0 << "-+---"
                                 << "-+---";
        QTest::newRow("1 posts") << 1 << "-++--"
                                 << "-++--";
        QTest::newRow("2 categories") << 2 << "-++--"
                                      << "-++--";
        QTest::newRow("3 statuses") << 3 << "-++--"
                                    << "-++--";
        // Open to everyone, even before sign-in, but editable only by roles 0, 1 and 2.
        QTest::newRow("4 employees") << 4 << "+++++"
                                     << "-+++-";
        // No role can open this kind. The right to delete is asked through CheckEditRight, which
        // grants it to roles 0 and 1.
        QTest::newRow("5 employee deletion") << 5 << "-----"
                                             << "-++--";
        QTest::newRow("6 no object") << 6 << "+++++"
                                     << "-----";
        QTest::newRow("7 program settings") << 7 << "-+---"
                                            << "-+---";
        // Kinds without a rule of their own open for any signed-in user and are never editable;
        // 127 below is the highest such value in seven bits.
        QTest::newRow("8 other") << 8 << "-++++"
                                 << "-----";
        QTest::newRow("127 other") << 127 << "-++++"
                                   << "-----";
        // Only the low seven bits count.
        QTest::newRow("128 = users") << 128 << "-+---"
                                     << "-+---";
        // 132 is 128 + 4, so the low seven bits leave 4 and the row repeats the expectations of
        // kind 4. In the same way 133 leaves 5, and 263, which is 2 * 128 + 7, leaves 7.
        QTest::newRow("132 = employees") << 132 << "+++++"
                                         << "-+++-";
        QTest::newRow("133 = employee deletion") << 133 << "-----"
                                                 << "-++--";
        QTest::newRow("263 = program settings") << 263 << "-+---"
                                                << "-+---";
        // In two's complement -1 has all bits set, so its low seven bits are 127.
        QTest::newRow("-1 = 127 other") << -1 << "-++++"
                                        << "-----";
    }
    void rightsByRoleAndKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, open);
        QFETCH(QString, edit);
        QString actualOpen, actualEdit;
        // The order of kRoles decides which character belongs to which role, so changing it means
        // rewriting every expectation string.
        for (int role : kRoles) {
            const TUserData user = userWithRole(role);
            actualOpen += CheckOpenRight(user, kind) ? u'+' : u'-';
            actualEdit += CheckEditRight(user, kind) ? u'+' : u'-';
        }
        QCOMPARE(actualOpen, open);
        QCOMPARE(actualEdit, edit);
    }

    // A record with a role but no sign-in (the dialog's copy before the password) gets the
    // role's rights only through the data module, which copies it after sign-in; rights depend
    // on the role, SignedIn only for the kinds without a rule.
    void kindsWithoutRuleFollowSignIn()
    {
        TUserData user = userWithRole(3);
        // Kind 9 has no rule, so the answer depends on SignedIn. The role stays 3 throughout,
        // which leaves the flag as the only cause of the change below.
        QVERIFY(CheckOpenRight(user, 9));
        user.SignedIn = false;
        QVERIFY(!CheckOpenRight(user, 9));
        QVERIFY(!IsSignedIn(user));
        user.SignedIn = true;
        QVERIFY(IsSignedIn(user));
    }

    // Roles 0 and 1 may edit reports; the record without a user is refused like roles 2 and 3.
    void reportsEditableForAdministratorsAndFullAccess_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("editable");
        QTest::newRow("not signed in") << -1 << false;
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("3") << 3 << false;
    }
    void reportsEditableForAdministratorsAndFullAccess()
    {
        QFETCH(int, role);
        QFETCH(bool, editable);
        QCOMPARE(ReportsEditableFor(userWithRole(role)), editable);
    }

    void roleNames()
    {
        QStringList names;
        // Goes one step past the valid range at both ends: -1 and 4 have to give an empty name,
        // not a neighbouring one.
        for (int role = -1; role <= 4; ++role)
            names << UserRoleName(role);
        QCOMPARE(names,
            (QStringList { QString(), "Администратор", "Полный доступ", "Редактирование персонала",
                "Только просмотр", QString() }));
    }

    void mainWindowActionsFollowTheRights_data()
    {
        QTest::addColumn<int>("role");
        // The names must stand in the order of the list that the test walks through, because the
        // two lists are compared element by element.
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("administrator")
            << 0
            << QStringList { "RefUsers", "RefPosts", "RefCats", "RefStates", "Settings",
                   "Employees", "ChangePassword" };
        QTest::newRow("full access")
            << 1
            << QStringList { "RefPosts", "RefCats", "RefStates", "Employees", "ChangePassword" };
        QTest::newRow("personnel editing") << 2 << QStringList { "Employees", "ChangePassword" };
        QTest::newRow("view only") << 3 << QStringList { "Employees", "ChangePassword" };
        // While the sign-in dialog is up the connection is open; only kind 4 opens without a user.
        QTest::newRow("not signed in") << -1 << QStringList { "Employees" };
    }
    void mainWindowActionsFollowTheRights()
    {
        QFETCH(int, role);
        QFETCH(QStringList, enabled);
        TUserDataModule module;
        module.user = userWithRole(role);
        auto form = MakeForm<TFormMain>();
        form->SetDataModule(&module);
        // Every register action gets something to run before the update, a command for Settings
        // and a window class for the others, so the rights decide the result.
        for (const QString &name : TFormMain::RegisterActionNames()) {
            if (name == QLatin1String("Settings"))
                form->SetRegisterCommand(name, [] {});
            else
                form->SetRegisterWindow(name, FormClassOf<TRegisterWindow>());
        }
        // Recomputes the enabled states from the module's current user; the states are read only
        // after this.
        form->UpdateActions();
        QStringList actual;
        // ChangePassword is checked along with the register actions. It is expected for every
        // signed-in role and missing without a user.
        for (const char *name : { "RefUsers", "RefPosts", "RefCats", "RefStates", "Settings",
                 "Employees", "ChangePassword" }) {
            if (form->Action(QString::fromLatin1(name))->isEnabled())
                actual << QString::fromLatin1(name);
        }
        QCOMPARE(actual, enabled);

        // A busy program enables none of them.
        StartWait();
        // The user and rights are unchanged, so the running wait is the only reason for the
        // actions to turn off.
        form->UpdateActions();
        bool anyEnabled = false;
        // Looks only at the actions that were enabled a moment ago, since the others would prove
        // nothing.
        for (const QString &name : actual)
            anyEnabled = anyEnabled || form->Action(name)->isEnabled();
        // Comes before the check because a failing QVERIFY returns at once and would leave the
        // wait running for the next data row.
        ResetWait();
        QVERIFY(!anyEnabled);
        // The window was given the address of a local variable, so it is detached before module
        // goes out of scope.
        form->SetDataModule(nullptr);
    }
};

KADRIX_TEST_MAIN(TestRights)
#include "tst_rights.moc"
