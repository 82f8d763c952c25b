#include "KStatusBar.h"

#include <QLabel>

TKStatusBar::TKStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    m_simple = new QLabel(this);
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
    auto *label = new QLabel(text, this);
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
        m_panels[index]->setText(text);
}

QLabel *TKStatusBar::panel(int index) const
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
        m_simple->setText(text);
}
