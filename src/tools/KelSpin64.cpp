/*
 * Edits a 64-bit integer as text in a spin box, keeping the last accepted number beside the text.
 * Typing changes only the text; when editing ends or a step begins, TakeText turns it into a
 * number. SetValue is the single place that stores the number, rewrites the text and raises
 * valueChanged, so limits and steps go through it.
 */
#include "KelSpin64.h"

#include <QLineEdit>
#include <limits>

TSpinEdit64::TSpinEdit64(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit()->setText(QStringLiteral("0"));
    connect(this, &QAbstractSpinBox::editingFinished, this, &TSpinEdit64::TakeText);
}

qint64 TSpinEdit64::Clamp(qint64 value) const
{
    if (!Limited())
        return value;
    // The upper bound never falls below the lower one: with limits 5 and 3 the only value is 5.
    return qBound(m_min, value, qMax(m_min, m_max));
}

qint64 TSpinEdit64::Value() const
{
    bool ok = false;
    const qint64 typed = lineEdit()->text().trimmed().toLongLong(&ok);
    return ok ? Clamp(typed) : m_value;
}

void TSpinEdit64::SetValue(qint64 value)
{
    value = Clamp(value);
    // The text is rewritten even when the number is unchanged, which turns "007" into "7"; the
    // signal is raised only for a real change.
    const bool changed = value != m_value;
    m_value = value;
    lineEdit()->setText(QString::number(m_value));
    if (changed)
        Q_EMIT valueChanged(m_value);
}

void TSpinEdit64::SetMinValue(qint64 value)
{
    m_min = value;
    // The stored value is fitted to the new limit at once. With value 50 and no limits, a minimum
    // of 10 set first meets a maximum of 0 and gives 10; setting the maximum to 100 first keeps
    // 50.
    SetValue(m_value);
}

void TSpinEdit64::SetMaxValue(qint64 value)
{
    m_max = value;
    SetValue(m_value);
}

void TSpinEdit64::SetEditorEnabled(bool value)
{
    m_editorEnabled = value;
    // Only the inner line edit becomes read-only; isReadOnly of the spin box stays false, so
    // stepEnabled still allows steps.
    lineEdit()->setReadOnly(!value);
}

void TSpinEdit64::TakeText()
{
    bool ok = false;
    const qint64 typed = lineEdit()->text().trimmed().toLongLong(&ok);
    SetValue(ok ? typed : m_value);
}

void TSpinEdit64::stepBy(int steps)
{
    // Typed text is taken first, so the step starts from what the user sees.
    TakeText();
    // Saturating: a step past the end of the type stops there.
    qint64 value = m_value;
    // Always positive through SetIncrement, so the bounds tests below cannot overflow themselves.
    const qint64 step = m_increment;
    for (int i = 0; i < qAbs(steps); ++i) {
        if (steps > 0)
            value = value > std::numeric_limits<qint64>::max() - step
                ? std::numeric_limits<qint64>::max()
                : value + step;
        else
            value = value < std::numeric_limits<qint64>::min() + step
                ? std::numeric_limits<qint64>::min()
                : value - step;
    }
    SetValue(value);
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit64::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (!Limited() || m_value < qMax(m_min, m_max))
        enabled |= StepUpEnabled;
    if (!Limited() || m_value > m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State TSpinEdit64::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return QValidator::Intermediate;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return QValidator::Invalid;
    // Not Invalid, since more typing may help: with limits 10 to 99, "5" can still become "50".
    if (Limited() && (value < m_min || value > qMax(m_min, m_max)))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void TSpinEdit64::fixup(QString &input) const
{
    bool ok = false;
    const qint64 value = input.trimmed().toLongLong(&ok);
    // With limits 10 to 99, "500" becomes "99", while a lone "-" returns to the last value taken.
    input = QString::number(ok ? Clamp(value) : m_value);
}
