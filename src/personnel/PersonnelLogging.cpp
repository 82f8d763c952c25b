/*
 * Holds the single definition of the category its header declares.
 */
#include "PersonnelLogging.h"

Q_LOGGING_CATEGORY(lcPersonnel, "kadrix.personnel", QtWarningMsg)
