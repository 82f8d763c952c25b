/*
 * Builds the two-page window in which a derived class shows its results, and sends the table page
 * to Excel through an installed hook. A derived class calls AddColumn for its columns first and
 * AddRows afterwards, since the rows take their alignment and final widths from what the columns
 * recorded. Sorting goes from the list through CompareRows to the virtual SortValue, with the row
 * key as the link to the derived class's own data. A small guard class for a dataset's controls
 * stands at the end.
 */
#include "StatResultForm.h"

#include "AppStyleRecord.h"
#include "KDataSet.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "ListWindowHooks.h"
#include "StatChart.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

TStatResultTemplate::TStatResultTemplate(QWidget *parent)
    : TDialogTemplate(parent)
{
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(6, 6, 6, 6);
    Pages = new QTabWidget(ClientArea());
    Pages->setObjectName(QStringLiteral("Pages"));
    layout->addWidget(Pages);

    TablePage = new QWidget;
    TablePage->setObjectName(QStringLiteral("TablePage"));
    auto *tableLayout = new QVBoxLayout(TablePage);
    tableLayout->setContentsMargins(4, 4, 4, 4);
    ListView = new TKSortListView(TablePage);
    ListView->setObjectName(QStringLiteral("ListView"));
    // The rows stand in the order of their first record until a header click sorts them.
    ListView->SetSortColumn(-1);
    ListView->header()->setStretchLastSection(false);
    // The list calls back into this window for comparisons; the handler changes compare only when
    // both cells have numbers that differ.
    ListView->OnCompare
        = [this](TKSortListView *, QTreeWidgetItem *item1, QTreeWidgetItem *item2, int column,
              int &compare) { CompareRows(item1, item2, column, compare); };
    tableLayout->addWidget(ListView);
    Pages->addTab(TablePage, QStringLiteral("Таблица"));

    ChartPage = new QWidget;
    ChartPage->setObjectName(QStringLiteral("ChartPage"));
    auto *chartLayout = new QVBoxLayout(ChartPage);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    ChartPanel = new TStatChartPanel(ChartPage);
    chartLayout->addWidget(ChartPanel);
    Pages->addTab(ChartPage, QStringLiteral("Диаграмма"));

    OkBtn->setText(QStringLiteral("В Excel"));
    OkBtn->setToolTip(QStringLiteral("Экспорт в Microsoft Excel"));
    OkBtn->setDefault(false);
    CancelBtn->setText(QStringLiteral("Закрыть"));
    resize(720, 520);
}

TStatResultTemplate::~TStatResultTemplate() = default;

void TStatResultTemplate::InitFormComponents()
{
    TDialogTemplate::InitFormComponents();
    // The base setup runs first, so the state set here is the one that stays: without an installed
    // export the button is disabled.
    OkBtn->setEnabled(ExportAvailable());
}

void TStatResultTemplate::SetFormStyle()
{
    TDialogTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    ApplyFont(style.GridFont, ListView);
    QPalette palette = ListView->palette();
    const QColor base = StyleColorToQColor(style.GridColor);
    // A style without a valid grid colour leaves the list's usual background.
    if (base.isValid())
        palette.setColor(QPalette::Base, base);
    ListView->setPalette(palette);
}

// The four lists run in parallel, one entry per column, and must grow together because AddRows
// reads them by column index. The column count is raised before the header item is touched, so the
// new column exists when its alignment and width are set.
void TStatResultTemplate::AddColumn(
    const QString &caption, Qt::Alignment alignment, int width, bool autoSize)
{
    m_captions.append(caption);
    m_alignments.append(alignment);
    m_widths.append(width);
    m_autoSize.append(autoSize);
    ListView->setColumnCount(int(m_captions.size()));
    ListView->setHeaderLabels(m_captions);
    const int column = int(m_captions.size()) - 1;
    ListView->headerItem()->setTextAlignment(column, alignment | Qt::AlignVCenter);
    ListView->setColumnWidth(column, width);
}

// Keys start at 0 on each call, so the rows have to come in a single call for a key to name one
// row.
void TStatResultTemplate::AddRows(const QList<QStringList> &rows)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        auto *item = new QTreeWidgetItem(rows.at(r));
        for (int c = 0; c < m_alignments.size(); ++c)
            item->setTextAlignment(c, m_alignments.at(c) | Qt::AlignVCenter);
        SetItemKey(item, int(r));
        items.append(item);
    }
    // One insertion for all rows: the list is told once.
    ListView->addTopLevelItems(items);
    for (int c = 0; c < m_autoSize.size(); ++c) {
        if (!m_autoSize.at(c))
            continue;
        const int header = ListView->header()->fontMetrics().horizontalAdvance(m_captions.at(c));
        // Public on the base: the tree's own measure of the rows (a bounded number of them).
        const int texts = static_cast<const QAbstractItemView *>(ListView)->sizeHintForColumn(c);
        // The given width is a ceiling and 16 pixels are the margin. With a limit of 200, texts of
        // 90 and a caption of 60, the column gets 106; with texts of 300 it gets 200.
        ListView->setColumnWidth(c, std::min(m_widths.at(c), std::max(texts, header) + 16));
    }
}

int TStatResultTemplate::FieldColumnWidth(int displayWidth, const QString &caption) const
{
    const QFont font = ListView->font();
    // pointSize() is -1 for a font set in pixels; QFontInfo then supplies the size in points. A
    // display width of 20 at 9 points gives 180 pixels, unless the caption needs more.
    const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    const int header = ListView->header()->fontMetrics().horizontalAdvance(caption) + 16;
    return std::max(displayWidth * points, header);
}

bool TStatResultTemplate::SortValue(int, int, double &) const
{
    return false;
}

void TStatResultTemplate::CompareRows(
    QTreeWidgetItem *item1, QTreeWidgetItem *item2, int column, int &compare)
{
    double a = 0;
    double b = 0;
    // Without a number for both rows, compare keeps the value it came in with, and equal numbers
    // leave it alone too.
    if (!SortValue(ItemKey(item1), column, a) || !SortValue(ItemKey(item2), column, b))
        return;
    // The sort direction is already part of the sign: 3 against 7 gives -1 ascending and 1
    // descending.
    if (a != b)
        compare = (a < b ? -1 : 1) * (ListView->SortDirection() == sdDescending ? -1 : 1);
}

bool TStatResultTemplate::ExportAvailable()
{
    return bool(KListWindowHooks().ExportListToExcel);
}

bool TStatResultTemplate::ExportToExcel()
{
    const auto &exportList = KListWindowHooks().ExportListToExcel;
    if (!exportList)
        return false;
    return exportList(ListView, windowTitle(), m_sheetName, false, 0, QString(), QString());
}

// The result of the export decides whether the dialog may close, so a failed or missing export
// leaves the window open.
bool TStatResultTemplate::CheckDialogValues()
{
    return ExportToExcel();
}

TControlsDisabled::TControlsDisabled(TKDataSet *dataSet)
    : m_dataSet(dataSet)
{
    if (m_dataSet)
        m_dataSet->DisableControls();
}

TControlsDisabled::~TControlsDisabled()
{
    // The QPointer turns null if the dataset is destroyed during the pass, and then there is
    // nothing left to enable. Otherwise this call pairs with the one in the constructor.
    if (m_dataSet)
        m_dataSet->EnableControls();
}
