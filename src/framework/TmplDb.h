#pragma once
// Grid windows: a styled grid bound to the record editor, the info panel under it, the tabs of
// the column views, the quick-search line above it, the status panels of the dataset, and every
// record action with its caption, shortcut and enable rule. TDbCustomTemplate has the content
// and the actions; TDbTemplate adds the standard tool-bar buttons (windows over a table).
//
// A concrete window names its dataset (SetDataSet), its editor dialog and its rights (the
// editor's OnGetEditorClass and OnGetEditRights) and places its texts on the info panel (bound
// to DataSource). The new-key pair, the dialog caption and data source, the default values of
// new records and the deletion of attachments are answered here.
//
// The tools of later layers (GridTools.h) sit in slots that are null until a layer provides
// them; their actions exist with captions and shortcuts and stay disabled meanwhile. The exports,
// statistics and grouping actions likewise wait for the editor's tools (KDbEditorTools).

#include "FormStorage.h"
#include "GridTools.h"
#include "TmplData.h"

#include <QHash>
#include <QPair>
#include <QPointer>

class QLineEdit;
class QMouseEvent;
class QTabBar;
class QToolButton;
class TKDataSet;
class TKDataSource;
class TKDbCustomEditor;
class TKDbExportEditor;
class TKDbFilterStatus;
class TKDbInfoPanel;
class TKDbStyledGrid;
class TKField;
class TTitleAlignmentStyle;
enum TEditMode : int;

class TDbCustomTemplate : public TDataTemplate
{
    Q_OBJECT
public:
    static constexpr int StatusPanelWidth = 160;

    explicit TDbCustomTemplate(QWidget *parent = nullptr);
    ~TDbCustomTemplate() override;

    // Children of the window, owned by it.
    QWidget *DataPanel = nullptr;
    TKDbStyledGrid *DbGrid = nullptr;
    QTabBar *TabViews = nullptr; // shown with two views or more
    TKDbInfoPanel *InfoPanel = nullptr;
    QWidget *FindPanel = nullptr;
    QLineEdit *edFastFind = nullptr;
    QToolButton *btnFastFind = nullptr;
    TKDbExportEditor *KDbEditor = nullptr;
    TKDbFilterStatus *KDbFilterStatus = nullptr;
    TKDataSource *DataSource = nullptr; // the info panel's texts bind to it
    QMenu *TitleGridPopupMenu = nullptr;
    QMenu *InfoPanelPopupMenu = nullptr;
    QMenu *ViewsPopupMenu = nullptr;

    QAction *DataSetFirst = nullptr;
    QAction *DataSetPrior = nullptr;
    QAction *DataSetNext = nullptr;
    QAction *DataSetLast = nullptr;
    QAction *DataSetInsert = nullptr;
    QAction *DataSetCopy = nullptr;
    QAction *DataSetEdit = nullptr;
    QAction *DataSetDelete = nullptr;
    QAction *ImportDS = nullptr;
    QAction *Find = nullptr;
    QAction *FindColumn = nullptr;
    QAction *FindFast = nullptr;
    QAction *DbLocate = nullptr;
    QAction *DbGridSetup = nullptr;
    QAction *DbGridDefault = nullptr;
    QAction *DataSetReportList = nullptr;
    QAction *ExportToExcel = nullptr;
    QAction *ExportToFile = nullptr;
    QAction *CreateDynamicReport = nullptr;
    QAction *Attachments = nullptr;
    QAction *MultiSelectOnOff = nullptr;
    QAction *SelectAll = nullptr;
    QAction *SelectDefaultValues = nullptr;
    QAction *ColumnLeft = nullptr;
    QAction *ColumnCenter = nullptr;
    QAction *ColumnRight = nullptr;
    QAction *DataSetStatistic = nullptr;
    QAction *ColumnStatistic = nullptr;
    QAction *DateSetGrouping = nullptr;

    // The window's dataset: the editor's, the grid's, the status panels' and DataSource's. Not
    // owned (the concrete window owns it).
    TKDataSet *DataSet() const;
    void SetDataSet(TKDataSet *dataSet);

    // ---- the tools (null while no layer provides them) ----
    IKDbSearchTool *KDbFind() const { return m_find.get(); }
    void SetKDbFind(IKDbSearchTool *tool) { m_find.set(tool); }
    IKDbSearchTool *KDbLocate() const { return m_locate.get(); }
    void SetKDbLocate(IKDbSearchTool *tool) { m_locate.set(tool); }
    IKDbColumnViews *KDbGridTuner() const { return m_gridTuner.get(); }
    void SetKDbGridTuner(IKDbColumnViews *tool);
    IKDbGroupUpdater *KDbUpdater() const { return m_updater.get(); }
    void SetKDbUpdater(IKDbGroupUpdater *tool);
    IKDbAttachments *KDbAttachments() const { return m_attachments.get(); }
    void SetKDbAttachments(IKDbAttachments *tool) { m_attachments.set(tool); }
    IKDbImportWizard *KDbImport() const { return m_import.get(); }
    void SetKDbImport(IKDbImportWizard *tool) { m_import.set(tool); }
    IKDbReportCatalogue *KDbReports() const { return m_reports.get(); }
    void SetKDbReports(IKDbReportCatalogue *tool) { m_reports.set(tool); }
    IKDbRecordPrint *KDbRecordPrint() const { return m_recordPrint.get(); }
    void SetKDbRecordPrint(IKDbRecordPrint *tool) { m_recordPrint.set(tool); }

