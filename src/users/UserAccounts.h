#pragma once
// Rules of the users register that hold whichever way an account is changed (its dialog, the
// editor's blocking, a group change): logins are unique, and at least one active administrator
// remains, or nobody could manage the accounts any more.

#include <QList>
#include <QString>
#include <QStringList>

class TKConnection;

// The role names in role order; the index is the role's value (users.type).
QStringList UserRoleNames();

// The state an account would have after a change.
struct TUserAccountState
{
    int Id = 0;
    int Role = 0; // users.type
    bool Deleted = false;
};

// An account that may manage the others: role "Администратор" and not blocked (the rights
// compare the role exactly, so must this).
bool IsActiveAdministrator(int role, bool deleted);

// Inside the transaction of a change to accounts: on PostgreSQL no other workstation changes
// accounts until it ends, so that the checks below still hold when it commits (SQLite lets one
// writer at a time anyway). Nothing outside a transaction. Raises EDbError.
void LockAccountsForChange(TKConnection *connection);

// Whether applying the changes (the new states of some accounts; the others keep theirs) would
// leave no active administrator. Reads the accounts as the caller's transaction sees them; on
// PostgreSQL the active administrators' rows stay locked until it ends, so that two
// workstations cannot each take away a different last one. Raises EDbError.
bool LeavesNoActiveAdministrator(TKConnection *connection, const QList<TUserAccountState> &changes);
QString LastAdministratorText();

// Whether another account (id other than exceptId) has the login; compared exactly, as the
// sign-in looks logins up. Raises EDbError.
bool LoginTaken(TKConnection *connection, const QString &login, int exceptId);
QString LoginTakenText(const QString &login);
