#pragma once
// The grid tools layer: filter, sort order, search and locate, column views and list windows.

// Gives every grid window built afterwards the tools of this layer (the factories of
// KDbGridToolFactories). Called once at start-up, before the first window is made.
void InstallGridTools();
