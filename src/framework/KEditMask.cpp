/*
 * Splits an edit mask into a row of items, each a fixed literal or a slot for one typed character,
 * and converts between a stored value, the text shown while editing and a date-time. Edit text has
 * one character per item, so a text position is also an index into the items, and the conversions
 * rely on that. The constructor fills the items and the other methods only read them. For dates, a
 * layout is worked out first and then handed to both date conversions; its positions fit that mask
 * alone. The functions at the end take the part order and separator from a date format.
 */
#include "KEditMask.h"

namespace {

// The mask characters that stand for a character the user types.
const struct
{
    char16_t mask;
    TKEditMask::TCharKind kind;
} kSlotChars[] = {
    { u'0', TKEditMask::ckDigit },
    { u'9', TKEditMask::ckDigitOpt },
    { u'#', TKEditMask::ckDigitSign },
    { u'L', TKEditMask::ckLetter },
    { u'l', TKEditMask::ckLetterOpt },
    { u'A', TKEditMask::ckAlnum },
    { u'a', TKEditMask::ckAlnumOpt },
    { u'C', TKEditMask::ckAny },
    { u'c', TKEditMask::ckAnyOpt },
};

TKEditMask::TCharKind slotKind(QChar c)
{
    for (const auto &slot : kSlotChars)
        if (c == slot.mask)
            return slot.kind;
    // A character missing from the table counts as a literal, which is how plain text in a mask
    // shows as itself.
    return TKEditMask::ckLiteral;
}

// The mask part ends at the first ';' that is not escaped.
int maskEnd(const QString &editMask)
{
    for (int i = 0; i < editMask.size(); ++i) {
        // Stepping over the escaped character keeps its semicolon in the mask: in 0\;0;1 the
        // result is 4, the second semicolon.
        if (editMask.at(i) == u'\\')
            ++i;
        else if (editMask.at(i) == u';')
            return i;
    }
    return int(editMask.size());
}

// ASCII digits only; QChar::isDigit would also let in the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The sign slot is left out, so a run of slots holding one cannot become a date or time part.
bool isDigitKind(TKEditMask::TCharKind kind)
{
    return kind == TKEditMask::ckDigit || kind == TKEditMask::ckDigitOpt;
}

} // namespace

// Turns a year typed with one or two digits into a full one. Without past the split is fixed: 29
// gives 2029 and 30 gives 1930. With past the result is the latest matching year that does not put
// the date after today, unless the held year already fits.
int ExpandShortYear(
    int shortYear, int month, int day, bool past, const QDate &held, const QDate &today)
{
    if (!past)
        return shortYear < 30 ? 2000 + shortYear : 1900 + shortYear;
    // Tells whether the typed day and month in year y fall after today; today itself does not
    // count as after.
    const auto after = [&](int y) {
        if (y != today.year())
            return y > today.year();
        return month != today.month() ? month > today.month() : day > today.day();
    };
    // Keeps the century of a date already held: when 1924 is held, typing 24 gives 1924 again,
    // even if 2024 would also be in the past.
    if (held.isValid() && held.year() > 0 && held.year() % 100 == shortYear && !after(held.year()))
        return held.year();
    // Starts in the current century and steps back once if needed: with today 10 May 2024, 9 May
    // 24 gives 2024 but 11 May 24 gives 1924.
    int year = today.year() - today.year() % 100 + shortYear;
    if (after(year))
        year -= 100;
    return year;
}

