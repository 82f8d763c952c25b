#pragma once
// The search and locate components as the grid windows reach them (GridTools.h).

class IKDbSearchTool;
class TDbCustomTemplate;

// KDbFind (a TKDbSearch) and KDbLocate (a TKDbFind) of the window, owned by it and set up from
// its TKDbToolSetup when its settings are loaded.
IKDbSearchTool *MakeGridSearchTool(TDbCustomTemplate &window);
IKDbSearchTool *MakeGridLocateTool(TDbCustomTemplate &window);
