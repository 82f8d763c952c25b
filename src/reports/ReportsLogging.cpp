/*
 * Defines the category object that the logging macros refer to.
 */
#include "ReportsLogging.h"

Q_LOGGING_CATEGORY(lcReports, "kadrix.reports", QtWarningMsg)
