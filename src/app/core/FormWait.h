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
// The open window, or null.
TFormWait *WaitForm();
