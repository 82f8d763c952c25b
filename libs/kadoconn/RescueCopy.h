#pragma once
// Rescue copies of the configured database. SQLite: consistent copies made with the online
// backup API in the "backup" folder beside the database file. PostgreSQL: pg_dump archives in the
// "backup" folder beside the configuration file, put back with pg_restore in one transaction.
// Before a restore the database being replaced is kept, so that a wrong choice loses nothing.
// Copies, kept states and the "backup" folder are private to the user (0600 / 0700).
// Every outcome is reported to the user in a message box.

#include <QString>

namespace KAdoConn {

struct TConnConfig;

// SQLite always; PostgreSQL when pg_dump and pg_restore are installed.
bool RescueCopySupported(const TConnConfig &config);

void CreateRescueCopy(const QString &cfgPath);
// True when a copy was put back.
bool RestoreRescueCopy(const QString &cfgPath);

} // namespace KAdoConn
