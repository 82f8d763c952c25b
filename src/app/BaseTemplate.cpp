/*
 * Runs the life-cycle hooks of the program's windows in a fixed order, driven by Qt's events. The
 * Qt class part forwards showing, closing and other events to TFormTemplate, whose flags decide
 * which hooks are still due: creation before the first show, data on the first show, a query and
 * cleanup on close, and a last hook before destruction. An MDI child depends on its sub-window
 * too, so that one is watched through an event filter. Separate helpers keep the help file's name
 * and open it on the desktop.
 */
#include "BaseTemplate.h"

#include "AppHelpers.h"
#include "AppLogging.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "StylesLibrary.h"
#include "SysUtils.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

Q_LOGGING_CATEGORY(lcApp, "kadrix.app", QtWarningMsg)

namespace {

QString g_helpFile; // null: the default name

// Holds the busy counter for one hook run, also when the hook raises.
class WaitScope
{
public:
    WaitScope() { StartWait(); }
    ~WaitScope() { StopWait(); }
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;
};

// Only std::exception and its descendants are caught; anything else passes on to the caller.
template <class Hook> void runReported(QWidget *sender, Hook &&hook)
{
    try {
        hook();
    } catch (const std::exception &e) {
        HandleExcept(e, sender, QString());
    }
}

bool isMinOrMax(Qt::WindowStates state)
{
    return state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

// A size larger than the area starts outside it: a width of 600 in an area of 400 at 0 gives a
// left edge of -100.
QRect centredIn(const QRect &area, const QSize &size)
{
    return QRect(area.left() + (area.width() - size.width()) / 2,
        area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

} // namespace

void SetApplicationHelpFile(const QString &fileName)
{
    g_helpFile = fileName;
}

QString ApplicationHelpFile()
{
    // Only a null string selects the default; an empty one that is not null is returned, and
    // OpenHelpFile then refuses it.
    if (g_helpFile.isNull())
        return GetDataFolder() + QStringLiteral("Kadrix.html");
    return g_helpFile;
}

bool OpenHelpFile(const QString &fileName, const QString &topic)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile())
        return false;
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    if (!topic.isEmpty())
        url.setFragment(topic);
    qCDebug(lcApp) << "opening help" << url;
    return QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------------------------

TFormTemplate::TFormTemplate(QWidget *self)
    : m_widget(self)
{ }

TFormTemplate::~TFormTemplate() = default;

void TFormTemplate::CreateForm()
{
    if (m_created)
        return;
    // Set before the hooks run, so a hook that shows the window does not start creation again.
    m_created = true;
    WaitScope wait;
    runReported(m_widget, [this] { InitFormVariables(); });
    runReported(m_widget, [this] { SetFormStyle(); });
    runReported(m_widget, [this] { InitFormComponents(); });
}

void TFormTemplate::DestroyForm()
{
    if (!m_created || m_destroyed)
        return;
    // Deferred deletion, FreeForm and the destructor can all lead here for one window; raising the
    // flag first lets the hook run only once.
    m_destroyed = true;
    WaitScope wait;
    runReported(m_widget, [this] { DoneFormVariables(); });
}

void TFormTemplate::FormShow()
{
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    WaitScope wait;
    runReported(m_widget, [this] { InitFormData(); });
}

void TFormTemplate::FormClose()
{
    // Set first, because closing the sub-window below closes this widget again; handleCloseRequest
    // then lets it pass without a second query.
    m_closeHandled = true;
    QPointer<QMdiSubWindow> sub = MdiSubWindow();
    {
        WaitScope wait;
        if (sub)
            sub->setAttribute(Qt::WA_DeleteOnClose);
        runReported(m_widget, [this] { DoneFormData(); });
    }
    // Closing the window itself closes (and so frees) its sub-window too; when the close came
    // through the sub-window this call returns at once.
    if (sub && sub->isVisible())
        sub->close();
}

QMdiSubWindow *TFormTemplate::MdiSubWindow() const
{
    return qobject_cast<QMdiSubWindow *>(m_widget->parentWidget());
}

QRect TFormTemplate::NormalFormGeometry() const
{
    if (QMdiSubWindow *sub = MdiSubWindow()) {
        if (!isMinOrMax(sub->windowState()))
            return sub->geometry();
        // The remembered rectangle counts only for the sub-window it was taken from; otherwise the
        // current geometry has to do.
        if (m_watchedSub == sub && m_mdiNormalGeometry.isValid())
            return m_mdiNormalGeometry;
        return sub->geometry();
    }
    if (m_widget->isWindow()) {
        const QRect normal = m_widget->normalGeometry();
        return normal.isValid() ? normal : m_widget->geometry();
    }
    return m_widget->geometry();
}

void TFormTemplate::SetFormStyle()
{
    const TAppStyleRecord &style = AppStyle();
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, StyleColorToQColor(style.FormColor));
    palette.setColor(QPalette::WindowText, StyleColorToQColor(style.MainFont.Color));
    m_widget->setPalette(palette);
    // Qt does not paint the palette's window colour behind a child widget unless this is set, so
    // the form colour would not show.
    if (!m_widget->isWindow())
        m_widget->setAutoFillBackground(true);
    QFont font = m_widget->font();
    ApplyFont(style.MainFont, font);
    m_widget->setFont(font);
}

void TFormTemplate::InitFormVariables()
{
    m_shownOnce = false;
}

void TFormTemplate::InitFormComponents() { }

void TFormTemplate::InitFormData() { }

void TFormTemplate::DoneFormData() { }

void TFormTemplate::DoneFormVariables() { }

bool TFormTemplate::FormCloseQuery()
{
    return true;
}

void TFormTemplate::handleBeforeShow()
{
    if (!m_created)
        CreateForm();
}

void TFormTemplate::handleShow()
{
    // Covers a show event that arrives without a setVisible call on this widget, as can happen
    // when its parent is shown.
    if (!m_created)
        CreateForm();
    m_closeHandled = false;
    watchSubWindow();
    // InitFormData runs before placement, so a size it sets is the one that gets centred.
    // Placement happens once per window, even if InitFormVariables clears the shown-once flag
    // later.
    FormShow();
    if (!m_positioned) {
        m_positioned = true;
        applyPositionRule();
    }
}

bool TFormTemplate::handleCloseRequest()
{
    // A minimised MDI child hides its widget; the sub-window tells whether it is open.
    QWidget *shown = MdiSubWindow() ? static_cast<QWidget *>(MdiSubWindow()) : m_widget;
    // Nothing is asked when the close hooks already ran, creation never did or the window is not
    // visible; the close simply proceeds.
    if (m_closeHandled || !m_created || !shown->isVisible())
        return true;
    bool allowed = false;
    try {
        allowed = FormCloseQuery();
    } catch (const std::exception &e) {
        HandleExcept(e, m_widget, QString());
        allowed = false;
    }
    if (!allowed)
        return false;
    FormClose();
    return true;
}

void TFormTemplate::handleDestructor()
{
    // Derived parts are gone here: only the template's own hook can run.
    DestroyForm();
}

bool TFormTemplate::handleEvent(QEvent *event)
{
    if (event->type() == TStyleChangedEvent::eventType()) {
        runReported(m_widget, [this] { SetFormStyle(); });
        event->accept();
        return true;
    }
    // Runs the hook while the derived window is still whole, then falls through to false so that
    // Qt goes on to delete it.
    if (event->type() == QEvent::DeferredDelete)
        DestroyForm();
    return false;
}

bool TFormTemplate::handleSubWindowEvent(QObject *watched, QEvent *event)
{
    if (!m_watchedSub || watched != m_watchedSub)
        return false;
    switch (event->type()) {
    // Deleting the sub-window deletes this widget directly, with no deferred delete event of its
    // own, so the hook has to run now.
    case QEvent::DeferredDelete:
        DestroyForm();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The cast holds because m_watchedSub is set only from MdiSubWindow. Changes made while
        // minimised or maximised are skipped, so the normal rectangle survives them.
        if (auto *sub = static_cast<QMdiSubWindow *>(watched); !isMinOrMax(sub->windowState()))
            m_mdiNormalGeometry = sub->geometry();
        break;
    default:
        break;
    }
    return false;
}

void TFormTemplate::watchSubWindow()
{
    QMdiSubWindow *sub = MdiSubWindow();
    if (sub == m_watchedSub)
        return;
    if (m_watchedSub)
        m_watchedSub->removeEventFilter(m_widget);
    m_watchedSub = sub;
    // Forgets the previous sub-window's rectangle. If the new one is minimised or maximised, it
    // stays invalid and NormalFormGeometry falls back to the current geometry.
    m_mdiNormalGeometry = QRect();
    if (sub) {
        sub->installEventFilter(m_widget);
        if (!isMinOrMax(sub->windowState()))
            m_mdiNormalGeometry = sub->geometry();
    }
}

void TFormTemplate::applyPositionRule()
{
    QRect area;
    QWidget *target = m_widget;
    if (QMdiSubWindow *sub = MdiSubWindow()) {
        // Inside an MDI area both of these rules mean the middle of the area; the others leave the
        // sub-window where it is.
        if (m_position != TFormPosition::poScreenCenter
            && m_position != TFormPosition::poMainFormCenter)
            return;
        if (isMinOrMax(sub->windowState()) || !sub->parentWidget())
            return;
        target = sub;
        // A child's geometry is relative to its parent, so this area starts at 0,0; the branch for
        // top-level windows works in screen coordinates.
        area = sub->parentWidget()->rect();
    } else {
        if (!m_widget->isWindow() || isMinOrMax(m_widget->windowState()))
            return;
        QScreen *screen
            = m_widget->screen() ? m_widget->screen() : QGuiApplication::primaryScreen();
        switch (m_position) {
        case TFormPosition::poScreenCenter:
            area = screen ? screen->availableGeometry() : QRect();
            break;
        case TFormPosition::poDesktopCenter:
            area = screen ? screen->virtualGeometry() : QRect();
            break;
        case TFormPosition::poMainFormCenter: {
            QWidget *main = GetMainForm();
            if (main && main != m_widget)
                area = main->geometry();
            else if (screen)
                area = screen->availableGeometry();
            break;
        }
        case TFormPosition::poOwnerFormCenter:
            if (m_widget->parentWidget())
                area = m_widget->parentWidget()->window()->geometry();
            else if (screen)
                area = screen->availableGeometry();
            break;
        default:
            return;
        }
    }
    if (!area.isValid())
        return;
    target->setGeometry(centredIn(area, target->size()));
}

// ---------------------------------------------------------------------------------------------

template <class QtBase>
TBaseTemplateT<QtBase>::TBaseTemplateT(QWidget *parent, Qt::WindowFlags flags)
    : QtBase(parent, flags)
    , TFormTemplate(this)
{ }

template <class QtBase> TBaseTemplateT<QtBase>::~TBaseTemplateT()
{
    handleDestructor();
}

// Creation runs before Qt's own setVisible, so the components exist when Qt lays out and sizes the
// window.
template <class QtBase> void TBaseTemplateT<QtBase>::setVisible(bool visible)
{
    if (visible)
        handleBeforeShow();
    QtBase::setVisible(visible);
}

template <class QtBase> bool TBaseTemplateT<QtBase>::event(QEvent *event)
{
    if (handleEvent(event))
        return true;
    return QtBase::event(event);
}

template <class QtBase> bool TBaseTemplateT<QtBase>::eventFilter(QObject *watched, QEvent *event)
{
    if (handleSubWindowEvent(watched, event))
        return true;
    return QtBase::eventFilter(watched, event);
}

template <class QtBase> void TBaseTemplateT<QtBase>::showEvent(QShowEvent *event)
{
    QtBase::showEvent(event);
    handleShow();
}

template <class QtBase> void TBaseTemplateT<QtBase>::closeEvent(QCloseEvent *event)
{
    if (!handleCloseRequest()) {
        event->ignore();
        return;
    }
    QtBase::closeEvent(event);
}

// The members are defined here and not in the header, so another Qt base class needs its own line
// here or linking fails.
template class TBaseTemplateT<QWidget>;
template class TBaseTemplateT<QMainWindow>;
template class TBaseTemplateT<QDialog>;

TFormTemplate *FormTemplateOf(QObject *object)
{
    // QObject and TFormTemplate are unrelated bases, so only a dynamic_cast can get from one to
    // the other. A null object gives null.
    return dynamic_cast<TFormTemplate *>(object);
}

void FreeForm(QWidget *form)
{
    if (!form)
        return;
    // Has to come before delete, while virtual calls still reach the derived hook; the
    // destructor's own call then finds the work done.
    if (TFormTemplate *t = FormTemplateOf(form))
        t->DestroyForm();
    delete form;
}
