#pragma once
// Statistics and grouping of a dataset's records, computed in memory in one pass over its rows.
// Records whose chosen fields show the same display texts, letter case aside (Cyrillic too),
// fall into one row: a combination of the statistics, a group of the grouping. Rows come in the
// order of their first record and keep that record's texts. The rows found so far are kept in a
// hash of the texts, so the pass costs the same whether there are three rows or thousands.
//
// The pass reads the records by index and leaves the dataset's cursor where it was.

#include "DbTypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TKDataSet;
class TKField;

// ---- field kinds -------------------------------------------------------------------------------

enum class TStatFieldKind { Text, Number, DateTime, Boolean, Large, Other };
TStatFieldKind StatFieldKind(TFieldType type);
// Groups may be formed by texts, numbers, dates and times, and Booleans.
bool IsGroupFieldKind(TStatFieldKind kind);
// Results are computed over numbers only.
bool IsResultFieldKind(TStatFieldKind kind);

// ---- the combinations of texts ------------------------------------------------------------

// The distinct combinations of the display texts of some fields, found record by record. Each
// field's texts are kept once per folded form, hashed and compared character by character with
// the case folded, so that a record costs no more than reading its texts and a look-up.
class TTextCombinations
{
public:
    // `expected`: about how many records will be added (room is made for them at once).
    explicit TTextCombinations(const QList<const TKField *> &fields, int expected = 0);
    ~TTextCombinations();
    TTextCombinations(const TTextCombinations &) = delete;
    TTextCombinations &operator=(const TTextCombinations &) = delete;

    int FieldCount() const { return int(m_fields.size()); }
    // The combination of the record's texts (an index in the order of creation); a new one is
    // made when none matches. `created` tells which.
    int Add(int recIndex, bool &created);
    int Count() const { return m_count; }
    // The record that made the combination.
    int FirstRecord(int combination) const { return m_firstRecord[size_t(combination)]; }
    // That record's texts.
    QStringList Texts(int combination) const;

private:
    struct TFieldTexts;
    void grow();

    QList<const TKField *> m_fields; // not owned
    std::vector<std::unique_ptr<TFieldTexts>> m_texts; // one per field
    std::vector<int> m_keys; // per combination and field: the id of the field's folded text
    std::vector<int> m_firstRecord; // per combination
    std::vector<int> m_slots; // open addressing over m_keys; -1 free
    std::vector<int> m_ids; // the current record's text ids
    int m_count = 0;
};

// Texts equal with the case folded (the Unicode folding of each character, Cyrillic included),
// and a hash that agrees with it.
bool FoldedEqual(const QString &a, const QString &b);
size_t FoldedHash(const QString &text);

// ---- the progress of a pass --------------------------------------------------------------------

// The progress window of a pass, with its cancel button: opened for the given number of steps
// unless a progress window is open already (that one is used and left open). The steps are shown
// about twenty times a second: each showing repaints the window and processes the pending events
// (the cancel button's click among them), which costs about a millisecond, far more than a step.
class TStatProgress
{
public:
    explicit TStatProgress(int maximum);
    ~TStatProgress(); // closes the window it opened
    TStatProgress(const TStatProgress &) = delete;
    TStatProgress &operator=(const TStatProgress &) = delete;

    // False once the user pressed the cancel button.
    bool Step(int count = 1);
    // Shows the steps not shown yet; false when cancelled.
    bool Flush();
    bool Cancelled() const;

private:
    static constexpr int CheckEvery = 128; // steps between looks at the clock
    static constexpr int ShowEveryMs = 50;

    bool m_own = false;
    int m_pending = 0;
    QElapsedTimer m_clock;
};

// ---- statistics
// ----------------------------------------------------------------------------------

struct TStatisticsRow
{
    QStringList Texts;
    int Count = 0;
};

struct TStatisticsTable
{
    QStringList FieldNames;
    QStringList Captions; // the fields' display names
    QList<TStatisticsRow> Rows;
    int RecordCount = 0;
};

// The share of a row: Format("%.1f %%", count * 100 / total) with the decimal comma of the
// program's number texts; "0,0 %" when there are no records.
QString StatisticsShareText(int count, int total);

// The combinations of the fields over every record, one progress step per record. False when the
// user cancelled (the table is then incomplete). Raises EDataSetError when the dataset closes
// meanwhile.
bool CollectStatistics(TKDataSet &dataSet, const QList<const TKField *> &fields,
    TStatisticsTable &table, TStatProgress &progress);

// ---- grouping
// --------------------------------------------------------------------------------------

enum TGroupFunction : int { gfSum = 0, gfMin, gfMax, gfAvg, gfCount };
constexpr int GroupFunctionCount = 5;

// The stored key ("SUM", ...), the text of the function's choice and the column caption
// template; empty for an index outside the five.
QString GroupFunctionKey(int function);
QString GroupFunctionText(int function);
QString GroupFunctionCaption(int function, const QString &fieldName);
// The index of a stored key (exact); SUM for any other text.
int GroupFunctionOfKey(const QString &key);

// A result column as chosen: the field (not owned) and the function.
struct TGroupResultColumn
{
    const TKField *Field = nullptr;
    int Function = gfSum;
};

// A result column of a table: what its texts need of the field, kept with the table.
struct TGroupColumnInfo
{
    QString FieldName;
    TFieldType Type = TFieldType::ftUnknown;
    QString DisplayFormat;
    int Function = gfSum;
    QString Caption; // "Sum(field)", ...
};

// Per group and result column.
struct TGroupCell
{
    int Count = 0; // records of the group, null values included
    double Sum = 0;
    double Min = 0;
    double Max = 0;
};

struct TGroupingTable
{
    QStringList GroupFieldNames;
    QStringList GroupCaptions;
    QList<TGroupColumnInfo> Columns;
    QList<QStringList> GroupTexts; // per group
    std::vector<TGroupCell> Cells; // group-major: group * Columns.size() + column
    int RecordCount = 0;

    int GroupCount() const { return int(GroupTexts.size()); }
    const TGroupCell &Cell(int group, int column) const
    {
        return Cells[size_t(group) * size_t(Columns.size()) + size_t(column)];
    }
    // The value the column shows for the group: the sum, minimum, maximum, the average over every
    // record of the group, or the count.
    double Value(int group, int column) const;
    // The value as the table writes it; "#ERROR#" for a function outside the five.
    QString Text(int group, int column) const;
    // The group's texts joined with " + ", a single space when that is empty.
    QString GroupTitle(int group) const;
};

// The groups over every record, one progress step per record. A group's first record starts
// each column with count 1 and its value (0 when null) as sum, minimum and maximum; later
// records add to the count, and when not null to the sum and to the minimum and maximum. False
// when cancelled. Raises EDataSetError when the dataset closes meanwhile.
bool CollectGrouping(TKDataSet &dataSet, const QList<const TKField *> &groupFields,
    const QList<TGroupResultColumn> &columns, TGroupingTable &table, TStatProgress &progress);

// SUM, MIN and MAX as the table writes them: a float or currency field with its display format,
// else the general form (currency: with two decimals and the currency sign, as the dataset shows
// it); another number field with its display format, else rounded to an integer; any other field
// the plain number.
QString GroupNumberText(TFieldType type, const QString &displayFormat, double value);
// AVG in the general number form.
QString GroupAverageText(double value);
