#pragma once
// The logging category of the main window and the program's start ("kadrix.main"), silent
// below warnings by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMain)
