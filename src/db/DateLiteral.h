#pragma once
// Reading the date literals that appear in SQL texts (#03/05/2007#) and client filter texts
// (#05.03.2007#, '2007-03-05 10:30'). Shared by the SQL translation and the client filter.

#include <QDateTime>
#include <QStringView>

enum class TDateOrder {
    MonthFirst, // "/" and "." both month first, as the server dialect reads # literals
    DayFirstDots // "/" month first, "." and "-" day first, as the Russian client filter reads them
};

struct TDateLiteral
{
    QDateTime value;
    bool hasTime = false;
};

// Year-first forms (yyyy-mm-dd, yyyy/mm/dd, yyyy.mm.dd) are always read as such; two-digit years
// 00–29 are 2000–2029, 30–99 are 1930–1999. A day/month pair that is not a valid date in the
// preferred order is tried the other way round. An optional time "h:nn[:ss[.zzz]] [AM|PM]"
// follows after a space (or a "T"); a time alone is a time on 30.12.1899.
// False when the text is not a date literal.
bool ParseDateLiteral(QStringView text, TDateOrder order, TDateLiteral &result);
