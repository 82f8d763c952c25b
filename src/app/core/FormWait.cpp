/*
 * Shows one line of text in a borderless window that stays on top, with two sets of functions
 * sharing one window pointer. ShowWaitWindow and UpdateWaitWindow go through present, which
 * processes events; the functions ending in Now only paint, so no other handler runs inside them.
 * The first set reuses an open window, while ShowWaitWindowNow leaves it alone and returns false.
 */
#include "FormWait.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace {
QPointer<TFormWait> g_wait;

// Recentres the window on each call. On an available area of 1920 x 1040 at the origin, the 360 x
// 72 form lands at (779, 483).
void present(TFormWait *form, const QString &text)
{
    form->setFont(QApplication::font("QMenu"));
    form->setText(text);
    if (QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    if (form->isHidden())
        form->show();
    form->repaint();
    form->raise();
    QCoreApplication::processEvents();
}
} // namespace

TFormWait::TFormWait(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormWait"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("WaitPanel"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel->setLineWidth(2);
    m_panel->setAutoFillBackground(true);
    outer->addWidget(m_panel);

    auto *inner = new QVBoxLayout(m_panel);
    inner->setContentsMargins(12, 8, 12, 8);
    m_label = new QLabel(m_panel);
    m_label->setObjectName(QStringLiteral("WaitLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // Centred both ways: the layout gives the label the whole panel.
    m_label->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_label);

    setFixedSize(360, 72);
}

QString TFormWait::text() const
{
    return m_label->text();
}

void TFormWait::setText(const QString &text)
{
    m_label->setText(text);
}

// Calls are not counted: repeated ones only change the text, and a single CloseWaitWindow ends
// them all.
void ShowWaitWindow(const QString &text)
{
    if (!g_wait)
        g_wait = new TFormWait;
    present(g_wait, text);
}

void UpdateWaitWindow(const QString &text)
{
    if (g_wait)
        present(g_wait, text);
}

void CloseWaitWindow()
{
    delete g_wait.data();
    g_wait = nullptr;
    QCoreApplication::processEvents();
}

TFormWait *WaitForm()
{
    return g_wait;
}

bool ShowWaitWindowNow(const QString &text)
{
    // Windows belong to the user's thread; a command run elsewhere waits without one.
    QCoreApplication *app = QCoreApplication::instance();
    // The order matters: the cast also fails for a null application, so app->thread() is reached
    // only with a valid one.
    if (g_wait || !qobject_cast<QApplication *>(app) || QThread::currentThread() != app->thread())
        return false;
    g_wait = new TFormWait();
    g_wait->setFont(QApplication::font("QMenu"));
    g_wait->setText(text);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        g_wait->move(area.center() - QPoint(g_wait->width() / 2, g_wait->height() / 2));
    }
    g_wait->show();
    // Paints at once; show alone would leave the painting to an event loop that is not running.
    g_wait->repaint();
    return true;
}

// Deletes whichever wait window is open, so call it only after ShowWaitWindowNow returned true.
void CloseWaitWindowNow()
{
    delete g_wait.data();
    g_wait = nullptr;
}
