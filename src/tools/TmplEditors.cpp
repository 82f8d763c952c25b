/*
 * Builds the list-editing dialog and drives its actions. The constructor creates the widgets,
 * registers the actions with their handlers in m_actions, and then places them in menus and on the
 * tool bar. A triggered action goes through ExecuteAction(), which runs its handlers and
 * afterwards refreshes the state of all actions. Between showing and hiding, a timer repeats that
 * refresh, so handlers can follow changes nobody announces. Closing passes through done(), where a
 * close request may still be refused.
 */
#include "TmplEditors.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "KImageList.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "MessageBoxes.h"
#include "TmplData.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Separators do not count, and neither do hidden actions; a visible but disabled action does. A
// menu holding just separators is therefore treated as empty.
bool hasVisibleItems(const QMenu *menu)
{
    const auto actions = menu->actions();
    for (const QAction *a : actions) {
        if (!a->isSeparator() && a->isVisible())
            return true;
    }
    return false;
}

} // namespace

TEditorsTemplate::TEditorsTemplate(QWidget *parent)
    : TDialogStorageTemplate(parent)
{
    resize(560, 400);
    SetPosition(TFormPosition::poScreenCenter);

    // The order of the addWidget() calls is the order on screen: tool bar, list, status line. The
    // menu bar is attached with setMenuBar(), so it stays above them and takes no row of the
    // layout.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    layout->setMenuBar(MainMenu);
    const auto addMenu = [this](const char *name, const QString &title) {
        auto *menu = new QMenu(title, this);
        menu->setObjectName(QString::fromLatin1(name));
        // Refreshing on aboutToShow means a menu opens with current states and does not wait for
        // the next timer tick.
        connect(menu, &QMenu::aboutToShow, this, &TEditorsTemplate::UpdateActions);
        return menu;
    };
    menuFile = addMenu("menuFile", QStringLiteral("Файл"));
    menuEdit = addMenu("menuEdit", QStringLiteral("Правка"));
    menuService = addMenu("menuService", QStringLiteral("Сервис"));
    menuHelp = addMenu("menuHelp", QStringLiteral("Помощь"));
    for (QMenu *menu : { menuFile, menuEdit, menuService, menuHelp })
        MainMenu->addMenu(menu);
    PopupMenu = addMenu("PopupMenu", QString());

    CoolBar = new QFrame(this);
    CoolBar->setObjectName(QStringLiteral("CoolBar"));
    CoolBar->setFrameShape(QFrame::StyledPanel);
    CoolBar->setFrameShadow(QFrame::Raised);
    auto *coolLayout = new QHBoxLayout(CoolBar);
    coolLayout->setContentsMargins(2, 1, 2, 1);
    ToolBar = new QToolBar(QStringLiteral("Панель инструментов"), CoolBar);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(20, 20));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    coolLayout->addWidget(ToolBar);
    layout->addWidget(CoolBar);

    ListView = new TKSortListView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    // Column -1 means no sorting, and header clicks are turned off as well, so the rows keep the
    // order in which the descendant placed them.
    ListView->SetSortColumn(-1);
    ListView->SetSortOnHeaderClick(false);
    ListView->SetGridLines(true);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { PopupMenu->popup(ListView->viewport()->mapToGlobal(pos)); });
    // Stretch 1 gives the list the spare height; the tool bar and the status line keep their own.
    layout->addWidget(ListView, 1);

    StatusBar = new TKStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    // The handlers are lambdas that call virtual methods, so an override in a descendant takes
    // effect although the action is registered here, in the base constructor.
    CloseOk = AddAction(
        QStringLiteral("CloseOk"), QStringLiteral("Ввод"),
        { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) },
        QStringLiteral("Применить выбранные параметры"), diSelect, [this] { CloseOkExecute(); },
        [this](QAction *a) { CloseOkUpdate(a); });
    CloseCancel = AddAction(
        QStringLiteral("CloseCancel"), QStringLiteral("Отмена"), { QKeySequence(Qt::Key_Escape) },
        QStringLiteral("Закрыть окно"), diClose, [this] { CloseCancelExecute(); },
        [this](QAction *a) { CloseCancelUpdate(a); });
    ShowGridLines = AddAction(
        QStringLiteral("ShowGridLines"), QStringLiteral("Линии сетки"), {},
        QStringLiteral("Переключение режима отображения линий сетки"), -1,
        [this] { ShowGridLinesExecute(); }, [this](QAction *a) { ShowGridLinesUpdate(a); });
    // ShowGridLinesUpdate() shows the list's state through setChecked(), which has an effect on
    // checkable actions alone.
    ShowGridLines->setCheckable(true);
    HelpContext = AddAction(
        QStringLiteral("HelpContext"), QStringLiteral("Справка"), { QKeySequence(Qt::Key_F1) },
        QStringLiteral("Вызов справочной информации"), diHelp, [this] { HelpContextExecute(); },
        [this](QAction *a) { HelpContextUpdate(a); });
    AboutBox = AddAction(
        QStringLiteral("AboutBox"), QStringLiteral("О программе"), {},
        QStringLiteral("Информация о модуле"), diAbout, [this] { AboutBoxExecute(); },
        [this](QAction *a) { AboutBoxUpdate(a); });
    // The categories of the actions, as the menus group them.
    ShowGridLines->setProperty("Category", QStringLiteral("Сервис"));
    HelpContext->setProperty("Category", QStringLiteral("Помощь"));
    AboutBox->setProperty("Category", QStringLiteral("Помощь"));

    // The actions must exist by now: menus and tool bar take the pointers as they are at this
    // moment.
    menuFile->addActions({ CloseOk, CloseCancel });
    menuService->addAction(ShowGridLines);
    menuHelp->addAction(HelpContext);
    menuHelp->addSeparator();
    menuHelp->addAction(AboutBox);
    PopupMenu->addAction(ShowGridLines);
    PopupMenu->addSeparator();
    PopupMenu->addActions({ CloseOk, CloseCancel });
    ToolBar->addActions({ CloseOk, CloseCancel });

    // The timer is prepared but not started; showEvent() starts it and hideEvent() stops it, so a
    // hidden dialog does no periodic work.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    m_updateTimer->setInterval(UpdateInterval);
    connect(m_updateTimer, &QTimer::timeout, this, &TEditorsTemplate::UpdateActions);
}

