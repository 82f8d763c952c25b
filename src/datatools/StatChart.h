#pragma once
// The chart page of the statistics and grouping results: a Qt Charts view with a legend list
// beside it that names every slice or bar set with its colour (so that any number of them stays
// readable), and buttons that save the picture as PNG or PDF and copy it to the clipboard.
//
// A pie gives every row a slice; the slices too narrow for a readable label show it when the
// mouse is over them or their legend entry is chosen. Bars stand in a scrolled area that widens
// with their number.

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
    QListWidget *Legend = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *CopyBtn = nullptr;

    QChart *Chart() const;

    void ShowPie(const QString &title, const QList<TStatPieSlice> &slices);
    void ShowBars(
        const QString &title, const QStringList &categories, const QList<TStatBarGroup> &groups);

    // The n-th of the distinct colours the slices and bar sets take.
    static QColor EntryColor(int index);

    // The chart as shown, with the legend drawn beside it.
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
    void HighlightSlice(int index, bool on);
    void LegendRowChanged(int row);
    void FitChartWidth();
    // Draws the legend in columns of the given height from the top-left point; the size taken.
    QSize PaintLegend(QPainter *painter, const QPoint &origin, int columnHeight) const;

    QList<TLegendEntry> m_entries;
    QPieSeries *m_pie = nullptr; // owned by the chart; null while bars are shown
    QList<bool> m_labelShown; // per slice: the label shows without highlighting
    int m_highlighted = -1;
    int m_minChartWidth = 0;
};
