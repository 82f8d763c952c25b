#pragma once
// The common frame of the statistics and grouping result windows: the pages "Таблица" (the rows
// as a list) and "Диаграмма" (the chart), and the buttons "В Excel", which sends the table to a
// workbook and closes the window once the export ran, and "Закрыть".

#include "DialogTemplate.h"

#include <QPointer>

class QTabWidget;
class QTreeWidgetItem;
class TKDataSet;
class TKSortListView;
class TStatChartPanel;

class TStatResultTemplate : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TStatResultTemplate(QWidget *parent = nullptr);
    ~TStatResultTemplate() override;

    // Children, owned by the window.
    QTabWidget *Pages = nullptr;
    QWidget *TablePage = nullptr;
    QWidget *ChartPage = nullptr;
    TKSortListView *ListView = nullptr;
    TStatChartPanel *ChartPanel = nullptr;

    // The sheet the table goes to (the record editor's object name).
    QString SheetName() const { return m_sheetName; }
    void SetSheetName(const QString &name) { m_sheetName = name; }

    // The export of the table (ExportListToExcel of the list-window hooks: the window caption as
    // the title, the sheet name, no remembered parameters); true when it ran.
    bool ExportToExcel();
    // The export is installed.
    static bool ExportAvailable();

    // "В Excel" runs the export; the window closes when it ran.
    bool CheckDialogValues() override;

protected:
    void InitFormComponents() override;
    void SetFormStyle() override;

    // A column of the table: caption, alignment and width in pixels. An auto-sized column takes
    // the width of its texts once the rows are in, at most the width given.
    void AddColumn(
        const QString &caption, Qt::Alignment alignment, int width, bool autoSize = false);
    // The rows, each with one text per column, in the columns' alignments; a row's key is its
    // index here.
    void AddRows(const QList<QStringList> &rows);
    // A number for the row's cell when the column's texts do not sort as numbers themselves
    // (units, thousands separators); the list sorts such a column by it.
    virtual bool SortValue(int key, int column, double &value) const;
    // The width of a field's column: its display width times the list's font size, and at
    // least its caption.
    int FieldColumnWidth(int displayWidth, const QString &caption) const;

private:
    void CompareRows(QTreeWidgetItem *item1, QTreeWidgetItem *item2, int column, int &compare);

    QString m_sheetName;
    QStringList m_captions;
    QList<Qt::Alignment> m_alignments;
    QList<int> m_widths;
    QList<bool> m_autoSize;
};

// Holds a dataset's controls disabled, so that grids do not repaint while a pass runs.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TKDataSet *dataSet);
    ~TControlsDisabled();
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    QPointer<TKDataSet> m_dataSet;
};
