#pragma once
// The logging category of the reports layer ("kadrix.reports"), silent below warnings by
// default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReports)