TKEditMask::TKEditMask(const QString &editMask, QChar dateSeparator, QChar timeSeparator)
    : m_source(editMask)
{
    const int end = maskEnd(editMask);
    if (end < editMask.size()) {
        // Two optional fields follow the mask: whether literals are saved in the value, then the
        // blank character. In 00/00;0;* literals are not saved and the blank is *. A field left
        // empty keeps the member's default.
        const QString rest = editMask.mid(end + 1);
        if (!rest.isEmpty() && rest.at(0) != u';')
            m_saveLiterals = rest.at(0) != u'0';
        const int second = int(rest.indexOf(u';'));
        if (second >= 0 && second + 1 < rest.size())
            m_blank = rest.at(second + 1);
    }

    // The case mode applies to the slots that follow it, until another mark changes it.
    TCaseMode caseMode = cmNone;
    auto addLiteral = [this](QChar shown, QChar origin) {
        TItem item;
        item.literal = shown;
        item.origin = origin;
        m_items << item;
    };
    for (int i = 0; i < end; ++i) {
        const QChar c = editMask.at(i);
        switch (c.unicode()) {
        case '!':
            m_trimLeading = true;
            continue;
        case '>':
            // The pair <> or >< ends case conversion; both characters are consumed here, or the
            // second would switch a mode on again.
            if (i + 1 < end && editMask.at(i + 1) == u'<') {
                caseMode = cmNone;
                ++i;
            } else {
                caseMode = cmUpper;
            }
            continue;
        case '<':
            if (i + 1 < end && editMask.at(i + 1) == u'>') {
                caseMode = cmNone;
                ++i;
            } else {
                caseMode = cmLower;
            }
            continue;
        case '\\':
            // The escaped character becomes a literal whatever it means elsewhere. Its origin is
            // the backslash, so an escaped / or : is not taken for a date or time separator. A
            // backslash at the very end adds nothing.
            if (i + 1 < end) {
                ++i;
                addLiteral(editMask.at(i), u'\\');
            }
            continue;
        case '/':
            // The shown character depends on the separator passed in, while the origin keeps the
            // mask character; DateTimeLayout tests the origin and so works with any separator.
            addLiteral(dateSeparator, c);
            continue;
        case ':':
            addLiteral(timeSeparator, c);
            continue;
        case '_':
            addLiteral(u' ', c);
            continue;
        default:
            break;
        }
        const TCharKind kind = slotKind(c);
        if (kind == ckLiteral) {
            addLiteral(c, c);
            continue;
        }
        TItem item;
        item.kind = kind;
        item.caseMode = caseMode;
        m_items << item;
        ++m_slotCount;
    }
}

// A position outside the mask counts as a literal, so AcceptChar refuses it before it indexes the
// items.
bool TKEditMask::IsLiteral(int pos) const
{
    return pos < 0 || pos >= m_items.size() || m_items.at(pos).kind == ckLiteral;
}

bool TKEditMask::IsRequired(int pos) const
{
    if (pos < 0 || pos >= m_items.size())
        return false;
    switch (m_items.at(pos).kind) {
    case ckDigit:
    case ckLetter:
    case ckAlnum:
    case ckAny:
        return true;
    default:
        return false;
    }
}

// Returns the character to store, with its case converted, or a null QChar when the slot refuses
// it.
QChar TKEditMask::AcceptChar(int pos, QChar c) const
{
    if (IsLiteral(pos) || c.isNull())
        return QChar();
    const TItem &item = m_items.at(pos);
    bool fits = false;
    switch (item.kind) {
    case ckDigit:
    case ckDigitOpt:
        fits = isAsciiDigit(c);
        break;
    case ckDigitSign:
        fits = isAsciiDigit(c) || c == u'+' || c == u'-';
        break;
    case ckLetter:
    case ckLetterOpt:
        fits = c.isLetter();
        break;
    case ckAlnum:
    case ckAlnumOpt:
        fits = c.isLetter() || isAsciiDigit(c);
        break;
    case ckAny:
    case ckAnyOpt:
        fits = c.isPrint();
        break;
    case ckLiteral:
        break;
    }
    if (!fits)
        return QChar();
    if (item.caseMode == cmUpper)
        return c.toUpper();
    if (item.caseMode == cmLower)
        return c.toLower();
    return c;
}

// Translates the items to a QLineEdit input mask. With a dot as date separator and _ as blank,
// 00/00 becomes 99\.99;_.
QString TKEditMask::QtInputMask() const
{
    if (IsEmpty())
        return QString();
    QString out;
    TCaseMode current = cmNone;
    for (const TItem &item : m_items) {
        if (item.kind == ckLiteral) {
            // A semicolon opens the blank character field of a Qt mask, so a mask with a literal
            // one yields an empty string, just as an empty mask does.
            if (item.literal == u';')
                return QString();
            // Each literal is escaped, since letters such as A or N would otherwise become slots
            // in Qt.
            out += u'\\';
            out += item.literal;
            continue;
        }
        // Qt case marks also hold until changed, so one is written only where the mode differs
        // from the previous slot's; ! ends conversion in Qt.
        if (item.caseMode != current) {
            out += item.caseMode == cmUpper ? u'>' : item.caseMode == cmLower ? u'<' : u'!';
            current = item.caseMode;
        }
        switch (item.kind) {
        // The digit codes are the other way round in Qt: 9 is the required digit and 0 the
        // optional one.
        case ckDigit:
            out += u'9';
            break;
        case ckDigitOpt:
            out += u'0';
            break;
        case ckDigitSign:
            out += u'#';
            break;
        case ckLetter:
            out += u'A';
            break;
        case ckLetterOpt:
            out += u'a';
            break;
        case ckAlnum:
            out += u'N';
            break;
        case ckAlnumOpt:
            out += u'n';
            break;
        case ckAny:
            out += u'X';
            break;
        case ckAnyOpt:
            out += u'x';
            break;
        case ckLiteral:
            break;
        }
    }
    out += u';';
    out += m_blank;
    return out;
}

