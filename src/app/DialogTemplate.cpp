/*
 * Lays out a common dialog frame and runs its closing, help and Enter handling. OK goes through
 * OkBtnClick, which asks CheckDialogValues before accept(), while Cancel goes straight to
 * reject(); both end in done(), where handleCloseRequest can still keep the dialog open. The help
 * button follows the topic and the help files on disk, and is worked out again on show, on
 * activation and when a setter changes a visible dialog. Enter arrives in keyPressEvent and, while
 * m_enterAsTab is set, walks the focus chain instead of pressing the default button.
 */
#include "DialogTemplate.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "ExceptHandler.h"
#include "Exceptions.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kButtonWidth = 80;

// Buttons keep the dialog's usual Enter. A multi-line editor takes Return itself before the
// dialog sees it.
bool isButton(const QWidget *w)
{
    return qobject_cast<const QPushButton *>(w) || qobject_cast<const QToolButton *>(w);
}

// A widget with a focus proxy is passed over, as it would hand the focus to another widget.
// Visibility is judged relative to the window, so the answer does not depend on the window itself
// being shown.
bool isTabStop(const QWidget *w, const QWidget *window)
{
    return w->window() == window && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
        && w->isEnabled() && w->isVisibleTo(window) && !w->focusProxy();
}

} // namespace

TDialogTemplate::TDialogTemplate(QWidget *parent, Qt::WindowFlags flags)
    : TBaseTemplateT<QDialog>(parent, flags)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_clientArea = new QWidget(this);
    m_clientArea->setObjectName(QStringLiteral("ClientArea"));
    layout->addWidget(m_clientArea, 1);

    ButtonsBevel = new QFrame(this);
    ButtonsBevel->setObjectName(QStringLiteral("ButtonsBevel"));
    ButtonsBevel->setFrameShape(QFrame::HLine);
    ButtonsBevel->setFrameShadow(QFrame::Sunken);
    layout->addWidget(ButtonsBevel);

    ButtonsPanel = new QFrame(this);
    ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    auto *buttons = new QHBoxLayout(ButtonsPanel);
    buttons->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(ButtonsPanel);

    HelpBtn = new QPushButton(QStringLiteral("Справка"), ButtonsPanel);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setMinimumWidth(kButtonWidth);
    HelpBtn->setVisible(false);
    buttons->addWidget(HelpBtn);
    buttons->addStretch(1);

    ButtonsMovedPanel = new QFrame(ButtonsPanel);
    ButtonsMovedPanel->setObjectName(QStringLiteral("ButtonsMovedPanel"));
    auto *moved = new QHBoxLayout(ButtonsMovedPanel);
    moved->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(ButtonsMovedPanel);

    OkBtn = new QPushButton(QStringLiteral("OK"), ButtonsMovedPanel);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setMinimumWidth(kButtonWidth);
    // With m_enterAsTab off, Enter in a field falls through to QDialog, which presses this default
    // button.
    OkBtn->setDefault(true);
    moved->addWidget(OkBtn);

    CancelBtn = new QPushButton(QStringLiteral("Отмена"), ButtonsMovedPanel);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setMinimumWidth(kButtonWidth);
    moved->addWidget(CancelBtn);

    connect(OkBtn, &QPushButton::clicked, this, &TDialogTemplate::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TDialogTemplate::HelpBtnClick);
}

TDialogTemplate::~TDialogTemplate() = default;

void TDialogTemplate::SetHelpKeyword(const QString &keyword)
{
    m_helpKeyword = keyword;
    // A hidden dialog needs no update here, since showEvent works the button out anyway.
    if (isVisible())
        UpdateHelpButton();
}

void TDialogTemplate::SetHelpFile(const QString &fileName)
{
    m_helpFile = fileName;
    if (isVisible())
        UpdateHelpButton();
}

QString TDialogTemplate::EffectiveHelpFile() const
{
    // The disk is checked on each call, so a help file that appears or vanishes while the program
    // runs is noticed. A missing own file falls back to the application's.
    if (!m_helpFile.isEmpty() && QFileInfo(m_helpFile).isFile())
        return m_helpFile;
    const QString application = ApplicationHelpFile();
    if (!application.isEmpty() && QFileInfo(application).isFile())
        return application;
    return QString();
}

