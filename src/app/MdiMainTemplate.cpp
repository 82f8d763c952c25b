/*
 * Builds the MDI frame with its bars, menus and a registry of named actions, and drives start-up,
 * shutdown, styling and window arrangement. Each action has an execute and an update callback; a
 * repeating timer and the opening of a main menu run the update callbacks. InitFormComponents arms
 * a one-shot timer whose tick installs the exception handler and then calls InitApplication, while
 * DoneFormData closes the children, runs the inherited clean-up and removes the handler last. A
 * tool bar shows only when its own flag and the switch for the whole cool bar are both on.
 */
#include "MdiMainTemplate.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "FormAbout.h"
#include "FormStorage.h"
#include "KStatusBar.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace {

const char kCategoryProperty[] = "Category";
const char kGroupIndexProperty[] = "GroupIndex";
// The band's own wish to be shown. It is kept apart from the widget's real visibility, which is
// also off while the whole cool bar is hidden.
const char kBandVisibleProperty[] = "BandVisible";
const char kTagProperty[] = "Tag";

// Small pictograms of window arrangements: frames with a dark title strip.
QIcon windowsIcon(const QList<QRect> &frames)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Later frames are painted over earlier ones, so the last in the list looks like the front
    // window.
    for (const QRect &r : frames) {
        p.fillRect(r, QColor(255, 255, 255));
        p.fillRect(QRect(r.left(), r.top(), r.width(), 3), QColor(36, 76, 140));
        p.setPen(QColor(60, 60, 60));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the frame
        // is shrunk first: an 11 by 9 frame is passed as 10 by 8 and covers 11 by 9 pixels.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return QIcon(pixmap);
}

QIcon cascadeIcon()
{
    return windowsIcon({ QRect(0, 0, 11, 9), QRect(2, 3, 11, 9), QRect(5, 6, 11, 10) });
}

QIcon tileHorizontalIcon()
{
    return windowsIcon({ QRect(0, 0, 16, 8), QRect(0, 8, 16, 8) });
}

QIcon tileVerticalIcon()
{
    return windowsIcon({ QRect(0, 0, 8, 16), QRect(8, 0, 8, 16) });
}

} // namespace

