#pragma once
// Answers modal dialogs and message boxes from a test, so that no test waits for a person.
// Answers are queued in the order the dialogs will appear; a modal window that appears with no
// answer queued is recorded as unexpected and rejected.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAbstractButton;
class QFileDialog;

namespace KTest {

class ModalAnswerer : public QObject
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text; // message box text, empty for other dialogs
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString defaultButton; // text of the default button, without '&'
        QStringList buttons;
        bool expected = true;
    };
    using Action = std::function<void(QWidget *modal)>;

    explicit ModalAnswerer(QObject *parent = nullptr);

    void enqueue(Action action);
    void pressButton(const QString &text);
    void press(QMessageBox::StandardButton button);
    void accept();
    void reject();

    // Leaves the modal to the test from now on: it is never answered again nor counted as
    // unexpected, also when it is active again after a modal it opened has closed. For a
    // dialog the test drives step by step itself (from its own event loop, not from an answer).
    void ignore(QWidget *modal);

    // Processes events until every queued answer was used; false on time-out.
    bool waitDone(int timeoutMs = 5000);
    int pending() const { return int(m_actions.size()); }

    const QList<Seen> &seen() const { return m_seen; }
    int unexpectedCount() const;
    void clearSeen() { m_seen.clear(); }

    static QAbstractButton *findButton(QWidget *root, const QString &text);
    static QString plainText(const QString &caption);
    // Types text key by key (Cyrillic included) into the widget.
    static void typeText(QWidget *target, const QString &text);
    // Enters the path in the file dialog's name field and accepts it, as a user would; false
    // (with a warning) when the dialog does not take it.
    static bool chooseFile(QFileDialog *dialog, const QString &path);

protected:
    // A dialog hidden and shown again (a save refused, the dialog offered again) is a new modal
    // even when it is shown again before the next poll.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();

    QTimer m_timer;
    QList<Action> m_actions;
    QList<Seen> m_seen;
    QPointer<QWidget> m_current;
    QList<QPointer<QWidget>> m_ignored;
};

} // namespace KTest
