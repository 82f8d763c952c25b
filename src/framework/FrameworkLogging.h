#pragma once
// The logging category of the data-window framework layer ("kadrix.framework"), silent below
// warnings by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFramework)
