#pragma once
// Edit masks in the notation of the program's field settings, e.g. "!99/99/9999;1;_",
// "\900\-000\-00\-00;1;_", "0000\-000000;1;_".
//
// A mask is up to three parts separated by ';': the mask characters; the save-literals flag
// ('0': the field's value holds only the typed characters; anything else or absent: it holds
// the literals too); the blank character shown in empty positions ('_' when absent).
// Mask characters: 0 digit required, 9 digit optional, # digit or sign optional, L letter
// required, l letter optional, A letter or digit required, a optional, C any character
// required, c optional; > upper case and < lower case for what follows, <> ends either;
// ! anywhere: the value drops its leading blanks (else its trailing ones), and a shorter value
// without literals fills the positions from the right; \ makes the next character a literal;
// / is the date separator, : the time separator, _ a literal blank; every other character is
// a literal.
//
// The edit text has one character per position: literals, typed characters and the blank
// character for empty positions.

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>

class TKEditMask
{
public:
    enum TCharKind : char {
        ckLiteral,
        ckDigit, // 0
        ckDigitOpt, // 9
        ckDigitSign, // #
        ckLetter, // L
        ckLetterOpt, // l
        ckAlnum, // A
        ckAlnumOpt, // a
        ckAny, // C
        ckAnyOpt, // c
    };
    enum TCaseMode : char { cmNone, cmUpper, cmLower };
    struct TItem
    {
        TCharKind kind = ckLiteral;
        QChar literal; // the character shown, for literals
        QChar origin; // the mask character a literal came from ('/', ':', '_', ...)
        TCaseMode caseMode = cmNone;
    };

    // Parts of a date-time mask: groups of positions holding one part each.
    enum TDatePart : char { dpDay, dpMonth, dpYear, dpHour, dpMinute, dpSecond };
    struct TDateGroup
    {
        TDatePart part;
        int start;
        int length;
    };
    struct TDateTimeLayout
    {
        QList<TDateGroup> groups;
        bool hasDate = false;
        bool hasTime = false;
        bool IsValid() const { return hasDate || hasTime; }
    };

    TKEditMask() = default;
    explicit TKEditMask(
        const QString &editMask, QChar dateSeparator = u'.', QChar timeSeparator = u':');

    const QString &Source() const { return m_source; }
    // No position to fill: the control edits plain text.
    bool IsEmpty() const { return m_slotCount == 0; }
    bool SaveLiterals() const { return m_saveLiterals; }
    QChar Blank() const { return m_blank; }
    bool TrimLeading() const { return m_trimLeading; }
    int Length() const { return int(m_items.size()); }
    int SlotCount() const { return m_slotCount; }
    const QList<TItem> &Items() const { return m_items; }
    bool IsLiteral(int pos) const;
    bool IsRequired(int pos) const;

    // The character as it goes into the position (case applied), or a null QChar when the
    // position does not take it. Literal positions take nothing.
    QChar AcceptChar(int pos, QChar c) const;

    // The same mask in QLineEdit's notation; empty when it cannot be written there (a literal
    // ';', which QLineEdit always reads as its own separator).
    QString QtInputMask() const;

    QString EmptyEditText() const;
    // True when no position holds a typed character.
    bool IsBlank(const QString &editText) const;
    // The edit text that shows a value: literals of the value are matched against the mask's
    // when the value holds them; characters a position does not take leave it blank.
    QString EditTextFromValue(const QString &value) const;
    // The value of an edit text: empty when nothing was typed; blanks as spaces; literals only
    // with the save-literals flag; then the leading (with !) or trailing spaces dropped.
    QString ValueFromEditText(const QString &editText) const;
    // -1 when acceptable (also when nothing was typed); else the first position that misses a
    // required character or holds one it does not take.
    int Validate(const QString &editText) const;

    // The date and time parts of the mask: groups of positions joined by date separators (three
    // groups, day, month and year in dateOrder, e.g. "dmy") and then by time separators (hour,
    // minute and optionally second). Invalid when the mask is not of that shape.
    TDateTimeLayout DateTimeLayout(const QString &dateOrder = QStringLiteral("dmy")) const;
    // The edit text of a date-time; the empty edit text for an invalid one.
    QString EditTextFromDateTime(const TDateTimeLayout &layout, const QDateTime &value) const;
    // The date-time of an edit text: invalid with ok true when nothing was typed; ok false when
    // the text is not a date (an empty or impossible part). Missing time parts are 0; a year
    // typed with one or two digits is resolved by ExpandShortYear with PastDates and the year
    // of `held`, the date the field holds now.
    QDateTime DateTimeFromEditText(const TDateTimeLayout &layout, const QString &editText, bool *ok,
        const QDate &held = QDate()) const;
    // The dates of this mask are in the past (dates of birth): a two-digit year never makes a
    // date after today. Off by default.
    bool PastDates() const { return m_pastDates; }
    void SetPastDates(bool value) { m_pastDates = value; }

private:
    QString m_source;
    QList<TItem> m_items;
    int m_slotCount = 0;
    bool m_saveLiterals = true;
    bool m_trimLeading = false;
    QChar m_blank = u'_';
    bool m_pastDates = false;
};

// The full year of a date whose year was typed with one or two digits: 2000–2029 for 00–29 and
// 1930–1999 for 30–99. With `past` (dates of birth): the year of `held` when it ends in those
// digits and is not after today (1925 shown as "25" and edited stays 1925), else the latest
// year ending in them that does not put the date after `today` ("01.02.27" typed in 2026 is
// 1927).
int ExpandShortYear(int shortYear, int month, int day, bool past, const QDate &held = QDate(),
    const QDate &today = QDate::currentDate());

// The order of the day, month and year parts ("dmy", "mdy", "ymd") of a date format in the
// program's notation ("dd.mm.yyyy"), and its date separator; "dmy" and '.' when it has none.
QString DateOrderOfFormat(const QString &format);
QChar DateSeparatorOfFormat(const QString &format);
