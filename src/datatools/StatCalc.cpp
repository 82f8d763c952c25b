#include "StatCalc.h"

#include "DisplayFormat.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KField.h"

#include <QHash>
#include <algorithm>
#include <cmath>

// ---- field kinds -------------------------------------------------------------------------------

TStatFieldKind StatFieldKind(TFieldType type)
{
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

bool IsResultFieldKind(TStatFieldKind kind)
{
    return kind == TStatFieldKind::Number;
}

// ---- the combinations of texts
// -------------------------------------------------------------------

// The texts one field has shown so far. A text seen before is found as it is; only a new one is
// folded, so the pass folds each distinct text once.
struct TTextCombinations::TFieldTexts
{
    QHash<QString, int> rawIds; // the text as shown -> its id
    QStringList rawTexts;
    std::vector<int> foldedOfRaw; // the id of the folded form of each text
    QHash<QString, int> foldedIds;

    int idOf(const QString &text)
    {
        const auto known = rawIds.constFind(text);
        if (known != rawIds.constEnd())
            return known.value();
        const int raw = int(rawTexts.size());
        rawTexts.append(text);
        const QString folded = text.toCaseFolded();
        auto f = foldedIds.constFind(folded);
        if (f == foldedIds.constEnd())
            f = foldedIds.insert(folded, int(foldedIds.size()));
        foldedOfRaw.push_back(f.value());
        rawIds.insert(text, raw);
        return raw;
    }
};

namespace {

size_t hashIds(const int *ids, int count)
{
    quint64 h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i) {
        h ^= quint64(quint32(ids[i])) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    return size_t(h ^ (h >> 29));
}

} // namespace

TTextCombinations::TTextCombinations(const QList<const TKField *> &fields)
    : m_fields(fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        m_texts.push_back(std::make_unique<TFieldTexts>());
    m_raw.resize(size_t(fields.size()));
    m_slots.assign(64, -1);
}

TTextCombinations::~TTextCombinations() = default;

int TTextCombinations::Add(int recIndex, bool &created)
{
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_raw[i] = m_texts[i]->idOf(m_fields[qsizetype(i)]->DisplayTextAt(recIndex));
    return addIds(m_raw.data(), created);
}

int TTextCombinations::AddTexts(const QStringList &texts, bool &created)
{
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_raw[i] = m_texts[i]->idOf(texts.value(qsizetype(i)));
    return addIds(m_raw.data(), created);
}

int TTextCombinations::addIds(const int *raw, bool &created)
{
    const int n = FieldCount();
    int key[16];
    std::vector<int> wide;
    int *folded = key;
    if (n > 16) {
        wide.resize(size_t(n));
        folded = wide.data();
    }
    for (int i = 0; i < n; ++i)
        folded[i] = m_texts[size_t(i)]->foldedOfRaw[size_t(raw[i])];

    const size_t mask = m_slots.size() - 1;
    size_t slot = hashIds(folded, n) & mask;
    for (;;) {
        const int c = m_slots[slot];
        if (c < 0)
            break;
        if (std::equal(folded, folded + n, m_keys.begin() + ptrdiff_t(c) * n)) {
            created = false;
            return c;
        }
        slot = (slot + 1) & mask;
    }
    const int c = m_count++;
    m_keys.insert(m_keys.end(), folded, folded + n);
    m_firstRaw.insert(m_firstRaw.end(), raw, raw + n);
    m_slots[slot] = c;
    if (size_t(m_count) * 2 > m_slots.size())
        grow();
    created = true;
    return c;
}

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

QStringList TTextCombinations::Texts(int combination) const
{
    QStringList texts;
    if (combination < 0 || combination >= m_count)
        return texts;
    const int n = FieldCount();
    for (int i = 0; i < n; ++i)
        texts.append(m_texts[size_t(i)]->rawTexts.at(m_firstRaw[size_t(combination * n + i)]));
    return texts;
}

// ---- the progress of a pass --------------------------------------------------------------------

TStatProgress::TStatProgress(int maximum)
    : m_chunk(qMax(1, maximum / 100))
{
    if (!ProgressShown()) {
        ShowProgress(QString(), maximum, true);
        m_own = true;
    }
}

TStatProgress::~TStatProgress()
{
    if (m_own)
        CloseProgress();
}

bool TStatProgress::Step(int count)
{
    m_pending += count;
    if (m_pending >= m_chunk)
        return Flush();
    return true;
}

bool TStatProgress::Flush()
{
    if (m_pending > 0)
        StepProgress(m_pending);
    m_pending = 0;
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
        if (!m_dataSet || !m_dataSet->Active() || m_dataSet->LoadedRecordCount() != m_count)
            throw EDataSetError(
                QStringLiteral("Набор данных изменился во время обработки записей!"));
    }

private:
    QPointer<TKDataSet> m_dataSet;
    int m_count;
};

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

QString StatisticsShareText(int count, int total)
{
    const double share = total > 0 ? double(count) * 100.0 / double(total) : 0.0;
    return FormatFloatDelphi(QStringLiteral("0.0"), share) + QStringLiteral(" %");
}

bool CollectStatistics(TKDataSet &dataSet, const QList<const TKField *> &fields,
    TStatisticsTable &table, TStatProgress &progress)
{
    table = TStatisticsTable();
    describeFields(fields, table.FieldNames, table.Captions);
    const TPassGuard guard(dataSet);
    table.RecordCount = guard.Count();
    TTextCombinations combinations(fields);
    std::vector<int> counts;
    for (int rec = 0; rec < guard.Count(); ++rec) {
        bool created = false;
        const int c = combinations.Add(rec, created);
        if (created)
            counts.push_back(0);
        ++counts[size_t(c)];
        if (!progress.Step())
            return false;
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

int GroupFunctionOfKey(const QString &key)
{
    for (int f = 0; f < GroupFunctionCount; ++f)
        if (GroupFunctionKey(f) == key)
            return f;
    return gfSum;
}

QString GroupNumberText(TFieldType type, const QString &displayFormat, double value)
{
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
        return QString::number(qint64(std::llround(value)));
    }
    return QString::number(value);
}

QString GroupAverageText(double value)
{
    return FormatFloatDelphi(QString(), value);
}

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
    return title.isEmpty() ? QStringLiteral(" ") : title;
}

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
    TTextCombinations groups(groupFields);
    for (int rec = 0; rec < guard.Count(); ++rec) {
        bool created = false;
        const int g = groups.Add(rec, created);
        if (created)
            table.Cells.resize(table.Cells.size() + width);
        TGroupCell *cells = table.Cells.data() + size_t(g) * width;
        for (size_t c = 0; c < width; ++c) {
            const TKField *field = columns[qsizetype(c)].Field;
            const bool null = field->IsNullAt(rec);
            const double value = null ? 0.0 : field->ValueAt(rec).toDouble();
            TGroupCell &cell = cells[c];
            if (created) {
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
    for (int g = 0; g < groups.Count(); ++g)
        table.GroupTexts.append(groups.Texts(g));
    return progress.Flush();
}
