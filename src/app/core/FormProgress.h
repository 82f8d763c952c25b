#pragma once
// The program-wide progress window: one modeless window with a text line, a gauge and an optional
// cancel button, used by long loops that must stay responsive and cancellable. Every change
// repaints it, raises it and processes pending events.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TFormProgress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HeightWithCancel = 105;
    static constexpr int HeightWithoutCancel = 74;

    TFormProgress(const QString &text, int maximum, bool withCancel, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    int position() const { return m_position; }
    void setPosition(int position);
    int maximum() const { return m_maximum; }
    void setMaximum(int maximum);
    bool hasCancel() const { return m_cancelBtn != nullptr; }
    bool cancelled() const { return m_cancelled; }

    // Closing is allowed only through CloseProgress; the loop that drives the window owns it.
    void allowClose() { m_closeAllowed = true; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cancelClicked();
    void refresh();

    QLabel *m_label = nullptr; // owned by the form
    QProgressBar *m_gauge = nullptr; // owned by the form
    QPushButton *m_cancelBtn = nullptr; // owned by the form; null without cancel
    int m_position = 0;
    int m_maximum = 0;
    bool m_cancelled = false;
    bool m_closeAllowed = false;
};

// Opens the window (an empty text shows "Подождите пожалуйста..."); a second window while one is
// open raises ESystemError "Окно индикатора уже создано!".
void ShowProgress(const QString &text = QString(), int maximum = 100, bool withCancel = false);
void SetProgressText(const QString &text);
// Clamped to 0..maximum.
void SetProgressPosition(int position);
// Adds the count to the position, clamped to 0..maximum.
void StepProgress(int count = 1);
// The position is clamped to the new maximum.
void SetProgressMax(int maximum);
bool ProgressShown();
// True once the cancel button was pressed.
bool ProgressCancelled();
void CloseProgress();
// The open window, or null.
TFormProgress *ProgressForm();
