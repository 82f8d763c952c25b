#pragma once
// The signed-in user and what that user may open and change.

#include <QString>

// The current-user record.
struct TUserData
{
    int Id = 0; // users.id
    QString Login; // users.login
    QString Name; // users.name, the full name
    int Role = -1; // users.type, 0..3
    bool SignedIn = false;
    bool Deleted = false;
    bool MustChangePassword = false; // the user still has the initial password

    // Back to the values of a record nobody signed in with.
    void Clear() { *this = TUserData(); }
};

// Roles (users.type).
enum TUserRole : int {
    urAdministrator = 0,
    urFullAccess = 1,
    urPersonnelEditing = 2,
    urViewOnly = 3,
};
// "Администратор", "Полный доступ", "Редактирование персонала", "Только просмотр"; empty for
// any other value.
QString UserRoleName(int role);

// Object kinds of the right checks; only the low seven bits of a kind are looked at.
enum TObjectKind : int {
    okUsers = 0,
    okPosts = 1,
    okCategories = 2,
    okStatuses = 3,
    okEmployees = 4, // employee records and teams
    okEmployeeDelete = 5, // deletion of employees
    okUnused = 6, // no object in this program
    okSettings = 7, // program settings
};
inline constexpr int ObjectKindMask = 0x7F;

// May the user open objects of the kind. Employees (and kind 6) may be opened by anyone; a kind
// with no rule of its own needs only a signed-in user.
bool CheckOpenRight(const TUserData &user, int kind);
// May the user change objects of the kind; kind 6 and kinds with no rule: never.
bool CheckEditRight(const TUserData &user, int kind);
bool IsSignedIn(const TUserData &user);
// Reports may be designed by a signed-in administrator or a user with full access.
bool ReportsEditableFor(const TUserData &user);
