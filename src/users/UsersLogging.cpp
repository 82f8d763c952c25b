/*
 * Holds the single definition of lcUsers, which the header only declares.
 */
#include "UsersLogging.h"

Q_LOGGING_CATEGORY(lcUsers, "kadrix.users", QtWarningMsg)
