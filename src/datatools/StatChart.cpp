/*
 * Builds a pie or a page of bars from prepared rows and keeps a legend list, a scroll bar and
 * picture export in step with it. ShowPie and ShowBars store the input and fill two lists: one
 * entry for each row or group in the legend list, and one for each slice or bar set drawn now,
 * which export prints. Each new picture starts in ResetChart, which replaces the whole chart and
 * clears what belongs to it, so series pointers and per-slice data must be set after that call.
 * Legend choices and scroll bar moves come back through signals and either highlight a slice or
 * redraw another page of bars. PNG, PDF and clipboard output paint the live chart widget and then
 * the drawn entries beside it.
 */
#include "StatChart.h"

#include "ExceptHandler.h"
#include "Exceptions.h"
#include "StatCalc.h"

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
#include <QHash>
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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Slices narrower than this share get their label only while highlighted, and no more labels
// than this are shown at once: outside labels of thin neighbouring slices would overlap.
constexpr double kLabelShare = 2.5;
constexpr int kMaxLabels = 24;
// Pixel width of both the legend list on screen and each legend column in exported pictures.
constexpr int kLegendWidth = 280;
// Pixels reserved for each bar when the smallest readable chart width is worked out.
constexpr int kBarWidth = 22;
constexpr int kLegendSquare = 12;

