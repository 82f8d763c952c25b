#pragma once
// A spin edit of 64-bit integers. MinValue and MaxValue both 0 mean no limits; typed text is
// taken only when it is an integer within the limits.

#include <QAbstractSpinBox>

class TSpinEdit64 : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit TSpinEdit64(QWidget *parent = nullptr);

    // The text being typed counts once it is an integer; otherwise the last value taken.
    qint64 Value() const;
    // Clamped to the limits.
    void SetValue(qint64 value);
    qint64 MinValue() const { return m_min; }
    void SetMinValue(qint64 value);
    qint64 MaxValue() const { return m_max; }
    void SetMaxValue(qint64 value);
    qint64 Increment() const { return m_increment; }
    void SetIncrement(qint64 value) { m_increment = value > 0 ? value : 1; }
    // False: the value changes only by stepping.
    bool EditorEnabled() const { return m_editorEnabled; }
    void SetEditorEnabled(bool value);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

Q_SIGNALS:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    bool Limited() const { return m_min != 0 || m_max != 0; }
    qint64 Clamp(qint64 value) const;
    void TakeText();

    qint64 m_value = 0;
    qint64 m_min = 0;
    qint64 m_max = 0;
    qint64 m_increment = 1;
    bool m_editorEnabled = true;
};
