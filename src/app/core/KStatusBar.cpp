#include "KStatusBar.h"

#include <QPainter>
#include <QStyle>

TKStatusPanel::TKStatusPanel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    // The width comes from the bar alone; the text adapts to it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setPanelText(text);
}

// Never the text's width: a panel is as wide as the bar makes it (a fixed panel its own width),
// so that no text can widen the window. Ignoring the width altogether would let the bar's
// layout lay panels over one another.
QSize TKStatusPanel::sizeHint() const
{
    return QSize(minimumWidth(), QLabel::sizeHint().height());
}

QSize TKStatusPanel::minimumSizeHint() const
{
    return QSize(minimumWidth(), QLabel::minimumSizeHint().height());
}

QString TKStatusPanel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, contentsRect().width()));
}

void TKStatusPanel::setPanelText(const QString &text)
{
    setText(text);
    // The tool tip tells the whole of a text that may not fit.
    setToolTip(text);
}

void TKStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, int(Qt::AlignLeft | Qt::AlignVCenter), palette(),
        isEnabled(), shownText(), foregroundRole());
}

TKStatusBar::TKStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    m_simple = new TKStatusPanel(QString(), this);
    m_simple->setObjectName(QStringLiteral("SimpleText"));
    addWidget(m_simple, 1);
}

int TKStatusBar::addPanel(int width, const QString &text)
{
    if (m_simple) {
        removeWidget(m_simple);
        delete m_simple;
        m_simple = nullptr;
    }
    auto *label = new TKStatusPanel(text, this);
    label->setObjectName(QStringLiteral("Panel%1").arg(m_panels.size()));
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    if (width > 0) {
        label->setFixedWidth(width);
        addWidget(label, 0);
    } else {
        addWidget(label, 1);
    }
    m_panels << label;
    return int(m_panels.size()) - 1;
}

QString TKStatusBar::panelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index]->text() : QString();
}

void TKStatusBar::setPanelText(int index, const QString &text)
{
    if (index >= 0 && index < m_panels.size())
        m_panels[index]->setPanelText(text);
}

TKStatusPanel *TKStatusBar::panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index] : nullptr;
}

QString TKStatusBar::simpleText() const
{
    return m_simple ? m_simple->text() : QString();
}

void TKStatusBar::setSimpleText(const QString &text)
{
    if (m_simple)
        m_simple->setPanelText(text);
}
