/*
 * Defines the category once; QtWarningMsg is its lowest enabled level until logging rules change
 * it.
 */
#include "FrameworkLogging.h"

Q_LOGGING_CATEGORY(lcFramework, "kadrix.framework", QtWarningMsg)
