/*
 * Turns dates and numbers into text by format strings, with Russian names and separators, and
 * translates date formats into Qt's pattern language. A date format is walked from left to right,
 * a run of one letter making one part, and presets are expanded by calling the same walker again.
 * A number format is split into up to three sections; the sign and the rounded digits choose one,
 * and the digits are then laid into its placeholders. No state is kept between calls, and the
 * system locale plays no part in the text produced here.
 */
#include "DisplayFormat.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

// The month tables are indexed by month() - 1. An invalid date has month 0, so the public
// functions return before reaching them.
const char16_t *const kShortMonths[12] = { u"янв", u"фев", u"мар", u"апр", u"май", u"июн", u"июл",
    u"авг", u"сен", u"окт", u"ноя", u"дек" };
const char16_t *const kLongMonths[12] = { u"Январь", u"Февраль", u"Март", u"Апрель", u"Май",
    u"Июнь", u"Июль", u"Август", u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь" };
// The long date names the month in the genitive case ("5 марта 2007 г.").
const char16_t *const kGenitiveMonths[12] = { u"января", u"февраля", u"марта", u"апреля", u"мая",
    u"июня", u"июля", u"августа", u"сентября", u"октября", u"ноября", u"декабря" };
// Monday first, as QDate::dayOfWeek counts.
const char16_t *const kShortDays[7] = { u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб", u"Вс" };
const char16_t *const kLongDays[7]
    = { u"понедельник", u"вторник", u"среда", u"четверг", u"пятница", u"суббота", u"воскресенье" };

// Presets for "ddddd", longer runs of "d", "t" and "tt"; "c" combines the first and the last. None
// of them contains another preset, so expanding goes just one level down.
const QString kShortDateFormat = QStringLiteral("dd.mm.yyyy");
const QString kLongDateFormat = QStringLiteral("d mmmm yyyy \"г.\"");
const QString kShortTimeFormat = QStringLiteral("h:nn");
const QString kLongTimeFormat = QStringLiteral("h:nn:ss");

// Folds A to Z only, so Cyrillic letters in a format are never taken for format letters.
inline QChar lowerAscii(QChar c)
{
    return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
}

// The letter passed in must already be lower case; the run itself may mix cases, so "Dd" counts as
// 2.
qsizetype runLength(const QString &f, qsizetype i, QChar lower)
{
    qsizetype j = i;
    while (j < f.size() && lowerAscii(f[j]) == lower)
        ++j;
    return j - i;
}

bool startsWithAt(const QString &f, qsizetype i, QLatin1String what)
{
    return QStringView(f).mid(i).startsWith(what, Qt::CaseInsensitive);
}

// Fills with zeros but never cuts: 5 at width 2 gives "05", while 123 stays "123".
void pad(QString &out, int value, int width)
{
    out += QString::number(value).rightJustified(width, u'0');
}

// Whether an am/pm marker follows later in the format (the hour is then on the 12-hour clock).
bool hasAmPm(const QString &f, qsizetype from)
{
    bool quote = false;
    QChar q;
    for (qsizetype i = from; i < f.size(); ++i) {
        const QChar c = f[i];
        // A marker inside quotes is text and does not switch the clock. An unclosed quote hides
        // the rest of the format, just as it does in formatDateTime.
        if (quote) {
            if (c == q)
                quote = false;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = true;
            q = c;
        } else if (lowerAscii(c) == u'a'
            && (startsWithAt(f, i, QLatin1String("am/pm"))
                || startsWithAt(f, i, QLatin1String("a/p"))
                || startsWithAt(f, i, QLatin1String("ampm")))) {
            return true;
        }
    }
    return false;
}

// The depth is 0 for the caller's format and 1 inside a preset. It limits the recursion and also
// tells a preset long date from the same text written by the caller.
void formatDateTime(QString &out, const QString &f, const QDate &date, const QTime &time, int depth)
{
    bool afterHour = false; // "m" right after an hour part means minutes
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        const QChar lc = lowerAscii(c);
        if (c == u'\'' || c == u'"') {
            // Quoted text is copied without its quotes, and an unclosed quote takes all that
            // remains. The minutes flag is left alone, so "m" after an hour and a quoted word
            // still means minutes.
            const qsizetype close = f.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? f.size() : close;
            out += QStringView(f).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        switch (lc.unicode()) {
        case u'd': {
            const qsizetype n = runLength(f, i, u'd');
            i += n;
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                pad(out, date.day(), 2);
            else if (n == 3)
                out += QStringView(kShortDays[date.dayOfWeek() - 1]);
            else if (n == 4)
                out += QStringView(kLongDays[date.dayOfWeek() - 1]);
            else if (depth < 2)
                formatDateTime(
                    out, n == 5 ? kShortDateFormat : kLongDateFormat, date, time, depth + 1);
            afterHour = false;
            break;
        }
        // At 14:05 "h:mm" gives "14:05", whereas "mm" with no hour before it gives the month
        // number. Three or more letters name the month even after an hour.
        case u'm': {
            const qsizetype n = runLength(f, i, u'm');
            i += n;
            if (afterHour && n <= 2) {
                if (n == 1)
                    out += QString::number(time.minute());
                else
                    pad(out, time.minute(), 2);
            } else if (n == 1) {
                out += QString::number(date.month());
            } else if (n == 2) {
                pad(out, date.month(), 2);
            } else if (n == 3) {
                out += QStringView(kShortMonths[date.month() - 1]);
            } else {
                // The long date of the Russian setting names the month in the genitive.
                out += QStringView(depth > 0 && f == kLongDateFormat
                        ? kGenitiveMonths[date.month() - 1]
                        : kLongMonths[date.month() - 1]);
            }
            afterHour = false;
            break;
        }
        case u'y': {
            const qsizetype n = runLength(f, i, u'y');
            i += n;
            // The year 2007 shows as "07" for one or two letters and as "2007" for three or more.
            if (n <= 2)
                pad(out, date.year() % 100, 2);
            else
                pad(out, date.year(), 4);
            afterHour = false;
            break;
        }
        case u'h': {
            const qsizetype n = runLength(f, i, u'h');
            i += n;
            int h = time.hour();
            // Only the rest of the format is searched, so the marker has to follow the hour. On
            // the 12-hour clock 13 becomes 1, and both 0 and 12 become 12.
            if (hasAmPm(f, i)) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            if (n == 1)
                out += QString::number(h);
            else
                pad(out, h, 2);
            // The flag outlives a colon, a space or quoted text, which is what makes "h:mm" work.
            afterHour = true;
            break;
        }
        case u'n': {
            const qsizetype n = runLength(f, i, u'n');
            i += n;
            if (n == 1)
                out += QString::number(time.minute());
            else
                pad(out, time.minute(), 2);
            afterHour = false;
            break;
        }
        case u's': {
            const qsizetype n = runLength(f, i, u's');
            i += n;
            if (n == 1)
                out += QString::number(time.second());
            else
                pad(out, time.second(), 2);
            afterHour = false;
            break;
        }
        case u'z': {
            const qsizetype n = runLength(f, i, u'z');
            i += n;
            // With 7 milliseconds "z" gives "7" and "zzz" gives "007".
            if (n < 3)
                out += QString::number(time.msec());
            else
                pad(out, time.msec(), 3);
            afterHour = false;
            break;
        }
        case u't': {
            const qsizetype n = runLength(f, i, u't');
            i += n;
            if (depth < 2)
                formatDateTime(
                    out, n == 1 ? kShortTimeFormat : kLongTimeFormat, date, time, depth + 1);
            afterHour = false;
            break;
        }
        case u'c': {
            ++i;
            if (depth < 2) {
                formatDateTime(out, kShortDateFormat, date, time, depth + 1);
                // Midnight is taken as a value without a time, so just the date is shown.
                if (time != QTime(0, 0)) {
                    out += u' ';
                    formatDateTime(out, kLongTimeFormat, date, time, depth + 1);
                }
            }
            afterHour = false;
            break;
        }
        case u'a': {
            const bool pm = time.hour() >= 12;
            if (startsWithAt(f, i, QLatin1String("am/pm"))) {
                // The marker keeps the letter case it is written in.
                const QStringView part = QStringView(f).mid(i + (pm ? 3 : 0), 2);
                out += part;
                i += 5;
            } else if (startsWithAt(f, i, QLatin1String("a/p"))) {
                // The offset 2 picks the letter after the slash, and as with "am/pm" its case is
                // kept.
                out += f[i + (pm ? 2 : 0)];
                i += 3;
            } else if (startsWithAt(f, i, QLatin1String("ampm"))) {
                out += pm ? QLatin1String("PM") : QLatin1String("AM");
                i += 4;
            } else {
                // An "a" that starts no marker is ordinary text.
                out += c;
                ++i;
            }
            break;
        }
        default:
            // An unquoted Latin letter ends the reach of the hour, so a later "mm" is the month
            // again. Punctuation, digits and Cyrillic letters do not.
            if (c.unicode() < 128 && c.isLetter())
                afterHour = false;
            out += c;
            ++i;
            break;
        }
    }
}

// ---- numbers -------------------------------------------------------------------------------

// A section of a float format, analysed once.
struct TNumberSection
{
    // Kept whole, quotes included, because formatSection walks it again using the positions stored
    // below.
    QString text;
    qsizetype decimalPos = -1; // index of the decimal point in text, -1 when none
    qsizetype expPos = -1; // index of "E"/"e" of the exponent part, -1 when none
    qsizetype expEnd = -1; // index after the exponent's sign and zeros
    int intPlaces = 0; // "0"/"#" before the decimal point
    int intZeros = 0; // digits always shown: from the first "0" to the point
    int fracZeros = 0; // fraction digits always shown (up to the last "0")
    int fracPlaces = 0; // fraction digits at most
    // The least number of exponent digits, held between 1 and 4 once an exponent part is found.
    int expZeros = 0;
    // With "E+" a non-negative exponent gets a plus sign, with "E-" it gets none; a negative one
    // shows its minus either way.
    bool expPlus = false;
    bool thousands = false;
};

// For "#,##0.0#" this gives intPlaces 4, intZeros 1, fracZeros 1, fracPlaces 2 and thousands set.
TNumberSection analyse(const QString &text)
{
    TNumberSection s;
    s.text = text;
    bool firstZeroSeen = false;
    int placesSinceFirstZero = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype close = text.indexOf(c, i + 1);
            i = close < 0 ? text.size() : close;
            continue;
        }
        // Without this stop the zeros of "E+00" would be counted a second time as fraction places.
        if (s.expPos >= 0)
            break;
        // An "E" without a sign behind it is plain text.
        if ((c == u'E' || c == u'e') && i + 1 < text.size()
            && (text[i + 1] == u'+' || text[i + 1] == u'-')) {
            s.expPos = i;
            s.expPlus = text[i + 1] == u'+';
            qsizetype j = i + 2;
            for (; j < text.size() && text[j] == u'0'; ++j)
                ++s.expZeros;
            s.expEnd = j;
            s.expZeros = std::clamp(s.expZeros, 1, 4);
            continue;
        }
        if (c == u'.' && s.decimalPos < 0) {
            s.decimalPos = i;
            continue;
        }
        if (c == u',') {
            s.thousands = true;
            continue;
        }
        if (c != u'0' && c != u'#')
            continue;
        if (s.decimalPos < 0) {
            ++s.intPlaces;
            if (c == u'0')
                firstZeroSeen = true;
            // Every place from the first "0" on counts, "#" included: "0##" asks for three digits,
            // so 5 shows as "005".
            if (firstZeroSeen)
                ++placesSinceFirstZero;
        } else {
            ++s.fracPlaces;
            // A later "0" makes the places before it compulsory too: "0.#0" always shows two
            // fraction digits.
            if (c == u'0')
                s.fracZeros = s.fracPlaces;
        }
    }
    s.intZeros = placesSinceFirstZero;
    return s;
}

