#pragma once
// The sort order of a query window, as the window's order tool (GridTools.h).

class IKDbQueryOrder;
class TQueryCustomTemplate;

// A sort order owned by the window. It binds itself to the window's dataset and takes the
// window's default order and storage switch when it is first activated, since the concrete
// window sets those in its own constructor, after the tools are made.
IKDbQueryOrder *CreateQueryOrder(TQueryCustomTemplate &window);
