#pragma once
// The window layout file: one INI section per window class (".MDIChildren" appended for a window
// shown as an MDI child) with the placement of the window and the state of its bars, panels,
// list views and tree views. Every operation reads the whole file, works in the form's section
// and, when it writes, replaces the file at once. A missing file, section or key leaves the
// current value; a file that cannot be read or written raises ESystemError.

#include <QList>
#include <QSize>
#include <QString>
#include <Qt>

class QMainWindow;
class QToolBar;
class QTreeView;
class QWidget;

// The screen the layout is stored for: its size picks the "_%dx%d" keys, and a stored position
// is used only at the same pixels per inch.
struct TLayoutScreen
{
    QSize size;
    int pixelsPerInch = 96;
};
// The screen of the form's window, or the override.
TLayoutScreen LayoutScreen(const QWidget *form);
// Makes every operation see this screen instead of the real one (tests, screen changes).
void SetLayoutScreenOverride(const QSize &size, int pixelsPerInch);
void ClearLayoutScreenOverride();

// The form's section: its class name, with ".MDIChildren" for an MDI child.
QString FormSectionName(const QWidget *form);

// Flags, ShowCmd, PixelsPerInch, MinMaxPos, NormPos (each also with the screen size).
void SaveFormPlacement(QWidget *form);
// Position (per-size key first, then the plain one; only at the same pixels per inch; a window
// of fixed size keeps its size) and state (normal, minimised, maximised, else the default).
void RestoreFormPlacement(QWidget *form, bool restoreState, bool restorePosition);

// A Boolean of the form's section ("1"/"0").
void WriteFormBool(QWidget *form, const QString &key, bool value);
bool ReadFormBool(QWidget *form, const QString &key, bool defaultValue);

// The cool bar is the set of tool bars of a main window in one tool-bar area; a band is one tool
// bar (named by its objectName), visible or not, starting a new tool-bar line (break) or not.
// Keys "<name>.Band<n>": "tool bar,visible,break,width".
QList<QToolBar *> CoolBarBands(QMainWindow *window, Qt::ToolBarArea area = Qt::TopToolBarArea);
void SaveCoolBar(QWidget *form, QMainWindow *window,
    const QString &coolBarName = QStringLiteral("CoolBar"),
    Qt::ToolBarArea area = Qt::TopToolBarArea);
void RestoreCoolBar(QWidget *form, QMainWindow *window,
    const QString &coolBarName = QStringLiteral("CoolBar"),
    Qt::ToolBarArea area = Qt::TopToolBarArea);

// A list view that sorts its rows itself rather than through Qt's sorting: the sort column
// (-1 for none) and order (Qt::SortOrder) the layout file keeps for it.
class ILayoutListSort
{
public:
    virtual ~ILayoutListSort() = default;
    virtual int LayoutSortColumn() const = 0;
    virtual int LayoutSortOrder() const = 0;
    // Called with a column from -1 to the last one and a valid order.
    virtual void SetLayoutSort(int column, int order) = 0;
};

// A report list view: grid lines (the view's "GridLines" property) and multi-select with the
// options switch, the sort column and order when sorting is enabled (or the view implements
// ILayoutListSort), and every column width.
void SaveListView(QWidget *form, QTreeView *listView, bool options);
void RestoreListView(QWidget *form, QTreeView *listView, bool options);
// The "GridLines" property of a list view.
bool ListViewGridLines(const QTreeView *listView);
void SetListViewGridLines(QTreeView *listView, bool gridLines);

// What the layout file keeps of a tree view; the program's tree view implements it.
class ILayoutTreeView
{
public:
    virtual ~ILayoutTreeView() = default;
    // The component name in the key names.
    virtual QString LayoutName() const = 0;
    virtual bool ShowRootOnly() const = 0;
    virtual void SetShowRootOnly(bool showRootOnly) = 0;
    virtual int SortType() const = 0;
    virtual void SetSortType(int sortType) = 0;
    virtual int AutoExpandMode() const = 0;
    virtual void SetAutoExpandMode(int mode) = 0;
};

// The selected node is the caller's (type, id); the flags say what the caller restores.
void SaveTreeView(QWidget *form, ILayoutTreeView *treeView, bool restoreExpandMode, int nodeType,
    int nodeId, bool restorePosition);
// The flags and the node are read into the arguments (their values on entry are the defaults);
// the automatic expand mode only when restoreExpandMode, the node only when restorePosition.
void RestoreTreeView(QWidget *form, ILayoutTreeView *treeView, bool &restoreExpandMode,
    int &nodeType, int &nodeId, bool &restorePosition);

// What the layout file keeps of a data grid: its columns in the order shown, each a field name
// and a width in pixels.
struct TGridColumnsLayout
{
    struct TColumn
    {
        QString FieldName;
        int Width = 0; // 0: as the grid sizes it
    };
    QList<TColumn> Columns;
    bool IsEmpty() const { return Columns.isEmpty(); }
};
// "<name>.Columns": "field,width,field,width,..." in the order shown.
void SaveGridColumns(QWidget *form, const QString &gridName, const TGridColumnsLayout &layout);
// Empty when the file has none; a pair that is not a field name and a width from 1 to 10000
// pixels is skipped.
TGridColumnsLayout RestoreGridColumns(QWidget *form, const QString &gridName);

// "<name>.Size": height, width, visible. A panel inside a splitter takes its size there.
void SavePanelSize(QWidget *form, QWidget *panel);
void RestorePanelSize(
    QWidget *form, QWidget *panel, bool restoreHeight, bool restoreVisible, bool restoreWidth);