TMdiMainTemplate::TMdiMainTemplate(QWidget *parent)
    : TMainStorageTemplate(parent)
{
    setObjectName(QStringLiteral("MdiMainForm"));
    resize(1024, 720);
    // The first main window becomes the program's main form, which the status helpers use.
    if (!GetMainForm())
        SetMainForm(this);

    // The area must exist before the actions are added below: AddAction runs each update callback
    // at once, and those of the window actions query m_mdiArea.
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("MdiArea"));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    m_statusBar = new TKStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(m_statusBar);

    m_appToolBar = new QToolBar(QStringLiteral("Панель приложения"), this);
    m_appToolBar->setObjectName(QStringLiteral("AppToolBar"));
    m_baseToolBar = new QToolBar(QStringLiteral("Системные операции"), this);
    m_baseToolBar->setObjectName(QStringLiteral("BaseToolBar"));
    for (QToolBar *bar : { m_appToolBar, m_baseToolBar }) {
        bar->setFloatable(false);
        bar->setAllowedAreas(Qt::TopToolBarArea);
        bar->setProperty(kBandVisibleProperty, true);
        addToolBar(Qt::TopToolBarArea, bar);
    }
    m_appToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_barPopup = new QMenu(this);
    m_barPopup->setObjectName(QStringLiteral("BarPopupMenu"));
    // The items are built anew before each showing, so they match the bands and their flags at
    // that moment.
    connect(m_barPopup, &QMenu::aboutToShow, this, &TMdiMainTemplate::RebuildBarPopup);

    m_fileMenu = AddMainMenu(QStringLiteral("FileMenu"), QStringLiteral("Файл"), FileMenuGroup);
    m_windowMenu
        = AddMainMenu(QStringLiteral("WindowMenu"), QStringLiteral("Окно"), WindowMenuGroup);
    m_helpMenu = AddMainMenu(QStringLiteral("HelpMenu"), QStringLiteral("Помощь"), HelpMenuGroup);
    // AddMainMenu has already connected UpdateActions to the same signal, so the action states are
    // refreshed first and the window list is rebuilt after.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMdiMainTemplate::RebuildWindowList);

    const QString file = QStringLiteral("Файл");
    const QString window = QStringLiteral("Окно");
    const QString help = QStringLiteral("Помощь");
    auto windowUpdate = [this](QAction *a) { WindowActionUpdate(a); };

    QAction *exit = AddAction(
        QStringLiteral("FileExit"), file, QStringLiteral("Вы&ход"),
        QStringLiteral("Завершить работу с приложением"), [this] { FileExitExecute(); },
        [this](QAction *a) { FileExitUpdate(a); });
    exit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    QAction *close = AddAction(
        QStringLiteral("WindowClose"), window, QStringLiteral("Закрыть окно"),
        QStringLiteral("Close"), [this] { WindowCloseExecute(); },
        [this](QAction *a) { WindowCloseUpdate(a); });
    QAction *cascade = AddAction(
        QStringLiteral("WindowCascade"), window, QStringLiteral("Каскадом"),
        QStringLiteral("Расположить окна каскадом"), [this] { WindowCascadeExecute(); },
        windowUpdate);
    cascade->setIcon(cascadeIcon());
    QAction *tileH = AddAction(
        QStringLiteral("WindowTileHorizontal"), window, QStringLiteral("По горизонтали"),
        QStringLiteral("Расположить окна по горизонтали"),
        [this] { WindowTileHorizontalExecute(); }, windowUpdate);
    tileH->setIcon(tileHorizontalIcon());
    QAction *tileV = AddAction(
        QStringLiteral("WindowTileVertical"), window, QStringLiteral("По вертикали"),
        QStringLiteral("Расположить окна по вертикали"), [this] { WindowTileVerticalExecute(); },
        windowUpdate);
    tileV->setIcon(tileVerticalIcon());
    QAction *minimize = AddAction(
        QStringLiteral("WindowMinimizeAll"), window, QStringLiteral("Свернуть все"),
        QStringLiteral("Свернуть все окна"), [this] { WindowMinimizeAllExecute(); }, windowUpdate);
    QAction *arrange = AddAction(
        QStringLiteral("WindowArrange"), window, QStringLiteral("Упорядочить"),
        QStringLiteral("Упорядочить значки"), [this] { WindowArrangeExecute(); }, windowUpdate);
    QAction *helpKeyword = AddAction(
        QStringLiteral("HelpKeyword"), help, QStringLiteral("Справка"),
        QStringLiteral("Вызов справочной информации"), [this] { HelpKeywordExecute(); },
        [this](QAction *a) { HelpKeywordUpdate(a); });
    helpKeyword->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    QAction *about = AddAction(
        QStringLiteral("About"), help, QStringLiteral("О программе"),
        QStringLiteral("Информация о программе"), [this] { AboutExecute(); },
        [this](QAction *a) { AboutUpdate(a); });
    about->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));

    m_fileMenu->addAction(exit);
    m_windowMenu->addActions({ cascade, tileH, tileV, minimize, arrange, close });
    m_helpMenu->addAction(helpKeyword);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(about);

    m_baseToolBar->addActions({ cascade, tileH, tileV });
    m_baseToolBar->addSeparator();
    m_baseToolBar->addActions({ helpKeyword, about });
    m_baseToolBar->addSeparator();
    m_baseToolBar->addAction(exit);

    // Keeps action states current without any code having to announce a change. The update
    // callbacks therefore run again and again and should stay cheap.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    m_updateTimer->setInterval(UpdateInterval);
    connect(m_updateTimer, &QTimer::timeout, this, &TMdiMainTemplate::UpdateActions);
    m_updateTimer->start();
}

TMdiMainTemplate::~TMdiMainTemplate()
{
    // The children of this window are destroyed later than its members, so the timer is stopped
    // while the action registry it works on still exists.
    m_updateTimer->stop();
}

// Inserts the menu before the first one with a greater group index. With menus of groups 1, 8 and
// 9 in the bar, a menu of group 5 goes before the 8. Equal indexes keep the order of creation, and
// when no greater one is found the null "before" appends the menu at the end.
QMenu *TMdiMainTemplate::AddMainMenu(const QString &name, const QString &title, int groupIndex)
{
    auto *menu = new QMenu(title, menuBar());
    menu->setObjectName(name);
    menu->setProperty(kGroupIndexProperty, groupIndex);
    connect(menu, &QMenu::aboutToShow, this, &TMdiMainTemplate::UpdateActions);
    QAction *before = nullptr;
    const auto items = menuBar()->actions();
    for (QAction *item : items) {
        if (item->menu() && MenuGroupIndex(item->menu()) > groupIndex) {
            before = item;
            break;
        }
    }
    menuBar()->insertMenu(before, menu);
    return menu;
}

