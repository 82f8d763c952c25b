#pragma once
// The small borderless wait window: one centred line of text, used while reconnecting and for
// per-file progress. One window per process.

#include <QWidget>

class QFrame;
class QLabel;

class TFormWait : public QWidget
{
    Q_OBJECT
public:
    explicit TFormWait(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

private:
    QFrame *m_panel = nullptr; // owned by the form
    QLabel *m_label = nullptr; // owned by the panel
};

// Creates the window when needed, sets the text, shows, repaints and raises it, processes events.
void ShowWaitWindow(const QString &text);
// The same for an open window; nothing when there is none.
void UpdateWaitWindow(const QString &text);
void CloseWaitWindow();
// For a caller inside a database command, which must not process events: shows the window with
// the text at once (painted, no event loop) unless a wait window is open already; true when it
// opened one, which CloseWaitWindowNow then closes.
bool ShowWaitWindowNow(const QString &text);
void CloseWaitWindowNow();
// The open window, or null.
TFormWait *WaitForm();
