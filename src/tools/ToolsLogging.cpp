/*
 * Defines the lcTools logging category, whose default threshold is warnings.
 */
#include "ToolsLogging.h"

Q_LOGGING_CATEGORY(lcTools, "kadrix.tools", QtWarningMsg)
