#pragma once
// The program's side of the connection library: it is loaded for each operation and freed after
// it, InitDll is called first and all six entry points must exist. Failures raise EDllException.
// The library is looked up in KADRIX_LIBRARY_FOLDER when that is set, else beside the executable.

#include <QString>

inline constexpr const char *kConnLibraryName = "libkadoconn.so";

struct TDbConnectionConfig
{
    QString ConfigString; // empty when nothing is configured
    bool RescueSupported = false;
};

QString ConnLibraryFolder();

// The configuration of the file; configString is the built-in connection string with the
// options, used for a missing file's default and for options the file does not hold.
TDbConnectionConfig LoadDbConnection(const QString &cfgPath, const QString &configString);
// Lets the user edit the configuration; true when it was changed.
bool ChangeDbParameters(const QString &cfgPath, const QString &configString);
void CreateDbRescueCopy(const QString &cfgPath);
bool RestoreDbRescueCopy(const QString &cfgPath);
