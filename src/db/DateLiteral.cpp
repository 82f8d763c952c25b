/*
 * Parses a date, a time or both from text with a cursor that moves left to right over the trimmed
 * input. ParseDateLiteral first checks for a time alone, then reads three numbers with one
 * repeated separator, settles their order and passes what follows to readTime. The whole text must
 * be consumed, and the result is written only on success.
 */
#include "DateLiteral.h"

namespace {

struct TCursor
{
    QStringView s;
    qsizetype i = 0;
    bool atEnd() const { return i >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    void skipSpaces()
    {
        while (!atEnd() && s[i].isSpace())
            ++i;
    }
    // Reads 1..maxDigits decimal digits; -1 when there is none.
    int number(int maxDigits, int *digits = nullptr)
    {
        int v = 0, n = 0;
        // Accepts ASCII digits only. The digit count includes leading zeros, so "07" gives 7 with
        // a count of 2, which lets callers tell "07" from "7".
        while (!atEnd() && n < maxDigits && s[i] >= u'0' && s[i] <= u'9') {
            v = v * 10 + (s[i].unicode() - u'0');
            ++i;
            ++n;
        }
        if (digits)
            *digits = n;
        return n ? v : -1;
    }
};

int expandYear(int year, int digits)
{
    if (digits > 2)
        return year;
    // Goes by the number of digits typed: 29 becomes 2029 and 30 becomes 1930, while "0007" stays
    // the year 7.
    return year < 30 ? 2000 + year : 1900 + year;
}

bool readTime(TCursor &c, QTime &time)
{
    const int h = c.number(2);
    if (h < 0 || c.peek() != u':')
        return false;
    ++c.i;
    int digits = 0;
    const int m = c.number(2, &digits);
    if (m < 0 || digits != 2)
        return false;
    int sec = 0, ms = 0;
    if (c.peek() == u':') {
        ++c.i;
        sec = c.number(2, &digits);
        if (sec < 0 || digits != 2)
            return false;
        if (c.peek() == u'.' || c.peek() == u',') {
            ++c.i;
            ms = c.number(3, &digits);
            if (ms < 0)
                return false;
            // Scales a short fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
            for (; digits < 3; ++digits)
                ms *= 10;
        }
    }
    int hour = h;
    c.skipSpaces();
    if (!c.atEnd()) {
        const QStringView rest = c.s.mid(c.i);
        const bool am = rest.startsWith(u"AM", Qt::CaseInsensitive);
        const bool pm = rest.startsWith(u"PM", Qt::CaseInsensitive);
        if (!am && !pm)
            return false;
        if (hour < 1 || hour > 12)
            return false;
        // The remainder turns 12 into 0 first, so 12 AM is hour 0, 12 PM is 12 and 1 PM is 13.
        hour = (hour % 12) + (pm ? 12 : 0);
        c.i += 2;
    }
    time = QTime(hour, m, sec, ms);
    return time.isValid();
}

} // namespace

bool ParseDateLiteral(QStringView text, TDateOrder order, TDateLiteral &result)
{
    TCursor c { text.trimmed() };
    if (c.s.isEmpty())
        return false;

    // A time alone.
    {
        // The look-ahead works on a copy, so c still stands at the first digit for whichever
        // branch follows.
        TCursor probe = c;
        int digits = 0;
        if (probe.number(2, &digits) >= 0 && probe.peek() == u':') {
            QTime t;
            if (!readTime(c, t) || !c.atEnd())
                return false;
            result.value = QDateTime(QDate(1899, 12, 30), t);
            result.hasTime = true;
            return true;
        }
    }

    int d1 = 0, d2 = 0, d3 = 0;
    int n1 = c.number(4, &d1);
    if (n1 < 0)
        return false;
    const QChar sep = c.peek();
    if (sep != u'/' && sep != u'.' && sep != u'-')
        return false;
    ++c.i;
    int n2 = c.number(2, &d2);
    if (n2 < 0 || c.peek() != sep)
        return false;
    ++c.i;
    int n3 = c.number(4, &d3);
    if (n3 < 0)
        return false;

    QDate date;
    // More than two digits in front mean a year-first date, whatever the order argument says.
    if (d1 > 2) {
        date = QDate(n1, n2, n3);
    } else {
        if (d3 != 2 && d3 != 4)
            return false;
        const int year = expandYear(n3, d3);
        // With DayFirstDots, "05.03.2007" is 5 March. "13/02/2007" asks for month 13, is invalid,
        // and is then read as 13 February.
        const bool monthFirst = order == TDateOrder::MonthFirst || sep == u'/';
        date = monthFirst ? QDate(year, n1, n2) : QDate(year, n2, n1);
        if (!date.isValid())
            date = monthFirst ? QDate(year, n2, n1) : QDate(year, n1, n2);
    }
    if (!date.isValid())
        return false;

    QTime time(0, 0);
    bool hasTime = false;
    if (!c.atEnd()) {
        if (c.peek() == u'T' || c.peek() == u't')
            ++c.i;
        else if (!c.peek().isSpace())
            return false;
        c.skipSpaces();
        if (!c.atEnd()) {
            if (!readTime(c, time) || !c.atEnd())
                return false;
            hasTime = true;
        }
    }
    result.value = QDateTime(date, time);
    result.hasTime = hasTime;
    return true;
}
