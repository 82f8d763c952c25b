/*
 * Keeps a 64-bit number in a spin box whose only store is the text of its line edit. Value parses
 * that text and SetValue writes it, both through Bounded, so a reader gets a number inside the
 * limits even while the user is still typing.
 */
#include "KelSpin64.h"

#include <QLineEdit>
#include <limits>

TSpinEdit64::TSpinEdit64(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QStringLiteral("0"));
}

TSpinEdit64::~TSpinEdit64() = default;

qint64 TSpinEdit64::Bounded(qint64 value) const
{
    if (!Limited())
        return value;
    return qBound(m_min, value, m_max);
}

qint64 TSpinEdit64::Value() const
{
    bool ok = false;
    const qint64 v = text().trimmed().toLongLong(&ok);
    // Text that is no number, or is too big for 64 bits, counts as 0 before the limits apply.
    return Bounded(ok ? v : 0);
}

void TSpinEdit64::SetValue(qint64 value)
{
    lineEdit()->setText(QString::number(Bounded(value)));
}

void TSpinEdit64::SetLimits(qint64 minValue, qint64 maxValue)
{
    // Limits given in reverse are swapped; the current text is then fitted to them.
    m_min = qMin(minValue, maxValue);
    m_max = qMax(minValue, maxValue);
    SetValue(Value());
}

void TSpinEdit64::stepBy(int steps)
{
    const qint64 v = Value();
    qint64 next = v;
    // Compared before adding, so a step near either end of the range stops there and can't
    // overflow.
    if (steps > 0)
        next = v > std::numeric_limits<qint64>::max() - steps ? std::numeric_limits<qint64>::max()
                                                              : v + steps;
    else if (steps < 0)
        next = v < std::numeric_limits<qint64>::min() - steps ? std::numeric_limits<qint64>::min()
                                                              : v + steps;
    SetValue(next);
    selectAll();
}

QValidator::State TSpinEdit64::validate(QString &input, int &) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || t == QLatin1String("-"))
        return QValidator::Intermediate;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        return QValidator::Invalid;
    // Not Invalid, or typing would be blocked: with limits 10 to 99 the "5" of "50" must be
    // accepted. fixup later turns a lone "5" into 10.
    if (Limited() && (v < m_min || v > m_max))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void TSpinEdit64::fixup(QString &input) const
{
    bool ok = false;
    const qint64 v = input.trimmed().toLongLong(&ok);
    input = QString::number(Bounded(ok ? v : 0));
}

QAbstractSpinBox::StepEnabled TSpinEdit64::stepEnabled() const
{
    if (!Limited())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e;
    const qint64 v = Value();
    if (v < m_max)
        e |= StepUpEnabled;
    if (v > m_min)
        e |= StepDownEnabled;
    return e;
}
