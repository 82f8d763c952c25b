/*
 * Holds the single definition behind the lcMain declaration in the header.
 */
#include "MainLogging.h"

Q_LOGGING_CATEGORY(lcMain, "kadrix.main", QtWarningMsg)