// The frame is drawn one pixel short of the square because a one-pixel pen paints on the right and
// bottom edges too: for 12 pixels, a rectangle of 11 covers columns 0 to 11.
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
    // The view follows the area's size but never goes below its own minimum width. That is how a
    // crowded page of bars gets a horizontal scroll bar instead of being squeezed.
    ChartArea->setWidgetResizable(true);
    ChartArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ChartArea->setFrameShape(QFrame::NoFrame);
    // This first chart only gives the view something to hold; the ResetChart call at the end of
    // the constructor replaces and deletes it.
    ChartView = new QChartView(new QChart, ChartArea);
    ChartView->setObjectName(QStringLiteral("ChartView"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartArea->setWidget(ChartView);
    auto *chartColumn = new QVBoxLayout;
    chartColumn->setSpacing(2);
    chartColumn->addWidget(ChartArea, 1);
    BarScroll = new QScrollBar(Qt::Horizontal, this);
    BarScroll->setObjectName(QStringLiteral("BarScroll"));
    BarScroll->setToolTip(QStringLiteral("Страницы групп диаграммы"));
    BarScroll->hide();
    chartColumn->addWidget(BarScroll);
    row->addLayout(chartColumn, 1);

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
    // Moving the scroll bar redraws the page, so code that sets up the bar's range or value must
    // block its signals or accept a redraw.
    connect(BarScroll, &QScrollBar::valueChanged, this, &TStatChartPanel::ShowBarPage);
    ResetChart(QString());
}

TStatChartPanel::~TStatChartPanel() = default;

QChart *TStatChartPanel::Chart() const
{
    return ChartView->chart();
}

// Saturation cycles through three levels and brightness through two, so close hues still differ.
// Index 0 gives hue 210, saturation 110, value 230; index 1 gives 347, 145, 205; index 2 wraps
// from 485 to 125, with 180 and 230. The result depends on the index alone, so a bar group keeps
// its colour on whichever page it appears.
QColor TStatChartPanel::EntryColor(int index)
{
    // Golden-angle steps of the hue keep neighbours apart however many entries there are.
    const int hue = int(std::fmod(index * 137.508 + 210.0, 360.0));
    const int saturation = 110 + (index % 3) * 35;
    const int value = index % 2 ? 205 : 230;
    return QColor::fromHsv(hue, saturation, value);
}

// Clears only what describes the picture drawn now. The legend entries, row-to-slice map,
// categories and groups stay, because ShowBarPage calls this for each page while the legend goes
// on listing all groups.
void TStatChartPanel::ResetChart(const QString &title)
{
    m_title = title;
    // The series belongs to the chart deleted below, so the pointer must be dropped here. Null
    // also tells the legend and highlight handlers that no pie is shown.
    m_pie = nullptr;
    m_highlighted = -1;
    m_labelShown.clear();
    m_drawn.clear();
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
    // The view gives up its previous chart when a new one is set, so the old one must be deleted
    // here, and only after the swap. Its series, axes and slices go with it.
    QChart *old = ChartView->chart();
    ChartView->setChart(chart);
    delete old;
    // Lifts the width demanded by an earlier page of bars, so that a pie fits the visible area
    // again.
    ChartView->setMinimumWidth(0);
}

// Slices are added in row order, not by size; the size ranking only decides which rows keep their
// own slice and which labels show. The legend lists each row, including those gathered into the
// shared slice.
void TStatChartPanel::ShowPie(const QString &title, const QList<TStatPieSlice> &slices)
{
    ResetChart(title);
    m_groups.clear();
    m_categories.clear();
    BarScroll->hide();
    m_entries.clear();
    m_sliceOfRow.clear();

    // The rows that keep a slice of their own: all of them, or the largest when there are too
    // many; the others share "Прочие".
    QList<int> bySize;
    for (int i = 0; i < slices.size(); ++i)
        bySize.append(i);
    // The stable sort keeps equal counts in row order, so which of them get a slice or a label is
    // predictable.
    std::stable_sort(bySize.begin(), bySize.end(),
        [&](int a, int b) { return slices.at(a).Count > slices.at(b).Count; });
    const bool gathered = slices.size() > MaxPieSlices;
    // One place is left for the shared slice: 400 rows all keep their own, while with 401 the 399
    // largest do and the last 2 are gathered.
    QList<bool> own(slices.size(), !gathered);
    if (gathered)
        for (int rank = 0; rank < MaxPieSlices - 1; ++rank)
            own[bySize.at(rank)] = true;
    qint64 total = 0;
    for (const TStatPieSlice &s : slices)
        total += s.Count;
    QList<bool> labelled(slices.size(), false);
    // Both limits matter: 40 equal rows have exactly 2.5 % each and pass the share test, but only
    // the first 24 get a permanent label. A zero total labels none and avoids the division.
    for (int rank = 0; rank < bySize.size() && rank < kMaxLabels; ++rank) {
        const int i = bySize.at(rank);
        labelled[i] = total > 0 && slices.at(i).Count * 100.0 / double(total) >= kLabelShare;
    }

    m_pie = new QPieSeries;
    m_pie->setPieSize(0.62);
    QFont labelFont = font();
    labelFont.setPointSizeF(font().pointSizeF() * 0.9);
    const QColor grey(190, 190, 190);
    QList<QPieSlice *> pieSlices;
    qint64 otherCount = 0;
    // Keeps four things aligned by one index: the slice's place in the series, its entry in
    // m_labelShown, its entry in m_drawn and the number captured by the hover handler. A slice
    // added any other way would make highlighting hit the wrong one.
    const auto addSlice = [&](const QString &label, qint64 count, const QString &share,
                              const QColor &colour, bool labelVisible) {
        const int index = int(pieSlices.size());
        auto *slice = new QPieSlice(QStringLiteral("%1: %2").arg(label, share), double(count));
        slice->setColor(colour);
        slice->setBorderColor(Qt::white);
        slice->setLabelFont(labelFont);
        slice->setLabelVisible(labelVisible);
        slice->setLabelArmLengthFactor(0.12);
        connect(slice, &QPieSlice::hovered, this,
            [this, index](bool on) { HighlightSlice(index, on); });
        pieSlices.append(slice);
        m_labelShown.append(labelVisible);
        m_drawn.append(
            { QStringLiteral("%1 — %2 (%3)").arg(label, QString::number(count), share), colour });
        return index;
    };
    for (int i = 0; i < slices.size(); ++i) {
        const TStatPieSlice &s = slices.at(i);
        // A label of nothing but spaces would leave a colour without a visible name.
        const QString label = s.Label.trimmed().isEmpty() ? QStringLiteral("(пусто)") : s.Label;
        const QString text
            = QStringLiteral("%1 — %2 (%3)").arg(label, QString::number(s.Count), s.Share);
        if (own.at(i)) {
            const QColor colour = EntryColor(int(pieSlices.size()));
            m_sliceOfRow.append(addSlice(label, s.Count, s.Share, colour, labelled.at(i)));
            m_entries.append({ text, colour });
        } else {
            otherCount += s.Count;
            m_sliceOfRow.append(-2); // the shared slice, made last
            m_entries.append({ text, grey });
        }
    }
    if (gathered) {
        const double share = total > 0 ? double(otherCount) * 100.0 / double(total) : 0.0;
        const int other = addSlice(QStringLiteral("Прочие"), otherCount,
            StatisticsShareText(int(otherCount), int(total)), grey, share >= kLabelShare);
        // The shared slice's index is known only once every own slice has been added, so the -2
        // marks are replaced now. Afterwards each legend row leads to a real slice, and all
        // gathered rows to the same one.
        for (int &slice : m_sliceOfRow)
            if (slice == -2)
                slice = other;
    }
    // The series takes over the slices, in the order of their indexes.
    m_pie->append(pieSlices);
    Chart()->addSeries(m_pie);
    FillLegend();
    FitChartWidth();
}

// Each group becomes one bar set and each category one position on the axis. The whole input is
// stored because later pages are drawn from it without the caller.
void TStatChartPanel::ShowBars(
    const QString &title, const QStringList &categories, const QList<TStatBarGroup> &groups)
{
    m_categories = categories;
    m_groups = groups;
    m_entries.clear();
    m_sliceOfRow.clear();
    for (int g = 0; g < groups.size(); ++g)
        m_entries.append({ groups.at(g).Title, EntryColor(g) });
    // Rounds up: 24 groups make one page, 25 make two.
    const int pages = int((groups.size() + BarGroupsPerPage - 1) / BarGroupsPerPage);
    {
        // Without the block, a change of range or value would draw a page under the previous
        // title. The page is drawn explicitly below instead, which is also needed when the bar
        // already stands at 0 and would send no signal.
        const QSignalBlocker blocker(BarScroll);
        // The bar's value is the first group shown, not a page number. With 30 groups it runs from
        // 0 to 6, so the last position still fills a page of 24.
        BarScroll->setRange(0, std::max(0, int(groups.size()) - BarGroupsPerPage));
        BarScroll->setPageStep(BarGroupsPerPage);
        BarScroll->setSingleStep(1);
        BarScroll->setValue(0);
    }
    BarScroll->setVisible(pages > 1);
    m_title = title;
    ShowBarPage(0);
    FillLegend();
}

// Takes the first group's index and pulls it into range, so the last page overlaps the one before:
// with 30 groups, 24 becomes 6 and the title reads 7–30 of 30. With no groups an empty chart is
// drawn.
void TStatChartPanel::ShowBarPage(int first)
{
    const int count = int(m_groups.size());
    first = std::clamp(first, 0, std::max(0, count - BarGroupsPerPage));
    const int last = std::min(count, first + BarGroupsPerPage);
    // ResetChart stores the title it is given, page range included. The plain title is saved here
    // and put back afterwards, or each page turn would add another range to it.
    const QString title = m_title;
    ResetChart(count > BarGroupsPerPage ? QStringLiteral("%1 (группы %2–%3 из %4)")
                                              .arg(title, QString::number(first + 1),
                                                  QString::number(last), QString::number(count))
                                        : title);
    m_title = title;
    m_firstGroup = first;

    auto *series = new QBarSeries;
    double low = 0;
    double high = 0;
    QList<QBarSet *> sets;
    for (int g = first; g < last; ++g) {
        const TStatBarGroup &group = m_groups.at(g);
        auto *set = new QBarSet(group.Title);
        const QColor colour = EntryColor(g);
        set->setColor(colour);
        set->setBorderColor(colour.darker(130));
        // The theme's label colour is meant for labels inside the bars.
        set->setLabelColor(palette().color(QPalette::Text));
        for (int c = 0; c < m_categories.size(); ++c) {
            // A group with fewer values than there are categories gets 0 for the rest, so the bars
            // stay aligned with the axis.
            const double v = group.Values.value(c);
            set->append(v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        sets.append(set);
        m_drawn.append({ group.Title, colour });
    }
    series->append(sets);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsPrecision(12);
    Chart()->addSeries(series);

    auto *categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(m_categories);
    Chart()->addAxis(categoryAxis, Qt::AlignBottom);
    series->attachAxis(categoryAxis);
    auto *valueAxis = new QValueAxis;
    // Room above the highest bar for its label.
    valueAxis->setRange(low < 0 ? low * 1.15 : 0.0, high > 0 ? high * 1.15 : 1.0);
    valueAxis->applyNiceNumbers();
    Chart()->addAxis(valueAxis, Qt::AlignLeft);
    series->attachAxis(valueAxis);

    // Set after ResetChart, which zeroes it. A full page of 24 groups with 3 categories asks for
    // 160 + 24 * 3 * 22 = 1744 pixels.
    m_minChartWidth
        = 160 + (last - first) * int(std::max<qsizetype>(1, m_categories.size())) * kBarWidth;
    FitChartWidth();
}

void TStatChartPanel::FillLegend()
{
    // Clearing the list changes its current row, which would otherwise call LegendRowChanged in
    // the middle of the refill.
    const QSignalBlocker blocker(Legend);
    Legend->clear();
    // One icon per colour, so the many grey rows of a gathered pie share a single pixmap.
    QHash<QRgb, QIcon> icons;
    for (const TLegendEntry &entry : std::as_const(m_entries)) {
        auto icon = icons.constFind(entry.Color.rgb());
        if (icon == icons.constEnd())
            icon = icons.insert(entry.Color.rgb(), colourIcon(entry.Color));
        auto *item = new QListWidgetItem(icon.value(), entry.Text, Legend);
        item->setToolTip(entry.Text);
    }
}

// Serves both the mouse and the legend. Switching off returns the label to its permanent state
// rather than hiding it; an index outside the pie, or a call while bars are shown, does nothing.
void TStatChartPanel::HighlightSlice(int slice, bool on)
{
    if (!m_pie || slice < 0 || slice >= m_pie->count())
        return;
    QPieSlice *item = m_pie->slices().at(slice);
    item->setExploded(on);
    item->setLabelVisible(on || m_labelShown.value(slice));
}

void TStatChartPanel::LegendRowChanged(int row)
{
    if (m_pie) {
        if (m_highlighted >= 0)
            HighlightSlice(m_highlighted, false);
        // No current row (-1) gives -1, so the old highlight is removed and none is set.
        m_highlighted = m_sliceOfRow.value(row, -1);
        if (m_highlighted >= 0)
            HighlightSlice(m_highlighted, true);
        return;
    }
    // A row already on the page causes no redraw. Otherwise its page start is computed, and the
    // scroll bar limits it: with 30 groups, row 27 asks for 24 and gets 6, a page that still
    // contains it.
    if (row >= 0 && (row < m_firstGroup || row >= m_firstGroup + BarGroupsPerPage))
        BarScroll->setValue(row / BarGroupsPerPage * BarGroupsPerPage);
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

// With a null painter it only measures, so callers can size the picture first; the drawing call
// must then pass the same height. Entries run down each column before the next. With rows of 22
// pixels and a height of 400, 17 fit, so 40 entries take 3 columns: 840 by 382 pixels.
QSize TStatChartPanel::PaintLegend(QPainter *painter, const QPoint &origin, int columnHeight) const
{
    const QFontMetrics metrics(font());
    const int rowHeight = metrics.height() + 6;
    // At least one row per column, which avoids dividing by zero when the chart is very low. The 8
    // pixels are the margins above and below.
    const int rowsPerColumn = std::max(1, (columnHeight - 8) / rowHeight);
    const int columns = int((m_drawn.size() + rowsPerColumn - 1) / rowsPerColumn);
    const int rows = int(std::min<qsizetype>(m_drawn.size(), rowsPerColumn));
    const QSize size(columns * kLegendWidth, rows * rowHeight + 8);
    if (!painter)
        return size;
    painter->save();
    painter->setFont(font());
    for (int i = 0; i < m_drawn.size(); ++i) {
        const int x = origin.x() + (i / rowsPerColumn) * kLegendWidth;
        const int y = origin.y() + 4 + (i % rowsPerColumn) * rowHeight;
        const TLegendEntry &entry = m_drawn.at(i);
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

// The view's full size is used, so bars scrolled out of sight are in the picture too.
QImage TStatChartPanel::RenderImage() const
{
    const QSize chartSize = ChartView->size();
    const QSize legendSize = PaintLegend(nullptr, QPoint(), chartSize.height());
    QImage image(chartSize.width() + legendSize.width(),
        std::max(chartSize.height(), legendSize.height()), QImage::Format_RGB32);
    // A new image holds undefined pixels, and the legend may leave parts of it unpainted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The qualified call is needed because the graphics view has its own render, which scales the
    // scene into a target instead of painting the widget as it stands.
    ChartView->QWidget::render(&painter, QPoint(0, 0));
    PaintLegend(&painter, QPoint(chartSize.width(), 0), chartSize.height());
    return image;
}

// Data goes to a temporary file that replaces the target only on commit. Each failure throws
// before that point, leaving an existing file as it was.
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
        // One factor for both directions keeps the proportions, and the tighter side decides: a
        // picture of 2000 by 700 on a page area of 1000 by 700 is scaled by 0.5. Smaller pictures
        // are enlarged to fill the page.
        const double scale = std::min(
            double(page.width()) / whole.width(), double(page.height()) / whole.height());
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        ChartView->QWidget::render(&painter, QPoint(0, 0));
        PaintLegend(&painter, QPoint(chartSize.width(), 0), chartSize.height());
        // Ending the painter completes the PDF, so it must succeed before the file is committed.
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

// Cancelling and a failed save both return false; only the failure is passed to HandleExcept, so
// no exception from saving reaches the button's handler.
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
    dialog.selectFile(QStringLiteral("Диаграмма.png"));
    // The suffix, not the filter, decides the format in SaveToFile. Keeping the default suffix in
    // step makes a name typed without one, such as "a", become "a.pdf" under the PDF filter.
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
