// Delphi-notation display formats of dates, times and numbers in the Russian setting.

#include "DisplayFormat.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

// Checks four free functions that format or translate Delphi-style patterns, comparing exact
// strings with Russian names, comma decimals and dotted dates. Qt Test pairs each test slot with
// the slot of the same name plus _data, runs it once per row, and fills its QFETCH variables by
// column name, so column names and types must agree in both. Rows share no state. The conversion
// test goes further: it feeds the expected Qt pattern to QLocale and compares the result with the
// direct formatter, tying the two together.
class TestDisplayFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsDateTime_data();
    void formatsDateTime();
    void formatsDate_data();
    void formatsDate();
    void invalidDateIsEmpty();
    void formatsFloat_data();
    void formatsFloat();
    void convertsDateFormatToQt_data();
    void convertsDateFormatToQt();
};

void TestDisplayFormat::formatsDateTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");

    // Day, month, hour, minute and second are all single digits, so padded and unpadded specifiers
    // give different text. The 45 ms do the same for zzz (045) and z (45).
    const QDateTime morning(QDate(2007, 3, 5), QTime(9, 4, 7, 45)); // a Monday
    const QDateTime evening(QDate(2023, 12, 31), QTime(23, 59, 0)); // a Sunday
    const QDateTime midnight(QDate(2007, 3, 5), QTime(0, 0));

    QTest::newRow("usual date and time")
        << "dd.mm.yyyy hh:nn:ss" << morning << "05.03.2007 09:04:07";
    QTest::newRow("short parts") << "d.m.yy h:n:s" << morning << "5.3.07 9:4:7";
    // An m is read as minutes or month by what precedes it: after an h it gives 04, otherwise 03.
    // The next row shows that a quoted literal in between does not break the link, and the one
    // after it that an h coming later has no effect.
    QTest::newRow("m after h is minutes") << "hh:mm" << morning << "09:04";
    QTest::newRow("m after h across a literal") << "h 'ч' m 'мин'" << morning << "9 ч 4 мин";
    QTest::newRow("m not after h is month") << "mm/dd hh" << morning << "03/05 09";
    QTest::newRow("slash and colon as written")
        << "yyyy/mm/dd hh:nn" << morning << "2007/03/05 09:04";
    QTest::newRow("month names") << "mmm mmmm" << morning << "мар Март";
    QTest::newRow("day names") << "ddd, dddd" << evening << "Вс, воскресенье";
    QTest::newRow("monday") << "dddd" << morning << "понедельник";
    QTest::newRow("milliseconds") << "ss.zzz / z" << morning << "07.045 / 45";
    QTest::newRow("12-hour clock") << "h:nn am/pm" << evening << "11:59 pm";
    QTest::newRow("12-hour clock upper") << "hh:nn AM/PM" << morning << "09:04 AM";
    QTest::newRow("a/p") << "h a/p" << evening << "11 p";
    // Hour 12 stays 12 PM and hour 0 becomes 12 am; a plain remainder by 12 would print 0 for
    // both.
    QTest::newRow("noon on the 12-hour clock")
        << "h ampm" << QDateTime(QDate(2000, 1, 1), QTime(12, 30)) << "12 PM";
    QTest::newRow("midnight on the 12-hour clock") << "h am/pm" << midnight << "12 am";
    QTest::newRow("quoted literals") << "'Дата:' dd.mm \"yyyy\"" << morning << "Дата: 05.03 yyyy";
    QTest::newRow("c with time") << "c" << morning << "05.03.2007 9:04:07";
    // The c format drops the time part when the time is exactly 00:00:00, while the row above
    // keeps it for 9:04:07. An empty format follows the same path as c.
    QTest::newRow("c at midnight") << "c" << midnight << "05.03.2007";
    QTest::newRow("empty format is c") << "" << evening << "31.12.2023 23:59:00";
    QTest::newRow("short date") << "ddddd" << morning << "05.03.2007";
    QTest::newRow("long date") << "dddddd" << morning << "5 марта 2007 г.";
    QTest::newRow("short and long time") << "t | tt" << morning << "9:04 | 9:04:07";
    QTest::newRow("upper-case specifiers") << "DD.MM.YYYY HH:NN" << evening << "31.12.2023 23:59";
    QTest::newRow("yyy is four digits") << "yyy" << morning << "2007";
    QTest::newRow("other letters are literal") << "dd x" << morning << "05 x";
    QTest::newRow("unclosed quote runs to the end") << "dd 'abc" << morning << "05 abc";
}

