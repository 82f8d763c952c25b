/*
 * Puts the view options on the main window: menu toggles bound to Booleans of the style record, a
 * theme editor, and the delivery of style changes. The record returned by AppStyle() is the shared
 * state; the toggles read it anew at each update instead of keeping a copy. A toggle flips its
 * Boolean in that record and then saves the theme. ApplyAppStyle sends this window a
 * TStyleChangedEvent, and event() restyles the frame first and then sends an event of its own to
 * the widget of each MDI child.
 */
#include "MdiMainStyledTemplate.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "StylesLibrary.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace {

const QString kChangeStylesError = QStringLiteral("Ошибка изменения стилей приложения!");

// Pairs StartWait with StopWait, also when an exception leaves the scope. Copying is forbidden
// because a copy would call StopWait once more than StartWait was called.
class WaitGuard
{
public:
    WaitGuard() { StartWait(); }
    ~WaitGuard() { StopWait(); }
    WaitGuard(const WaitGuard &) = delete;
    WaitGuard &operator=(const WaitGuard &) = delete;
};

// The message line is cleared when the operation ends, however it ends.
class StatusGuard
{
public:
    ~StatusGuard() { ShowInStatusBar(QString()); }
};

} // namespace

TMdiMainStyledTemplate::TMdiMainStyledTemplate(QWidget *parent)
    : TMdiMainTemplate(parent)
{
    // The base constructor has already made its menus; the group index decides where this one goes
    // among them.
    m_viewMenu = AddMainMenu(QStringLiteral("ViewMenu"), QStringLiteral("Вид"), ViewMenuGroup);

    QAction *change = AddAction(
        QStringLiteral("ChangeStyle"), QStringLiteral("Вид"),
        QStringLiteral("Настройка интерфейса..."), QStringLiteral("Настройка интерфейса программы"),
        [this] { ChangeStyleExecute(); }, [this](QAction *a) { ChangeStyleUpdate(a); });

    QAction *mainToolBar = AddStyleToggle(QStringLiteral("MainToolBar"),
        QStringLiteral("Панель инструментов главного окна"),
        QStringLiteral("Настройка режима отображения панели инструментов главного окна"),
        &TAppStyleRecord::MainToolBar);
    QAction *mainStatusBar = AddStyleToggle(QStringLiteral("MainStatusBar"),
        QStringLiteral("Строка статуса главного окна"),
        QStringLiteral("Настройка режима отображения статусной строки главного окна"),
        &TAppStyleRecord::MainStatusBar);
    QAction *dataToolBar = AddStyleToggle(QStringLiteral("DataToolBar"),
        QStringLiteral("Панель инструментов окна данных"),
        QStringLiteral("Настройка режима отображения панели инструментов окна данных"),
        &TAppStyleRecord::DataToolBar);
    QAction *dataToolCaptions = AddStyleToggle(QStringLiteral("DataToolCaptions"),
        QStringLiteral("Подписи к кнопкам панели инструментов"),
        QStringLiteral("Настройка режима отображения подписей к кнопкам панели инструментов окна "
                       "данных"),
        &TAppStyleRecord::DataToolCaptions);
    QAction *dataStatusBar = AddStyleToggle(QStringLiteral("DataStatusBar"),
        QStringLiteral("Строка статуса окна данных"),
        QStringLiteral("Настройка режима отображения статусной строки окна данных"),
        &TAppStyleRecord::DataStatusBar);
    QAction *dataInfoPanel = AddStyleToggle(QStringLiteral("DataInfoPanel"),
        QStringLiteral("Панель детальной информации"),
        QStringLiteral("Настройка режима отображения панели детальной информации"),
        &TAppStyleRecord::InfoPanel);
    QAction *dataFindPanel
        = AddStyleToggle(QStringLiteral("DataFindPanel"), QStringLiteral("Панель быстрого поиска"),
            QStringLiteral("Настройка режима отображения панели быстрого поиска"),
            &TAppStyleRecord::DataFindPanel);

    m_viewMenu->addAction(change);
    m_viewMenu->addSeparator();
    m_viewMenu->addActions({ mainToolBar, mainStatusBar });
    m_viewMenu->addSeparator();
    m_viewMenu->addActions(
        { dataToolBar, dataToolCaptions, dataFindPanel, dataInfoPanel, dataStatusBar });
}