// The decimal digits of |value| rounded half away from zero to `decimals` places, read from its
// 15 significant digits (so that 2.675 shows as 2,68, as a person expects).
void decimalDigits(double value, int decimals, QString &intPart, QString &fracPart)
{
    // Rounding works on decimal text because the binary value of 2.675 lies slightly below it.
    // Here the digits are "2675" and zeros; for two decimals three are kept, the next is 5, and
    // "267" becomes "268".
    const QString e = QString::number(std::fabs(value), 'e', 14); // d.dddddddddddddde±x
    QString digits = e.left(1) + e.mid(2, 14);
    // Index 16 holds the "e", so the exponent with its sign starts at 17.
    const int exp = e.mid(17).toInt();
    // digits represent d.ddd × 10^exp: the point is after (exp + 1) digits.
    int pointPos = exp + 1;
    // Values below 1 get leading zeros so that one digit stands before the point: 0.05 has
    // pointPos -1, two zeros go in front, and "005..." is read as 0.05.
    if (pointPos <= 0) {
        digits = QString(-pointPos + 1, u'0') + digits;
        pointPos = 1;
    }
    const int keep = pointPos + decimals;
    if (keep < digits.size()) {
        const bool up = digits[keep] >= u'5';
        digits.truncate(keep);
        if (up) {
            // Carries leftwards through nines. For 9.995 at two decimals "999" turns into "000"
            // and the carry runs off the front, so a 1 is prepended and the point moves: "10" and
            // "00".
            int k = keep - 1;
            for (; k >= 0; --k) {
                if (digits[k] == u'9') {
                    digits[k] = u'0';
                } else {
                    digits[k] = QChar(digits[k].unicode() + 1);
                    break;
                }
            }
            if (k < 0) {
                digits.prepend(u'1');
                ++pointPos;
            }
        }
    } else {
        // Places beyond the 15 significant digits are filled with zeros.
        digits += QString(keep - digits.size(), u'0');
    }
    intPart = digits.left(pointPos);
    fracPart = digits.mid(pointPos);
    qsizetype lead = 0;
    // At least one digit stays, so a value below 1 has the integer part "0", which formatSection
    // compares against.
    while (lead < intPart.size() - 1 && intPart[lead] == u'0')
        ++lead;
    intPart.remove(0, lead);
}

