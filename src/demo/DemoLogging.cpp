/*
 * Defines the generator's logging category with warnings as its lowest default level.
 */
#include "DemoLogging.h"

Q_LOGGING_CATEGORY(lcDemo, "kadrix.demo", QtWarningMsg)