void TDialogTemplate::SetDialogControlsEnabled(bool enabled)
{
    SetControlsEnabled(this, enabled);
    // The template's own panels only hold the controls: left enabled, they do not grey the
    // labels inside.
    for (QWidget *panel : { m_clientArea, static_cast<QWidget *>(ButtonsPanel),
             static_cast<QWidget *>(ButtonsMovedPanel) })
        panel->setEnabled(true);
}

bool TDialogTemplate::CheckDialogValues()
{
    return true;
}

void TDialogTemplate::SetFormStyle()
{
    TBaseTemplateT<QDialog>::SetFormStyle();
    QPalette palette = ButtonsPanel->palette();
    palette.setColor(QPalette::Window, StyleColorToQColor(AppStyle().DialogPanelColor));
    ButtonsPanel->setPalette(palette);
    // Without this the panel would not paint its own background and the palette colour set above
    // would not show.
    ButtonsPanel->setAutoFillBackground(true);
}

void TDialogTemplate::done(int result)
{
    // accept() and reject() both come through here, so a refused request leaves the dialog open
    // with no result set.
    if (!handleCloseRequest())
        return;
    QDialog::done(result);
}

void TDialogTemplate::InitFormVariables()
{
    TBaseTemplateT<QDialog>::InitFormVariables();
    // The field starts as false and is switched on here; a value given to SetEnterAsTab before
    // this runs is overwritten.
    m_enterAsTab = true;
}

void TDialogTemplate::InitFormData()
{
    TBaseTemplateT<QDialog>::InitFormData();
    // Tall speed buttons shrink to one line of text.
    const int height = fontMetrics().height() + 8;
    const auto toolButtons = findChildren<QToolButton *>();
    // The search is recursive, so tool buttons in the client area are included. With a 16 pixel
    // font line a 30 pixel button becomes 24 high; one of 20 or less keeps its height.
    for (QToolButton *button : toolButtons) {
        if (button->height() > 20)
            button->setFixedHeight(height);
    }
}

void TDialogTemplate::showEvent(QShowEvent *event)
{
    TBaseTemplateT<QDialog>::showEvent(event);
    UpdateHelpButton();
}

void TDialogTemplate::changeEvent(QEvent *event)
{
    TBaseTemplateT<QDialog>::changeEvent(event);
    // The help file may have come or gone while another window was active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateHelpButton();
}

void TDialogTemplate::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier; masking it out makes both Enter keys act
    // alike. Shift+Enter or Ctrl+Enter still goes to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // With no focused widget isButton(nullptr) is false, so FocusNextControl must cope with a null
    // focus, and does so by calling focusNextChild().
    if (enter && mods == Qt::NoModifier && m_enterAsTab && !isButton(focusWidget())) {
        FocusNextControl();
        event->accept();
        return;
    }
    TBaseTemplateT<QDialog>::keyPressEvent(event);
}

void TDialogTemplate::OkBtnClick()
{
    if (CheckDialogValues())
        accept();
}

void TDialogTemplate::HelpBtnClick()
{
    const QString file = EffectiveHelpFile();
    // The file is looked up anew, as it may have gone since the button was shown.
    if (file.isEmpty())
        return;
    if (!OpenHelpFile(file, m_helpKeyword)) {
        HandleExcept(ESystemError(QStringLiteral("Не удалось открыть файл справки \"%1\".")
                                      .arg(QFileInfo(file).absoluteFilePath())),
            this, QStringLiteral("Ошибка вызова справки!"));
    }
}

void TDialogTemplate::UpdateHelpButton()
{
    HelpBtn->setVisible(!m_helpKeyword.isEmpty() && !EffectiveHelpFile().isEmpty());
}

void TDialogTemplate::FocusNextControl()
{
    QWidget *current = focusWidget();
    if (!current) {
        focusNextChild();
        return;
    }
    // The focus chain is a ring, so the walk ends on coming back to the current widget. If no
    // other tab stop is found, the focus stays where it is.
    for (QWidget *w = current->nextInFocusChain(); w && w != current; w = w->nextInFocusChain()) {
        if (isTabStop(w, this)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