bool isZeroDigits(const QString &a, const QString &b)
{
    for (const QChar c : a)
        if (c != u'0')
            return false;
    for (const QChar c : b)
        if (c != u'0')
            return false;
    return true;
}

// Walks the section text and replaces placeholders with digits taken from the left. The caller
// passes digits already rounded to the section's places, and negative only when a minus has to be
// written.
QString formatSection(
    const TNumberSection &s, QString intPart, QString fracPart, int exponent, bool negative)
{
    // Fraction: drop the optional trailing zeros.
    while (fracPart.size() > s.fracZeros && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    // Without a "0" before the point a zero integer part disappears: 0.5 with "#.##" gives ",5".
    if (intPart == QLatin1String("0") && s.intZeros == 0)
        intPart.clear();
    if (intPart.size() < s.intZeros)
        intPart = QString(s.intZeros - intPart.size(), u'0') + intPart;

    QString out;
    if (negative)
        out += u'-';
    const int digitCount = int(intPart.size());
    int nextDigit = 0;
    int placeIndex = 0;
    int fracIndex = 0;
    bool inFraction = false;
    auto emitIntDigit = [&](int index) {
        out += intPart[index];
        // The separator follows a digit when a multiple of three digits remains to its right: in
        // 1234567 it comes after the 1 and the 4.
        const int fromRight = digitCount - 1 - index;
        if (s.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += u' ';
    };
    const QString &f = s.text;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype close = f.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? f.size() : close;
            out += QStringView(f).mid(i + 1, end - i - 1);
            i = end;
            continue;
        }
        if (i == s.expPos) {
            out += c;
            QString e = QString::number(std::abs(exponent)).rightJustified(s.expZeros, u'0');
            if (exponent < 0)
                out += u'-';
            else if (s.expPlus)
                out += u'+';
            out += e;
            // Jumps over the sign and zeros of the exponent part, which have just been written as
            // a number; the loop adds the last step.
            i = s.expEnd - 1;
            continue;
        }
        if (i == s.decimalPos) {
            inFraction = true;
            // The comma appears only when fraction digits are left after trimming, so 3 with
            // "0.##" gives "3".
            if (!fracPart.isEmpty())
                out += u',';
            continue;
        }
        if (c == u',')
            continue;
        if (c == u'0' || c == u'#') {
            // Digits are aligned to the right end of the placeholders. With 7 digits and 4 places
            // the first placeholder stands for index 3, so it writes indexes 0 to 2 and then its
            // own. With fewer digits than places the index is negative at first, and nothing is
            // written.
            if (!inFraction) {
                // Extra leading digits go out at the first placeholder.
                const int firstIndexHere = digitCount - (s.intPlaces - placeIndex);
                if (placeIndex == 0)
                    for (; nextDigit < firstIndexHere; ++nextDigit)
                        emitIntDigit(nextDigit);
                if (firstIndexHere >= 0 && nextDigit == firstIndexHere) {
                    emitIntDigit(nextDigit);
                    ++nextDigit;
                }
                ++placeIndex;
            } else {
                if (fracIndex < fracPart.size())
                    out += fracPart[fracIndex];
                ++fracIndex;
            }
            continue;
        }
        out += c;
    }
    // A format without any placeholder still shows the number.
    if (s.intPlaces == 0 && s.fracPlaces == 0 && s.expPos < 0)
        for (; nextDigit < digitCount; ++nextDigit)
            emitIntDigit(nextDigit);
    return out;
}