    // How the window wants its tools set up (read by the tools of later layers).
    const TKDbToolSetup &ToolSetup() const { return m_toolSetup; }
    void SetToolSetup(const TKDbToolSetup &setup) { m_toolSetup = setup; }
    // The columns of the group updater; handed to the updater when there is one.
    const QList<TKDbUpdaterItemDef> &UpdaterItems() const { return m_updaterItems; }
    void SetUpdaterItems(const QList<TKDbUpdaterItemDef> &items);

    // ---- the remembered column (the grid column under the last click) ----
    // The field name of that column; empty for none.
    QString RememberedColumn() const { return m_rememberedColumn; }
    // Its field while the grid shows it, else null.
    TKField *RememberedField() const;
    void SetRememberedColumn(const QString &fieldName) { m_rememberedColumn = fieldName; }
    void ForgetColumn() { m_rememberedColumn.clear(); }

    // A column's own pop-up menu (not owned), opened by a right click on its data cells.
    void SetColumnPopupMenu(const QString &fieldName, QMenu *menu);
    QMenu *ColumnPopupMenu(const QString &fieldName) const;
    // The alignment of a column's title (centred until an alignment action set it).
    Qt::Alignment TitleAlignment(const QString &fieldName) const;
    void SetTitleAlignment(const QString &fieldName, Qt::Alignment alignment);

    // The text of the last quick search in force; empty when it is off.
    QString FastFindText() const { return m_fastFindText; }

    // ---- virtual operations, in slot order ----
    virtual void DataSetInsertExecute();
    virtual void DataSetEditExecute();
    virtual void DataSetDeleteExecute();
    virtual void PrepareAttachments();
    virtual QString GetFilterTreeText();
    virtual QString GetFilterUserText();
    virtual QString GetReportVariables();
    virtual QString GetExportPath();

    void LoadDetails() override;
    bool OpenData() override;
    void LocateRecord(int Id) override;
    int CurrentRecordId() override;
    void SetFormStyle() override;

protected:
    // The grid has the focus when the window first shows.
    void InitFormData() override;
    void LoadFormSettings() override;
    void SaveFormSettings() override;
    void CloseData() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whenever the grid's columns were rebuilt (the dataset opened or was read again): the
    // window sets the titles, alignment and visibility of its fields here. Nothing by default.
    virtual void GridColumnsRebuilt();
    // The designed order and widths of the columns, asked once, at the first opening, unless
    // the layout file holds the user's own; from then on the user's layout stands over every
    // reopening and is kept in the layout file. Empty (the default): the grid's own.
    virtual TGridColumnsLayout DesignedGridLayout();

    // The menus built from the lists below; each template calls it in its constructor.
    void BuildMenus();
    virtual QList<QAction *> EditMenuItems() const;
    virtual QList<QAction *> DataMenuItems() const;
    virtual QList<QAction *> OperationsMenuItems() const;
    virtual QList<QAction *> ReportsMenuItems() const;
    virtual QList<QAction *> TitleMenuItems() const;

    // Opens (or reopens) a dataset of the window keeping its "id" position, through the data
    // module when it holds the dataset's connection.
    bool OpenWindowDataSet(TKDataSet *dataSet, bool keepPosition);
    // The quick search with the text; true when it is in force or switched off as asked.
    bool ApplyFastFind(const QString &text);

    // ---- editor events answered by the grid windows ----
    virtual void KDbEditorGetNewKey(int &Value);
    virtual void KDbEditorFreeNewKey(int &Value);
    virtual void KDbEditorCreateSetDefault(bool &Complete);
    virtual void KDbEditorBeforeShowEditor(QDialog *Editor, TEditMode Mode, bool &Complete);
    virtual void KDbEditorBeforeDelete(bool &Complete);
    virtual void KDbEditorGetExcelCaption(QString &Value);
    // The same answers for any editor of the window (the tree windows have three).
    void EditorNewKey(TKDbCustomEditor *editor, int &Value);
    void EditorFreeKey(TKDbCustomEditor *editor, int &Value);
    void PrepareEditorDialog(TKDbCustomEditor *editor, QDialog *Editor, TEditMode Mode);

