#pragma once
// The small pictures of the statistics and grouping dialogs: one per field kind, for the rows
// of their field lists.

#include "StatCalc.h"

#include <QIcon>

QIcon StatFieldKindIcon(TStatFieldKind kind);