// Quotes stay in the parts because analyse and formatSection have to recognise them again. A
// semicolon inside quotes does not split.
QStringList splitSections(const QString &format)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() - 1 : close;
            cur += QStringView(format).mid(i, end - i + 1);
            i = end;
            continue;
        }
        // At most three parts arise; further semicolons remain in the third as text.
        if (c == u';' && parts.size() < 2) {
            parts << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts << cur;
    return parts;
}

QString generalFloat(double value)
{
    // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 shows as "0,3".
    QString s = QString::number(value, 'g', 15);
    s.replace(u'.', u',');
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        // 1,5e+20 -> 1,5E+20, exponent without leading zeros
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const QChar sign = exp[0];
        exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + sign + exp;
    }
    return s;
}

} // namespace

QString FormatDateTimeDelphi(const QString &format, const QDateTime &value)
{
    // An invalid date has no day of the week or month to look up in the name tables, so it gives
    // an empty text.
    if (!value.isValid())
        return QString();
    QString out;
    out.reserve(format.size() + 8);
    formatDateTime(
        out, format.isEmpty() ? QStringLiteral("c") : format, value.date(), value.time(), 0);
    return out;
}

QString FormatDateDelphi(const QString &format, const QDate &value)
{
    if (!value.isValid())
        return QString();
    QString out;
    out.reserve(format.size() + 8);
    // Midnight stands in for the missing time, so a "c" in the format shows the date alone.
    formatDateTime(out, format.isEmpty() ? kShortDateFormat : format, value, QTime(0, 0), 0);
    return out;
}

