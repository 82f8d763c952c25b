#pragma once
// Display formats written in the Delphi notation the program's field definitions and settings use
// ("dd.mm.yyyy", "hh:nn", "#,##0.00 р."), formatted for the Russian setting: "/" and ":" stand as
// written, the thousands separator is a space, the decimal separator a comma, month and day names
// are Russian.

#include <QString>

class QDate;
class QDateTime;

// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm a/p ampm, quoted literals
// ('...' or "..."), c (short date + time), ddddd (short date), dddddd (long date,
// "5 марта 2007 г."), t/tt (short/long time).
// "m" right after an hour part means minutes. An empty format is "c": "dd.mm.yyyy", followed by
// " h:nn:ss" when the time is not midnight. An invalid value gives an empty text.
QString FormatDateTimeDelphi(const QString &format, const QDateTime &value);
QString FormatDateDelphi(const QString &format, const QDate &value);

// "0", "0.00", "#,##0.00", "#,##0.00 р.", "0.###", "0.00E+00", quoted literals, sections
// "positive;negative;zero" (a value that rounds to zero takes the zero section, without sign).
// Rounding is half away from zero on the value's 15 significant digits. An empty format gives
// the general form with up to 15 significant digits.
QString FormatFloatDelphi(const QString &format, double value);

// The Qt form of a Delphi date format, for editors that take Qt formats (names come out Russian
// through QLocale(QLocale::Russian).toString);
// "" when the format has parts Qt cannot express.
QString DelphiDateFormatToQt(const QString &format);