TEditorsTemplate::~TEditorsTemplate() = default;

// ---- the window --------------------------------------------------------------------------------

void TEditorsTemplate::InitFormData()
{
    TDialogStorageTemplate::InitFormData();
    // Focus goes to the list once the base initialisation is over, so the arrow keys work on the
    // rows at once.
    ListView->setFocus(Qt::OtherFocusReason);
}

void TEditorsTemplate::LoadFormSettings()
{
    TDialogStorageTemplate::LoadFormSettings();
    RestoreListView(this, ListView, true);
}

void TEditorsTemplate::SaveFormSettings()
{
    // Saving runs in the reverse order of LoadFormSettings(): the list first, then the base
    // settings.
    SaveListView(this, ListView, true);
    TDialogStorageTemplate::SaveFormSettings();
}

void TEditorsTemplate::SetFormStyle()
{
    TDialogStorageTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    CoolBar->setVisible(style.DataToolBar);
    StatusBar->setVisible(style.DataStatusBar);
    const QColor color = StyleColorToQColor(style.GridColor);
    // An invalid colour in the style leaves the list with the palette it already has.
    if (color.isValid()) {
        QPalette p = ListView->palette();
        p.setColor(QPalette::Base, color);
        ListView->setPalette(p);
    }
    ApplyFont(style.GridFont, ListView);
}

void TEditorsTemplate::done(int result)
{
    // QDialog sends both accept() and reject() here. When the close request is refused, the method
    // returns before the base call, so the dialog stays open and the result is dropped.
    if (!handleCloseRequest())
        return;
    TDialogStorageTemplate::done(result);
}

void TEditorsTemplate::showEvent(QShowEvent *event)
{
    TDialogStorageTemplate::showEvent(event);
    // Count and action states are brought up to date before the first tick, which comes a full
    // interval later.
    ShowItemsCount();
    UpdateActions();
    m_updateTimer->start();
}

void TEditorsTemplate::hideEvent(QHideEvent *event)
{
    m_updateTimer->stop();
    TDialogStorageTemplate::hideEvent(event);
}

void TEditorsTemplate::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc belong to OK and Cancel: a key that reaches the dialog finds its action
    // disabled (the dialog is busy), and QDialog must not close the dialog on its own then.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Enter on the numeric pad arrives with KeypadModifier, so it has to be accepted beside
        // the plain key. Combinations such as Shift+Enter go on to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    TDialogStorageTemplate::keyPressEvent(event);
}

