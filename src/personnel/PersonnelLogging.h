#pragma once
// The logging category of the personnel register layer ("kadrix.personnel"), silent below warnings
// by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPersonnel)
