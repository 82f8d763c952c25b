#pragma once
// The client-side filter of datasets: a filter text such as
//   [owner_id]=0 OR [owner_id]=NULL
//   fio LIKE 'Ив*' AND NOT (status_id <> 2)
// compiled once into an evaluator tree bound to field indexes, then evaluated per row.
//
// Syntax: comparisons "field op value" (or "value op field", or two fields) with = <> != < > <=
// >=; "field [NOT] LIKE 'pattern' [ESCAPE 'c']" ("*" or "%" any run, "?" or "_" one character,
// the character after c taken literally); "field IS [NOT] NULL"; "= NULL" and "<> NULL" test
// null-ness; AND before OR, NOT, parentheses; keywords in any case. Names bare (letters, digits,
// "_") or in [brackets]. Values: numbers (1, -2.5, 1e3), 'strings' with '' for a quote, TRUE/FALSE,
// dates #05.03.2007# or '05.03.2007 10:30' (dots: day first; slashes: month first; ISO yyyy-mm-dd).
// Texts compare and match ignoring case (Unicode simple case folding); a comparison with a null
// value is false.

#include <QString>
#include <memory>
#include <string_view>

enum class TFilterValueKind { Number, Text, DateTime, Boolean };

// What a filter reads from the rows it tests (a dataset implements it over its column storage).
class IFilterRowSource
{
public:
    virtual ~IFilterRowSource() = default;
    // Index of the field with this name (case-insensitive), or -1 when there is none.
    virtual int FilterFieldIndex(const QString &name) const = 0;
    virtual TFilterValueKind FilterFieldKind(int field) const = 0;
    virtual bool FilterIsNull(int field, int row) const = 0;
    // Numbers as they are; Booleans as 0/1; date-times as days since 1899-12-30 00:00 with the
    // time of day as the fraction (see DateTimeToFilterNumber). Not called for a null value.
    virtual double FilterNumber(int field, int row) const = 0;
    // Text fields; for other kinds the display text of the value. Not called for a null value.
    virtual QString FilterText(int field, int row) const = 0;
    // Optional: the same text as UTF-8 bytes that stay valid until the next call on the source;
    // false when the source keeps no such form (FilterText is used then). LIKE and text
    // equality read it without building a QString per row.
    virtual bool FilterTextUtf8(int field, int row, std::string_view &text) const
    {
        Q_UNUSED(field)
        Q_UNUSED(row)
        Q_UNUSED(text)
        return false;
    }
};

class QDateTime;
// The number a date-time field hands to the filter: days since 1899-12-30 00:00, the time of day
// as the fraction of a day (local time, no time-zone shift).
double DateTimeToFilterNumber(const QDateTime &value);
QDateTime FilterNumberToDateTime(double value);

namespace KFilterDetail {
class TNode;
}

class TKFilterExpression
{
public:
    ~TKFilterExpression();
    TKFilterExpression(const TKFilterExpression &) = delete;
    TKFilterExpression &operator=(const TKFilterExpression &) = delete;

    // Compiles the text against the fields of the source; the source must outlive the result.
    // An empty or blank text gives an expression that matches every row.
    // Raises EDataSetError with a Russian message on a malformed text or an unknown field.
    static std::unique_ptr<TKFilterExpression> Parse(
        const QString &text, const IFilterRowSource &source);

    bool Matches(int row) const;
    const QString &Text() const { return m_text; }

private:
    TKFilterExpression() = default;
    QString m_text;
    std::unique_ptr<KFilterDetail::TNode> m_root; // null: matches every row
};
