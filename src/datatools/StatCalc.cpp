/*
 * Counts the records of a dataset by the combinations of display texts in chosen fields, and
 * accumulates sums, extremes and counts per combination. Both passes go record by record:
 * TTextCombinations turns the texts into a combination number, and that number indexes the
 * counters or the row of cells. Numbers are given from 0 in order of first appearance, so the
 * counters can be plain arrays that grow by one entry whenever a combination is created. After
 * each step of the progress, which may end the pass with false, a guard checks that the dataset is
 * unchanged before the next record is read.
 */
#include "StatCalc.h"

#include "DisplayFormat.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KField.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <cmath>

// ---- field kinds -------------------------------------------------------------------------------

TStatFieldKind StatFieldKind(TFieldType type)
{
    // A type without a case here ends up as Other, which is accepted neither for grouping nor for
    // results.
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return TStatFieldKind::Text;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        return TStatFieldKind::Number;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return TStatFieldKind::DateTime;
    case TFieldType::ftBoolean:
        return TStatFieldKind::Boolean;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return TStatFieldKind::Large;
    case TFieldType::ftUnknown:
        break;
    }
    return TStatFieldKind::Other;
}

bool IsGroupFieldKind(TStatFieldKind kind)
{
    return kind == TStatFieldKind::Text || kind == TStatFieldKind::Number
        || kind == TStatFieldKind::DateTime || kind == TStatFieldKind::Boolean;
}

// Results are accumulated as doubles, so only numeric fields qualify.
bool IsResultFieldKind(TStatFieldKind kind)
{
    return kind == TStatFieldKind::Number;
}

// ---- the combinations of texts ------------------------------------------------------------

namespace {

// The outcome depends on the order of the values, so the ids (1, 2) and (2, 1) hash differently in
// general.
quint64 mix(quint64 h, quint64 v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

size_t hashIds(const int *ids, int count)
{
    quint64 h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i)
        h = mix(h, quint32(ids[i]));
    // The table takes its slot from the low bits, and multiplication carries differences only
    // upwards; the shift brings the high bits back down.
    return size_t(h ^ (h >> 29));
}

// A text as a key of its folded form. The hash is kept: the table compares the keys of every
// place it probes, and unequal hashes spare the folding comparison.
struct TFoldedKey
{
    // The hash is computed from the member, not from the moved-out argument, so text must stay
    // declared before hash.
    explicit TFoldedKey(QString &&value)
        : text(std::move(value))
        , hash(FoldedHash(text))
    { }
    QString text;
    size_t hash;
    friend bool operator==(const TFoldedKey &a, const TFoldedKey &b)
    {
        return a.hash == b.hash && FoldedEqual(a.text, b.text);
    }
};

size_t qHash(const TFoldedKey &key, size_t seed = 0)
{
    return key.hash ^ seed;
}

} // namespace

// Must agree with FoldedHash: texts equal here need equal hashes, or the same text would get two
// ids.
bool FoldedEqual(const QString &a, const QString &b)
{
    // Most texts that meet are written alike.
    return a == b || a.compare(b, Qt::CaseInsensitive) == 0;
}

// Hashes the text code point by code point after folding case, so no folded copy is allocated. For
// example, U+0416 becomes U+0436 and U+0401 becomes U+0451, the codes of their lower-case letters.
size_t FoldedHash(const QString &text)
{
    quint64 h = 0x84222325CBF29CE4ull;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end) {
        char32_t code = p->unicode();
        // A valid surrogate pair is folded as one character; a lone surrogate is hashed as it
        // stands.
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*p, p[1]);
            ++p;
        }
        ++p;
        // Latin and the Russian alphabet, which most texts are written in, without the table.
        if (code < 0x80)
            code = code >= u'A' && code <= u'Z' ? code + 0x20 : code;
        else if (code >= 0x0410 && code <= 0x042F)
            code += 0x20;
        else if (code >= 0x0400 && code <= 0x040F)
            code += 0x50;
        else
            code = QChar::toCaseFolded(code);
        h = mix(h, code);
    }
    return size_t(h ^ (h >> 29));
}

// The folded texts one field has shown, each with the id of its first appearance.
struct TTextCombinations::TFieldTexts
{
    QHash<TFoldedKey, int> ids;

    int idOf(QString &&text)
    {
        TFoldedKey key(std::move(text));
        const auto known = ids.constFind(key);
        if (known != ids.constEnd())
            return known.value();
        // The size before the insertion is the next free id, so ids run 0, 1, 2 without gaps.
        const int id = int(ids.size());
        ids.insert(std::move(key), id);
        return id;
    }
};

