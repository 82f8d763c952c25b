#pragma once
// The data tools layer: group updater, exports, attachments, import, statistics, record print.

// Gives every grid window and record editor built afterwards the tools of this layer. Called once
// at start-up, after InstallGridTools().
void InstallDataTools();
