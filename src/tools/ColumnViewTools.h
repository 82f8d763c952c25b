#pragma once
// The column views as the grid windows reach them (GridTools.h).

class IKDbColumnViews;
class TDbCustomTemplate;

// KDbGridTuner of the window's grid, owned by the window; it stores its views when the window
// stores its tools (TKDbToolSetup::StoreInIniFile).
IKDbColumnViews *MakeGridColumnViews(TDbCustomTemplate &window);