int TMdiMainTemplate::MenuGroupIndex(const QMenu *menu)
{
    // A menu without the property counts as group 0, as does a null pointer.
    return menu ? menu->property(kGroupIndexProperty).toInt() : 0;
}

// Creates the action, owned by this window, and registers it for UpdateActions. The caller puts it
// into menus and tool bars; the name is the key that Action() searches for.
QAction *TMdiMainTemplate::AddAction(const QString &name, const QString &category,
    const QString &caption, const QString &hint, TExecute execute, TUpdate update)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setProperty(kCategoryProperty, category);
    action->setStatusTip(hint);
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this, [execute = std::move(execute)] { execute(); });
    // Adding it to the window as well ties the action to the window even when no menu or tool bar
    // carries it.
    addAction(action);
    m_actions.push_back({ action, std::move(update) });
    // The callback was moved into the entry, so it has to be called from there. It runs before
    // AddAction returns, so whatever it touches must be ready by then, and an exception from it
    // goes to the caller.
    if (m_actions.back().update)
        m_actions.back().update(action);
    return action;
}

QList<QAction *> TMdiMainTemplate::Actions() const
{
    QList<QAction *> list;
    for (const TActionEntry &entry : m_actions)
        list << entry.action;
    return list;
}

// Returns the first match in order of registration, or null when the name is unknown, so the
// result needs a check before use.
QAction *TMdiMainTemplate::Action(const QString &name) const
{
    for (const TActionEntry &entry : m_actions) {
        if (entry.action->objectName() == name)
            return entry.action;
    }
    return nullptr;
}

void TMdiMainTemplate::UpdateActions()
{
    for (const TActionEntry &entry : m_actions) {
        if (!entry.update)
            continue;
        // A failing callback costs only its own action, which is disabled because its state is
        // unknown; the others are still updated. A later pass enables it again if the callback
        // then succeeds and says so.
        try {
            entry.update(entry.action);
        } catch (const std::exception &e) {
            entry.action->setEnabled(false);
            HandleExcept(e, entry.action, QString());
        }
    }
}

bool TMdiMainTemplate::SingleChildWindows()
{
    return false;
}

bool TMdiMainTemplate::InitApplication()
{
    return true;
}

void TMdiMainTemplate::InitExceptionHandlers()
{
    // The parent marks whose handler is installed. A second call does nothing once this window's
    // own handler is in place, and DoneFormData uses the same test before removing it.
    if (ExceptHandler() && ExceptHandler()->parent() == this)
        return;
    auto *handler = new TExceptHandler(this);
    handler->setObjectName(QStringLiteral("ExceptHandler"));
    handler->AddChannel<TStatusExceptChannel>(1, true);
    handler->AddChannel<TExDlgExceptChannel>(200, true);
    InstallExceptHandler(handler);
}

QList<QMdiSubWindow *> TMdiMainTemplate::ChildWindows() const
{
    // Topmost first, like the frame's own list of children.
    QList<QMdiSubWindow *> list;
    const auto subs = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    // Qt's stacking order runs from the bottom window to the top one, so the list is walked
    // backwards. Hidden subwindows are left out; minimised ones stay in.
    for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
        if (!(*it)->isHidden())
            list << *it;
    }
    return list;
}

void TMdiMainTemplate::CloseAllChildren()
{
    CloseChildWindows();
}

void TMdiMainTemplate::CloseChildWindows()
{
    for (;;) {
        // The list is fetched anew in each pass, since closing a window and handling events may
        // close or open others. The last entry is the bottom window of the stack.
        const QList<QMdiSubWindow *> children = ChildWindows();
        if (children.isEmpty())
            break;
        // Closing may delete the subwindow, now or in the event handling below; the guarded
        // pointer turns null then and keeps the test at the end of the loop valid.
        QPointer<QMdiSubWindow> last = children.last();
        last->close();
        // processEvents alone leaves deletions deferred at this loop level pending, so they are
        // delivered explicitly and the closed window is really gone before the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // A child that refuses to close would make this loop endless.
        if (last && !last->isHidden())
            break;
    }
}

