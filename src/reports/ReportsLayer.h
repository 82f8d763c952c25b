#pragma once
// The reports layer: the report catalogue and the report engine.

// Gives every grid window built afterwards the report catalogue. Called once at start-up, after
// InstallDataTools().
void InstallReports();
