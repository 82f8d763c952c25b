#include "StatResultForm.h"

#include "AppStyleRecord.h"
#include "KDataSet.h"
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
    ListView = new QTreeWidget(TablePage);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setAllColumnsShowFocus(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setStretchLastSection(false);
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
    OkBtn->setEnabled(ExportAvailable());
}

void TStatResultTemplate::SetFormStyle()
{
    TDialogTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    ApplyFont(style.GridFont, ListView);
    QPalette palette = ListView->palette();
    const QColor base = StyleColorToQColor(style.GridColor);
    if (base.isValid())
        palette.setColor(QPalette::Base, base);
    ListView->setPalette(palette);
}

void TStatResultTemplate::AddColumn(const QString &caption, Qt::Alignment alignment, int width)
{
    m_captions.append(caption);
    m_alignments.append(alignment);
    m_widths.append(width);
    ListView->setColumnCount(int(m_captions.size()));
    ListView->setHeaderLabels(m_captions);
    const int column = int(m_captions.size()) - 1;
    ListView->headerItem()->setTextAlignment(column, alignment | Qt::AlignVCenter);
    ListView->setColumnWidth(column, width);
}

void TStatResultTemplate::AddRows(const QList<QStringList> &rows)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const QStringList &texts : rows) {
        auto *item = new QTreeWidgetItem(texts);
        for (int c = 0; c < m_alignments.size(); ++c)
            item->setTextAlignment(c, m_alignments.at(c) | Qt::AlignVCenter);
        items.append(item);
    }
    ListView->addTopLevelItems(items);
}

int TStatResultTemplate::FieldColumnWidth(int displayWidth, const QString &caption) const
{
    const QFont font = ListView->font();
    const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    const int header = ListView->header()->fontMetrics().horizontalAdvance(caption) + 16;
    return std::max(displayWidth * points, header);
}

bool TStatResultTemplate::ExportAvailable()
{
    return false;
}

bool TStatResultTemplate::ExportToExcel()
{
    return false;
}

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
    if (m_dataSet)
        m_dataSet->EnableControls();
}