void TMdiMainTemplate::StartupTimerTick()
{
    if (!m_startupTimer)
        return;
    m_startupTimer->stop();
    // This runs inside the timer's own timeout signal, so the timer must outlive the call and is
    // deleted from the event loop.
    m_startupTimer->deleteLater();
    m_startupTimer = nullptr;
    // Set before the events are processed below, so that an InitFormComponents call during
    // start-up does not arm a second timer.
    m_startupDone = true;

    StartWait();
    try {
        ShowInStatusBar(QStringLiteral("Инициализация приложения..."));
        // Comes before InitApplication so that errors raised there find the reporting channels in
        // place.
        InitExceptionHandlers();
        QCoreApplication::processEvents();
        // The result is not used here: false only tells the overrides further down the class chain
        // not to go on with their own steps.
        InitApplication();
        QCoreApplication::processEvents();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
    // Exceptions derived from std::exception are caught above, so after such a failure too the
    // message is cleared and the wait state is reset.
    ShowInStatusBar(QString());
    ResetWait();
}

void TMdiMainTemplate::InitFormComponents()
{
    TMainStorageTemplate::InitFormComponents();
    m_closeAppQuery = false;
    // Start-up happens once: no new timer is made while one is pending or after its tick has run.
    // Going through a timer leaves the work to the event loop, after the current call chain has
    // finished.
    if (!m_startupTimer && !m_startupDone) {
        m_startupTimer = new QTimer(this);
        m_startupTimer->setObjectName(QStringLiteral("StartupTimer"));
        m_startupTimer->setSingleShot(true);
        m_startupTimer->setInterval(StartupDelay);
        connect(m_startupTimer, &QTimer::timeout, this, &TMdiMainTemplate::StartupTimerTick);
        m_startupTimer->start();
    }
}

void TMdiMainTemplate::DoneFormData()
{
    // The destructor of this local runs after the inherited clean-up and also when an exception
    // leaves the method, so errors during shutdown can still be reported. A handler belonging to
    // another owner is left alone.
    struct RemoveHandler
    {
        TMdiMainTemplate *form;
        ~RemoveHandler()
        {
            if (ExceptHandler() && ExceptHandler()->parent() == form)
                RemoveExceptHandler();
        }
    } removeHandler { this };
    ShowInStatusBar(QStringLiteral("Завершение работы приложения..."));
    // The call is virtual, so a derived window can put its own steps, such as disconnecting from
    // the database, before the closing of the children.
    CloseAllChildren();
    TMainStorageTemplate::DoneFormData();
}

void TMdiMainTemplate::LoadFormSettings()
{
    TMainStorageTemplate::LoadFormSettings();
    // The stored visibility is the bands' own, also while the cool bar is hidden.
    for (QToolBar *bar : CoolBarBands(this))
        bar->setVisible(BandVisible(bar));
    RestoreCoolBar(this, this);
    // The flags take over what RestoreCoolBar decided. isHidden is used rather than isVisible,
    // which would be false for every bar as long as the window itself is not shown.
    for (QToolBar *bar : CoolBarBands(this))
        bar->setProperty(kBandVisibleProperty, !bar->isHidden());
    // Hides the bands again if the cool bar is switched off; until here they followed their own
    // flags only.
    ApplyBandVisibility();
    m_closeAppQuery = ReadFormBool(this, QStringLiteral("CloseAppQuery"), false);
}

void TMdiMainTemplate::SaveFormSettings()
{
    TMainStorageTemplate::SaveFormSettings();
    // The bands are put into their own state for the moment of saving. With the cool bar off and a
    // band's flag on, the bar is unhidden, saved as shown and hidden again by ApplyBandVisibility;
    // otherwise the band would be stored as hidden.
    for (QToolBar *bar : CoolBarBands(this))
        bar->setVisible(BandVisible(bar));
    SaveCoolBar(this, this);
    ApplyBandVisibility();
    WriteFormBool(this, QStringLiteral("CloseAppQuery"), m_closeAppQuery);
}

bool TMdiMainTemplate::FormCloseQuery()
{
    // The order matters: during a wait the close is refused without a question, and the
    // confirmation appears only when the setting asks for it.
    return IsNotWait() && (!m_closeAppQuery || ConfirmCloseApp());
}

bool TMdiMainTemplate::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // Taken here so that the bar's panels are never covered by a temporary message.
        ShowHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return TMainStorageTemplate::event(event);
}

