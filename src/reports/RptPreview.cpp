/*
 * Shows a prepared report as a scrolling column of pages and offers printing, saving, export, text
 * search, an outline and a new page setup. The form owns the document, while the page view keeps a
 * plain pointer to it, so each change of document has to reach the view at once. The view turns
 * scroll position into a page number and announces page and zoom changes by signals; the form
 * answers by refreshing its page box, zoom list, status line and actions. Page numbers count from
 * 0 inside and from 1 on screen.
 */
#include "RptPreview.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "FormStorage.h"
#include "MessageBoxes.h"
#include "RptDialogs.h"
#include "RptExpr.h"
#include "RptIcons.h"
#include "RptPageSetup.h"
#include "RptPrint.h"
#include "RptRender.h"
#include "SysUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// At zoom 1 an inch of paper takes 96 logical pixels, so a page 210 mm wide is 210 / 25.4 * 96, or
// about 794 pixels.
constexpr double kScreenDpi = 96.0;
// The limit on rendered pages kept in memory; pageImage() drops the oldest above it.
constexpr int kCachedPages = 12;
// The entries fill the zoom list in this order, and buildContent() preselects index 3, which is
// 1.0. Adding a smaller zoom in front shifts that index.
const double kZooms[] = { 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0 };

} // namespace

// ================================================================================================

TRptPageView::TRptPageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the whole viewport itself, so an automatic background would be painted
    // for nothing.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

// Takes a plain pointer that may be null and must stay valid until the next call. Everything tied
// to the old document is dropped first: the images, the highlight and the last announced page.
void TRptPageView::SetDocument(const TRptDocument *doc)
{
    m_doc = doc;
    m_cache.clear();
    m_cacheOrder.clear();
    m_highlightPage = -1;
    m_highlightItem = -1;
    // No page has the number -1, so the emitPage() at the end announces page 0 even if the old
    // document was also on page 0. The form relies on that signal to set its page box back to 1.
    m_lastPage = -1;
    // The zoom has to be settled before relayout(), which computes the page tops from it.
    applyFit();
    relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emitPage();
}

double TRptPageView::pixelsPerMm() const
{
    return kScreenDpi / 25.4 * m_zoom;
}

// Rounds to whole pixels. The layout and PageRect() both take the size from here, so they agree on
// it. The page must exist and the document must be set.
QSize TRptPageView::pageSize(int page) const
{
    const TRptDocPage &p = m_doc->Pages[size_t(page)];
    return QSize(
        int(std::lround(p.Width * pixelsPerMm())), int(std::lround(p.Height * pixelsPerMm())));
}

int TRptPageView::pageTop(int page) const
{
    return page >= 0 && page < int(m_tops.size()) ? m_tops[size_t(page)] : 0;
}

// Stacks the pages from top to bottom with a gap before each: page 0 starts at kGap, page 1 at 2 *
// kGap plus the height of page 0. It has to run after any change of the document, the zoom or the
// viewport size, since scrolling, painting and CurrentPage() all read the tops.
void TRptPageView::relayout()
{
    m_tops.clear();
    m_contentWidth = 0;
    m_contentHeight = kGap;
    if (m_doc) {
        for (int p = 0; p < m_doc->PageCount(); ++p) {
            const QSize size = pageSize(p);
            m_tops.push_back(m_contentHeight);
            m_contentHeight += size.height() + kGap;
            m_contentWidth = qMax(m_contentWidth, size.width());
        }
    }
    m_contentWidth += 2 * kGap;
    // Room below the last page, so that every page can come to the top of the view.
    if (!m_tops.empty())
        m_contentHeight = qMax(m_contentHeight, m_tops.back() - kGap + viewport()->height());
    // The ranges come last: narrowing a range can move the scroll value, which leads through
    // scrollContentsBy() to CurrentPage(), and that needs the finished list of tops. The extra
    // room makes the largest vertical value at least the last top less kGap, the value GoToPage()
    // asks for.
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, m_contentHeight - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, qMax(0, m_contentWidth - viewport()->width()));
}

// Works out the zoom for the fit mode from the widest and the tallest page, so that one zoom suits
// all pages. It leaves the layout alone, and the caller has to run relayout() afterwards. Without
// pages or a fit mode the zoom stays as it is.
void TRptPageView::applyFit()
{
    if (!m_doc || m_doc->PageCount() == 0 || m_fit == TFit::None)
        return;
    double widest = 0;
    double tallest = 0;
    for (const TRptDocPage &p : m_doc->Pages) {
        widest = qMax(widest, p.Width);
        tallest = qMax(tallest, p.Height);
    }
    const double perMm = kScreenDpi / 25.4;
    // With pages 210 mm wide, about 794 pixels at zoom 1, and 1190 pixels left between the gaps,
    // the zoom is about 1.5. Fitting the whole page takes the smaller of this and the same ratio
    // for the height.
    double zoom = (viewport()->width() - 2 * kGap) / (widest * perMm);
    if (m_fit == TFit::Page)
        zoom = qMin(zoom, (viewport()->height() - 2 * kGap) / (tallest * perMm));
    zoom = qBound(0.1, zoom, 8.0);
    // A difference of up to 0.001 is ignored, which keeps the rendered pages and sends no signal.
    if (std::fabs(zoom - m_zoom) > 1e-3) {
        m_zoom = zoom;
        m_cache.clear();
        m_cacheOrder.clear();
        Q_EMIT ZoomChanged(m_zoom);
    }
}

