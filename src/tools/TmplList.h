#pragma once
// The list window: a data window whose content is one sortable report list of rows built in
// memory, each with an integer key, under a quick-search line. It has sorting menus (one entry
// per column, Ctrl plus the column's first digit), ticking and selecting actions, find, the
// print of a row and the exports (ListWindowHooks.h), and keeps the list's sort, grid lines,
// multi-select and column widths in the layout file.
//
// A concrete window gives the list its columns in its constructor and fills the rows in
// OpenData; the load sorts them by the list's sort column and keeps the selected position
// across a reload.

#include "TmplData.h"

#include <QPair>
#include <QPointer>

class QLineEdit;
class QToolButton;
class QTreeWidgetItem;
class TKSortListView;
enum TSortDirection : int;

class TListTemplate : public TDataTemplate
{
    Q_OBJECT
public:
    explicit TListTemplate(QWidget *parent = nullptr);
    ~TListTemplate() override;

    // Children of the window, owned by it.
    TKSortListView *ListView = nullptr;
    QWidget *FindPanel = nullptr;
    QLineEdit *edFastFind = nullptr;
    QToolButton *btnFastFind = nullptr;
    // The three "Сортировка списка" sub-menus: of the main menu's, the pop-up menu's and the
    // tool bar's "Данные".
    QMenu *menuDataSort = nullptr;
    QMenu *popupDataSort = nullptr;
    QMenu *DataPopupSort = nullptr;

    QAction *Find = nullptr;
    QAction *FindFast = nullptr;
    QAction *ListSortAsc = nullptr;
    QAction *ListSortDesc = nullptr;
    QAction *ListGrid = nullptr;
    QAction *MultiSelectOnOff = nullptr;
    QAction *SelectAll = nullptr;
    QAction *CheckAll = nullptr;
    QAction *CheckNone = nullptr;
    QAction *CheckInverse = nullptr;
    QAction *ListCreateDynamicReport = nullptr;
    QAction *ListExportToExcel = nullptr;
    QAction *ListExportToFile = nullptr;

    // The entries of the sorting menus for the list's columns, built when the window is first
    // shown; a window that changes its columns later builds them again.
    void BuildSortMenus();
    // Checks every column entry of the three menus exactly when its tag is the sort column.
    void MarkSortMenus();

    void LocateRecord(int Id) override;
    int CurrentRecordId() override;
    void SetFormStyle() override;

protected:
    // The export texts; descendants replace them.
    virtual QString ExportTitle() const; // the window's caption
    virtual QString ExportSheetName() const; // the list's component name
    virtual int ExportOrientation() const; // 0
    virtual QString ExportNotes() const; // empty

    // After a click on a column header (and the list's own sorting).
    virtual void ListViewColumnClick(int Column);

    void InitFormData() override;
    void LoadFormSettings() override;
    void SaveFormSettings() override;
    void BeforeLoadData() override;
    void AfterLoadData() override;
    void LoadDataDone() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void CloseSelectUpdate(QAction *action) override;
    virtual void FindExecute();
    virtual void FindUpdate(QAction *action);
    virtual void FindFastExecute();
    virtual void FindFastUpdate(QAction *action);
    virtual void ListSortExecute(TSortDirection direction);
    virtual void ListSortUpdate(QAction *action, TSortDirection direction);
    virtual void ListGridExecute();
    virtual void ListGridUpdate(QAction *action);
    virtual void MultiSelectOnOffExecute();
    virtual void MultiSelectOnOffUpdate(QAction *action);
    virtual void SelectAllExecute();
    virtual void SelectAllUpdate(QAction *action);
    enum class TCheckMode { All, None, Inverse };
    virtual void CheckExecute(TCheckMode mode);
    virtual void CheckUpdate(QAction *action);
    virtual void ListCreateDynamicReportExecute();
    virtual void ListCreateDynamicReportUpdate(QAction *action);
    virtual void ListExportToExcelExecute();
    virtual void ListExportToExcelUpdate(QAction *action);
    virtual void ListExportToFileExecute();
    virtual void ListExportToFileUpdate(QAction *action);

    // Idle and the list has rows.
    bool RowsPresent() const;

private:
    void CreateActions();
    void CreateMenus();
    void SortEntryChosen(QAction *entry);
    void FastFindKey(int key);
    void FastFindFocus(bool in);

    int m_rememberedPosition = -1;
    // The select action's shortcuts while the quick-search edit has the focus.
    QList<QKeySequence> m_suspendedSelectKeys;
    bool m_selectKeysSuspended = false;
};
