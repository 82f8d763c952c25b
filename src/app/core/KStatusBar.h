#pragma once
// A status bar that is either one simple text or a row of panels, each with a fixed width except
// the last, which takes the rest. Tag holds the index of the message panel.

#include <QStatusBar>

class QLabel;

class TKStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TKStatusBar(QWidget *parent = nullptr);

    // Width 0 (the last panel) stretches.
    int addPanel(int width, const QString &text = QString());
    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    QLabel *panel(int index) const;

    bool simplePanel() const { return m_panels.isEmpty(); }
    QString simpleText() const;
    void setSimpleText(const QString &text);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    QList<QLabel *> m_panels; // owned by the bar
    QLabel *m_simple = nullptr; // owned by the bar
    int m_tag = 0;
};