// Sets a fixed zoom between 0.1 and 8 and returns to the top of the page that was current.
void TRptPageView::SetZoom(double zoom)
{
    zoom = qBound(0.1, zoom, 8.0);
    // The fit mode ends even when the zoom itself does not change; otherwise picking 100% while a
    // fit happens to give 100% would leave the fit active at the next resize.
    m_fit = TFit::None;
    if (std::fabs(zoom - m_zoom) < 1e-6)
        return;
    // Read before the zoom changes, because the scroll value and the page tops still belong
    // together here.
    const int page = CurrentPage();
    m_zoom = zoom;
    // The cached images were rendered for the old zoom and are keyed by page alone, so a stale one
    // would be drawn at the wrong size.
    m_cache.clear();
    m_cacheOrder.clear();
    relayout();
    GoToPage(page);
    viewport()->update();
    // Sent last, so that a receiver asking for the current page gets it from the new layout.
    Q_EMIT ZoomChanged(m_zoom);
}

// Switches the fit mode and keeps the current page, going back to its top. ZoomChanged is sent
// only if applyFit() really changes the zoom, so a caller can't count on the signal.
void TRptPageView::SetFit(TFit fit)
{
    const int page = CurrentPage();
    m_fit = fit;
    applyFit();
    relayout();
    GoToPage(page);
    viewport()->update();
}

// The current page is the last one whose top has reached the upper edge of the view, with a pixel
// of slack. Adding kGap mirrors the subtraction in GoToPage(), so going to a page makes that page
// current. Without pages the result is 0.
int TRptPageView::CurrentPage() const
{
    if (!m_doc || m_tops.empty())
        return 0;
    const int y = verticalScrollBar()->value() + kGap;
    int page = 0;
    for (size_t p = 0; p < m_tops.size(); ++p) {
        if (m_tops[p] <= y + 1)
            page = int(p);
        else
            break;
    }
    return page;
}

// Puts a point of the page, yMm millimetres below its top, one gap under the upper edge of the
// view. The page number is clamped to the existing pages, so callers may pass the current page
// plus or minus one without a check.
void TRptPageView::GoToPage(int page, double yMm)
{
    if (!m_doc || m_tops.empty())
        return;
    page = qBound(0, page, int(m_tops.size()) - 1);
    verticalScrollBar()->setValue(pageTop(page) - kGap + int(std::lround(yMm * pixelsPerMm())));
    viewport()->update();
    // Called here as well because setting the scroll bar to the value it already has triggers no
    // scrolling and so no signal.
    emitPage();
}

// Stores both numbers unchecked; paintEvent() tests them against the document before use. A pair
// of -1 removes the highlight.
void TRptPageView::SetHighlight(int page, int item)
{
    m_highlightPage = page;
    m_highlightItem = item;
    viewport()->update();
}

// Gives the page's place in viewport coordinates, with both scroll offsets taken off. The page is
// centred in the wider of the content and the viewport, so narrow pages stay in the middle among
// wider ones. An unknown page gives an empty rectangle.
QRect TRptPageView::PageRect(int page) const
{
    if (!m_doc || page < 0 || page >= int(m_tops.size()))
        return QRect();
    const QSize size = pageSize(page);
    const int width = qMax(m_contentWidth, viewport()->width());
    const int x = (width - size.width()) / 2 - horizontalScrollBar()->value();
    return QRect(QPoint(x, pageTop(page) - verticalScrollBar()->value()), size);
}

// Renders a page on first use and keeps the image. The map and the order list hold the same pages
// and must be cleared together. Eviction goes by age of rendering, not by last use, since a hit
// does not move the page in the list.
QImage TRptPageView::pageImage(int page)
{
    const auto it = m_cache.constFind(page);
    if (it != m_cache.constEnd())
        return *it;
    const double dpr = devicePixelRatioF();
    // Rendered in device pixels and then marked with the ratio, so that it is drawn at its logical
    // size but stays sharp. At zoom 1.5 on a screen with ratio 2 this is 96 * 1.5 * 2 = 288 dpi.
    QImage image = RenderRptPageImage(*m_doc, page, kScreenDpi * m_zoom * dpr);
    image.setDevicePixelRatio(dpr);
    m_cache.insert(page, image);
    m_cacheOrder.push_back(page);
    while (int(m_cacheOrder.size()) > kCachedPages) {
        m_cache.remove(m_cacheOrder.front());
        m_cacheOrder.erase(m_cacheOrder.begin());
    }
    return image;
}

void TRptPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x8a, 0x8f, 0x96));
    if (!m_doc)
        return;
    const QRect visible = viewport()->rect();
    for (int p = 0; p < int(m_tops.size()); ++p) {
        const QRect rect = PageRect(p);
        // Pages lie in order from top to bottom: those above the view are skipped, and the first
        // one below it ends the loop. Only pages in view are therefore rendered.
        if (rect.bottom() < visible.top())
            continue;
        if (rect.top() > visible.bottom())
            break;
        painter.fillRect(rect.translated(3, 3), QColor(0, 0, 0, 70));
        painter.drawImage(rect.topLeft(), pageImage(p));
        painter.setPen(QColor(0x60, 0x60, 0x60));
        // A rectangle drawn with a thin pen reaches one pixel past its width and height, hence the
        // reduction by one to keep the border on the page.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        if (p == m_highlightPage && m_highlightItem >= 0
            && m_highlightItem < int(m_doc->Pages[size_t(p)].Items.size())) {
            // The painter works in logical pixels, so the device pixel ratio used in pageImage()
            // is left out here.
            const double dpi = kScreenDpi * m_zoom;
            const QRectF item = RptItemRect(
                m_doc->Pages[size_t(p)].Items[size_t(m_highlightItem)], dpi, dpi, rect.topLeft());
            painter.fillRect(item, QColor(255, 220, 0, 90));
            painter.setPen(QPen(QColor(230, 120, 0), 2));
            painter.drawRect(item);
        }
    }
}

void TRptPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Taken before the new layout, which in a fit mode changes the page tops under the old scroll
    // value. With a fixed zoom the scroll position is simply kept.
    const int page = CurrentPage();
    applyFit();
    relayout();
    if (m_fit != TFit::None)
        GoToPage(page);
}

// Repaints the whole viewport instead of shifting its pixels. Scrolling by any means comes through
// here, so this is also where a change of page is noticed.
void TRptPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    emitPage();
}

// Announces the current page only when it differs from the last one announced, so scrolling within
// a page sends nothing.
void TRptPageView::emitPage()
{
    const int page = CurrentPage();
    if (page != m_lastPage) {
        m_lastPage = page;
        Q_EMIT CurrentPageChanged(page);
    }
}

// The paging keys move by report pages, always to a page top, and not by the height of the view.
// Other keys, and all keys without a document, go to the base class.
void TRptPageView::keyPressEvent(QKeyEvent *event)
{
    if (!m_doc) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int count = m_doc->PageCount();
    switch (event->key()) {
    case Qt::Key_PageDown:
        GoToPage(qMin(count - 1, CurrentPage() + 1));
        return;
    case Qt::Key_PageUp:
        GoToPage(qMax(0, CurrentPage() - 1));
        return;
    case Qt::Key_Home:
        GoToPage(0);
        return;
    case Qt::Key_End:
        GoToPage(count - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TRptPageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The two factors are inverse, 1.25 * 0.8 = 1, so a step in and a step out return to the
        // same zoom unless a limit was met.
        SetZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ================================================================================================

TFormRptPreview::TFormRptPreview(QWidget *parent)
    : TBaseTemplateT<QDialog>(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormRptPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    // The actions come first because buildContent() puts them on the tool bar. Their handlers use
    // the view and the search panel, which exist only after buildContent(), so no action may be
    // triggered between the two calls. updateActions() needs both.
    buildActions();
    buildContent();
    // The whole tool bar, "Закрыть" included, on the first show.
    resize(1100, 780);
    updateActions();
}

TFormRptPreview::~TFormRptPreview() = default;

void TFormRptPreview::buildActions()
{
    // Creates an action owned by the form and also adds it to the form itself. That keeps its
    // shortcut working without a tool bar button, as for FindNextAction, which is reached by F3
    // alone.
    const auto make = [this](const char *name, const QString &text, TRptIcon icon,
                          const QKeySequence &key, const QString &hint) {
        auto *a = new QAction(RptIconOf(icon), text, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        addAction(a);
        return a;
    };
    PrintAction = make("PrintAction", QStringLiteral("Печать"), TRptIcon::Print,
        QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("Печать отчета на принтере"));
    OpenAction = make("OpenAction", QStringLiteral("Открыть"), TRptIcon::Open,
        QKeySequence(Qt::CTRL | Qt::Key_O),
        QStringLiteral("Открыть подготовленный отчет из файла"));
    SaveAction = make("SaveAction", QStringLiteral("Сохранить"), TRptIcon::Save,
        QKeySequence(Qt::CTRL | Qt::Key_S),
        QStringLiteral("Сохранить подготовленный отчет в файле"));
    ExportAction = make("ExportAction", QStringLiteral("Экспорт"), TRptIcon::Export, QKeySequence(),
        QStringLiteral("Экспорт отчета в файл другого формата"));
    QuickExportAction = make("QuickExportAction", QStringLiteral("PDF"), TRptIcon::Pdf,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        QStringLiteral("Быстрый экспорт в документ PDF и его открытие"));
    ZoomInAction = make("ZoomInAction", QStringLiteral("Крупнее"), TRptIcon::ZoomIn,
        QKeySequence(Qt::CTRL | Qt::Key_Plus), QStringLiteral("Увеличить масштаб"));
    // Replaces the single shortcut set by make(), so Ctrl+Plus has to be repeated in the list.
    ZoomInAction->setShortcuts(
        { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) });
    ZoomOutAction = make("ZoomOutAction", QStringLiteral("Мельче"), TRptIcon::ZoomOut,
        QKeySequence(Qt::CTRL | Qt::Key_Minus), QStringLiteral("Уменьшить масштаб"));
    FindAction = make("FindAction", QStringLiteral("Найти"), TRptIcon::Find,
        QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("Поиск текста в отчете"));
    FindNextAction = make("FindNextAction", QStringLiteral("Найти далее"), TRptIcon::Find,
        QKeySequence(Qt::Key_F3), QStringLiteral("Найти следующее вхождение текста"));
    OutlineAction = make("OutlineAction", QStringLiteral("Структура"), TRptIcon::Outline,
        QKeySequence(), QStringLiteral("Показать или скрыть структуру групп отчета"));
    OutlineAction->setCheckable(true);
    PageSetupAction = make("PageSetupAction", QStringLiteral("Страница"), TRptIcon::PageSetup,
        QKeySequence(), QStringLiteral("Параметры страницы: размер бумаги, ориентация, поля"));
    ToolsAction = make("ToolsAction", QStringLiteral("Сервис"), TRptIcon::Tools, QKeySequence(),
        QStringLiteral("Дополнительные действия с отчетом"));
    CopyPageAction = make("CopyPageAction", QStringLiteral("Копировать страницу"), TRptIcon::Copy,
        QKeySequence(Qt::CTRL | Qt::Key_C),
        QStringLiteral("Копировать текущую страницу в буфер обмена как рисунок"));
    EditAction = make("EditAction", QStringLiteral("Изменить"), TRptIcon::Edit, QKeySequence(),
        QStringLiteral("Изменить шаблон отчета в дизайнере"));
    FirstAction = make("FirstAction", QStringLiteral("Первая"), TRptIcon::First, QKeySequence(),
        QStringLiteral("Первая страница"));
    PriorAction = make("PriorAction", QStringLiteral("Предыдущая"), TRptIcon::Prior, QKeySequence(),
        QStringLiteral("Предыдущая страница"));
    NextAction = make("NextAction", QStringLiteral("Следующая"), TRptIcon::Next, QKeySequence(),
        QStringLiteral("Следующая страница"));
    LastAction = make("LastAction", QStringLiteral("Последняя"), TRptIcon::Last, QKeySequence(),
        QStringLiteral("Последняя страница"));
    CloseAction = make("CloseAction", QStringLiteral("Закрыть"), TRptIcon::Close, QKeySequence(),
        QStringLiteral("Закрыть окно просмотра"));

    ExportMenu = new QMenu(this);
    ExportMenu->setObjectName(QStringLiteral("ExportMenu"));
    for (const TRptExportFormatInfo &info : RptExportFormats()) {
        QAction *a = ExportMenu->addAction(info.Caption + QStringLiteral("..."));
        a->setObjectName(QStringLiteral("Export_") + info.Extension);
        // Copied into a local so that each handler captures its own format by value instead of a
        // reference to the loop's entry.
        const TRptExportFormat format = info.Format;
        connect(a, &QAction::triggered, this, [this, format] { ExportTo(format); });
        ExportActions << a;
    }
    ExportAction->setMenu(ExportMenu);
    ToolsMenu = new QMenu(this);
    ToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    ToolsMenu->addAction(CopyPageAction);
    ToolsAction->setMenu(ToolsMenu);

    connect(PrintAction, &QAction::triggered, this, [this] { Print(); });
    connect(OpenAction, &QAction::triggered, this, [this] { OpenPrepared(); });
    connect(SaveAction, &QAction::triggered, this, [this] { SavePrepared(); });
    connect(QuickExportAction, &QAction::triggered, this, [this] { QuickExport(); });
    connect(
        ZoomInAction, &QAction::triggered, this, [this] { View->SetZoom(View->Zoom() * 1.25); });
    connect(
        ZoomOutAction, &QAction::triggered, this, [this] { View->SetZoom(View->Zoom() / 1.25); });
    connect(FindAction, &QAction::triggered, this, [this] {
        FindPanel->show();
        FindEdit->setFocus(Qt::ShortcutFocusReason);
        FindEdit->selectAll();
    });
    connect(FindNextAction, &QAction::triggered, this, [this] { FindNext(); });
    // Tied to toggled, not triggered, so that unchecking the action from fillOutline() hides the
    // tree too. A tree narrower than 60 pixels is widened to 240 and the view gets the rest, but
    // at least 200: widths of 0 and 1000 become 240 and 760.
    connect(OutlineAction, &QAction::toggled, this, [this](bool on) {
        OutlineTree->setVisible(on);
        const QList<int> sizes = Splitter->sizes();
        if (on && sizes.value(0) < 60)
            Splitter->setSizes({ 240, qMax(200, sizes.value(0) + sizes.value(1) - 240) });
    });
    connect(PageSetupAction, &QAction::triggered, this, [this] { ShowPageSetup(); });
    // The copy is rendered at a fixed 150 dpi, whatever the zoom on screen.
    connect(CopyPageAction, &QAction::triggered, this, [this] {
        if (m_doc && m_doc->PageCount() > 0)
            QApplication::clipboard()->setImage(
                RenderRptPageImage(*m_doc, View->CurrentPage(), 150));
    });
    connect(EditAction, &QAction::triggered, this, [this] {
        if (OnEdit)
            OnEdit();
    });
    connect(FirstAction, &QAction::triggered, this, [this] { View->GoToPage(0); });
    connect(PriorAction, &QAction::triggered, this,
        [this] { View->GoToPage(View->CurrentPage() - 1); });
    connect(
        NextAction, &QAction::triggered, this, [this] { View->GoToPage(View->CurrentPage() + 1); });
    connect(LastAction, &QAction::triggered, this,
        [this] { View->GoToPage(m_doc ? m_doc->PageCount() - 1 : 0); });
    connect(CloseAction, &QAction::triggered, this, &QDialog::reject);
}

void TFormRptPreview::buildContent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->setIconSize(QSize(18, 18));
    ToolBar->addAction(PrintAction);
    ToolBar->addSeparator();
    ToolBar->addAction(OpenAction);
    ToolBar->addAction(SaveAction);
    ToolBar->addAction(ExportAction);
    ToolBar->addAction(QuickExportAction);
    ToolBar->addSeparator();
    ToolBar->addAction(ZoomOutAction);
    ZoomCombo = new QComboBox(ToolBar);
    ZoomCombo->setObjectName(QStringLiteral("ZoomCombo"));
    for (double z : kZooms)
        ZoomCombo->addItem(QStringLiteral("%1%").arg(int(std::lround(z * 100))), z);
    // Negative data marks the two fit modes, -1 for the width and -2 for the whole page;
    // zoomPicked() tells them apart by these values.
    ZoomCombo->addItem(QStringLiteral("По ширине"), -1.0);
    ZoomCombo->addItem(QStringLiteral("Страница целиком"), -2.0);
    ZoomCombo->setToolTip(QStringLiteral("Масштаб"));
    ToolBar->addWidget(ZoomCombo);
    ToolBar->addAction(ZoomInAction);
    ToolBar->addSeparator();
    ToolBar->addAction(FindAction);
    ToolBar->addAction(OutlineAction);
    ToolBar->addAction(PageSetupAction);
    ToolBar->addAction(ToolsAction);
    ToolBar->addAction(EditAction);
    ToolBar->addSeparator();
    for (QAction *a : { FirstAction, PriorAction })
        ToolBar->addAction(a);
    PageSpin = new QSpinBox(ToolBar);
    PageSpin->setObjectName(QStringLiteral("PageSpin"));
    PageSpin->setToolTip(QStringLiteral("Номер страницы"));
    PageSpin->setMinimum(1);
    // The value changes only when typing is finished; otherwise typing 12 would first jump to page
    // 1.
    PageSpin->setKeyboardTracking(false);
    ToolBar->addWidget(PageSpin);
    PageCountLabel = new QLabel(ToolBar);
    PageCountLabel->setObjectName(QStringLiteral("PageCountLabel"));
    PageCountLabel->setContentsMargins(4, 0, 4, 0);
    ToolBar->addWidget(PageCountLabel);
    for (QAction *a : { NextAction, LastAction })
        ToolBar->addAction(a);
    ToolBar->addSeparator();
    ToolBar->addAction(CloseAction);
    // Neither action has a handler of its own, so a click on the button has to open the menu at
    // once.
    for (QAction *a : { ExportAction, ToolsAction }) {
        if (auto *button = qobject_cast<QToolButton *>(ToolBar->widgetForAction(a)))
            button->setPopupMode(QToolButton::InstantPopup);
    }
    // These buttons show only their icon to keep the tool bar short. The buttons exist only once
    // the actions are on the bar, so this has to follow the addAction() calls.
    for (QAction *a :
        { OpenAction, SaveAction, OutlineAction, PageSetupAction, ToolsAction, FirstAction,
            PriorAction, NextAction, LastAction, ZoomInAction, ZoomOutAction, CloseAction }) {
        if (auto *button = qobject_cast<QToolButton *>(ToolBar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    layout->addWidget(ToolBar);

    FindPanel = new QWidget(this);
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    auto *find = new QHBoxLayout(FindPanel);
    find->setContentsMargins(8, 4, 8, 4);
    auto *findLabel = new QLabel(QStringLiteral("Найти:"), FindPanel);
    FindEdit = new QLineEdit(FindPanel);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setClearButtonEnabled(true);
    findLabel->setBuddy(FindEdit);
    FindCase = new QCheckBox(QStringLiteral("С учетом регистра"), FindPanel);
    FindCase->setObjectName(QStringLiteral("FindCase"));
    auto *findButton = new QPushButton(QStringLiteral("Найти далее"), FindPanel);
    findButton->setObjectName(QStringLiteral("FindButton"));
    auto *hideButton = new QToolButton(FindPanel);
    hideButton->setObjectName(QStringLiteral("FindHide"));
    hideButton->setIcon(RptIconOf(TRptIcon::Close));
    hideButton->setToolTip(QStringLiteral("Закрыть панель поиска"));
    find->addWidget(findLabel);
    find->addWidget(FindEdit, 1);
    find->addWidget(FindCase);
    find->addWidget(findButton);
    find->addWidget(hideButton);
    FindPanel->hide();
    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(findButton, &QPushButton::clicked, this, [this] { FindNext(); });
    // Closing the panel also removes the highlight of the last match and hands the keyboard back
    // to the pages. Escape in keyPressEvent() does the same.
    connect(hideButton, &QToolButton::clicked, this, [this] {
        FindPanel->hide();
        View->SetHighlight(-1, -1);
        View->setFocus();
    });
    layout->addWidget(FindPanel);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    OutlineTree = new QTreeWidget(Splitter);
    OutlineTree->setObjectName(QStringLiteral("OutlineTree"));
    OutlineTree->setHeaderHidden(true);
    OutlineTree->hide();
    View = new TRptPageView(Splitter);
    View->setObjectName(QStringLiteral("View"));
    Splitter->addWidget(OutlineTree);
    Splitter->addWidget(View);
    // The view, at index 1, takes the extra width when the window grows.
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({ 240, 760 });
    layout->addWidget(Splitter, 1);

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(StatusLabel);

    connect(View, &TRptPageView::CurrentPageChanged, this, &TFormRptPreview::pageChanged);
    connect(View, &TRptPageView::ZoomChanged, this, &TFormRptPreview::zoomChanged);
    // The activated signal comes only from the user's choice, so setting the index in
    // zoomChanged() does not come back as a new zoom request.
    connect(ZoomCombo, &QComboBox::activated, this, &TFormRptPreview::zoomPicked);
    // The test keeps the view where it is when its own page is entered; GoToPage() would scroll
    // back to the top of that page.
    connect(PageSpin, &QSpinBox::valueChanged, this, [this](int page) {
        if (page - 1 != View->CurrentPage())
            View->GoToPage(page - 1);
    });
    // A click and the keyboard both lead to the entry. Where one gesture sends both signals, the
    // second goes to the same place.
    connect(OutlineTree, &QTreeWidget::itemClicked, this, &TFormRptPreview::outlineClicked);
    connect(OutlineTree, &QTreeWidget::itemActivated, this, &TFormRptPreview::outlineClicked);
    ZoomCombo->setCurrentIndex(3);
}

void TFormRptPreview::SetDocument(std::unique_ptr<TRptDocument> doc)
{
    // The old document is destroyed here while the view still points to it, so documentChanged()
    // has to follow directly, with nothing in between that could paint or scroll.
    m_doc = std::move(doc);
    documentChanged();
}

void TFormRptPreview::documentChanged()
{
    // The view goes first. Its page signal sets the page box to 1 before the maximum below is
    // lowered; a box still on page 5 would be cut to a new maximum of 3, and its change would
    // scroll the view there.
    View->SetDocument(m_doc.get());
    if (m_doc) {
        setWindowTitle(QStringLiteral("Предварительный просмотр: %1").arg(m_doc->Name));
        PageSpin->setMaximum(qMax(1, m_doc->PageCount()));
        PageCountLabel->setText(QStringLiteral("из %1").arg(m_doc->PageCount()));
    }
    // The search position belongs to the old document. The search text is kept, so repeating it
    // starts at the first page.
    m_findPage = 0;
    m_findItem = -1;
    fillOutline();
    pageChanged(View->CurrentPage());
    updateActions();
}

// Builds the tree from a flat list of entries with levels. The stack holds the open branch:
// cutting it to the entry's level leaves the parent on top. With levels 0, 1, 1 the second and
// third entries both become children of the first.
void TFormRptPreview::fillOutline()
{
    OutlineTree->clear();
    if (!m_doc)
        return;
    std::vector<QTreeWidgetItem *> parents;
    for (const TRptOutlineEntry &e : m_doc->Outline) {
        const int level = qMax(0, e.Level);
        while (int(parents.size()) > level)
            parents.pop_back();
        QTreeWidgetItem *item = parents.empty() ? new QTreeWidgetItem(OutlineTree)
                                                : new QTreeWidgetItem(parents.back());
        item->setText(0, e.Text);
        item->setToolTip(0, QStringLiteral("Страница %1").arg(e.Page + 1));
        item->setData(0, Qt::UserRole, e.Page);
        item->setData(0, Qt::UserRole + 1, e.Y);
        // When a level is skipped, the entry also fills the missing places, so that after each
        // entry the stack holds its level plus one items and the index still matches the level.
        while (int(parents.size()) < level)
            parents.push_back(item);
        parents.push_back(item);
    }
    const bool any = !m_doc->Outline.empty();
    OutlineAction->setEnabled(any);
    // A report without an outline unchecks the action, and the tree is hidden with it. Otherwise
    // the user's choice carries over to the new document.
    OutlineAction->setChecked(any && OutlineAction->isChecked());
    OutlineTree->setVisible(OutlineAction->isChecked());
}

void TFormRptPreview::outlineClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The page and the height in millimetres were stored in the item by fillOutline().
    View->GoToPage(item->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole + 1).toDouble());
}

// Derives the state of the actions from the document, the current page and the two callbacks. The
// callbacks send no signal when assigned, so a change to them shows only after the next call.
void TFormRptPreview::updateActions()
{
    const bool pages = m_doc && m_doc->PageCount() > 0;
    for (QAction *a : { PrintAction, SaveAction, ExportAction, QuickExportAction, FindAction,
             FindNextAction, CopyPageAction, ZoomInAction, ZoomOutAction })
        a->setEnabled(pages);
    PageSetupAction->setEnabled(bool(OnPageSetup));
    EditAction->setVisible(bool(OnEdit));
    const int page = View->CurrentPage();
    const int count = m_doc ? m_doc->PageCount() : 0;
    FirstAction->setEnabled(page > 0);
    PriorAction->setEnabled(page > 0);
    NextAction->setEnabled(page + 1 < count);
    LastAction->setEnabled(page + 1 < count);
}

void TFormRptPreview::pageChanged(int page)
{
    const int count = m_doc ? m_doc->PageCount() : 0;
    {
        // Without the blocker the page box would report this change as if the user had entered a
        // page. The page counts from 0, the box from 1.
        const QSignalBlocker block(PageSpin);
        PageSpin->setValue(page + 1);
    }
    // Without pages the line shows page 0 of 0 instead of 1 of 0.
    StatusLabel->setText(QStringLiteral("Страница %1 из %2   •   Масштаб %3%")
                             .arg(count == 0 ? 0 : page + 1)
                             .arg(count)
                             .arg(int(std::lround(View->Zoom() * 100))));
    updateActions();
}

void TFormRptPreview::zoomChanged(double)
{
    pageChanged(View->CurrentPage());
    // In a fit mode the list keeps showing the chosen fit, not the percentage it came to.
    if (View->Fit() != TRptPageView::TFit::None)
        return;
    const QSignalBlocker block(ZoomCombo);
    const QString text = QStringLiteral("%1%").arg(int(std::lround(View->Zoom() * 100)));
    // The zoom is looked up by its rounded text: 1.25 finds "125%", while 1.5625, two steps up
    // from 1, gives "156%", which is not in the list, so no entry stays selected.
    const int index = ZoomCombo->findText(text);
    if (index >= 0) {
        ZoomCombo->setCurrentIndex(index);
    } else {
        ZoomCombo->setEditText(text);
        ZoomCombo->setCurrentIndex(-1);
    }
}

void TFormRptPreview::zoomPicked(int index)
{
    const double value = ZoomCombo->itemData(index).toDouble();
    // The marks -1 and -2 are exact as doubles, so a plain comparison is enough.
    if (value == -1.0)
        View->SetFit(TRptPageView::TFit::Width);
    else if (value == -2.0)
        View->SetFit(TRptPageView::TFit::Page);
    else if (value > 0)
        View->SetZoom(value);
    // Needed because the view sends no signal when the zoom stays the same, for instance on a
    // change from a fit to an equal fixed zoom.
    pageChanged(View->CurrentPage());
    View->setFocus();
}

QString TFormRptPreview::defaultName() const
{
    return RptFileNameOf(
        !ExportFileName.isEmpty() ? ExportFileName : (m_doc ? m_doc->Name : QString()));
}

// Runs a long output job and turns its outcome into true or false. A job stopped by EAbort ends
// without a message, other exceptions are reported here. The callback given to the job takes a
// page counted from 0 and returns false once the user has cancelled. A document must be set.
bool TFormRptPreview::withProgress(const QString &text,
    const std::function<void(const std::function<bool(int page)> &onPage)> &run)
{
    // A progress window opened by someone else is used but not closed, so nested jobs leave it to
    // its owner; each way out below checks this.
    const bool own = !ProgressShown();
    if (own)
        ShowProgress(text, qMax(1, m_doc->PageCount()), true);
    TBusyScope busy;
    try {
        run([](int page) {
            if (ProgressShown()) {
                SetProgressPosition(page + 1);
                return !ProgressCancelled();
            }
            return true;
        });
    } catch (const EAbort &) {
        if (own)
            CloseProgress();
        return false;
    } catch (const std::exception &e) {
        if (own)
            CloseProgress();
        HandleExcept(e, this, QStringLiteral("Ошибка вывода отчета \"%1\"!").arg(m_doc->Name));
        return false;
    }
    if (own)
        CloseProgress();
    return true;
}

bool TFormRptPreview::Print()
{
    if (!m_doc || m_doc->PageCount() == 0)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_doc->Name);
    // The sheet offered in the dialog is taken from the first page of the report.
    SetPrinterPage(printer, m_doc->Pages.front());
    // Without a printer the dialog offers a PDF file: named after the report, in the export
    // folder.
    if (QPrinterInfo::availablePrinters().isEmpty())
        printer.setOutputFileName(QDir(ExportFolder.isEmpty() ? QDir::homePath() : ExportFolder)
                                      .filePath(defaultName() + QStringLiteral(".pdf")));
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setWindowTitle(QStringLiteral("Печать"));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage
        | QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, m_doc->PageCount());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    int first = 0;
    int last = m_doc->PageCount() - 1;
    // The dialog counts pages from 1, PrintRptDocument() is given them from 0: a choice of 2 to 4
    // becomes 1 to 3. Without a choice the whole report is printed.
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    } else if (dialog.printRange() == QAbstractPrintDialog::CurrentPage) {
        first = last = View->CurrentPage();
    }
    return withProgress(QStringLiteral("Печать отчета..."),
        [&](const auto &onPage) { PrintRptDocument(*m_doc, printer, first, last, onPage); });
}