    // ---- action handlers ----
    void CloseSelectUpdate(QAction *action) override;
    void RefreshExecute() override;
    void RefreshUpdate(QAction *action) override;
    virtual void DataSetNavigateExecute(QAction *action);
    virtual void DataSetNavigateUpdate(QAction *action);
    virtual void DataSetInsertUpdate(QAction *action);
    virtual void DataSetCopyExecute();
    virtual void DataSetCopyUpdate(QAction *action);
    virtual void DataSetEditUpdate(QAction *action);
    virtual void DataSetDeleteUpdate(QAction *action);
    virtual void ImportDSExecute();
    virtual void ImportDSUpdate(QAction *action);
    virtual void FindExecute();
    virtual void FindUpdate(QAction *action);
    virtual void FindColumnExecute();
    virtual void FindColumnUpdate(QAction *action);
    virtual void FindFastExecute();
    virtual void FindFastUpdate(QAction *action);
    virtual void DbLocateExecute();
    virtual void DbLocateUpdate(QAction *action);
    virtual void DbGridSetupExecute();
    virtual void DbGridSetupUpdate(QAction *action);
    virtual void DbGridDefaultExecute();
    virtual void DataSetReportListExecute();
    virtual void DataSetReportListUpdate(QAction *action);
    virtual void ExportToExcelExecute();
    virtual void ExportToExcelUpdate(QAction *action);
    virtual void ExportToFileExecute();
    virtual void ExportToFileUpdate(QAction *action);
    virtual void CreateDynamicReportExecute();
    virtual void CreateDynamicReportUpdate(QAction *action);
    virtual void AttachmentsExecute();
    virtual void AttachmentsUpdate(QAction *action);
    virtual void MultiSelectOnOffExecute();
    virtual void MultiSelectOnOffUpdate(QAction *action);
    virtual void SelectAllExecute();
    virtual void SelectAllUpdate(QAction *action);
    virtual void SelectDefaultValuesExecute();
    virtual void SelectDefaultValuesUpdate(QAction *action);
    virtual void ColumnAlignExecute(Qt::Alignment alignment);
    virtual void ColumnAlignUpdate(QAction *action, Qt::Alignment alignment);
    virtual void DataSetStatisticExecute();
    virtual void DataSetStatisticUpdate(QAction *action);
    virtual void ColumnStatisticExecute();
    virtual void ColumnStatisticUpdate(QAction *action);
    virtual void DateSetGroupingExecute();
    virtual void DateSetGroupingUpdate(QAction *action);

    // Idle, and the editor's dataset is open and not empty.
    bool RecordsPresent() const;

private:
    // The parts of the window, built once, in this order, by the constructor.
    void CreateContent();
    void CreateEditor();
    void CreateStatusPanels();
    void CreatePopupMenus();
    void CreateActions();
    void CreateTitleStyle();
    void WatchInput();
    void TakeGridTools();

    void GridColumnsReset();
    void GridMouseUp(QMouseEvent *event);
    void TitleMouseUp(QMouseEvent *event);
    void GridDoubleClick();
    void FastFindKey(int key);
    void FastFindFocus(bool in);
    void ViewsChanged();
    void TabChanged(int index);

    TKDbToolSlot<IKDbSearchTool> m_find;
    TKDbToolSlot<IKDbSearchTool> m_locate;
    TKDbToolSlot<IKDbColumnViews> m_gridTuner;
    TKDbToolSlot<IKDbGroupUpdater> m_updater;
    TKDbToolSlot<IKDbAttachments> m_attachments;
    TKDbToolSlot<IKDbImportWizard> m_import;
    TKDbToolSlot<IKDbReportCatalogue> m_reports;
    TKDbToolSlot<IKDbRecordPrint> m_recordPrint;

    TKDbToolSetup m_toolSetup;
    QList<TKDbUpdaterItemDef> m_updaterItems;
    QString m_rememberedColumn;
    QHash<QString, QPointer<QMenu>> m_columnMenus; // by upper-cased field name
    QHash<QString, Qt::Alignment> m_titleAlignments; // likewise
    TTitleAlignmentStyle *m_titleStyle = nullptr; // owned by the form
    QString m_fastFindText;
    // The shortcuts taken away while the quick-search edit has the focus.
    QList<QPair<QPointer<QAction>, QList<QKeySequence>>> m_suspendedShortcuts;
    bool m_fillingTabs = false;
    bool m_gridLayoutSettled = false; // the designed or the stored layout is in force
    bool m_rebuildingColumns = false;
};

// The grid window over a table, with the standard tool-bar buttons.
class TDbTemplate : public TDbCustomTemplate
{
    Q_OBJECT
public:
    explicit TDbTemplate(QWidget *parent = nullptr);
    ~TDbTemplate() override;
};