QString TKEditMask::EmptyEditText() const
{
    QString out;
    out.reserve(m_items.size());
    for (const TItem &item : m_items)
        out += item.kind == ckLiteral ? item.literal : m_blank;
    return out;
}

// True when no slot holds an entry. Literals are ignored, a space counts as blank, and slots
// beyond the end of a short text count as empty.
bool TKEditMask::IsBlank(const QString &editText) const
{
    for (int pos = 0; pos < m_items.size(); ++pos) {
        if (m_items.at(pos).kind == ckLiteral || pos >= editText.size())
            continue;
        const QChar c = editText.at(pos);
        if (c != m_blank && c != u' ')
            return false;
    }
    return true;
}

// Lays a stored value over the mask, always giving one character per item. Value characters that
// do not fit, and slots the value does not reach, show the blank.
QString TKEditMask::EditTextFromValue(const QString &value) const
{
    QString source = value;
    // With ! the value had its leading spaces removed, so they are put back to align it right: 12
    // in a mask of four optional digits shows as __12.
    if (!m_saveLiterals && m_trimLeading && source.size() < m_slotCount)
        source = QString(m_slotCount - source.size(), u' ') + source;
    QString out;
    out.reserve(m_items.size());
    int j = 0;
    for (int pos = 0; pos < m_items.size(); ++pos) {
        const TItem &item = m_items.at(pos);
        if (item.kind == ckLiteral) {
            out += item.literal;
            // A literal in the value is skipped only if it matches, so a value stored without
            // literals still loads: both 01.02 and 0102 fill 00/00 when the separator is a dot.
            if (m_saveLiterals && j < source.size() && source.at(j) == item.literal)
                ++j;
            continue;
        }
        QChar shown = m_blank;
        if (j < source.size()) {
            // The value character is used up even when refused, so later characters keep their
            // slots: 1x3 in 000 shows as 1_3.
            const QChar c = source.at(j++);
            const QChar accepted = c == u' ' ? QChar() : AcceptChar(pos, c);
            if (!accepted.isNull())
                shown = accepted;
        }
        out += shown;
    }
    return out;
}

// The reverse of EditTextFromValue. A text without entries gives an empty string, or else the
// saved literals alone would look like a value.
QString TKEditMask::ValueFromEditText(const QString &editText) const
{
    if (IsBlank(editText))
        return QString();
    QString out;
    out.reserve(m_items.size());
    for (int pos = 0; pos < m_items.size(); ++pos) {
        const TItem &item = m_items.at(pos);
        if (item.kind == ckLiteral) {
            if (m_saveLiterals)
                out += item.literal;
            continue;
        }
        const QChar c = pos < editText.size() ? editText.at(pos) : m_blank;
        // An unfilled slot becomes a space, which holds the place of the characters after it; only
        // the spaces at one end are removed below.
        out += c == m_blank ? u' ' : c;
    }
    // With ! the leading spaces go and trailing ones stay; without it, the opposite.
    if (m_trimLeading) {
        qsizetype i = 0;
        while (i < out.size() && out.at(i) == u' ')
            ++i;
        out.remove(0, i);
    } else {
        qsizetype n = out.size();
        while (n > 0 && out.at(n - 1) == u' ')
            --n;
        out.truncate(n);
    }
    return out;
}

// Returns the position of the first slot that is wrong or is required and unfilled, or -1 when the
// text is acceptable. A wholly blank text passes even if the mask has required slots.
int TKEditMask::Validate(const QString &editText) const
{
    if (IsBlank(editText))
        return -1;
    for (int pos = 0; pos < m_items.size(); ++pos) {
        if (m_items.at(pos).kind == ckLiteral)
            continue;
        const QChar c = pos < editText.size() ? editText.at(pos) : m_blank;
        if (c == m_blank || c == u' ') {
            if (IsRequired(pos))
                return pos;
            continue;
        }
        if (AcceptChar(pos, c).isNull())
            return pos;
    }
    return -1;
}

