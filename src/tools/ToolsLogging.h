#pragma once
// The logging category of the grid tools layer ("kadrix.tools"), silent below warnings by
// default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTools)