QString FormatFloatDelphi(const QString &format, double value)
{
    // NaN and the infinities have no digits to lay into a section, so they leave before the format
    // is looked at.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (format.isEmpty())
        return generalFloat(value);

    const QStringList sections = splitSections(format);
    const TNumberSection positive = analyse(sections[0]);
    const bool negative = value < 0;

    // Negative and zero sections are used only when present and not empty.
    const TNumberSection *s = &positive;
    TNumberSection neg, zero;
    bool signInFormat = false;
    // The negative section brings its own sign: -5 with "0.00;(0.00)" gives "(5,00)". Without such
    // a section the first one is used, and a minus is put in front.
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) {
        neg = analyse(sections[1]);
        s = &neg;
        signInFormat = true;
    }

    auto digitsFor = [&](const TNumberSection &sec, QString &ip, QString &fp, int &exponent) {
        exponent = 0;
        if (sec.expPos < 0) {
            decimalDigits(value, sec.fracPlaces, ip, fp);
            return;
        }
        // Scientific: as many integer digits as the section has integer places (at least one).
        const int intDigits = std::max(1, sec.intPlaces);
        if (value != 0) {
            // For 12345 with "0.00E+00" the exponent is 4 and the value becomes 1.2345, shown as
            // "1,23E+04".
            exponent = int(std::floor(std::log10(std::fabs(value)))) - (intDigits - 1);
            decimalDigits(value / std::pow(10.0, exponent), sec.fracPlaces, ip, fp);
            // For 9.996 and two decimals the digits round up to "10,00"; one more on the exponent
            // gives 0.9996, which rounds to "1,00E+01".
            if (ip.size() > intDigits) { // rounding carried into a new digit
                ++exponent;
                decimalDigits(value / std::pow(10.0, exponent), sec.fracPlaces, ip, fp);
            }
        } else {
            decimalDigits(0, sec.fracPlaces, ip, fp);
        }
    };

    QString ip, fp;
    int exponent = 0;
    digitsFor(*s, ip, fp, exponent);
    if (isZeroDigits(ip, fp)) {
        // A value that shows as zero takes the zero section and no sign.
        if (sections.size() > 2 && !sections[2].isEmpty()) {
            zero = analyse(sections[2]);
            s = &zero;
            // Computed again because this section may have other places than the one tried first.
            digitsFor(*s, ip, fp, exponent);
        } else {
            // Drops the negative section as well: -0.001 with "0.00;(0.00)" gives "0,00".
            s = &positive;
            digitsFor(*s, ip, fp, exponent);
        }
        return formatSection(*s, ip, fp, exponent, false);
    }
    return formatSection(*s, ip, fp, exponent, negative && !signInFormat);
}