void TMdiMainTemplate::ShowHint(const QString &hint)
{
    // While an operation runs, the status bar belongs to its messages, so hints from menus and
    // buttons are dropped.
    if (!IsNotWait())
        return;
    if (m_statusBar->simplePanel())
        m_statusBar->setSimpleText(hint);
    else
        m_statusBar->setPanelText(m_statusBar->tag(), hint);
}

void TMdiMainTemplate::contextMenuEvent(QContextMenuEvent *event)
{
    // Anywhere on the tool bars or on the strip they sit in opens the cool bar's popup.
    const QWidget *child = childAt(event->pos());
    bool onCoolBar = false;
    // childAt returns the innermost widget, for example a tool button, so the parents are climbed
    // until a tool bar or this window is reached.
    for (const QWidget *w = child; w && w != this; w = w->parentWidget()) {
        if (qobject_cast<const QToolBar *>(w)) {
            onCoolBar = true;
            break;
        }
    }
    // The free strip beside the bars is everything above the central widget except the menu bar.
    // With the menu bar at 0 to 21 and the central widget starting at 60, a click at height 40
    // counts and one at 10 does not. menuWidget() is not null here because the constructor has
    // filled the menu bar.
    if (!onCoolBar && !menuWidget()->geometry().contains(event->pos())
        && event->pos().y() < centralWidget()->geometry().top())
        onCoolBar = true;
    if (!onCoolBar) {
        TMainStorageTemplate::contextMenuEvent(event);
        return;
    }
    m_barPopup->popup(event->globalPos());
    event->accept();
}

QMenu *TMdiMainTemplate::createPopupMenu()
{
    // The cool bar's own popup replaces the default one.
    return nullptr;
}

void TMdiMainTemplate::RebuildBarPopup()
{
    // clear() deletes the old items, which the menu owns, and their connections go with them.
    m_barPopup->clear();
    const QList<QToolBar *> bands = CoolBarBands(this);
    for (int i = 0; i < bands.size(); ++i) {
        QToolBar *bar = bands.at(i);
        // Every band of this cool bar is a tool bar: its caption names it.
        const QString caption = bar->windowTitle();
        QAction *item = m_barPopup->addAction(caption);
        item->setObjectName(QStringLiteral("BarPopupItem_%1").arg(i));
        item->setCheckable(true);
        item->setChecked(BandVisible(bar));
        item->setData(i);
        item->setProperty(kTagProperty, i);
        // The bar may be gone by the time the item is chosen. The handler flips the band's flag
        // and ignores the item's check mark, which is only a display.
        QPointer<QToolBar> target = bar;
        connect(item, &QAction::triggered, this, [this, target] {
            if (target)
                SetBandVisible(target, !BandVisible(target));
        });
    }
}

bool TMdiMainTemplate::BandVisible(QToolBar *band) const
{
    // This is the flag, not what is on screen: it can be true while the cool bar is hidden. A bar
    // without the property reads as false.
    return band->property(kBandVisibleProperty).toBool();
}

void TMdiMainTemplate::SetBandVisible(QToolBar *band, bool visible)
{
    band->setProperty(kBandVisibleProperty, visible);
    // The flag is stored in any case, but the bar appears only if the cool bar is on. A band
    // switched on while the cool bar is off shows up at the next SetCoolBarVisible(true).
    band->setVisible(m_coolBarVisible && visible);
}

void TMdiMainTemplate::SetCoolBarVisible(bool visible)
{
    m_coolBarVisible = visible;
    ApplyBandVisibility();
}

void TMdiMainTemplate::ApplyBandVisibility()
{
    for (QToolBar *bar : { m_appToolBar, m_baseToolBar })
        bar->setVisible(m_coolBarVisible && BandVisible(bar));
}

void TMdiMainTemplate::SetFormStyle()
{
    // The frame takes the font only: its client area keeps the workspace colour.
    const TAppStyleRecord &style = AppStyle();
    QFont font = this->font();
    ApplyFont(style.MainFont, font);
    setFont(font);
    // Goes through the common switch and leaves the bands' own flags untouched, so turning the
    // tool bar off and on brings back just the bands that were chosen.
    SetCoolBarVisible(style.MainToolBar);
    m_statusBar->setVisible(style.MainStatusBar);
}

