#pragma once
// The logging category of the shell layer ("kadrix.app"), silent below warnings by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
