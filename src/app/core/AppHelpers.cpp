/*
 * Keeps the main form and the busy counter as globals of the process and offers the shell's small
 * utilities around them. Every change of the counter ends in applyCursor, which brings the wait
 * cursor in line. The status helpers look up the bar through the main form and then process
 * events, so other handlers may run before they return. Nothing here is locked, and widgets are
 * touched, so the calls belong to the GUI thread.
 */
#include "AppHelpers.h"

#include "KStatusBar.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
// Becomes null by itself when the form is destroyed, so GetMainForm does not return a dangling
// pointer.
QPointer<QWidget> g_mainForm;
int g_waitCount = 0;
int g_savedWaitCount = 0;
bool g_cursorSet = false;

void applyCursor()
{
    const bool busy = g_waitCount > 0;
    // Override cursors form a stack, so one is pushed or popped only when the counter leaves or
    // reaches zero: 0 to 1 pushes, 1 to 2 and back does nothing, 1 to 0 pops.
    if (busy == g_cursorSet)
        return;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    g_cursorSet = busy;
}

QStatusBar *mainStatusBar()
{
    if (!g_mainForm)
        return nullptr;
    return g_mainForm->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
}
} // namespace

void SetMainForm(QWidget *form)
{
    g_mainForm = form;
}

QWidget *GetMainForm()
{
    return g_mainForm;
}

void StartWait()
{
    ++g_waitCount;
    applyCursor();
}

void StopWait()
{
    // Stops at zero because a TBusyScope may end after ResetWait; a negative count would make
    // IsNotWait false.
    if (g_waitCount > 0)
        --g_waitCount;
    applyCursor();
}

void ResetWait()
{
    g_waitCount = 0;
    applyCursor();
}

bool IsNotWait()
{
    return g_waitCount == 0;
}

int WaitCount()
{
    return g_waitCount;
}

void SuspendWait()
{
    // There is a single saved value, so each SuspendWait is to be followed by its ResumeWait
    // before the next one.
    g_savedWaitCount = g_waitCount;
    ResetWait();
}

void ResumeWait()
{
    g_waitCount = g_savedWaitCount;
    applyCursor();
}

void ShowInStatusBar(const QString &text)
{
    if (QStatusBar *bar = mainStatusBar()) {
        if (auto *kbar = qobject_cast<TKStatusBar *>(bar)) {
            if (kbar->simplePanel())
                kbar->setSimpleText(text);
            else
                kbar->setPanelText(kbar->tag(), text);
        } else {
            bar->showMessage(text);
        }
    }
    QCoreApplication::processEvents();
}

void ShowInStatusPanel(int index, const QString &text)
{
    if (auto *kbar = qobject_cast<TKStatusBar *>(mainStatusBar()))
        kbar->setPanelText(index, text);
    QCoreApplication::processEvents();
}

void DelayWithMessages(int milliseconds)
{
    if (milliseconds <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // Sleeps in the event loop between events instead of polling for them.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    loop.exec();
}

QString ElapsedTimeText(qint64 milliseconds)
{
    // 3725000 ms are 3725 s: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5 give "01:02:05". A
    // negative duration shows as zero.
    const qint64 seconds = qMax<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TerminateApplication(int exitCode)
{
    // Queued, so the caller's code finishes first; without an application object nothing happens.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void SetControlsEnabled(QWidget *container, bool enabled)
{
    if (!container)
        return;
    const auto children = container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        if (qobject_cast<QLabel *>(w))
            continue;
        w->setEnabled(enabled);
        SetControlsEnabled(w, enabled);
    }
}

double TextToFloatDef(const QString &text, double defaultValue)
{
    const QLocale locale;
    const QChar sep = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint()[0];
    QString s;
    for (QChar c : text) {
        // Other characters are dropped: where the comma is the decimal separator, "1 234.50"
        // becomes "1234,50" and yields 1234.5. Text without digits yields the default.
        if (c.isDigit() || c == QLatin1Char('-'))
            s += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == sep)
            s += sep;
    }
    bool ok = false;
    const double v = locale.toDouble(s, &ok);
    return ok ? v : defaultValue;
}