// The field pointers are used again by Add and Texts, so the fields must stay alive as long as
// this object.
TTextCombinations::TTextCombinations(const QList<const TKField *> &fields, int expected)
    : m_fields(fields)
{
    // Room for a bucket is cheap; growing step by step rehashes everything found so far.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        auto texts = std::make_unique<TFieldTexts>();
        texts->ids.reserve(expected);
        m_texts.push_back(std::move(texts));
    }
    m_ids.resize(size_t(fields.size()));
    // -1 marks a free slot. The size must remain a power of two, because slots are found with size
    // - 1 as a bit mask.
    m_slots.assign(64, -1);
}

TTextCombinations::~TTextCombinations() = default;

// Returns the number of the record's combination and tells through created whether it is new. Each
// text is first replaced by its field's id, so combinations compare as short rows of integers.
// With no fields, every record falls into combination 0.
int TTextCombinations::Add(int recIndex, bool &created)
{
    const int n = FieldCount();
    for (int i = 0; i < n; ++i)
        m_ids[size_t(i)] = m_texts[size_t(i)]->idOf(m_fields[i]->DisplayTextAt(recIndex));
    const int *key = m_ids.data();

    const size_t mask = m_slots.size() - 1;
    size_t slot = hashIds(key, n) & mask;
    for (;;) {
        const int c = m_slots[slot];
        if (c < 0)
            break;
        // The ids of all combinations lie in one flat array, n per combination: with 3 fields,
        // combination 2 occupies positions 6 to 8. The cast keeps the product from overflowing
        // int.
        if (std::equal(key, key + n, m_keys.begin() + ptrdiff_t(c) * n)) {
            created = false;
            return c;
        }
        // On a collision the search moves to the next slot, wrapping at the end. It terminates
        // because at least half of the slots are free.
        slot = (slot + 1) & mask;
    }
    const int c = m_count++;
    m_keys.insert(m_keys.end(), key, key + n);
    m_firstRecord.push_back(recIndex);
    m_slots[slot] = c;
    // Grows once more than half of the slots are taken: the 33rd combination enlarges the table
    // from 64 to 128.
    if (size_t(m_count) * 2 > m_slots.size())
        grow();
    created = true;
    return c;
}

