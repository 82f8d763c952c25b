/*
 * Keeps one progress window alive for a running loop and lets the user interact while that loop
 * blocks the normal event loop. The free functions reach the window through a shared pointer, and
 * the setters do nothing when none is open. Each change ends in refresh, which processes events;
 * that is how a click on the cancel button gets through. Cancelling only sets a flag, which the
 * loop has to poll. Other handlers of the program can run during these calls too, so a caller must
 * expect state to change across them.
 */
#include "FormProgress.h"

#include "AppHelpers.h"
#include "Exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Becomes null by itself if the form is destroyed along with its parent, so later calls find no
// window instead of a dangling pointer.
QPointer<TFormProgress> g_progress;

QString defaultProgressText()
{
    return QStringLiteral("Подождите пожалуйста...");
}
} // namespace

// The window flags leave a title bar without a close button. A negative maximum counts as 0, which
// keeps the bounds used for clamping in order.
TFormProgress::TFormProgress(const QString &text, int maximum, bool withCancel, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_maximum(qMax(0, maximum))
{
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QApplication::applicationDisplayName());
    setWindowModality(Qt::NonModal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);

    m_label = new QLabel(text.isEmpty() ? defaultProgressText() : text, this);
    m_label->setObjectName(QStringLiteral("ProgressText"));
    // Text containing markup characters is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label);

    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("Gauge"));
    m_gauge->setTextVisible(true);
    // A zero maximum would turn the bar into a busy indicator; it shows an empty gauge instead.
    m_gauge->setRange(0, qMax(1, m_maximum));
    m_gauge->setValue(0);
    layout->addWidget(m_gauge);

    if (withCancel) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        m_cancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
        m_cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
        m_cancelBtn->setToolTip(QStringLiteral("Прервать операцию"));
        m_cancelBtn->setStatusTip(QStringLiteral("Прервать операцию"));
        m_cancelBtn->setFixedHeight(25);
        connect(m_cancelBtn, &QPushButton::clicked, this, &TFormProgress::cancelClicked);
        row->addWidget(m_cancelBtn);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);

    setFixedSize(400, withCancel ? HeightWithCancel : HeightWithoutCancel);
}

QString TFormProgress::text() const
{
    return m_label->text();
}

void TFormProgress::setText(const QString &text)
{
    m_label->setText(text);
    refresh();
}

// With a maximum of 50, a position of 70 becomes 50 and -3 becomes 0.
void TFormProgress::setPosition(int position)
{
    m_position = qBound(0, position, m_maximum);
    m_gauge->setValue(m_maximum > 0 ? m_position : 0);
    refresh();
}

void TFormProgress::setMaximum(int maximum)
{
    m_maximum = qMax(0, maximum);
    m_position = qMin(m_position, m_maximum);
    // The bar resets itself when its value falls outside the new range, so the value is set
    // afterwards. Going from 80 of 100 to a maximum of 50 leaves the position at 50.
    m_gauge->setRange(0, qMax(1, m_maximum));
    m_gauge->setValue(m_position);
    refresh();
}

// Refuses every close request, including one from the window system, until allowClose has been
// called.
void TFormProgress::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed)
        event->accept();
    else
        event->ignore();
}

void TFormProgress::keyPressEvent(QKeyEvent *event)
{
    // Escape must not close a window that the running loop still updates.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs inside the event processing of some refresh call. The flag is never cleared; a new window
// starts without it.
void TFormProgress::cancelClicked()
{
    m_cancelled = true;
    m_cancelBtn->setEnabled(false);
    refresh();
}

void TFormProgress::refresh()
{
    if (isVisible()) {
        repaint();
        raise();
    }
    // Must stay the last step here and in the callers: a handler run by it may call CloseProgress
    // and delete this form, so no member may be touched afterwards.
    QCoreApplication::processEvents();
}

void ShowProgress(const QString &text, int maximum, bool withCancel)
{
    if (g_progress)
        throw ESystemError(QStringLiteral("Окно индикатора уже создано!"));
    QWidget *owner = GetMainForm();
    auto *form = new TFormProgress(text, maximum, withCancel, owner);
    // Set before events are processed, so a handler that calls ShowProgress meanwhile gets the
    // exception and not a second window.
    g_progress = form;
    const QRect area = owner && owner->isVisible()
        ? owner->frameGeometry()
        : (form->screen() ? form->screen()->availableGeometry() : QRect());
    // For an area of 1000 x 800 at the origin the centre is (499, 399), which puts a 400 x 74 form
    // at (299, 362).
    if (area.isValid())
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    form->show();
    form->repaint();
    form->raise();
    QCoreApplication::processEvents();
}

void SetProgressText(const QString &text)
{
    if (g_progress)
        g_progress->setText(text);
}

void SetProgressPosition(int position)
{
    if (g_progress)
        g_progress->setPosition(position);
}

void StepProgress(int count)
{
    if (g_progress) {
        // Widened so that a huge count cannot overflow before clamping.
        const qint64 next = qint64(g_progress->position()) + count;
        g_progress->setPosition(int(qBound(qint64(0), next, qint64(g_progress->maximum()))));
    }
}

void SetProgressMax(int maximum)
{
    if (g_progress)
        g_progress->setMaximum(maximum);
}

bool ProgressShown()
{
    return !g_progress.isNull();
}

// Also false when no window is open, so the answer has to be read before CloseProgress.
bool ProgressCancelled()
{
    return g_progress && g_progress->cancelled();
}

// Must be reached on failure paths as well, or the next ShowProgress throws. The shared pointer is
// cleared first, so handlers run from here on see no window; allowClose has to precede close,
// which would otherwise be refused.
void CloseProgress()
{
    if (!g_progress)
        return;
    TFormProgress *form = g_progress;
    g_progress = nullptr;
    form->allowClose();
    form->close();
    delete form;
    QCoreApplication::processEvents();
}

TFormProgress *ProgressForm()
{
    return g_progress;
}
