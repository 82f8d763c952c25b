/*
 * Decides from a user's role what may be opened and edited. Both right checks mask the kind down
 * to its object part and compare the role with an explicit list through roleIn, so roles are
 * matched exactly and not ranked. Kinds without a case of their own open for a signed-in user and
 * are not editable.
 */
#include "UserData.h"

namespace {

bool roleIn(const TUserData &user, std::initializer_list<int> roles)
{
    for (int role : roles) {
        if (user.Role == role)
            return true;
    }
    return false;
}

} // namespace

QString UserRoleName(int role)
{
    switch (role) {
    case urAdministrator:
        return QStringLiteral("Администратор");
    case urFullAccess:
        return QStringLiteral("Полный доступ");
    case urPersonnelEditing:
        return QStringLiteral("Редактирование персонала");
    case urViewOnly:
        return QStringLiteral("Только просмотр");
    }
    // A number outside the known roles gives a null string.
    return QString();
}

bool CheckOpenRight(const TUserData &user, int kind)
{
    switch (kind & ObjectKindMask) {
    case okUsers:
    case okSettings:
        return roleIn(user, { urAdministrator });
    case okPosts:
    case okCategories:
    case okStatuses:
        return roleIn(user, { urAdministrator, urFullAccess });
    case okEmployees:
    case okUnused:
        return true;
    // Not something to open; the right is granted through CheckEditRight.
    case okEmployeeDelete:
        return false;
    default:
        return user.SignedIn;
    }
}

bool CheckEditRight(const TUserData &user, int kind)
{
    switch (kind & ObjectKindMask) {
    case okUsers:
    case okSettings:
        return roleIn(user, { urAdministrator });
    case okPosts:
    case okCategories:
    case okStatuses:
    case okEmployeeDelete:
        return roleIn(user, { urAdministrator, urFullAccess });
    case okEmployees:
        // The one list that includes urPersonnelEditing, so that role edits nothing else here.
        return roleIn(user, { urAdministrator, urFullAccess, urPersonnelEditing });
    default:
        return false;
    }
}

bool IsSignedIn(const TUserData &user)
{
    return user.SignedIn;
}

bool ReportsEditableFor(const TUserData &user)
{
    return user.SignedIn && roleIn(user, { urAdministrator, urFullAccess });
}