// Works out which slots hold which date or time part. The slots are grouped into runs between
// literals, and the separators' origins decide what the runs mean. An empty layout is returned
// when the mask does not fit a date, a time or a date followed by a time.
TKEditMask::TDateTimeLayout TKEditMask::DateTimeLayout(const QString &dateOrder) const
{
    struct TRun
    {
        int start;
        int length;
        QChar separatorAfter; // origin of the literals up to the next run: '/', ':' or other
        bool digits;
    };
    QList<TRun> runs;
    for (int pos = 0; pos < m_items.size();) {
        if (m_items.at(pos).kind == ckLiteral) {
            if (!runs.isEmpty()) {
                // Literals before the first run are ignored. Several literals between two runs
                // keep a / or : only if all have that origin; any mixture becomes a space. The
                // last run stays null if no literal follows.
                const QChar origin = m_items.at(pos).origin;
                QChar &after = runs.last().separatorAfter;
                if (after.isNull())
                    after = (origin == u'/' || origin == u':') ? origin : QChar(u' ');
                else if (after != origin)
                    after = u' ';
            }
            ++pos;
            continue;
        }
        TRun run { pos, 0, QChar(), true };
        while (pos < m_items.size() && m_items.at(pos).kind != ckLiteral) {
            run.digits = run.digits && isDigitKind(m_items.at(pos).kind);
            ++run.length;
            ++pos;
        }
        runs << run;
    }

    TDateTimeLayout layout;
    int next = 0;
    const QString order = dateOrder.size() == 3 ? dateOrder : QStringLiteral("dmy");
    // A date is three runs joined by /, with something else or nothing after the third. For
    // 00/00/0000 00:00 the separators are /, /, space, : and null, so the first three runs form
    // the date and two are left for the time.
    if (runs.size() >= 3 && runs.at(0).separatorAfter == u'/' && runs.at(1).separatorAfter == u'/'
        && runs.at(2).separatorAfter != u'/' && runs.at(2).separatorAfter != u':') {
        for (int k = 0; k < 3; ++k) {
            const TRun &run = runs.at(k);
            const QChar p = order.at(k);
            // The order must use lowercase letters; any letter other than y or m is read as the
            // day.
            const TDatePart part = p == u'y' ? dpYear : p == u'm' ? dpMonth : dpDay;
            const bool lengthFits = part == dpYear ? (run.length == 2 || run.length == 4)
                                                   : (run.length >= 1 && run.length <= 2);
            if (!run.digits || !lengthFits)
                return TDateTimeLayout();
            layout.groups << TDateGroup { part, run.start, run.length };
        }
        layout.hasDate = true;
        next = 3;
    }
    if (next < runs.size()) {
        const int count = int(runs.size()) - next;
        // A time needs at least hour and minute, so a single run, such as a plain number mask,
        // gives no layout.
        if (count < 2 || count > 3)
            return TDateTimeLayout();
        static constexpr TDatePart timeParts[] = { dpHour, dpMinute, dpSecond };
        for (int k = 0; k < count; ++k) {
            const TRun &run = runs.at(next + k);
            const bool last = k == count - 1;
            // What follows the last run is not tested, so text may stand after the time.
            if (!last && run.separatorAfter != u':')
                return TDateTimeLayout();
            if (!run.digits || run.length < 1 || run.length > 2)
                return TDateTimeLayout();
            layout.groups << TDateGroup { timeParts[k], run.start, run.length };
        }
        layout.hasTime = true;
    }
    return layout;
}

QString TKEditMask::EditTextFromDateTime(
    const TDateTimeLayout &layout, const QDateTime &value) const
{
    QString out = EmptyEditText();
    if (!value.isValid() || !layout.IsValid())
        return out;
    const QDate date = value.date();
    const QTime time = value.time();
    for (const TDateGroup &group : layout.groups) {
        int number = 0;
        switch (group.part) {
        case dpDay:
            number = date.day();
            break;
        case dpMonth:
            number = date.month();
            break;
        case dpYear:
            number = group.length == 2 ? date.year() % 100 : date.year();
            break;
        case dpHour:
            number = time.hour();
            break;
        case dpMinute:
            number = time.minute();
            break;
        case dpSecond:
            number = time.second();
            break;
        }
        // Each part fills exactly its own slots, which keeps the starts of the later groups valid:
        // year 2005 in two slots is 5, written as 05.
        const QString digits
            = QString::number(number).rightJustified(group.length, u'0').right(group.length);
        out.replace(group.start, group.length, digits);
    }
    return out;
}