// Places every combination anew, since a slot depends on the table size. Combination numbers do
// not change, and the stored keys are distinct, so a free slot is enough and no keys are compared.
void TTextCombinations::grow()
{
    const int n = FieldCount();
    m_slots.assign(m_slots.size() * 2, -1);
    const size_t mask = m_slots.size() - 1;
    for (int c = 0; c < m_count; ++c) {
        size_t slot = hashIds(m_keys.data() + ptrdiff_t(c) * n, n) & mask;
        while (m_slots[slot] >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = c;
    }
}

// Reads the texts again from the record where the combination first appeared, so they keep that
// record's letter case. The dataset must still hold the record. A number out of range gives an
// empty list.
QStringList TTextCombinations::Texts(int combination) const
{
    QStringList texts;
    if (combination < 0 || combination >= m_count)
        return texts;
    const int record = m_firstRecord[size_t(combination)];
    for (const TKField *field : m_fields)
        texts.append(field->DisplayTextAt(record));
    return texts;
}

// ---- the progress of a pass --------------------------------------------------------------------

TStatProgress::TStatProgress(int maximum)
{
    // A progress that is already shown is shared; only one opened here is closed by the
    // destructor.
    if (!ProgressShown()) {
        ShowProgress(QString(), maximum, true);
        m_own = true;
    }
    m_clock.start();
}

TStatProgress::~TStatProgress()
{
    if (m_own)
        CloseProgress();
}

// Steps are gathered and passed on in batches. The clock is read only when the pending count
// crosses a multiple of CheckEvery, and the window is updated only when ShowEveryMs have passed
// too. Until then the result is true, so a cancellation is noticed at the next flush.
bool TStatProgress::Step(int count)
{
    const int before = m_pending;
    m_pending += count;
    if (before / CheckEvery == m_pending / CheckEvery || m_clock.elapsed() < ShowEveryMs)
        return true;
    return Flush();
}

// Hands over the pending steps and returns false once the user has cancelled. The passes also call
// it at their end, to deliver the remainder.
bool TStatProgress::Flush()
{
    if (m_pending > 0)
        StepProgress(m_pending);
    m_pending = 0;
    m_clock.restart();
    return !Cancelled();
}

bool TStatProgress::Cancelled() const
{
    return ProgressCancelled();
}

// ---- the pass
// --------------------------------------------------------------------------------------

namespace {

// Events are processed while the pass runs; the dataset must stay as it was counted.
class TPassGuard
{
public:
    explicit TPassGuard(TKDataSet &dataSet)
        : m_dataSet(&dataSet)
        , m_count(dataSet.RecordCount())
    { }
    int Count() const { return m_count; }
    void Check() const
    {
        // The pointer becomes null when the dataset is destroyed, so it is tested before the other
        // two conditions use it.
        if (!m_dataSet || !m_dataSet->Active() || m_dataSet->LoadedRecordCount() != m_count)
            throw EDataSetError(
                QStringLiteral("Набор данных изменился во время обработки записей!"));
    }

private:
    QPointer<TKDataSet> m_dataSet;
    int m_count;
};

// The two lists run parallel: entry i of both belongs to field i.
void describeFields(const QList<const TKField *> &fields, QStringList &names, QStringList &captions)
{
    names.clear();
    captions.clear();
    for (const TKField *f : fields) {
        names.append(f->FieldName());
        captions.append(f->DisplayLabel());
    }
}

} // namespace

// One of 8 records gives 12.5 before formatting; an empty total gives 0 instead of a division by
// zero.
QString StatisticsShareText(int count, int total)
{
    const double share = total > 0 ? double(count) * 100.0 / double(total) : 0.0;
    return FormatFloatDelphi(QStringLiteral("0.0"), share) + QStringLiteral(" %");
}

// Returns false when cancelled, and the table is then not to be relied on: it may have its
// captions and record count but no rows. Throws EDataSetError when the dataset changes during the
// pass.
bool CollectStatistics(TKDataSet &dataSet, const QList<const TKField *> &fields,
    TStatisticsTable &table, TStatProgress &progress)
{
    table = TStatisticsTable();
    describeFields(fields, table.FieldNames, table.Captions);
    const TPassGuard guard(dataSet);
    table.RecordCount = guard.Count();
    TTextCombinations combinations(fields, guard.Count());
    std::vector<int> counts;
    for (int rec = 0; rec < guard.Count(); ++rec) {
        bool created = false;
        const int c = combinations.Add(rec, created);
        // A new combination's number equals the current size of counts, so one appended zero is
        // exactly its counter.
        if (created)
            counts.push_back(0);
        ++counts[size_t(c)];
        if (!progress.Step())
            return false;
        // Comes after the step, which may process events, and before the next record is read.
        guard.Check();
    }
    table.Rows.reserve(qsizetype(counts.size()));
    for (int c = 0; c < combinations.Count(); ++c)
        table.Rows.append({ combinations.Texts(c), counts[size_t(c)] });
    return progress.Flush();
}

// ---- grouping
// --------------------------------------------------------------------------------------

QString GroupFunctionKey(int function)
{
    // Indexed by the function number, so the order must follow the gf constants; the captions in
    // GroupFunctionCaption rely on the same order.
    static const char *const keys[] = { "SUM", "MIN", "MAX", "AVG", "COUNT" };
    return function >= 0 && function < GroupFunctionCount ? QString::fromLatin1(keys[function])
                                                          : QString();
}

QString GroupFunctionText(int function)
{
    switch (function) {
    case gfSum:
        return QStringLiteral("Сумма значений");
    case gfMin:
        return QStringLiteral("Минимальное значение");
    case gfMax:
        return QStringLiteral("Максимальное значение");
    case gfAvg:
        return QStringLiteral("Среднее значение");
    case gfCount:
        return QStringLiteral("Количество значений");
    default:
        return QString();
    }
}

QString GroupFunctionCaption(int function, const QString &fieldName)
{
    static const char *const captions[]
        = { "Sum(%1)", "Min(%1)", "Max(%1)", "Avg(%1)", "Count(%1)" };
    return function >= 0 && function < GroupFunctionCount
        ? QString::fromLatin1(captions[function]).arg(fieldName)
        : QString();
}

// The inverse of GroupFunctionKey. The comparison is case-sensitive, and an unknown or empty key
// selects the sum.
int GroupFunctionOfKey(const QString &key)
{
    for (int f = 0; f < GroupFunctionCount; ++f)
        if (GroupFunctionKey(f) == key)
            return f;
    return gfSum;
}

QString GroupNumberText(TFieldType type, const QString &displayFormat, double value)
{
    // Tested before the general number branch, which would accept these types too and round their
    // values to whole numbers.
    if (type == TFieldType::ftFloat || type == TFieldType::ftCurrency) {
        if (!displayFormat.isEmpty())
            return FormatFloatDelphi(displayFormat, value);
        return type == TFieldType::ftCurrency
            ? FormatFloatDelphi(QStringLiteral("#,##0.00 р."), value)
            : FormatFloatDelphi(QString(), value);
    }
    if (StatFieldKind(type) == TStatFieldKind::Number) {
        if (!displayFormat.isEmpty())
            return FormatFloatDelphi(displayFormat, value);
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return QString::number(qint64(std::llround(value)));
    }
    return QString::number(value);
}

// Takes no field type, since an average of whole numbers can be fractional: 1 and 2 give 1.5,
// which GroupNumberText would round for an integer field.
QString GroupAverageText(double value)
{
    return FormatFloatDelphi(QString(), value);
}

// The average is not stored but derived on each call: a sum of 6 over a count of 2 gives 3.
// Neither index is checked here.
double TGroupingTable::Value(int group, int column) const
{
    const TGroupCell &cell = Cell(group, column);
    switch (Columns.at(column).Function) {
    case gfSum:
        return cell.Sum;
    case gfMin:
        return cell.Min;
    case gfMax:
        return cell.Max;
    case gfAvg:
        return cell.Count > 0 ? cell.Sum / cell.Count : 0.0;
    case gfCount:
        return cell.Count;
    default:
        return 0.0;
    }
}

// Sums and extremes follow the field's own display format, while averages and counts ignore it.
QString TGroupingTable::Text(int group, int column) const
{
    const TGroupColumnInfo &info = Columns.at(column);
    switch (info.Function) {
    case gfSum:
    case gfMin:
    case gfMax:
        return GroupNumberText(info.Type, info.DisplayFormat, Value(group, column));
    case gfAvg:
        return GroupAverageText(Value(group, column));
    case gfCount:
        return QString::number(Cell(group, column).Count);
    default:
        return QStringLiteral("#ERROR#");
    }
}

QString TGroupingTable::GroupTitle(int group) const
{
    const QString title = GroupTexts.at(group).join(QStringLiteral(" + "));
    // A title is never empty: a single blank group text, or no group fields at all, gives one
    // space.
    return title.isEmpty() ? QStringLiteral(" ") : title;
}

// Builds one row of cells per group and one cell per result column. On cancellation it returns
// false, and the cells may then be filled without any group texts. Throws EDataSetError when the
// dataset changes during the pass.
bool CollectGrouping(TKDataSet &dataSet, const QList<const TKField *> &groupFields,
    const QList<TGroupResultColumn> &columns, TGroupingTable &table, TStatProgress &progress)
{
    table = TGroupingTable();
    describeFields(groupFields, table.GroupFieldNames, table.GroupCaptions);
    for (const TGroupResultColumn &column : columns)
        table.Columns.append({ column.Field->FieldName(), column.Field->DataType(),
            column.Field->DisplayFormat(), column.Function,
            GroupFunctionCaption(column.Function, column.Field->FieldName()) });
    const TPassGuard guard(dataSet);
    table.RecordCount = guard.Count();
    const size_t width = size_t(columns.size());
    // Each field is read once per record, however many columns it feeds.
    QList<const TKField *> fields;
    // Maps each column to its position in fields. Sum and average of one field followed by the
    // maximum of another give 0, 0, 1, so two values are read per record for three columns.
    std::vector<int> fieldOfColumn;
    for (const TGroupResultColumn &column : columns) {
        qsizetype f = fields.indexOf(column.Field);
        if (f < 0) {
            f = fields.size();
            fields.append(column.Field);
        }
        fieldOfColumn.push_back(int(f));
    }
    std::vector<double> values(size_t(fields.size()));
    std::vector<char> nulls(size_t(fields.size()));
    TTextCombinations groups(groupFields, guard.Count());
    for (int rec = 0; rec < guard.Count(); ++rec) {
        bool created = false;
        const int g = groups.Add(rec, created);
        // The cells form one flat array, so a new group adds width entries at its end, and cell c
        // of group g is at g * width + c.
        if (created)
            table.Cells.resize(table.Cells.size() + width);
        for (qsizetype f = 0; f < fields.size(); ++f) {
            nulls[size_t(f)] = fields.at(f)->IsNullAt(rec);
            values[size_t(f)] = nulls[size_t(f)] ? 0.0 : fields.at(f)->ValueAt(rec).toDouble();
        }
        // Taken anew for each record and after the resize, which may move the array and leave an
        // older pointer dangling.
        TGroupCell *cells = table.Cells.data() + size_t(g) * width;
        for (size_t c = 0; c < width; ++c) {
            const bool null = nulls[size_t(fieldOfColumn[c])];
            const double value = values[size_t(fieldOfColumn[c])];
            TGroupCell &cell = cells[c];
            if (created) {
                // The group's first record sets the extremes directly; starting from zero, the
                // minimum of 5 and 7 would come out as 0.
                cell = { 1, value, value, value };
                continue;
            }
            ++cell.Count;
            if (null)
                continue;
            cell.Sum += value;
            cell.Min = std::min(cell.Min, value);
            cell.Max = std::max(cell.Max, value);
        }
        if (!progress.Step())
            return false;
        guard.Check();
    }
    table.GroupTexts.reserve(groups.Count());
    // Group texts are collected in the order of group numbers, so entry g describes row g of the
    // cells.
    for (int g = 0; g < groups.Count(); ++g)
        table.GroupTexts.append(groups.Texts(g));
    return progress.Flush();
}
