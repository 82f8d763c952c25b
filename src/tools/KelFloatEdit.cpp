/*
 * A line edit for a floating-point number that keeps the value in m_value apart from the text
 * being typed. Keys are filtered while typing, but the value changes only when TakeText parses the
 * text, on leaving the field or, with m_formatOnEdit, on Enter. TakeText hands a parsed number to
 * SetValue, which stores it, rewrites the text through FormatValue and emits valueChanged;
 * unusable text is replaced by the last value.
 */
#include "KelFloatEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>

TKFloatEdit::TKFloatEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Redisplay();
}

// Emits on every call, even when the value is the same as before.
void TKFloatEdit::SetValue(double value)
{
    m_value = value;
    Redisplay();
    Q_EMIT valueChanged(m_value);
}

void TKFloatEdit::SetDisplayFormat(const QString &format)
{
    m_displayFormat = format;
    Redisplay();
}

// Only the zeros after the point and a comma before it count in the format. In an English locale
// 1234.5 gives "1,234.50" with ",0.00" and "1234.50" with "0.00".
QString TKFloatEdit::FormatValue(double value) const
{
    const QLocale locale;
    if (m_displayFormat.isEmpty())
        return locale.toString(value, 'g', 15).remove(locale.groupSeparator());
    const qsizetype point = m_displayFormat.indexOf(QLatin1Char('.'));
    const int decimals
        = point < 0 ? 0 : int(m_displayFormat.mid(point + 1).count(QLatin1Char('0')));
    QString text = locale.toString(value, 'f', decimals);
    const bool grouping = m_displayFormat.contains(QLatin1Char(','))
        && m_displayFormat.indexOf(QLatin1Char(',')) < (point < 0 ? m_displayFormat.size() : point);
    if (!grouping)
        text.remove(locale.groupSeparator());
    return text;
}

// Keeps ASCII digits and the first separator and skips the rest, so group separators do no harm:
// "-1 234,5" with "," is read as "1234.5" and then negated. Without a digit it returns false and
// leaves value untouched.
bool TKFloatEdit::ParseText(const QString &text, QChar separator, double &value)
{
    QString number;
    bool point = false;
    bool digits = false;
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
            digits = true;
        } else if (c == separator && !point) {
            number += QLatin1Char('.');
            point = true;
        }
    }
    if (!digits)
        return false;
    bool ok = false;
    const double parsed = number.toDouble(&ok);
    if (!ok)
        return false;
    // A minus counts wherever it stands, which fits keyPressEvent letting it in at any position.
    value = text.contains(QLatin1Char('-')) ? -parsed : parsed;
    return true;
}

void TKFloatEdit::Redisplay()
{
    setText(FormatValue(m_value));
}

void TKFloatEdit::Refuse()
{
    if (m_beepOnError)
        QApplication::beep();
}

void TKFloatEdit::TakeText()
{
    double value = 0;
    if (!ParseText(text(), QLocale().decimalPoint().at(0), value)) {
        Refuse();
        Redisplay();
        return;
    }
    SetValue(value);
}

void TKFloatEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_formatOnEdit)
            TakeText();
        // The form decides what Enter does next (the next control, or its default button).
        event->ignore();
        return;
    }
    // Drops the typed text for the stored value; the ignored event then goes on to the parent.
    if (key == Qt::Key_Escape) {
        Redisplay();
        event->ignore();
        return;
    }
    const QString typed = event->text();
    const bool editing = key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Left
        || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Tab
        || key == Qt::Key_Backtab || (event->modifiers() & Qt::ControlModifier);
    // Ctrl shortcuts such as paste pass unfiltered, so ParseText has to cope with arbitrary text.
    if (editing || typed.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = typed.at(0);
    const QString separator = QLocale().decimalPoint();
    if (c.isDigit() && c.unicode() < 128) {
        QLineEdit::keyPressEvent(event);
    } else if (c == QLatin1Char('-')) {
        QLineEdit::keyPressEvent(event);
    } else if (c == QLatin1Char(',') || c == QLatin1Char('.') || QString(c) == separator) {
        // Either separator becomes the user's; a second one is swallowed.
        QString rest = text();
        // Selected text is about to be replaced, so its separator doesn't count: in "12,5" with
        // ",5" selected, a new separator is accepted.
        if (hasSelectedText())
            rest.remove(selectionStart(), selectedText().size());
        if (!rest.contains(separator))
            insert(separator);
    } else if (c == QLatin1Char('+')) {
        // Swallowed: a number is positive without it.
    } else {
        Refuse();
    }
}

void TKFloatEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // After the mouse press has placed the cursor.
    QTimer::singleShot(0, this, [this] {
        // The focus may have moved on before the timer fires.
        if (hasFocus())
            selectAll();
    });
}

void TKFloatEdit::focusOutEvent(QFocusEvent *event)
{
    // Comes before the base call, which can emit editingFinished, so that its listeners find the
    // new value in place.
    TakeText();
    QLineEdit::focusOutEvent(event);
}