bool TFormRptPreview::OpenPrepared()
{
    const QString file = RptOpenFileName(
        this, QStringLiteral("Открыть подготовленный отчет"), ExportFolder, RptDocumentFilter());
    if (file.isEmpty())
        return false;
    try {
        TBusyStatus status(QStringLiteral("Загрузка данных из файла..."));
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw ERptError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                                .arg(QDir::toNativeSeparators(file), f.errorString()));
        // Checked before readAll(), which would bring the whole file into memory. The limit is 1
        // GiB.
        if (f.size() > 1024ll * 1024 * 1024)
            throw ERptError(QStringLiteral("Файл \"%1\" слишком велик").arg(file));
        // Loaded completely before anything is changed, so a file that fails to load leaves the
        // shown report and its page setup callback in place. The callback is cleared before
        // SetDocument(), which refreshes the actions from it.
        auto doc = TRptDocument::Load(f.readAll(), QFileInfo(file).fileName());
        // A report from a file cannot be made again for another sheet.
        OnPageSetup = nullptr;
        SetDocument(std::move(doc));
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!")
                .arg(QDir::toNativeSeparators(file)));
        return false;
    }
    return true;
}

bool TFormRptPreview::SavePrepared()
{
    if (!m_doc)
        return false;
    const QString file = RptSaveFileName(this, QStringLiteral("Сохранить подготовленный отчет"),
        ExportFolder, defaultName(), RptDocumentFilter(), QLatin1String(kRptDocumentExtension));
    if (file.isEmpty())
        return false;
    try {
        TBusyStatus status(QStringLiteral("Сохранение данных в файле..."));
        // QSaveFile writes to a temporary file and replaces the target only at commit(). If
        // anything fails before that, an existing file keeps its old content.
        QSaveFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw ERptError(QStringLiteral("Не удалось создать файл \"%1\": %2")
                                .arg(QDir::toNativeSeparators(file), f.errorString()));
        // Limited to the owner's reading and writing before any of the report is written.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray bytes = m_doc->Save();
        // A short write and a failed commit both count as errors; without the commit there would
        // be no file at all.
        if (f.write(bytes) != bytes.size() || !f.commit())
            throw ERptError(QStringLiteral("Ошибка записи файла \"%1\": %2")
                                .arg(QDir::toNativeSeparators(file), f.errorString()));
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка сохранения отчета в файле \"%1\"!")
                .arg(QDir::toNativeSeparators(file)));
        return false;
    }
    return true;
}