void TMdiMainTemplate::RebuildWindowList()
{
    // The separator is kept in this list too, so it goes together with the window entries while
    // the fixed actions of the menu stay.
    for (QAction *item : std::as_const(m_windowListItems)) {
        m_windowMenu->removeAction(item);
        delete item;
    }
    m_windowListItems.clear();
    // Creation order keeps the numbers steady when another window is activated; stacking order
    // would reshuffle them each time.
    const QList<QMdiSubWindow *> subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *sub : subs) {
        if (!sub->isHidden())
            shown << sub;
    }
    if (shown.isEmpty())
        return;
    m_windowListItems << m_windowMenu->addSeparator();
    QMdiSubWindow *current = m_mdiArea->currentSubWindow();
    for (int i = 0; i < shown.size(); ++i) {
        QMdiSubWindow *sub = shown.at(i);
        // Only the first nine get a digit as access key: index 0 gives "&1 ", index 8 gives "&9 "
        // and index 9 gives "10 " without one.
        const QString number
            = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("%1 ").arg(i + 1);
        QAction *item = m_windowMenu->addAction(number + sub->windowTitle());
        item->setObjectName(QStringLiteral("WindowListItem_%1").arg(i));
        item->setCheckable(true);
        item->setChecked(sub == current);
        QPointer<QMdiSubWindow> target = sub;
        connect(item, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            // A minimised window is restored first, so that choosing it brings up its contents and
            // not just an active icon.
            if (target->isMinimized())
                target->showNormal();
            m_mdiArea->setActiveSubWindow(target);
        });
        m_windowListItems << item;
    }
}

// Shares the area out among the shown windows that are not minimised: full-width rows when
// horizontal is true, full-height columns otherwise. Maximised windows are restored and take part.
void TMdiMainTemplate::TileChildren(bool horizontal)
{
    QList<QMdiSubWindow *> windows;
    bool anyMinimized = false;
    int minimizedHeight = 0;
    const auto subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *sub : subs) {
        if (sub->isHidden())
            continue;
        if (sub->isMinimized()) {
            anyMinimized = true;
            // The tallest icon sets the height of the strip kept free at the bottom.
            minimizedHeight = qMax(minimizedHeight, sub->height());
        } else {
            windows << sub;
        }
    }
    if (windows.isEmpty())
        return;
    QRect area = m_mdiArea->viewport()->rect();
    // The row of icons stays free.
    if (anyMinimized)
        area.setBottom(area.bottom() - minimizedHeight);
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = windows.at(i);
        if (sub->isMaximized())
            sub->showNormal();
        QRect r;
        if (horizontal) {
            // Integer division leaves a remainder, which the last window takes. A height of 500
            // for three windows gives rows of 166 at 0, 166 and 332, and the last one is 168 high,
            // so no gap remains. The columns below work the same way.
            const int h = area.height() / n;
            r = QRect(area.left(), area.top() + i * h, area.width(),
                i == n - 1 ? area.height() - i * h : h);
        } else {
            const int w = area.width() / n;
            r = QRect(area.left() + i * w, area.top(), i == n - 1 ? area.width() - i * w : w,
                area.height());
        }
        sub->setGeometry(r);
    }
}

void TMdiMainTemplate::FileExitExecute()
{
    // Takes the same path as the window's close button, so the close can still be refused.
    close();
}

void TMdiMainTemplate::FileExitUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

void TMdiMainTemplate::WindowCloseExecute()
{
    if (QMdiSubWindow *sub = m_mdiArea->currentSubWindow())
        sub->close();
}

void TMdiMainTemplate::WindowCloseUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && m_mdiArea->currentSubWindow() != nullptr);
}

