#include "StatChart.h"

#include "ExceptHandler.h"
#include "Exceptions.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLegend>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Slices narrower than this share get their label only while highlighted, and no more labels
// than this are shown at once: outside labels of thin neighbouring slices would overlap.
constexpr double kLabelShare = 2.5;
constexpr int kMaxLabels = 24;
constexpr int kLegendWidth = 280;
constexpr int kBarWidth = 26;
constexpr int kLegendSquare = 12;

QIcon colourIcon(const QColor &colour)
{
    QPixmap pixmap(kLegendSquare, kLegendSquare);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(colour.darker(150));
    painter.drawRect(0, 0, kLegendSquare - 1, kLegendSquare - 1);
    return QIcon(pixmap);
}

} // namespace

TStatChartPanel::TStatChartPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChartPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    ChartArea = new QScrollArea(this);
    ChartArea->setObjectName(QStringLiteral("ChartArea"));
    ChartArea->setWidgetResizable(true);
    ChartArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ChartArea->setFrameShape(QFrame::NoFrame);
    ChartView = new QChartView(new QChart, ChartArea);
    ChartView->setObjectName(QStringLiteral("ChartView"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartArea->setWidget(ChartView);
    row->addWidget(ChartArea, 1);

    Legend = new QListWidget(this);
    Legend->setObjectName(QStringLiteral("Legend"));
    Legend->setFixedWidth(kLegendWidth);
    Legend->setIconSize(QSize(kLegendSquare, kLegendSquare));
    Legend->setUniformItemSizes(true);
    Legend->setTextElideMode(Qt::ElideRight);
    Legend->setToolTip(QStringLiteral("Легенда диаграммы"));
    row->addWidget(Legend);
    layout->addLayout(row, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    SaveBtn = new QPushButton(QStringLiteral("Сохранить..."), this);
    SaveBtn->setObjectName(QStringLiteral("SaveChartBtn"));
    SaveBtn->setToolTip(QStringLiteral("Сохранить диаграмму в файле PNG или PDF"));
    buttons->addWidget(SaveBtn);
    CopyBtn = new QPushButton(QStringLiteral("Копировать"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyChartBtn"));
    CopyBtn->setToolTip(QStringLiteral("Копировать диаграмму в буфер обмена"));
    buttons->addWidget(CopyBtn);
    layout->addLayout(buttons);

    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveWithDialog(); });
    connect(CopyBtn, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    connect(Legend, &QListWidget::currentRowChanged, this, &TStatChartPanel::LegendRowChanged);
    ResetChart(QString());
}

TStatChartPanel::~TStatChartPanel() = default;

QChart *TStatChartPanel::Chart() const
{
    return ChartView->chart();
}

QColor TStatChartPanel::EntryColor(int index)
{
    // Golden-angle steps of the hue keep neighbours apart however many entries there are.
    const int hue = int(std::fmod(index * 137.508 + 210.0, 360.0));
    const int saturation = 110 + (index % 3) * 35;
    const int value = index % 2 ? 205 : 230;
    return QColor::fromHsv(hue, saturation, value);
}

void TStatChartPanel::ResetChart(const QString &title)
{
    m_pie = nullptr;
    m_highlighted = -1;
    m_labelShown.clear();
    m_entries.clear();
    m_minChartWidth = 0;
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTheme(QChart::ChartThemeLight);
    chart->legend()->hide();
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(font().pointSizeF() * 1.2);
    chart->setTitleFont(titleFont);
    chart->setTitle(title);
    QChart *old = ChartView->chart();
    ChartView->setChart(chart);
    delete old;
    ChartView->setMinimumWidth(0);
}

void TStatChartPanel::ShowPie(const QString &title, const QList<TStatPieSlice> &slices)
{
    ResetChart(title);
    m_pie = new QPieSeries;
    m_pie->setPieSize(0.62);
    QFont labelFont = font();
    labelFont.setPointSizeF(font().pointSizeF() * 0.9);

    QList<int> bySize;
    for (int i = 0; i < slices.size(); ++i)
        bySize.append(i);
    std::stable_sort(bySize.begin(), bySize.end(),
        [&](int a, int b) { return slices.at(a).Count > slices.at(b).Count; });
    m_labelShown = QList<bool>(slices.size(), false);
    qint64 total = 0;
    for (const TStatPieSlice &s : slices)
        total += s.Count;
    for (int rank = 0; rank < bySize.size() && rank < kMaxLabels; ++rank) {
        const int i = bySize.at(rank);
        m_labelShown[i] = total > 0 && slices.at(i).Count * 100.0 / double(total) >= kLabelShare;
    }

    for (int i = 0; i < slices.size(); ++i) {
        const TStatPieSlice &s = slices.at(i);
        auto *slice = new QPieSlice(
            QStringLiteral("%1: %2").arg(
                s.Label.trimmed().isEmpty() ? QStringLiteral("(пусто)") : s.Label, s.Share),
            s.Count);
        const QColor colour = EntryColor(i);
        slice->setColor(colour);
        slice->setBorderColor(Qt::white);
        slice->setLabelFont(labelFont);
        slice->setLabelVisible(m_labelShown.at(i));
        slice->setLabelArmLengthFactor(0.12);
        m_pie->append(slice);
        connect(slice, &QPieSlice::hovered, this, [this, i](bool on) { HighlightSlice(i, on); });
        m_entries.append(
            { QStringLiteral("%1 — %2 (%3)")
                    .arg(s.Label.trimmed().isEmpty() ? QStringLiteral("(пусто)") : s.Label,
                        QString::number(s.Count), s.Share),
                colour });
    }
    Chart()->addSeries(m_pie);
    FillLegend();
    FitChartWidth();
}

void TStatChartPanel::ShowBars(
    const QString &title, const QStringList &categories, const QList<TStatBarGroup> &groups)
{
    ResetChart(title);
    auto *series = new QBarSeries;
    double low = 0;
    double high = 0;
    for (int g = 0; g < groups.size(); ++g) {
        const TStatBarGroup &group = groups.at(g);
        auto *set = new QBarSet(group.Title);
        const QColor colour = EntryColor(g);
        set->setColor(colour);
        set->setBorderColor(colour.darker(130));
        // The theme's label colour is meant for labels inside the bars.
        set->setLabelColor(palette().color(QPalette::Text));
        for (int c = 0; c < categories.size(); ++c) {
            const double v = group.Values.value(c);
            set->append(v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        series->append(set);
        m_entries.append({ group.Title, colour });
    }
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsPrecision(12);
    Chart()->addSeries(series);

    auto *categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    Chart()->addAxis(categoryAxis, Qt::AlignBottom);
    series->attachAxis(categoryAxis);
    auto *valueAxis = new QValueAxis;
    // Room above the highest bar for its label.
    valueAxis->setRange(low < 0 ? low * 1.15 : 0.0, high > 0 ? high * 1.15 : 1.0);
    valueAxis->applyNiceNumbers();
    Chart()->addAxis(valueAxis, Qt::AlignLeft);
    series->attachAxis(valueAxis);

    m_minChartWidth
        = 160 + int(groups.size() * std::max<qsizetype>(1, categories.size())) * kBarWidth;
    FillLegend();
    FitChartWidth();
}

void TStatChartPanel::FillLegend()
{
    Legend->clear();
    for (const TLegendEntry &entry : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(colourIcon(entry.Color), entry.Text, Legend);
        item->setToolTip(entry.Text);
    }
}

void TStatChartPanel::HighlightSlice(int index, bool on)
{
    if (!m_pie || index < 0 || index >= m_pie->count())
        return;
    QPieSlice *slice = m_pie->slices().at(index);
    slice->setExploded(on);
    slice->setLabelVisible(on || m_labelShown.value(index));
}

void TStatChartPanel::LegendRowChanged(int row)
{
    if (m_highlighted >= 0)
        HighlightSlice(m_highlighted, false);
    m_highlighted = m_pie && row >= 0 && row < m_pie->count() ? row : -1;
    if (m_highlighted >= 0)
        HighlightSlice(m_highlighted, true);
}

void TStatChartPanel::FitChartWidth()
{
    ChartView->setMinimumWidth(m_minChartWidth);
}

void TStatChartPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitChartWidth();
}

QSize TStatChartPanel::PaintLegend(QPainter *painter, const QPoint &origin, int columnHeight) const
{
    const QFontMetrics metrics(font());
    const int rowHeight = metrics.height() + 6;
    const int rowsPerColumn = std::max(1, (columnHeight - 8) / rowHeight);
    const int columns = int((m_entries.size() + rowsPerColumn - 1) / rowsPerColumn);
    const int rows = int(std::min<qsizetype>(m_entries.size(), rowsPerColumn));
    const QSize size(columns * kLegendWidth, rows * rowHeight + 8);
    if (!painter)
        return size;
    painter->save();
    painter->setFont(font());
    for (int i = 0; i < m_entries.size(); ++i) {
        const int x = origin.x() + (i / rowsPerColumn) * kLegendWidth;
        const int y = origin.y() + 4 + (i % rowsPerColumn) * rowHeight;
        const TLegendEntry &entry = m_entries.at(i);
        const QRect square(
            x + 4, y + (rowHeight - kLegendSquare) / 2, kLegendSquare, kLegendSquare);
        painter->fillRect(square, entry.Color);
        painter->setPen(entry.Color.darker(150));
        painter->drawRect(square.adjusted(0, 0, -1, -1));
        painter->setPen(Qt::black);
        const QRect text(square.right() + 6, y, kLegendWidth - kLegendSquare - 16, rowHeight);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(entry.Text, Qt::ElideRight, text.width()));
    }
    painter->restore();
    return size;
}

QImage TStatChartPanel::RenderImage() const
{
    const QSize chartSize = ChartView->size();
    const QSize legendSize = PaintLegend(nullptr, QPoint(), chartSize.height());
    QImage image(chartSize.width() + legendSize.width(),
        std::max(chartSize.height(), legendSize.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    ChartView->QWidget::render(&painter, QPoint(0, 0));
    PaintLegend(&painter, QPoint(chartSize.width(), 0), chartSize.height());
    return image;
}

void TStatChartPanel::SaveToFile(const QString &fileName) const
{
    const auto failed = [&fileName] {
        return ESystemError(
            QStringLiteral("Ошибка сохранения диаграммы в файле \"%1\"!").arg(fileName));
    };
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    // A chart of personnel records is nobody else's business.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (QFileInfo(fileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        const QSize chartSize = ChartView->size();
        const QSize legendSize = PaintLegend(nullptr, QPoint(), chartSize.height());
        const QSize whole(chartSize.width() + legendSize.width(),
            std::max(chartSize.height(), legendSize.height()));
        QPdfWriter writer(&file);
        writer.setCreator(QApplication::applicationDisplayName());
        writer.setTitle(Chart()->title());
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(
            whole.width() >= whole.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
        writer.setResolution(96);
        QPainter painter;
        if (!painter.begin(&writer))
            throw failed();
        const QRect page = painter.viewport();
        const double scale = std::min(
            double(page.width()) / whole.width(), double(page.height()) / whole.height());
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        ChartView->QWidget::render(&painter, QPoint(0, 0));
        PaintLegend(&painter, QPoint(chartSize.width(), 0), chartSize.height());
        if (!painter.end())
            throw failed();
    } else if (!RenderImage().save(&file, "PNG")) {
        throw failed();
    }
    if (!file.commit())
        throw failed();
}

void TStatChartPanel::CopyToClipboard() const
{
    QApplication::clipboard()->setImage(RenderImage());
}

bool TStatChartPanel::SaveWithDialog()
{
    const QString png = QStringLiteral("Рисунок PNG (*.png)");
    const QString pdf = QStringLiteral("Документ PDF (*.pdf)");
    QFileDialog dialog(this, QStringLiteral("Сохранить диаграмму"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("SaveChartDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({ png, pdf });
    dialog.setDefaultSuffix(QStringLiteral("png"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, pdf](const QString &f) {
        dialog.setDefaultSuffix(f == pdf ? QStringLiteral("pdf") : QStringLiteral("png"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString fileName = dialog.selectedFiles().constFirst();
    try {
        SaveToFile(fileName);
        return true;
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка сохранения диаграммы!"));
        return false;
    }
}