// Returns the names of the files written. The list is empty when there are no pages, the user
// cancels the file dialog, or the export throws, because the assignment in the job is then never
// reached.
QStringList TFormRptPreview::ExportTo(TRptExportFormat format)
{
    if (!m_doc || m_doc->PageCount() == 0)
        return {};
    const TRptExportFormatInfo &info = RptExportFormatInfo(format);
    const QString file
        = RptSaveFileName(this, QStringLiteral("Экспорт отчета: %1").arg(info.Caption.toLower()),
            ExportFolder, defaultName() + u'.' + info.Extension, info.Filter, info.Extension);
    if (file.isEmpty())
        return {};
    QStringList written;
    TRptExportOptions options;
    options.Title = m_doc->Name;
    options.Subject = Subject.isEmpty() ? m_doc->Name : Subject;
    withProgress(QStringLiteral("Экспорт отчета..."), [&](const auto &onPage) {
        options.OnPage = onPage;
        written = ExportRptDocument(*m_doc, format, file, options);
    });
    return written;
}

// Exports to PDF through the same file dialog and opens the first file written. A failure to open
// it is reported, but the result stays true since the file exists.
bool TFormRptPreview::QuickExport()
{
    const QStringList files = ExportTo(TRptExportFormat::Pdf);
    if (files.isEmpty())
        return false;
    try {
        OpenWithDefaultProgram(files.first());
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка открытия файла \"%1\"!").arg(files.first()));
    }
    return true;
}

