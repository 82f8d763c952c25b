/*
 * Answers modal windows while the code that opened them is blocked in its own event loop. A 10 ms
 * timer looks for the active modal widget, records each new one in m_seen and hands it to the
 * oldest queued action. Actions must therefore be queued before the call that opens the window, in
 * the order the windows will appear. A window that finds the queue empty is recorded as unexpected
 * and dismissed, so the test goes on.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

namespace KTest {

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::enqueue(Action action)
{
    m_actions << std::move(action);
}

// An ignored widget is neither recorded nor answered, and it uses up no queued action.
void ModalAnswerer::ignore(QWidget *modal)
{
    m_ignored << modal;
}

void ModalAnswerer::pressButton(const QString &text)
{
    // The text is captured by value because the action runs later from poll, after this call has
    // returned.
    enqueue([text](QWidget *modal) {
        if (QAbstractButton *b = findButton(modal, text)) {
            b->click();
            return;
        }
        // A wrong guess must fail the test, not leave it waiting on the box.
        const auto *box = qobject_cast<QMessageBox *>(modal);
        qWarning("ModalAnswerer: no button \"%s\" in %s %s", qPrintable(text),
            modal->metaObject()->className(), box ? qPrintable(box->text()) : "");
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
    });
}

void ModalAnswerer::press(QMessageBox::StandardButton button)
{
    enqueue([button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Null both for a modal that is no message box and for a box without this button; either
        // way it is dismissed below with a warning.
        QAbstractButton *b = box ? box->button(button) : nullptr;
        if (b) {
            b->click();
            return;
        }
        qWarning("ModalAnswerer: no standard button %d in %s %s", int(button),
            modal->metaObject()->className(), box ? qPrintable(box->text()) : "");
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
    });
}

void ModalAnswerer::accept()
{
    enqueue([](QWidget *modal) {
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->accept();
    });
}

void ModalAnswerer::reject()
{
    enqueue([](QWidget *modal) {
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
    });
}

bool ModalAnswerer::waitDone(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // qWait runs the event loop, which lets the timer fire. An empty queue means that the last
    // action was taken, as poll removes an action before running it.
    while (!m_actions.isEmpty() && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_actions.isEmpty();
}

int ModalAnswerer::unexpectedCount() const
{
    int n = 0;
    for (const Seen &s : m_seen)
        n += s.expected ? 0 : 1;
    return n;
}

QString ModalAnswerer::plainText(const QString &caption)
{
    QString s = caption;
    // Removes the mnemonic marks, so a test writes "Yes" for a button captioned "&Yes".
    s.remove(QLatin1Char('&'));
    return s;
}

QAbstractButton *ModalAnswerer::findButton(QWidget *root, const QString &text)
{
    const auto buttons = root->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        // Hidden buttons are skipped, and the first visible match wins.
        if (b->isVisible() && plainText(b->text()) == text)
            return b;
    }
    return nullptr;
}

void ModalAnswerer::typeText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        // The key code comes from the upper-case letter and the text keeps its case: 'a' is sent
        // as Qt::Key_A with the text "a".
        QTest::sendKeyEvent(
            QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

bool ModalAnswerer::chooseFile(QFileDialog *dialog, const QString &path)
{
    // The dialog reads its folder in the background; an accept that comes before the folder is
    // read can be ignored without a word, so it is repeated until the dialog closes.
    QPointer<QFileDialog> guard(dialog);
    dialog->setDirectory(QFileInfo(path).absolutePath());
    QElapsedTimer t;
    t.start();
    while (guard && guard->isVisible() && t.elapsed() < 10000) {
        if (auto *name = guard->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            guard->selectFile(path);
        // QFileDialog makes accept protected, so it is called through the base class; being
        // virtual, it still runs the file dialog's own version.
        static_cast<QDialog *>(guard.data())->accept();
        // The guard is tested again because accepting may have closed or destroyed the dialog.
        if (guard && guard->isVisible())
            QTest::qWait(50);
    }
    if (guard && guard->isVisible()) {
        qWarning("ModalAnswerer: the file dialog did not take \"%s\"", qPrintable(path));
        guard->reject();
        return false;
    }
    return true;
}

bool ModalAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    // Forgetting a window when it hides lets the same widget, shown again before the next poll,
    // count as a new modal.
    if (event->type() == QEvent::Hide && watched == m_current) {
        m_current->removeEventFilter(this);
        m_current = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

void ModalAnswerer::poll()
{
    if (m_current && !m_current->isVisible())
        m_current = nullptr;
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) {
        m_current = nullptr;
        return;
    }
    // A modal stays current until it hides, so the later ticks of the timer do not answer it
    // twice.
    if (modal == m_current || !modal->isVisible() || m_ignored.contains(modal))
        return;
    if (m_current)
        m_current->removeEventFilter(this);
    // Set before the action runs: an action that spins the event loop, as chooseFile does, lets
    // poll run again inside it, and this window must then be known already.
    m_current = modal;
    modal->installEventFilter(this);

    Seen s;
    s.className = QString::fromLatin1(modal->metaObject()->className());
    s.title = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        s.text = box->text();
        s.icon = box->icon();
        if (box->defaultButton())
            s.defaultButton = plainText(box->defaultButton()->text());
        for (QAbstractButton *b : box->buttons())
            s.buttons << plainText(b->text());
    }
    // Read before the action is taken below, otherwise the last queued answer would be counted as
    // unexpected.
    s.expected = !m_actions.isEmpty();
    m_seen << s;

    if (m_actions.isEmpty()) {
        qWarning("ModalAnswerer: unexpected modal %s \"%s\" %s", qPrintable(s.className),
            qPrintable(s.title), qPrintable(s.text));
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
        return;
    }
    // Taken off the queue first, so a second modal opened by this action gets the next one.
    Action a = m_actions.takeFirst();
    a(modal);
}

} // namespace KTest
