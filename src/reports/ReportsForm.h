#pragma once
// The report catalogue of a grid window ("Список отчетов"): the templates of table ss_reports
// that belong to the window (by its component name), printed from here, and — with the
// report-editing right — created, cloned, renamed, designed, deleted, imported from and
// exported to template files. The grid window is a query window, so the grid tools of the
// program (sort order, column views) come to it as to every other.

#include "TmplQuery.h"

#include <QPointer>
#include <QStringList>

class QPushButton;
class TFormRptDesigner;
class TKConnection;
class TKDataSet;
class TKQuery;
class TKReport;

class TFormReports : public TQueryCustomTemplate
{
    Q_OBJECT
public:
    explicit TFormReports(QWidget *parent = nullptr);
    ~TFormReports() override;

    // The calling window's component name, its Tag and the report-editing right.
    void SetCatalogue(TKConnection *connection, const QString &formName, int formTag, bool canEdit);
    QString FormName() const { return m_formName; }
    int CatalogueTag() const { return m_formTag; }
    bool CanEdit() const { return m_canEdit; }

    // Children, owned by the form.
    TKQuery *qrReports = nullptr;
    TKReport *Report = nullptr;
    QWidget *ButtonsPanel = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnClose = nullptr;
    QAction *ReportDesign = nullptr;
    QAction *ReportImport = nullptr;
    QAction *ReportExport = nullptr;
    QAction *ReportPrint = nullptr;

    // The selected row holds a template.
    bool HasTemplate() const;
    // The selected row's template into the report (an empty one when the row has none); false
    // after the Russian report of a failure.
    bool LoadTemplate();
    // The report's template into the selected row; false after the report of a failure.
    bool SaveTemplate();
    // The designer on the report, with its open, save and save-as commands the catalogue's.
    bool Design();
    // The window was closed with "Печать": the report is loaded and is to be shown.
    bool PrintRequested() const { return m_printRequested; }

    bool OpenData() override;
    void SetFormStyle() override;

protected:
    void InitFormData() override;
    void DoneFormData() override;
    void GridColumnsRebuilt() override;
    TGridColumnsLayout DesignedGridLayout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QList<QAction *> EditMenuItems() const override;
    QList<QAction *> DataMenuItems() const override;
    QList<QAction *> OperationsMenuItems() const override;
    QList<QAction *> ReportsMenuItems() const override;
    QList<QAction *> TitleMenuItems() const override;

    void DataSetInsertExecute() override;
    void DataSetCopyExecute() override;
    void DataSetEditExecute() override;
    void CloseSelectUpdate(QAction *action) override;
    void DbLocateUpdate(QAction *action) override;
    void DataSetStatisticUpdate(QAction *action) override;

    virtual void ReportDesignExecute();
    virtual void ReportDesignUpdate(QAction *action);
    virtual void ReportImportExecute();
    virtual void ReportImportUpdate(QAction *action);
    virtual void ReportExportExecute();
    virtual void ReportExportUpdate(QAction *action);
    virtual void ReportPrintExecute();
    virtual void ReportPrintUpdate(QAction *action);

private:
    void GridDoubleClicked();
    QString ReportNameOfRow() const;

    QString m_formName;
    int m_formTag = 0;
    bool m_canEdit = false;
    bool m_printRequested = false;
};

// Opens the catalogue of the window's reports (see TKDbReportRequest in GridTools.h for what
// each argument is); false when its list could not be loaded.
bool ShowReportList(TKConnection *connection, QWidget *window,
    const QList<QPointer<TKDataSet>> &dataSets, bool canEdit, const QString &exportPath,
    const QStringList &variables, const QString &filterUser, const QString &filterTree, int tag = 0,
    const QString &name = QString());