// Looks for the next text item containing the search text, wrapping round the end of the report.
// The position of the last match lives in m_findPage and m_findItem, so repeated calls walk
// through the matches.
bool TFormRptPreview::FindNext()
{
    const QString text = FindEdit->text();
    if (!m_doc || text.isEmpty())
        return false;
    // A new text starts at the page now in view, item 0. Changing only the case option goes on
    // from the last match.
    if (text != m_lastFind) {
        m_lastFind = text;
        m_findPage = View->CurrentPage();
        m_findItem = -1;
    }
    const Qt::CaseSensitivity cs = FindCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int count = m_doc->PageCount();
    // From the item after the last match to the end, then from the start round to it.
    for (int step = 0; step <= count; ++step) {
        // With 3 pages and the last match at item 4 of page 1, the steps visit page 1 from item 5,
        // page 2, page 0, and then page 1 again from its start. The extra step is what finds the
        // items before the last match, and a sole match once more.
        const int page = (m_findPage + step) % qMax(1, count);
        const auto &items = m_doc->Pages[size_t(page)].Items;
        const int from = step == 0 ? m_findItem + 1 : 0;
        for (int i = from; i < int(items.size()); ++i) {
            if (items[size_t(i)].Kind == TRptItemKind::Text
                && items[size_t(i)].Text.contains(text, cs)) {
                m_findPage = page;
                m_findItem = i;
                View->SetHighlight(page, i);
                // Scrolls to 20 mm above the match, so that some of the text before it stays
                // visible, but not above the top of the page.
                View->GoToPage(page, qMax(0.0, double(items[size_t(i)].Y) - 20));
                return true;
            }
        }
    }
    View->SetHighlight(-1, -1);
    // The next try with the same text then searches its page from the first item.
    m_findItem = -1;
    NotFoundBox(text);
    return false;
}

