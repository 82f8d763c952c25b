#pragma once
// The chart page of the statistics and grouping results: a Qt Charts view with a legend list
// beside it that names every slice or bar set with its colour (so that any number of them stays
// readable), and buttons that save the picture as PNG or PDF and copy it to the clipboard.
//
// A pie gives every row a slice; the slices too narrow for a readable label show it when the
// mouse is over them or their legend entry is chosen. Past a few hundred rows the smallest ones
// share one grey slice "Прочие" (the legend still names each of them): a pie of thousands of
// slices is unreadable, and the chart's cost grows with every slice. Bars show a page of groups
// at a time, with a scroll bar over the pages; choosing a group in the legend shows its page.

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QListWidget;
class QPainter;
class QPieSeries;
class QPushButton;
class QScrollArea;
class QScrollBar;

struct TStatPieSlice
{
    QString Label;
    int Count = 0;
    QString Share; // "45,3 %"
};

struct TStatBarGroup
{
    QString Title;
    QList<double> Values; // one per category
};

class TStatChartPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TStatChartPanel(QWidget *parent = nullptr);
    ~TStatChartPanel() override;

    // Children, owned by the panel.
    QScrollArea *ChartArea = nullptr;
    QChartView *ChartView = nullptr;
    QScrollBar *BarScroll = nullptr; // the pages of bar groups; hidden with one page
    QListWidget *Legend = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *CopyBtn = nullptr;

    QChart *Chart() const;

    void ShowPie(const QString &title, const QList<TStatPieSlice> &slices);
    void ShowBars(
        const QString &title, const QStringList &categories, const QList<TStatBarGroup> &groups);

    // The most slices a pie gets, "Прочие" included.
    static constexpr int MaxPieSlices = 400;
    // The bar groups on one page.
    static constexpr int BarGroupsPerPage = 24;

    // The n-th of the distinct colours the slices and bar sets take.
    static QColor EntryColor(int index);
    // The first group of the page shown.
    int FirstBarGroup() const { return m_firstGroup; }

    // The chart as shown, with the legend of what it shows drawn beside it.
    QImage RenderImage() const;
    // By the name's suffix: ".pdf" a PDF page, anything else a PNG picture. Raises ESystemError
    // when the file cannot be written.
    void SaveToFile(const QString &fileName) const;
    void CopyToClipboard() const;
    // The file dialog of the save button; true when a file was written.
    bool SaveWithDialog();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct TLegendEntry
    {
        QString Text;
        QColor Color;
    };
    void ResetChart(const QString &title);
    void FillLegend();
    void HighlightSlice(int slice, bool on);
    void LegendRowChanged(int row);
    void ShowBarPage(int first);
    void FitChartWidth();
    // Draws the drawn entries in columns of the given height from the top-left point; the size
    // taken.
    QSize PaintLegend(QPainter *painter, const QPoint &origin, int columnHeight) const;

    QString m_title;
    QList<TLegendEntry> m_entries; // the legend list: every row or group
    QList<TLegendEntry> m_drawn; // what the chart shows now
    QPieSeries *m_pie = nullptr; // owned by the chart; null while bars are shown
    QList<int> m_sliceOfRow; // pie: the slice of each legend row
    QList<bool> m_labelShown; // pie: per slice, the label shows without highlighting
    int m_highlighted = -1; // the highlighted slice
    QStringList m_categories; // bars
    QList<TStatBarGroup> m_groups; // bars
    int m_firstGroup = 0;
    int m_minChartWidth = 0;
};
