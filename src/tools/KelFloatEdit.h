#pragma once
// A single-line, right-aligned edit of a floating-point value, shown in a display format and
// typed in the user's number format.

#include <QLineEdit>

class TKFloatEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TKFloatEdit(QWidget *parent = nullptr);

    double Value() const { return m_value; }
    // Redisplays the value and raises OnChange (valueChanged).
    void SetValue(double value);
    // ",0.00": digit grouping ("," before the first "0") and as many decimals as "0"s after ".";
    // empty: the plain number text.
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format);
    // Enter takes the typed text.
    bool FormatOnEdit() const { return m_formatOnEdit; }
    void SetFormatOnEdit(bool value) { m_formatOnEdit = value; }
    bool BeepOnError() const { return m_beepOnError; }
    void SetBeepOnError(bool value) { m_beepOnError = value; }

    // The value as the display format shows it.
    QString FormatValue(double value) const;
    // The text's digits and its first decimal separator, negated when it holds a "-" anywhere;
    // false when it holds no digit.
    static bool ParseText(const QString &text, QChar separator, double &value);

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Parses the text into Value; an unreadable text beeps and shows the previous value.
    void TakeText();
    void Redisplay();
    void Refuse();

    double m_value = 0;
    QString m_displayFormat = QStringLiteral(",0.00");
    bool m_formatOnEdit = true;
    bool m_beepOnError = true;
};