void TestDisplayFormat::formatsDateTime()
{
    QFETCH(QString, format);
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(FormatDateTimeDelphi(format, value), text);
}

void TestDisplayFormat::formatsDate_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDate>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("usual") << "dd.mm.yyyy" << QDate(1999, 1, 9) << "09.01.1999";
    // A date alone has a zero time, so the empty format yields only the short date, in line with c
    // at midnight above.
    QTest::newRow("empty format") << "" << QDate(1999, 1, 9) << "09.01.1999";
    QTest::newRow("time parts are zero")
        << "dd.mm.yyyy hh:nn" << QDate(1999, 1, 9) << "09.01.1999 00:00";
    QTest::newRow("leap day") << "d mmmm yyyy" << QDate(2024, 2, 29) << "29 Февраль 2024";
}

void TestDisplayFormat::formatsDate()
{
    QFETCH(QString, format);
    QFETCH(QDate, value);
    QFETCH(QString, text);
    QCOMPARE(FormatDateDelphi(format, value), text);
}

void TestDisplayFormat::invalidDateIsEmpty()
{
    // QString equality treats null and empty strings as equal, so either result passes here.
    QCOMPARE(FormatDateDelphi("dd.mm.yyyy", QDate()), QString());
    QCOMPARE(FormatDateTimeDelphi("dd.mm.yyyy", QDateTime()), QString());
}

void TestDisplayFormat::formatsFloat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("integer") << "0" << 1234.5 << "1235";
    // An exact tie that tells the rounding modes apart: half away from zero gives -3, half to even
    // would give -2.
    QTest::newRow("integer rounds half away from zero") << "0" << -2.5 << "-3";
    QTest::newRow("two decimals") << "0.00" << 3.14159 << "3,14";
    // The double nearest 2.675 lies slightly below it, so rounding the binary value would give
    // 2,67. The expected 2,68 requires rounding the decimal digits as written; 1.005 in the next
    // row is the same case.
    QTest::newRow("decimal rounding as written") << "0.00" << 2.675 << "2,68";
    QTest::newRow("money rounding") << "0.00" << 1.005 << "1,01";
    QTest::newRow("carry into a new digit") << "0.00" << 9.999 << "10,00";
    QTest::newRow("thousands") << "#,##0.00" << 1234567.891 << "1 234 567,89";
    QTest::newRow("thousands small") << "#,##0.00" << 12.5 << "12,50";
    QTest::newRow("thousands negative") << "#,##0.00" << -1234.5 << "-1 234,50";
    QTest::newRow("thousands at three digits") << "#,##0" << 999.0 << "999";
    QTest::newRow("thousands at four digits") << "#,##0" << 1000.0 << "1 000";
    QTest::newRow("rubles") << "#,##0.00 р." << 15300.0 << "15 300,00 р.";
    QTest::newRow("quoted literal") << "0.0 'шт.'" << 2.0 << "2,0 шт.";
    QTest::newRow("optional decimals") << "0.##" << 2.5 << "2,5";
    QTest::newRow("optional decimals dropped") << "0.##" << 2.0 << "2";
    QTest::newRow("hash integer of zero is empty") << "#.##" << 0.5 << ",5";
    QTest::newRow("leading zeros") << "000" << 7.0 << "007";
    QTest::newRow("more digits than places") << "00" << 12345.0 << "12345";
    QTest::newRow("placeholders around a literal") << "0-00" << 123.0 << "1-23";
    // Digits beyond the placeholders go in at the first one: 45 fills the last two places and 123
    // lands before the dash.
    QTest::newRow("extra digits before literal") << "0-00" << 12345.0 << "123-45";
    QTest::newRow("negative section") << "0.00;(0.00)" << -5.5 << "(5,50)";
    QTest::newRow("negative section unused for positive") << "0.00;(0.00)" << 5.5 << "5,50";
    QTest::newRow("zero section") << "0.00;-0.00;'ноль'" << 0.0 << "ноль";
    // The section is chosen after rounding: 0.001 becomes 0,00 under the first section, so the
    // third one applies. The next row follows the same idea, with the minus sign dropped once the
    // rounded value is zero.
    QTest::newRow("rounds to zero takes zero section") << "0.00;-0.00;'ноль'" << 0.001 << "ноль";
    QTest::newRow("negative rounding to zero has no sign") << "0.00" << -0.001 << "0,00";
    // With the negative section empty, the first section is used and a minus is added; -1.25 is a
    // tie and rounds to -1,3.
    QTest::newRow("empty negative section uses the first") << "0.0;;'-'" << -1.25 << "-1,3";
    QTest::newRow("semicolon inside quotes") << "0 'a;b'" << 3.0 << "3 a;b";
    QTest::newRow("exponent") << "0.00E+00" << 12345.0 << "1,23E+04";
    QTest::newRow("exponent small") << "0.00E+00" << 0.000123 << "1,23E-04";
    QTest::newRow("exponent minus form") << "0.0E-0" << 12345.0 << "1,2E4";
    // Two integer places keep two digits before the comma, so the exponent drops to 3: 12345 is
    // 12.345E3, and the tie rounds up to 12,35.
    QTest::newRow("exponent two integer places") << "00.00E+00" << 12345.0 << "12,35E+03";
    // 9.96 rounds to 10.0 at one decimal, so the mantissa must be renormalised to 1,0 and the
    // exponent raised to 1.
    QTest::newRow("exponent rounding carries") << "0.0E+00" << 9.96 << "1,0E+01";
    QTest::newRow("exponent of zero") << "0.00E+00" << 0.0 << "0,00E+00";
    QTest::newRow("general") << "" << 1234.5 << "1234,5";
    QTest::newRow("general large") << "" << 1.5e20 << "1,5E+20";
    QTest::newRow("general negative small") << "" << -0.25 << "-0,25";
    // With no digit placeholder in the format, the number is still printed, after the literal.
    QTest::newRow("literal only") << "'x'" << 42.0 << "x42";
    QTest::newRow("large value") << "#,##0" << 12345678901234.0 << "12 345 678 901 234";
    QTest::newRow("not a number") << "0.00" << std::nan("") << "NAN";
    QTest::newRow("infinity") << "0.00" << -HUGE_VAL << "-INF";
}

