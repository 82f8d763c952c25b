/*
 * Answers, before a change to the users table is written, whether an active administrator would
 * remain and whether a login is free. The caller is expected to be in a transaction and to call
 * LockAccountsForChange first, then the checks, then write, so that the answers still hold at
 * commit. Each check frees its query on success and on error and lets exceptions pass to the
 * caller.
 */
#include "UserAccounts.h"

#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlDialect.h"
#include "SqlHelpers.h"
#include "UserData.h"

#include <QSet>

namespace {

constexpr int kTimeout = 30;

} // namespace

QStringList UserRoleNames()
{
    QStringList names;
    // Relies on the role constants being consecutive between these two.
    for (int role = urAdministrator; role <= urViewOnly; ++role)
        names << UserRoleName(role);
    return names;
}

bool IsActiveAdministrator(int role, bool deleted)
{
    return role == urAdministrator && !deleted;
}

void LockAccountsForChange(TKConnection *connection)
{
    // PostgreSQL refuses LOCK TABLE outside a transaction block. This mode blocks other writers
    // and itself, while plain reads go on.
    if (connection->InTransaction() && connection->Backend() == TDbBackend::PostgreSQL)
        connection->Execute(
            QStringLiteral("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE"), kTimeout);
}

bool LeavesNoActiveAdministrator(TKConnection *connection, const QList<TUserAccountState> &changes)
{
    // This condition is IsActiveAdministrator written in SQL; the two must change together.
    QString sql = QStringLiteral("SELECT id FROM users WHERE type=0 AND deleted=0");
    if (connection->Backend() == TDbBackend::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    QSet<int> admins;
    TKQuery *query = OpenQuery(connection, sql, kTimeout);
    try {
        TKField *id = query->Field(0);
        for (query->First(); !query->Eof(); query->Next())
            admins.insert(id->AsInteger());
    } catch (...) {
        FreeQuery(query);
        throw;
    }
    FreeQuery(query);
    // Plays the changes on the set: with administrators 1 and 5, blocking 1 leaves 5 and gives
    // false, blocking both gives true.
    for (const TUserAccountState &change : changes) {
        if (IsActiveAdministrator(change.Role, change.Deleted))
            admins.insert(change.Id);
        else
            admins.remove(change.Id);
    }
    return admins.isEmpty();
}

QString LastAdministratorText()
{
    return QStringLiteral("Нельзя заблокировать последнего действующего администратора или "
                          "сменить его роль: управлять пользователями системы будет некому!");
}

bool LoginTaken(TKConnection *connection, const QString &login, int exceptId)
{
    // Excluding exceptId lets an account be saved with its own unchanged login.
    TKQuery *query = OpenQuery(connection,
        QStringLiteral("SELECT Count(*) FROM users WHERE login=? AND id<>?"), { login, exceptId },
        kTimeout);
    int count = 0;
    try {
        count = query->IsEmpty() ? 0 : query->Field(0)->AsInteger();
    } catch (...) {
        FreeQuery(query);
        throw;
    }
    FreeQuery(query);
    return count > 0;
}

QString LoginTakenText(const QString &login)
{
    return QStringLiteral("Пользователь с учетной записью \"%1\" уже зарегистрирован в системе!\n\n"
                          "Укажите другой логин.")
        .arg(login);
}
