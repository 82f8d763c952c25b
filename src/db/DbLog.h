#pragma once
// The logging category of the database layer ("kadrix.db", warnings and above by default).
// Never log passwords or connection strings.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)
