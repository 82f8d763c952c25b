#pragma once
// The pictures of the report windows' actions, drawn in code at any size.

#include <QIcon>

enum class TRptIcon : int {
    Print,
    Open,
    Save,
    SaveAs,
    Export,
    Pdf,
    ZoomIn,
    ZoomOut,
    Find,
    Outline,
    PageSetup,
    Tools,
    Edit,
    First,
    Prior,
    Next,
    Last,
    Close,
    Preview,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    Delete,
    Select,
    Text,
    Line,
    Rectangle,
    Picture,
    Band,
    Bold,
    Italic,
    Underline,
    AlignLeft,
    AlignCenter,
    AlignRight,
    Grid,
    Check,
    Parameters,
};

QIcon RptIconOf(TRptIcon icon);