void TEditorsTemplate::ShowItemsCount()
{
    StatusBar->setSimpleText(QStringLiteral("Всего элементов: %1").arg(ListView->Count()));
}

QString TEditorsTemplate::EffectiveHelpFile() const
{
    // The file is looked up on disk at each call. A configured name that does not exist falls
    // through to the application's help file, so a wrong path does not disable help while that
    // file is there.
    if (!m_helpFile.isEmpty() && QFileInfo(m_helpFile).isFile())
        return m_helpFile;
    const QString application = ApplicationHelpFile();
    if (!application.isEmpty() && QFileInfo(application).isFile())
        return application;
    return QString();
}

// ---- actions -----------------------------------------------------------------------------------

QAction *TEditorsTemplate::AddAction(const QString &name, const QString &caption,
    const QList<QKeySequence> &shortcuts, const QString &hint, int image, TExecute execute,
    TUpdate update)
{
    QAction *action = NewWindowAction(this, name, caption, shortcuts, hint, image);
    // The trigger is routed through ExecuteAction() and not straight to the handler, so the
    // enabled state is checked again at the moment of execution.
    connect(action, &QAction::triggered, this, [this, action] { ExecuteAction(action); });
    m_actions.Add(action, std::move(execute), std::move(update));
    return action;
}

void TEditorsTemplate::AddToolButtons(const QList<QAction *> &actions)
{
    // Each call begins with a separator, which sets the new buttons apart from those already on
    // the bar. A null entry adds a further one between groups.
    ToolBar->addSeparator();
    for (QAction *a : actions) {
        if (a)
            ToolBar->addAction(a);
        else
            ToolBar->addSeparator();
    }
}

QList<QAction *> TEditorsTemplate::Actions() const
{
    return m_actions.Actions();
}

QAction *TEditorsTemplate::FindAction(const QString &name) const
{
    return m_actions.Find(name);
}

void TEditorsTemplate::UpdateActions()
{
    m_actions.UpdateAll();
    // This has to follow UpdateAll(), because the handlers may show or hide the entries of the
    // edit menu that are being counted.
    menuEdit->menuAction()->setVisible(hasVisibleItems(menuEdit));
}

void TEditorsTemplate::ExecuteAction(QAction *action)
{
    // A handler may lead to the dialog being deleted. The guarded pointer is tested after
    // Execute() returns, and UpdateActions(), which uses members, is skipped if the dialog is
    // gone.
    QPointer<TEditorsTemplate> self(this);
    if (m_actions.Execute(action) && self)
        UpdateActions();
}

void TEditorsTemplate::CloseOkExecute()
{
    // accept() leads to done(), so the close request can still keep the dialog open.
    accept();
}

void TEditorsTemplate::CloseOkUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

void TEditorsTemplate::CloseCancelExecute()
{
    reject();
}

void TEditorsTemplate::CloseCancelUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

void TEditorsTemplate::ShowGridLinesExecute()
{
    // The list itself holds the setting; the action's check mark is derived from it in
    // ShowGridLinesUpdate().
    ListView->SetGridLines(!ListView->GridLines());
}

void TEditorsTemplate::ShowGridLinesUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
    // The check mark is copied from the list at each refresh, so it stays right when the grid
    // lines are switched elsewhere, for example while settings are restored.
    action->setChecked(ListView->GridLines());
}

void TEditorsTemplate::HelpContextExecute()
{
    const QString file = EffectiveHelpFile();
    // HelpContextUpdate() has already required a topic and an existing file, so a failure here
    // concerns opening the file. The message names the file that was tried.
    if (!OpenHelpFile(file, m_helpKeyword))
        ErrorBox(QStringLiteral("Не удалось открыть файл справки \"%1\"!").arg(file));
}

void TEditorsTemplate::HelpContextUpdate(QAction *action)
{
    // Help needs an idle dialog, a topic and a file that exists. As the file is tested at each
    // refresh, the action follows a help file that appears or disappears while the dialog is open.
    action->setEnabled(IsNotWait() && !m_helpKeyword.isEmpty() && !EffectiveHelpFile().isEmpty());
}

void TEditorsTemplate::AboutBoxExecute()
{
    ShowMessageBox(QStringLiteral("KelDbLibrary 7"),
        QStringLiteral("Библиотека компонентов для работы с базами данных: фильтры, сортировка, "
                       "поиск и настройка списков, групповое изменение записей."),
        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void TEditorsTemplate::AboutBoxUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}
