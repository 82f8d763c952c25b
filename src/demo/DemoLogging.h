#pragma once
// The logging category of the demonstration database generator ("kadrix.demo"), silent below
// warnings by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDemo)