// Reads the parts back from edit text. A blank text or an invalid layout gives an invalid
// QDateTime with ok set to true; ok is false only for entries that cannot be read or form no real
// date or time. Callers need ok to tell a cleared field from a wrong one.
QDateTime TKEditMask::DateTimeFromEditText(
    const TDateTimeLayout &layout, const QString &editText, bool *ok, const QDate &held) const
{
    bool dummy = false;
    bool &good = ok ? *ok : dummy;
    good = true;
    if (IsBlank(editText) || !layout.IsValid())
        return QDateTime();
    // These values stand for the parts missing from the layout: a time-only mask yields a time on
    // 30 December 1899, and a date-only mask yields midnight.
    int day = 30, month = 12, year = 1899, hour = 0, minute = 0, second = 0;
    bool shortYear = false;
    for (const TDateGroup &group : layout.groups) {
        QString digits;
        for (int pos = group.start; pos < group.start + group.length; ++pos) {
            const QChar c = pos < editText.size() ? editText.at(pos) : m_blank;
            // Unfilled slots within a part are skipped, so _5 and 5_ both read as 5.
            if (c == m_blank || c == u' ')
                continue;
            if (!isAsciiDigit(c)) {
                good = false;
                return QDateTime();
            }
            digits += c;
        }
        const bool datePart = group.part == dpDay || group.part == dpMonth || group.part == dpYear;
        // A date part without digits is an error, while an empty time part counts as 0.
        if (digits.isEmpty() && datePart) {
            good = false;
            return QDateTime();
        }
        const int number = digits.isEmpty() ? 0 : digits.toInt();
        switch (group.part) {
        case dpDay:
            day = number;
            break;
        case dpMonth:
            month = number;
            break;
        case dpYear:
            year = number;
            // The digits typed decide, not the slots: 24 in a four-slot year is still expanded.
            shortYear = digits.size() <= 2;
            break;
        case dpHour:
            hour = number;
            break;
        case dpMinute:
            minute = number;
            break;
        case dpSecond:
            second = number;
            break;
        }
    }
    // Done after the loop because the year may come before the month and day, which the expansion
    // compares with today.
    if (shortYear)
        year = ExpandShortYear(year, month, day, m_pastDates, held);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The ranges are tested here, so 31 February or hour 25 clears ok.
    if (!date.isValid() || !time.isValid()) {
        good = false;
        return QDateTime();
    }
    return QDateTime(date, time);
}

// Lists the date parts in the order they first appear: yyyy-mm-dd gives ymd. Fewer than three
// parts gives dmy.
QString DateOrderOfFormat(const QString &format)
{
    QString order;
    bool afterHour = false;
    for (int i = 0; i < format.size() && order.size() < 3; ++i) {
        const QChar c = format.at(i).toLower();
        if (c == u'"' || c == u'\'') {
            // Quoted text is skipped up to the same quote character, as its letters are not parts;
            // an unclosed quote ends the scan.
            const int close = int(format.indexOf(format.at(i), i + 1));
            if (close < 0)
                break;
            i = close;
            continue;
        }
        if (c == u'h') {
            afterHour = true;
            continue;
        }
        if (c == u'n' || c == u's' || c == u'z') {
            afterHour = false;
            continue;
        }
        // An m counts as minutes if the last part before it was the hour: in hh:mm dd.mm.yyyy the
        // first mm is passed over and the result is dmy.
        if (c == u'd' || c == u'y' || (c == u'm' && !afterHour)) {
            if (!order.contains(c))
                order += c;
            afterHour = false;
            while (i + 1 < format.size() && format.at(i + 1).toLower() == c)
                ++i;
            continue;
        }
        if (c == u'm') { // minutes after an hour part
            while (i + 1 < format.size() && format.at(i + 1).toLower() == u'm')
                ++i;
            afterHour = false;
        }
    }
    return order.size() == 3 ? order : QStringLiteral("dmy");
}

// Returns the first punctuation mark standing directly after a date letter, so dd/mm/yyyy gives /,
// or a dot when there is none.
QChar DateSeparatorOfFormat(const QString &format)
{
    bool afterDatePart = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        const QChar lower = c.toLower();
        if (lower == u'd' || lower == u'm' || lower == u'y') {
            afterDatePart = true;
            continue;
        }
        // The colon is excluded because m may also mean minutes here, and mm:ss would otherwise
        // give a colon as the date separator.
        if (afterDatePart && !c.isLetterOrNumber() && !c.isSpace() && c != u'"' && c != u'\''
            && c != u':')
            return c;
        afterDatePart = false;
    }
    return u'.';
}