// An empty result means that Qt's patterns cannot express the format, so the caller has to check
// for it.
QString DelphiDateFormatToQt(const QString &format)
{
    QString out;
    QString literal;
    // Adjacent pieces of text are collected and quoted together. Two quoted pieces written side by
    // side would meet as '' and Qt would read an apostrophe there.
    auto flushLiteral = [&]() {
        if (literal.isEmpty())
            return;
        out += u'\'';
        out += QString(literal).replace(u'\'', QLatin1String("''"));
        out += u'\'';
        literal.clear();
    };
    bool afterHour = false;
    const QString f = format.isEmpty() ? QStringLiteral("c") : format;
    // Qt's "H" is the 24-hour clock whatever else the pattern holds, so "h" is chosen only when a
    // marker is present.
    const bool twelve = hasAmPm(f, 0);
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        const QChar lc = lowerAscii(c);
        if (c == u'\'' || c == u'"') {
            const qsizetype close = f.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? f.size() : close;
            literal += QStringView(f).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Pending text has to go out before each part to keep the order. Only the hour passes
        // true, so other parts end the minutes meaning of "m".
        auto token = [&](const QString &qt, qsizetype len, bool hour = false) {
            flushLiteral();
            out += qt;
            i += len;
            afterHour = hour;
        };
        const qsizetype n = runLength(f, i, lc);
        switch (lc.unicode()) {
        case u'd':
            if (n <= 4)
                token(QString(n, u'd'), n);
            else if (n == 5)
                token(QStringLiteral("dd.MM.yyyy"), n);
            else
                return QString(); // the long date needs the genitive month name
            break;
        case u'm':
            // Qt separates the two by case, "m" for minutes and "M" for months, so "h:mm" keeps
            // its letters while "dd.mm" becomes "dd.MM".
            if (afterHour && n <= 2)
                token(QString(n, u'm'), n);
            else
                token(QString(std::min<qsizetype>(n, 4), u'M'), n);
            break;
        case u'y':
            token(n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"), n);
            break;
        case u'h':
            token(QString(std::min<qsizetype>(n, 2), twelve ? u'h' : u'H'), n, true);
            break;
        case u'n':
            token(QString(std::min<qsizetype>(n, 2), u'm'), n);
            break;
        case u's':
            token(QString(std::min<qsizetype>(n, 2), u's'), n);
            break;
        case u'z':
            token(n < 3 ? QStringLiteral("z") : QStringLiteral("zzz"), n);
            break;
        case u't':
            token(n == 1 ? QStringLiteral("H:mm") : QStringLiteral("H:mm:ss"), n);
            break;
        case u'c':
            // A fixed pattern cannot leave the time out at midnight, so unlike formatDateTime this
            // shows it then too.
            token(QStringLiteral("dd.MM.yyyy H:mm:ss"), 1);
            break;
        case u'a':
            if (startsWithAt(f, i, QLatin1String("am/pm"))) {
                token(f[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap"), 5);
            } else if (startsWithAt(f, i, QLatin1String("ampm"))) {
                token(QStringLiteral("AP"), 4);
            } else if (startsWithAt(f, i, QLatin1String("a/p"))) {
                return QString(); // Qt has no one-letter marker
            } else {
                literal += c;
                ++i;
            }
            break;
        default:
            // Letters are quoted because Qt could take them for pattern letters; other characters
            // can stand bare.
            if (c.isLetter())
                literal += c;
            else {
                flushLiteral();
                out += c;
            }
            ++i;
            break;
        }
    }
    // Text at the very end of the format has no part after it to write it out.
    flushLiteral();
    return out;
}
