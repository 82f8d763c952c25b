// Preloaded into the real executable by tst_programend: plays a person at the sign-in dialog.
// KADRIX_SIGNIN_KEYS lists what that person types, one entry per "|": a text followed by Return
// into the focused edit, or "<Escape>". Each message box is printed ("box: <text>") and answered
// with its default button; the dialog's name is printed when it first shows ("dialog: <name>").
// Nothing of this is part of the program: without the preload the program knows no such input.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class TSignInPlayer : public QObject
{
public:
    explicit TSignInPlayer(QObject *parent)
        : QObject(parent)
        , m_keys(qEnvironmentVariable("KADRIX_SIGNIN_KEYS").split(QLatin1Char('|')))
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, &TSignInPlayer::poll);
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box == m_answered)
                return;
            m_answered = box;
            say(QStringLiteral("box: ") + box->text());
            QAbstractButton *button = box->defaultButton();
            if (!button)
                button = box->escapeButton();
            if (button)
                QTimer::singleShot(0, button, &QAbstractButton::click);
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        if (!m_seen.contains(dialog->objectName())) {
            m_seen << dialog->objectName();
            say(QStringLiteral("dialog: ") + dialog->objectName());
        }
        // A box opened by the last entry is answered from inside it; the next entry waits.
        if (m_keys.isEmpty() || m_typing)
            return;
        const QString entry = m_keys.takeFirst();
        m_typing = true;
        // Typed from its own event: a box it opens is answered by the next poll, and a timer
        // never fires inside its own slot.
        QTimer::singleShot(0, dialog, [this, dialog, entry] {
            const auto done = qScopeGuard([this] { m_typing = false; });
            QApplication::setActiveWindow(dialog);
            QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            if (entry == QLatin1String("<Escape>")) {
                QTest::keyClick(target, Qt::Key_Escape);
                return;
            }
            QTest::keyClicks(target, entry);
            QTest::keyClick(target, Qt::Key_Return);
        });
    }

    QStringList m_keys;
    QStringList m_seen;
    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
    bool m_typing = false;
};

void startPlayer()
{
    // Posted: the event loop (and the platform) must be up before the first poll.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { new TSignInPlayer(QCoreApplication::instance()); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startPlayer)