// Asks for a new page setup and has the report made again through OnPageSetup.
bool TFormRptPreview::ShowPageSetup()
{
    if (!OnPageSetup)
        return false;
    TFormRptPageSetup dialog(this);
    dialog.SetPageSetup(PageSetup);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const TRptPageSetup setup = dialog.PageSetup();
    std::unique_ptr<TRptDocument> doc;
    try {
        doc = OnPageSetup(setup);
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка подготовки отчета!"));
        return false;
    }
    if (!doc)
        return false;
    // Stored only once a new document exists, so after a cancelled or failed preparation the setup
    // still describes the report on screen.
    PageSetup = setup;
    SetDocument(std::move(doc));
    return true;
}

void TFormRptPreview::InitFormData()
{
    TBaseTemplateT<QDialog>::InitFormData();
    try {
        RestoreFormPlacement(this, true, true);
    } catch (const std::exception &) {
        // a layout file that cannot be read leaves the window as designed
    }
    View->setFocus(Qt::OtherFocusReason);
    // Repeated here because OnPageSetup and OnEdit may have been assigned since the constructor
    // ran.
    updateActions();
}

void TFormRptPreview::DoneFormData()
{
    // Saved before the base class finishes the form. A failure is reported but does not keep the
    // form from closing down.
    try {
        SaveFormPlacement(this);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
    TBaseTemplateT<QDialog>::DoneFormData();
}

void TFormRptPreview::keyPressEvent(QKeyEvent *event)
{
    // Escape in the search field closes only the panel; passed on to QDialog it would close the
    // whole preview.
    if (event->key() == Qt::Key_Escape && FindPanel->isVisible() && FindEdit->hasFocus()) {
        FindPanel->hide();
        View->SetHighlight(-1, -1);
        View->setFocus();
        return;
    }
    TBaseTemplateT<QDialog>::keyPressEvent(event);
}
