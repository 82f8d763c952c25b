/*
 * Drives a step-by-step dialog: a stack of pages, a caption line above it, and back and next
 * buttons in place of OK. Clicks go through BackClick and NextClick, which ask the virtual hooks
 * for leave before SetPageIndex shows the other page. SetPageIndex sets the caption, buttons and
 * focus and then calls PageEntered. Captions sit in a list parallel to the stack, so pages must be
 * added through AddPage for the two to match.
 */
#include "TmplMaster.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kButtonWidth = 80;
}

TMasterTemplate::TMasterTemplate(QWidget *parent)
    : TDialogTemplate(parent)
{
    auto *client = new QVBoxLayout(ClientArea());
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);

    HeaderPanel = new QFrame(ClientArea());
    HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    HeaderPanel->setAutoFillBackground(true);
    QPalette palette = HeaderPanel->palette();
    // The panel fills itself with its Window colour, so giving that role the Base colour makes the
    // header look like an input field's background.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    HeaderPanel->setPalette(palette);
    auto *header = new QHBoxLayout(HeaderPanel);
    header->setContentsMargins(12, 10, 12, 10);
    HeaderLabel = new QLabel(HeaderPanel);
    HeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
    QFont bold = HeaderLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    HeaderLabel->setFont(bold);
    header->addWidget(HeaderLabel, 1);
    client->addWidget(HeaderPanel);

    auto *line = new QFrame(ClientArea());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    client->addWidget(line);

    Pages = new QStackedWidget(ClientArea());
    Pages->setObjectName(QStringLiteral("Pages"));
    client->addWidget(Pages, 1);

    // Back and next take the place of OK; the template's cancel button stays.
    OkBtn->hide();
    // The cast is unchecked and relies on the template's button panel having a horizontal layout.
    auto *moved = static_cast<QHBoxLayout *>(ButtonsMovedPanel->layout());
    BackBtn = new QPushButton(QStringLiteral("Назад"), ButtonsMovedPanel);
    BackBtn->setObjectName(QStringLiteral("BackBtn"));
    BackBtn->setToolTip(QStringLiteral("Вернуться на шаг назад"));
    BackBtn->setMinimumWidth(kButtonWidth);
    NextBtn = new QPushButton(QStringLiteral("Далее"), ButtonsMovedPanel);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setMinimumWidth(kButtonWidth);
    // Positions 0 and 1 put the two buttons ahead of whatever the panel already holds.
    moved->insertWidget(0, BackBtn);
    moved->insertWidget(1, NextBtn);
    NextBtn->setDefault(true);
    OkBtn->setDefault(false);

    connect(BackBtn, &QPushButton::clicked, this, &TMasterTemplate::BackClick);
    connect(NextBtn, &QPushButton::clicked, this, &TMasterTemplate::NextClick);
}

TMasterTemplate::~TMasterTemplate() = default;

// The caption is stored first because the first page is shown at once and SetPageIndex reads it.
// The Enabled hooks and PageEntered(0) therefore run inside the first AddPage call, before the
// later pages exist. Each further page only refreshes the buttons: a page that was the last one
// until now changes from "Готово" to "Далее".
int TMasterTemplate::AddPage(QWidget *page, const QString &caption)
{
    m_captions << caption;
    const int index = Pages->addWidget(page);
    if (Pages->count() == 1)
        SetPageIndex(0);
    else
        UpdateButtons();
    return index;
}

int TMasterTemplate::PageCount() const
{
    return Pages->count();
}

int TMasterTemplate::PageIndex() const
{
    return Pages->currentIndex();
}

// An index outside the list gives an empty string.
QString TMasterTemplate::PageCaption(int index) const
{
    return m_captions.value(index);
}

bool TMasterTemplate::LastPage() const
{
    return PageIndex() == PageCount() - 1;
}

void TMasterTemplate::SetPageIndex(int index)
{
    // An index out of range is ignored, and PageEntered does not run.
    if (index < 0 || index >= PageCount())
        return;
    Pages->setCurrentIndex(index);
    HeaderLabel->setText(PageCaption(index));
    UpdateButtons();
    // the first control of the page takes the focus, as after a Tab into it
    if (QWidget *page = Pages->currentWidget()) {
        // The focus chain is circular and runs through the whole window, so the walk stops when it
        // comes back to the page or leaves it. isVisibleTo(this) is used because isVisible() would
        // be false for each control while the wizard itself is not shown yet.
        for (QWidget *w = page->nextInFocusChain(); w && w != page && page->isAncestorOf(w);
             w = w->nextInFocusChain()) {
            if (w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    // This comes last, so an override finds the page fully set up and may move the focus. If it
    // changes something the Enabled hooks depend on, it has to call UpdateButtons itself.
    PageEntered(index);
}

void TMasterTemplate::UpdateButtons()
{
    const bool last = LastPage();
    NextBtn->setText(last ? QStringLiteral("Готово") : QStringLiteral("Далее"));
    NextBtn->setToolTip(last ? QStringLiteral("Завершить работу мастера")
                             : QStringLiteral("Перейти на следующий шаг"));
    BackBtn->setEnabled(BackEnabled());
    NextBtn->setEnabled(NextEnabled());
    CancelBtn->setEnabled(CancelEnabled());
}

// When cancel is disabled, the dialog stays open, except on the last page with a live next button:
// there it can still be dismissed this way.
void TMasterTemplate::reject()
{
    // Escape and the window's close button are the cancel button.
    if (CancelBtn->isEnabled() || (LastPage() && NextBtn->isEnabled()))
        TDialogTemplate::reject();
}

bool TMasterTemplate::BackEnabled() const
{
    return PageIndex() > 0;
}

bool TMasterTemplate::NextEnabled() const
{
    return true;
}

bool TMasterTemplate::CancelEnabled() const
{
    return true;
}

bool TMasterTemplate::CanLeavePage(int, int)
{
    return true;
}

void TMasterTemplate::PageEntered(int) { }

void TMasterTemplate::BackClick()
{
    const int from = PageIndex();
    // The page number is tested apart from the hook, because an override of BackEnabled may say
    // yes on page 0.
    if (from > 0 && BackEnabled() && CanLeavePage(from, from - 1))
        SetPageIndex(from - 1);
}

void TMasterTemplate::NextClick()
{
    if (!NextEnabled())
        return;
    // On the last page CanLeavePage is not asked; CheckDialogValues decides instead, and false
    // keeps the wizard open.
    if (LastPage()) {
        if (CheckDialogValues())
            accept();
        return;
    }
    const int from = PageIndex();
    if (CanLeavePage(from, from + 1))
        SetPageIndex(from + 1);
}
