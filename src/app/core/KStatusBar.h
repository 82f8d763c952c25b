#pragma once
// A status bar that is either one simple text or a row of panels, each with a fixed width except
// the last, which takes the rest. Tag holds the index of the message panel. A text longer than
// its panel is shown elided (whole in the tool tip); it never widens the bar or its window.

#include <QLabel>
#include <QStatusBar>

// One panel of the bar: text() is the whole text, the painted text is elided to the panel.
class TKStatusPanel : public QLabel
{
    Q_OBJECT
public:
    explicit TKStatusPanel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it is painted in the current width.
    QString shownText() const;
    void setPanelText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
};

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
    TKStatusPanel *panel(int index) const;

    bool simplePanel() const { return m_panels.isEmpty(); }
    QString simpleText() const;
    void setSimpleText(const QString &text);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    QList<TKStatusPanel *> m_panels; // owned by the bar
    TKStatusPanel *m_simple = nullptr; // owned by the bar
    int m_tag = 0;
};
