#pragma once
// A spin edit of 64-bit integers: digits only, the arrows and PageUp/PageDown step by one and by
// ten, the value kept inside the limits (both 0: no limit).

#include <QAbstractSpinBox>

class TSpinEdit64 : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit TSpinEdit64(QWidget *parent = nullptr);
    ~TSpinEdit64() override;

    qint64 Value() const;
    void SetValue(qint64 value);
    qint64 MinValue() const { return m_min; }
    qint64 MaxValue() const { return m_max; }
    void SetLimits(qint64 minValue, qint64 maxValue);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    qint64 Bounded(qint64 value) const;
    bool Limited() const { return m_min != 0 || m_max != 0; }

    qint64 m_min = 0;
    qint64 m_max = 0;
};