// The pointer to member lets one pair of callbacks serve whichever Boolean is passed in.
QAction *TMdiMainStyledTemplate::AddStyleToggle(
    const QString &name, const QString &caption, const QString &hint, TStyleFlag flag)
{
    QAction *action = AddAction(
        name, QStringLiteral("Вид"), caption, hint, [this, flag] { ToggleStyleFlag(flag); },
        [flag](QAction *a) {
            // The check mark is taken from the record each time, so a change made in the theme
            // editor shows up here too.
            a->setEnabled(IsNotWait());
            a->setChecked((AppStyle().*flag));
        });
    // AddAction has already run the update callback, when the action was not checkable yet, so the
    // mark is set again once it is.
    action->setCheckable(true);
    action->setChecked((AppStyle().*flag));
    return action;
}

void TMdiMainStyledTemplate::ToggleStyleFlag(TStyleFlag flag)
{
    ShowInStatusBar(QStringLiteral("Сохранение данных..."));
    StatusGuard status;
    WaitGuard wait;
    // A reference into the shared record: the new value holds from here on, and a failed save does
    // not roll it back.
    bool &value = AppStyle().*flag;
    value = !value;
    try {
        SaveTheme(QString::fromLatin1(kThemeFileName), true);
    } catch (const std::exception &e) {
        // The windows follow the new value even when it could not be stored.
        ApplyAppStyle();
        HandleExcept(e, this, kChangeStylesError);
    }
    UpdateActions();
}

void TMdiMainStyledTemplate::ChangeStyleExecute()
{
    // Both guards belong to the try block, so their clean-up is done before the handler reports an
    // error and before UpdateActions looks at the wait state. The wait starts only after the
    // editor has returned.
    try {
        ShowInStatusBar(QStringLiteral("Настройка темы оформления..."));
        StatusGuard status;
        const bool changed = EditTheme();
        ShowInStatusBar(QStringLiteral("Сохранение данных..."));
        WaitGuard wait;
        SaveTheme(QString::fromLatin1(kThemeFileName), changed);
    } catch (const std::exception &e) {
        HandleExcept(e, this, kChangeStylesError);
    }
    UpdateActions();
}

void TMdiMainStyledTemplate::ChangeStyleUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
}

bool TMdiMainStyledTemplate::SingleChildWindows()
{
    return AppStyle().OneWindowPerRegister;
}

bool TMdiMainStyledTemplate::InitApplication()
{
    const bool result = TMdiMainTemplate::InitApplication();
    if (result) {
        ShowInStatusBar(QStringLiteral("Установка темы оформления..."));
        // The exception stops here, so the result stays that of the inherited step and an override
        // that builds on it carries on without the theme.
        try {
            LoadTheme(QString::fromLatin1(kThemeFileName));
        } catch (const std::exception &e) {
            HandleExcept(e, this, QStringLiteral("Ошибка установки темы оформления!"));
        }
    }
    return result;
}

void TMdiMainStyledTemplate::ApplyAppStyle()
{
    // sendEvent delivers at once: the event may live on the stack, and the frame and children have
    // handled it on return.
    TStyleChangedEvent event;
    QCoreApplication::sendEvent(this, &event);
}

bool TMdiMainStyledTemplate::event(QEvent *event)
{
    if (event->type() != TStyleChangedEvent::eventType())
        return TMdiMainTemplate::event(event);
    {
        // The inner block ends the wait before the children are told. A failure in SetFormStyle is
        // caught inside it, so the children still get their event.
        WaitGuard wait;
        try {
            SetFormStyle();
        } catch (const std::exception &e) {
            HandleExcept(e, this, QString());
        }
    }
    const auto subs = MdiArea()->subWindowList();
    for (QMdiSubWindow *sub : subs) {
        // A subwindow may hold no widget. Each child gets a fresh event, so the accepted state
        // left by one does not reach the next.
        if (QWidget *child = sub->widget()) {
            TStyleChangedEvent forwarded;
            QCoreApplication::sendEvent(child, &forwarded);
        }
    }
    event->accept();
    return true;
}
