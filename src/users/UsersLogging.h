#pragma once
// The logging category of the users layer ("kadrix.users", warnings and above by default).
// Never log passwords, hashes or the passphrase.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUsers)