void TMdiMainTemplate::WindowCascadeExecute()
{
    // Each window a title height lower and to the right of the one before, all of one size,
    // the current one on top.
    QList<QMdiSubWindow *> windows;
    bool anyMinimized = false;
    int minimizedHeight = 0;
    const auto subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow *current = m_mdiArea->currentSubWindow();
    for (QMdiSubWindow *sub : subs) {
        if (sub->isHidden())
            continue;
        if (sub->isMinimized()) {
            anyMinimized = true;
            minimizedHeight = qMax(minimizedHeight, sub->height());
        } else if (sub != current) {
            windows << sub;
        }
    }
    // The current window was held back in the loop and is added last: it gets the last position
    // and is raised over the others.
    if (current && !current->isHidden() && !current->isMinimized())
        windows << current;
    if (windows.isEmpty())
        return;
    QRect area = m_mdiArea->viewport()->rect();
    if (anyMinimized)
        area.setBottom(area.bottom() - minimizedHeight);
    const int step = qMax(20, windows.first()->contentsMargins().top());
    // Three quarters of the area, raised to the minimum of the first window and then cut to the
    // area. The cut comes last, so the area wins over the minimum and a window at the top left
    // corner always fits.
    const QSize size = QSize(area.width() * 3 / 4, area.height() * 3 / 4)
                           .expandedTo(windows.first()->minimumSizeHint())
                           .boundedTo(area.size());
    int i = 0;
    for (QMdiSubWindow *sub : std::as_const(windows)) {
        if (sub->isMaximized())
            sub->showNormal();
        QPoint pos(area.left() + i * step, area.top() + i * step);
        // Starts again at the top left corner when the next window would stick out. In an area of
        // 1000 by 600 the size is 750 by 450; with a step of 20, index 7 ends at height 590 and
        // fits, while index 8 would end at 610 and goes back to the corner. The one after it
        // continues a step further from there.
        if (i > 0
            && (pos.x() + size.width() > area.right() + 1
                || pos.y() + size.height() > area.bottom() + 1)) {
            i = 0;
            pos = area.topLeft();
        }
        sub->setGeometry(QRect(pos, size));
        sub->raise();
        ++i;
    }
    // Restoring and raising may have moved the activation, so it is given back to the window that
    // was current at the start.
    if (current)
        m_mdiArea->setActiveSubWindow(current);
}

void TMdiMainTemplate::WindowTileHorizontalExecute()
{
    TileChildren(true);
}

void TMdiMainTemplate::WindowTileVerticalExecute()
{
    TileChildren(false);
}

void TMdiMainTemplate::WindowMinimizeAllExecute()
{
    // ChildWindows() returns a list of its own, so changes of the stacking order during the loop
    // do not disturb it.
    for (QMdiSubWindow *sub : ChildWindows())
        sub->showMinimized();
}

void TMdiMainTemplate::WindowArrangeExecute()
{
    // The icons of minimised windows line up along the bottom edge, left to right, row by row.
    const QRect area = m_mdiArea->viewport()->rect();
    int x = area.left();
    // QRect's bottom() is the last row inside the area, so one is added to get the edge itself.
    int y = area.bottom() + 1;
    int rowHeight = 0;
    const auto subs = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *sub : subs) {
        if (sub->isHidden() || !sub->isMinimized())
            continue;
        const QSize size = sub->size();
        // The first icon fixes the height of all rows and lifts y from the edge to the top of the
        // bottom row.
        if (rowHeight == 0) {
            rowHeight = size.height();
            y -= rowHeight;
        }
        // Wraps to the row above when the icon would cross the right edge. In a width of 500,
        // icons of 160 stand at 0, 160 and 320, and the fourth starts a new row. The first place
        // of a row is exempt, so an icon wider than the area is still placed without leaving an
        // empty row.
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            y -= rowHeight;
        }
        sub->move(x, y);
        x += size.width();
    }
}

void TMdiMainTemplate::WindowActionUpdate(QAction *action)
{
    // Minimised windows count as well, so the arranging actions stay enabled when nothing but
    // icons is left.
    action->setEnabled(IsNotWait() && !ChildWindows().isEmpty());
}

void TMdiMainTemplate::HelpKeywordExecute()
{
    const QString file = ApplicationHelpFile();
    // The update callback has checked that the file exists, but it may have vanished since or have
    // no program to show it, so a failed opening is still reported.
    if (!OpenHelpFile(file))
        ErrorBox(QStringLiteral("Не удалось открыть файл справки \"%1\"!").arg(file));
}

void TMdiMainTemplate::HelpKeywordUpdate(QAction *action)
{
    const QString file = ApplicationHelpFile();
    // The file is looked up on each update, so the action follows a help file that appears or
    // disappears while the program runs.
    action->setEnabled(IsNotWait() && !file.isEmpty() && QFileInfo(file).isFile());
}

void TMdiMainTemplate::AboutExecute()
{
    ShowAboutBox();
}

void TMdiMainTemplate::AboutUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}