void TestDisplayFormat::formatsFloat()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFloatDelphi(format, value), text);
}

void TestDisplayFormat::convertsDateFormatToQt_data()
{
    QTest::addColumn<QString>("delphi");
    QTest::addColumn<QString>("qt");
    QTest::newRow("date") << "dd.mm.yyyy"
                          << "dd.MM.yyyy";
    QTest::newRow("date and time") << "dd.mm.yyyy hh:nn:ss"
                                   << "dd.MM.yyyy HH:mm:ss";
    QTest::newRow("minutes after hour") << "h:mm"
                                        << "H:mm";
    QTest::newRow("names") << "dddd d mmmm yy"
                           << "dddd d MMMM yy";
    // The hour letter depends on the whole pattern: h becomes H for a 24-hour clock but stays h
    // when am/pm is present, even though the marker comes later.
    QTest::newRow("12-hour") << "hh:nn am/pm"
                             << "hh:mm ap";
    // Double-quoted text is requoted with single quotes, and an apostrophe inside it is doubled,
    // which is how Qt escapes it.
    QTest::newRow("literals quoted for Qt") << "yyyy 'год' \"it's\""
                                            << "yyyy 'год' 'it''s'";
    QTest::newRow("short date") << "ddddd"
                                << "dd.MM.yyyy";
    QTest::newRow("long date cannot be expressed") << "dddddd"
                                                   << "";
    QTest::newRow("a/p cannot be expressed") << "h a/p"
                                             << "";
}

void TestDisplayFormat::convertsDateFormatToQt()
{
    QFETCH(QString, delphi);
    QFETCH(QString, qt);
    QCOMPARE(DelphiDateFormatToQt(delphi), qt);
    // An empty result means the pattern has no Qt equivalent, so there is nothing to render.
    if (!qt.isEmpty()) {
        // The converted format shows the same text through Qt for a sample value.
        const QDateTime v(QDate(2007, 3, 5), QTime(21, 4, 7));
        const QString viaQt = QLocale(QLocale::Russian).toString(v, qt);
        // Full month and day names come from Qt's own locale data, whose form can differ from this
        // formatter's, so those rows skip the comparison. The substring test also skips ddddd,
        // although its output is purely numeric.
        if (!delphi.contains(QLatin1String("mmmm")) && !delphi.contains(QLatin1String("dddd")))
            QCOMPARE(viaQt, FormatDateTimeDelphi(delphi, v));
    }
}

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file is
// visible to its generated code only there.
KADRIX_TEST_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
