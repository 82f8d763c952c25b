#pragma once
// The SQLite side of the library: trying a database file, checking a copy, and consistent copies
// through SQLite's online backup API (safe while the file is in use elsewhere).

#include <QString>

namespace KAdoConn::Sqlite {

// A Russian text for an SQLite result code with the engine's own message.
QString ErrorText(int code, const QString &engineMessage);

// Opens an existing file and reads its schema; false with the reason.
bool Probe(const QString &path, QString *error);

// Makes a new, empty database file; false with the reason.
bool CreateDatabase(const QString &path, QString *error);

// Opens the file read-only: it must pass PRAGMA integrity_check and hold at least one table.
bool CheckDatabase(const QString &path, QString *error);

// Copies the source database into the target file (created, or its content replaced) in one
// consistent step; a failed copy leaves an existing target as it was. Code: SQLite's result.
bool BackupDatabase(const QString &source, const QString &target, bool readOnlySource,
    QString *error, int *code = nullptr);

// Removes the file with its journal, WAL and shared-memory companions.
void RemoveDatabaseFiles(const QString &path);

} // namespace KAdoConn::Sqlite
