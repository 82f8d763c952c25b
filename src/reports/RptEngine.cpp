/*
 * Turns a report template and its datasets into finished pages. The template is compiled first:
 * names in expressions are bound to numbered slots for fields, totals and lookups, and these are
 * read back while it runs. Data bands then pick, filter, sort and group their rows, and their
 * bands are laid out and placed down the page, with page breaks where they don't fit. Expressions
 * see a row through the `current` index of its dataset, so code that walks rows sets that index
 * and puts it back. Compiling needs `m_doc` set, since styles and pictures go straight into the
 * document.
 */
#include "RptEngine.h"

#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KField.h"
#include "RptRender.h"

#include <QBuffer>
#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QImageReader>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Slack for comparing millimetres: sums of doubles that should be equal can differ in the last
// digits, and a band that exactly fills the page must not be pushed to the next one.
constexpr double kEps = 1e-6;
// Rows printed between two calls of OnProgress; detail rows count as well.
constexpr int kProgressStep = 500;
// Bounds how deep variables may nest, both while they compile and while they evaluate, so that a
// circle of references ends in an error and not in endless recursion.
constexpr int kMaxVariableDepth = 16;
// Stops a report whose bands keep starting pages; startPage() raises an error instead of adding a
// page beyond this count.
constexpr int kMaxPages = 100000;

QString bandTitle(const TRptBand &band)
{
    return QStringLiteral("бэнд \"%1\"").arg(band.Name);
}

// A key of a value for the index of a detail band's rows.
QString indexKey(const QVariant &v)
{
    // The control character in front keeps a null apart from an empty text and from the plain word
    // "null". Two nulls give the same key, so a null master key finds detail rows whose key is
    // null.
    if (RptIsNull(v))
        return QStringLiteral("\x01null");
    // Keys match by their text, so values of different types meet when RptToText writes them the
    // same way.
    return RptToText(v);
}

// Used for HideZeros. A null, a text "0" or a false boolean is not a zero here and still prints.
bool isZero(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong() == 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() == 0;
    default:
        return false;
    }
}

// Decides whether an item gets the Numeric flag; booleans, dates and texts made of digits don't
// count as numbers.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

// ================================================================================================

class TRptPrepare : public IRptNameResolver, public IRptEvalContext
{
public:
    // Keeps references, not copies: the engine and the report must outlive this object, and
    // compiled bands also point into the report.
    TRptPrepare(const TRptEngine &engine, const TRptReport &report)
        : m_engine(engine)
        , m_report(report)
    { }
    // Closes the datasets that dataSetIndex() opened and leaves those the caller had open as they
    // were. Being in the destructor, it also runs when preparing ends with an exception.
    ~TRptPrepare() override
    {
        for (TDs &ds : m_ds) {
            if (ds.openedHere && ds.dataSet)
                ds.dataSet->Close();
        }
    }

    void Compile();
    QStringList CheckAll();
    std::unique_ptr<TRptDocument> Run();
    QVariant Default(const TRptParameter &parameter);

    // ---- IRptNameResolver ----
    bool ResolveField(
        const QString &dataSet, const QString &field, int &slot, QString &error) override;
    bool ResolveName(const QString &name, TRptNameBinding &binding, QString &error) override;
    bool ResolveAggregate(TRptAggregate kind, const TRptExprNodePtr &argument, const QString &band,
        int &slot, QString &error) override;
    bool ResolveLookup(const QString &dataSet, const QString &keyField, const QString &resultField,
        int &slot, QString &error) override;

    // ---- IRptEvalContext ----
    QVariant FieldValue(int slot) override;
    QVariant NameValue(const TRptNameBinding &binding) override;
    QVariant AggregateValue(int slot) override;
    QVariant LookupValue(int slot, const QVariant &key) override;

private:
    // ---- compiled template ----
    struct TDs
    {
        // Not owned.
        TKDataSet *dataSet = nullptr;
        QString name;
        // 0-based, and separate from the dataset's own cursor; -1 means no row, and then
        // FieldValue() gives null.
        int current = -1; // the record index fields read
        bool openedHere = false;
    };
    struct TFieldSlot
    {
        int ds;
        TKField *field;
    };
    struct TLookup
    {
        int ds;
        TKField *key;
        TKField *result;
        // From the indexKey() text of a key to the first row that holds it.
        QHash<QString, int> index; // built on first use
        bool built = false;
    };
    // What one part of a text needs when it prints. Holes run parallel to the template's parts,
    // literals included, so holes[i] belongs to parts[i].
    struct THole
    {
        int field = -1; // a single field shown with its own text
        bool totalPages = false; // a single "TotalPages"
    };
    // An object of the template with its expressions compiled. The style and embedded picture are
    // indexes into the document's tables, fixed at compile time and shared by all rows and both
    // passes.
    struct TCObject
    {
        const TRptObject *src = nullptr;
        TRptTextTemplate text;
        std::vector<THole> holes;
        TRptExpression printIf;
        TRptExpression image;
        int style = 0;
        int embedded = -1;
    };
    struct TCBand
    {
        const TRptBand *src = nullptr;
        std::vector<TCObject> objects;
        std::vector<TCBand> children;
        bool resizes = false; // an object grows, shrinks or stretches
    };
    struct TCGroup
    {
        TRptExpression condition;
        TCBand header;
        TCBand footer;
        bool hasFooter = false;
        bool outline = true;
    };
    // One data band with its groups, details and key index. `master` and `details` are indexes in
    // m_data; a master of -1 marks a top band.
    struct TCData
    {
        const TRptDataBand *src = nullptr;
        int index = 0; // in m_data
        int ds = -1;
        int master = -1;
        int depth = 0;
        TRptExpression filter;
        // Evaluated on the detail's rows, while masterKey is evaluated on the master's current
        // row; rows whose two keys give the same text belong together.
        TRptExpression detailKey;
        TRptExpression masterKey;
        // The flag is true for a descending key.
        std::vector<std::pair<TRptExpression, bool>> sort;
        bool hasHeader = false;
        TCBand header;
        TCBand band;
        bool hasFooter = false;
        TCBand footer;
        std::vector<TCGroup> groups;
        std::vector<int> details;
        // detail rows by key, built on first use
        QHash<QString, std::vector<int>> keyIndex;
        bool keyIndexBuilt = false;
        // while it runs
        int line = 0;
        // Counts on through the whole run of the band, while `line` starts again whenever a group
        // changes. With groups of 2 and 3 rows, line goes 1 2 1 2 3 and lineThrough 1 2 3 4 5.
        int lineThrough = 0;
    };
    // The stretch of rows a total covers, and so the moment it returns to zero: a pass over the
    // report, a page, a run of a data band, or one group.
    enum class TScope { Report, Page, Data, Group };
    struct TAgg
    {
        TRptAggregate kind = TRptAggregate::Count;
        // Null for a Count without an argument, which counts rows.
        TRptExprNodePtr arg;
        int source = -1; // data band whose rows it counts
        TScope scope = TScope::Report;
        int scopeData = -1;
        int scopeLevel = -1;
        // True for totals shown in a title or header, which print before their rows:
        // computeAhead() works them out in advance. The others grow row by row in runData().
        bool ahead = false;
        // the running value
        qint64 count = 0;
        // Integers are summed exactly here until a fractional value or an overflow moves the total
        // to `sum`; `floats` tells which of the two holds it.
        qint64 intSum = 0;
        double sum = 0;
        bool floats = false;
        QVariant min;
        QVariant max;

        // Clears the running value and keeps the definition (kind, argument, source, scope), so a
        // slot can be used again for the next group, page or pass.
        void Reset()
        {
            count = 0;
            intSum = 0;
            sum = 0;
            floats = false;
            min = QVariant();
            max = QVariant();
        }
    };
    // Where the object being compiled prints.
    struct TPlace
    {
        TRptBandKind kind = TRptBandKind::ReportTitle;
        int data = -1;
        int level = -1;
    };
    // The rows of one run of a data band, with each row's group values.
    struct TRun
    {
        // Record indexes in the order they print, after filtering and sorting; groupValues runs
        // parallel to them.
        std::vector<int> rows;
        std::vector<std::vector<QVariant>> groupValues; // [row][level]
    };

    // Adds the report's name and the place to a reason. Being noreturn, it lets
    // compileExpression() end in a catch block without returning a value.
    [[noreturn]] void fail(const QString &where, const QString &reason) const
    {
        throw ERptError(
            QStringLiteral("Отчет \"%1\", %2: %3").arg(m_engine.ReportName(), where, reason));
    }

    int dataSetIndex(const QString &name, QString &error);
    TCBand compileBand(const TRptBand &band, const TPlace &place);
    TCObject compileObject(const TRptObject &object);
    int compileData(const TRptDataBand &data, int master, int depth);
    TRptExpression compileExpression(const QString &text, const QString &where);
    int styleOf(const TRptObject &o);

    // ---- running ----
    void addToAggregate(TAgg &agg);
    TRun rowsOf(TCData &data);
    void computeAhead(TScope scope, int scopeData, int scopeLevel, const TCData &data,
        const TRun &run, size_t from, size_t to);
    void resetScope(TScope scope, int scopeData, int scopeLevel);
    void runData(int index);
    void progress();

    // A band worked out but not yet on a page: item positions count from the band's top and the
    // left margin, and place() adds the offsets.
    struct TLaid
    {
        std::vector<TRptItem> items;
        double height = 0;
        QString firstText;
    };
    TLaid layout(const TCBand &band);
    QString textOf(const TCObject &o, TRptItem &item);
    void place(const TLaid &laid);
    struct TPrinted
    {
        int page = 0;
        double y = 0;
        QString firstText; // the first line of its top-left text
    };
    // Prints the band and its children, starting a new page when it does not fit; `keep` is
    // the height that must fit below it as well (a header and its first row).
    TPrinted printBand(const TCBand &band, double keep = 0);
    void printChildren(const TCBand &band);
    void newPage();
    void startPage(bool first);
    void endPage(bool last);
    double available() const { return m_bottom - m_y; }

    const TRptEngine &m_engine;
    const TRptReport &m_report;
    std::vector<TDs> m_ds;
    std::vector<TFieldSlot> m_fields;
    std::vector<TLookup> m_lookups;
    // Held by pointer because compileData() keeps the address of one entry while its recursive
    // calls add more; a vector of plain TCData would move them.
    std::vector<std::unique_ptr<TCData>> m_data;
    std::vector<int> m_topData;
    std::vector<TAgg> m_aggs;
    bool m_hasTitle = false;
    TCBand m_title;
    bool m_hasPageHeader = false;
    TCBand m_pageHeader;
    bool m_hasColumnHeader = false;
    TCBand m_columnHeader;
    bool m_hasSummary = false;
    TCBand m_summary;
    bool m_hasPageFooter = false;
    TCBand m_pageFooter;
    // report variables
    std::vector<TRptExpression> m_variables;
    std::vector<bool> m_variableCompiled;
    int m_variableDepth = 0;
    // Set by compileBand() and read by ResolveAggregate(), which gets no other hint of the band a
    // total stands in.
    TPlace m_place;
    QString m_where;
    bool m_usesTotalPages = false; // in a computation, not just shown: two passes

    // run state
    TRptDocument *m_doc = nullptr;
    TRptTextMeasure m_measure;
    // 1-based once startPage() has run.
    int m_pageNo = 0;
    // 0 during the first pass; the second pass sees the page count of the first.
    int m_totalPages = 0;
    // The top of the next band, in millimetres from the sheet's top; m_bottom is the limit for the
    // body, above the page footer.
    double m_y = 0;
    double m_bottom = 0;
    // True while no body band has printed on the page. It keeps StartNewPage from leaving an empty
    // page and printBand() from breaking again for a band taller than a page.
    bool m_fresh = true;
    // While set, printBand() doesn't break pages. Headers are printed by startPage() itself, so a
    // break there would start pages within pages.
    bool m_inPageBands = false;
    // Headers to repeat on a new page, outer ones first. It works as a stack: runData() cuts it
    // back to a remembered size as groups and bands end.
    std::vector<const TCBand *> m_reprint;
    // The data bands now running, innermost last; Line and LineThrough read the last one.
    std::vector<int> m_activeData;
    // Counts open groups across nested data bands, which gives an outline entry its level.
    int m_openGroups = 0;
    int m_rowsDone = 0;
    // Taken once, so a report that prepares past midnight still shows one date and time on its
    // pages.
    QDate m_today;
    QTime m_now;
};

// ---- resolution --------------------------------------------------------------------------------

int TRptPrepare::dataSetIndex(const QString &name, QString &error)
{
    // A dataset named in several places gets one entry, so its fields share one current row.
    for (size_t i = 0; i < m_ds.size(); ++i) {
        if (m_ds[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    TKDataSet *ds = m_engine.FindDataSet(name);
    if (!ds) {
        error = QStringLiteral("набор данных \"%1\" не найден").arg(name);
        return -1;
    }
    TDs entry;
    entry.dataSet = ds;
    entry.name = ds->objectName();
    // A set that is already active stays as the caller has it; one opened here is marked, so that
    // the destructor closes it.
    if (!ds->Active()) {
        try {
            ds->Open();
            entry.openedHere = true;
        } catch (const std::exception &e) {
            error = QStringLiteral("не удалось открыть набор данных \"%1\": %2")
                        .arg(name, ExceptionMessage(e));
            return -1;
        }
    }
    // Comes before anything asks for record counts or values, because rows are reached by index
    // here and not by moving the cursor.
    ds->ReadAll();
    // RecNo() counts from 1 and `current` from 0, so a RecNo() of 0 becomes -1, no row.
    entry.current = ds->RecNo() - 1;
    m_ds.push_back(entry);
    return int(m_ds.size() - 1);
}

bool TRptPrepare::ResolveField(
    const QString &dataSet, const QString &field, int &slot, QString &error)
{
    const int ds = dataSetIndex(dataSet, error);
    if (ds < 0)
        return false;
    TKField *f = m_ds[size_t(ds)].dataSet->FindField(field);
    if (!f) {
        error = QStringLiteral("в наборе данных \"%1\" нет поля \"%2\"").arg(dataSet, field);
        return false;
    }
    // The same field reuses its slot, however often expressions name it.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].field == f) {
            slot = int(i);
            return true;
        }
    }
    m_fields.push_back({ ds, f });
    slot = int(m_fields.size() - 1);
    return true;
}

// Looks a name up in a fixed order: the engine's variables, the report's parameters, its
// variables, then the system values. The first match wins, so a parameter called like a system
// value hides it.
bool TRptPrepare::ResolveName(const QString &name, TRptNameBinding &binding, QString &error)
{
    const QStringList &vars = m_engine.Variables();
    for (int i = 0; i < vars.size(); ++i) {
        if (vars.at(i).section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            binding.kind = TRptNameBinding::Provider;
            binding.slot = i;
            return true;
        }
    }
    for (int i = 0; i < m_report.Parameters.size(); ++i) {
        if (m_report.Parameters.at(i).Name.compare(name, Qt::CaseInsensitive) == 0) {
            binding.kind = TRptNameBinding::Parameter;
            binding.slot = i;
            return true;
        }
    }
    for (int i = 0; i < m_report.Variables.size(); ++i) {
        if (m_report.Variables.at(i).Name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A variable is compiled when something first names it, which lets it refer to variables
        // declared after it. The flag is set after compiling, so a variable that names itself
        // comes back here until the depth limit: 16 nested compiles pass and the next one is
        // refused.
        if (!m_variableCompiled[size_t(i)]) {
            if (m_variableDepth >= kMaxVariableDepth) {
                error = QStringLiteral("переменная %1 ссылается сама на себя").arg(name);
                return false;
            }
            ++m_variableDepth;
            try {
                m_variables[size_t(i)]
                    = TRptExpression::Compile(m_report.Variables.at(i).Expression, *this);
            } catch (const ERptError &e) {
                --m_variableDepth;
                error = QStringLiteral("переменная %1: %2").arg(name, e.message());
                return false;
            }
            --m_variableDepth;
            m_variableCompiled[size_t(i)] = true;
            // The variable's value is computed, so the mark that stands for the page count can't
            // serve here; a real number is needed, and with it a second pass.
            if (m_variables[size_t(i)].Uses(TRptSystemValue::TotalPages))
                m_usesTotalPages = true;
        }
        binding.kind = TRptNameBinding::Variable;
        binding.slot = i;
        return true;
    }
    TRptSystemValue system;
    if (RptSystemValueFromName(name, system)) {
        binding.kind = TRptNameBinding::System;
        binding.slot = int(system);
        return true;
    }
    error = QStringLiteral("неизвестное имя %1").arg(name);
    return false;
}

// Gives a total its own slot and settles two things: which data band's rows it counts, and over
// what stretch. Both follow from the band being compiled, so the same Sum means a group total in a
// group footer and a page total in the page footer.
bool TRptPrepare::ResolveAggregate(TRptAggregate kind, const TRptExprNodePtr &argument,
    const QString &band, int &slot, QString &error)
{
    TAgg agg;
    agg.kind = kind;
    agg.arg = argument;
    int source = -1;
    if (!band.isEmpty()) {
        // Looks among the data bands registered so far, which is why Compile() registers them
        // before it compiles the bands that hold totals.
        for (const auto &d : m_data) {
            if (d->src->Band.Name.compare(band, Qt::CaseInsensitive) == 0)
                source = d->index;
        }
        if (source < 0) {
            error = QStringLiteral("нет бэнда данных %1").arg(band);
            return false;
        }
    }
    switch (m_place.kind) {
    case TRptBandKind::GroupHeader:
    case TRptBandKind::GroupFooter:
        agg.scope = TScope::Group;
        agg.scopeData = m_place.data;
        agg.scopeLevel = m_place.level;
        agg.ahead = m_place.kind == TRptBandKind::GroupHeader;
        break;
    // In the data band itself the total runs: the row is added before its band prints, so a Sum
    // over 10, 20 and 30 shows 10, 30 and 60. The data footer shows the final value, and the data
    // header needs it ahead.
    case TRptBandKind::DataHeader:
    case TRptBandKind::DataFooter:
    case TRptBandKind::Data:
        agg.scope = TScope::Data;
        agg.scopeData = m_place.data;
        agg.ahead = m_place.kind == TRptBandKind::DataHeader;
        break;
    case TRptBandKind::ReportTitle:
        agg.scope = TScope::Report;
        agg.ahead = true;
        break;
    case TRptBandKind::ReportSummary:
        agg.scope = TScope::Report;
        break;
    // Collects the rows whose bands printed on this page; startPage() sets it back to zero.
    case TRptBandKind::PageFooter:
        agg.scope = TScope::Page;
        break;
    default:
        error = QStringLiteral("итоги в заголовке страницы и заголовке колонок не считаются");
        return false;
    }
    // Without a named band the total counts the band it stands in; outside data bands it takes the
    // first top band.
    if (source < 0)
        source = agg.scopeData >= 0 ? agg.scopeData : (m_topData.empty() ? -1 : m_topData[0]);
    if (source < 0) {
        error = QStringLiteral("в отчете нет бэнда данных для итога");
        return false;
    }
    // An ahead total is worked out from the rows of one run that is already known. In a title that
    // is the case for top bands, in a header for its own band; a detail's rows depend on master
    // rows that haven't come up yet.
    if (agg.ahead) {
        const bool own = agg.scope == TScope::Report ? m_data[size_t(source)]->master < 0
                                                     : source == agg.scopeData;
        if (!own) {
            error = QStringLiteral("в заголовке итог считается только по строкам своего бэнда "
                                   "данных");
            return false;
        }
    }
    agg.source = source;
    m_aggs.push_back(agg);
    slot = int(m_aggs.size() - 1);
    return true;
}

bool TRptPrepare::ResolveLookup(const QString &dataSet, const QString &keyField,
    const QString &resultField, int &slot, QString &error)
{
    const int ds = dataSetIndex(dataSet, error);
    if (ds < 0)
        return false;
    TKDataSet *set = m_ds[size_t(ds)].dataSet;
    TKField *key = set->FindField(keyField);
    TKField *result = set->FindField(resultField);
    if (!key || !result) {
        // Names the key field if that one is missing, otherwise the result field.
        error = QStringLiteral("в наборе данных \"%1\" нет поля \"%2\"")
                    .arg(dataSet, key ? resultField : keyField);
        return false;
    }
    // The key index stays empty until LookupValue() first asks, so a lookup that isn't reached
    // costs no pass over its rows.
    m_lookups.push_back({ ds, key, result, {}, false });
    slot = int(m_lookups.size() - 1);
    return true;
}

// ---- values ------------------------------------------------------------------------------------

QVariant TRptPrepare::FieldValue(int slot)
{
    const TFieldSlot &f = m_fields[size_t(slot)];
    const int row = m_ds[size_t(f.ds)].current;
    if (row < 0)
        return QVariant();
    return f.field->ValueAt(row);
}

QVariant TRptPrepare::NameValue(const TRptNameBinding &binding)
{
    switch (binding.kind) {
    case TRptNameBinding::Provider:
        // Takes the text after the first equals sign, so a value may hold more of them: "A=b=c"
        // gives "b=c".
        return m_engine.Variables().value(binding.slot).section(u'=', 1, -1);
    case TRptNameBinding::Parameter: {
        const TRptParameter &p = m_report.Parameters.at(binding.slot);
        // Goes through the entries instead of asking by key because parameter names match without
        // regard to case.
        for (auto it = m_engine.m_parameters.constBegin(); it != m_engine.m_parameters.constEnd();
             ++it) {
            if (it.key().compare(p.Name, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        return Default(p);
    }
    case TRptNameBinding::Variable: {
        // The second guard against circles, this time for evaluation. The depth is put back before
        // the throw because the catch below covers just the evaluation.
        if (++m_variableDepth > kMaxVariableDepth) {
            --m_variableDepth;
            throw ERptError(QStringLiteral("переменные ссылаются друг на друга по кругу"));
        }
        QVariant v;
        try {
            v = m_variables[size_t(binding.slot)].Evaluate(*this);
        } catch (...) {
            // Restores the depth on the way out; otherwise a failed evaluation would use up part
            // of the limit for later ones.
            --m_variableDepth;
            throw;
        }
        --m_variableDepth;
        return v;
    }
    case TRptNameBinding::System:
        switch (TRptSystemValue(binding.slot)) {
        case TRptSystemValue::Page:
            return qint64(m_pageNo);
        case TRptSystemValue::TotalPages:
            return qint64(m_totalPages);
        case TRptSystemValue::Line:
            // Outside a running data band, as in the title or the summary, there is no row to
            // number and the value is 0.
            return m_activeData.empty() ? qint64(0)
                                        : qint64(m_data[size_t(m_activeData.back())]->line);
        case TRptSystemValue::LineThrough:
            return m_activeData.empty() ? qint64(0)
                                        : qint64(m_data[size_t(m_activeData.back())]->lineThrough);
        case TRptSystemValue::Date:
            return m_today;
        case TRptSystemValue::Time:
            return m_now;
        case TRptSystemValue::Now:
            return QDateTime(m_today, m_now);
        case TRptSystemValue::ReportName:
            return m_engine.ReportName();
        }
    }
    return QVariant();
}

// With no values added, Count and Sum give 0, while Avg, Min and Max give null. A sum of integers
// comes back as an integer, an average as a double.
QVariant TRptPrepare::AggregateValue(int slot)
{
    const TAgg &a = m_aggs[size_t(slot)];
    switch (a.kind) {
    case TRptAggregate::Count:
        return a.count;
    case TRptAggregate::Sum:
        return a.floats ? QVariant(a.sum) : QVariant(a.intSum);
    case TRptAggregate::Avg:
        if (a.count == 0)
            return QVariant();
        return (a.floats ? a.sum : double(a.intSum)) / double(a.count);
    case TRptAggregate::Min:
        return a.min;
    case TRptAggregate::Max:
        return a.max;
    }
    return QVariant();
}

QVariant TRptPrepare::LookupValue(int slot, const QVariant &key)
{
    TLookup &l = m_lookups[size_t(slot)];
    // Built in one pass over the dataset and kept, so later keys cost a hash lookup and not a
    // scan.
    if (!l.built) {
        TKDataSet *ds = m_ds[size_t(l.ds)].dataSet;
        const int count = ds->RecordCount();
        for (int row = 0; row < count; ++row) {
            const QString k = indexKey(l.key->ValueAt(row));
            // With duplicate keys the first row wins.
            if (!l.index.contains(k))
                l.index.insert(k, row);
        }
        l.built = true;
    }
    const auto it = l.index.constFind(indexKey(key));
    if (it == l.index.constEnd())
        return QVariant();
    return l.result->ValueAt(*it);
}

QVariant TRptPrepare::Default(const TRptParameter &p)
{
    // A blank default means no value, not an empty text or zero.
    if (p.Default.trimmed().isEmpty())
        return QVariant();
    // ParameterDefault() gets here without Compile(), which otherwise sets the clock. During a run
    // the values are valid already and stay as they are.
    m_today = m_today.isValid() ? m_today : QDate::currentDate();
    m_now = m_now.isValid() ? m_now : QTime::currentTime();
    const TRptExpression e
        = compileExpression(p.Default, QStringLiteral("параметр \"%1\"").arg(p.Name));
    QVariant v = e.Evaluate(*this);
    // The value in the parameter's own type.
    switch (p.Type) {
    case TRptParamType::Integer:
        // Rounds to the nearest integer, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        // A null stays null for integers and numbers.
        return RptIsNull(v) ? v : QVariant(qint64(std::llround(RptToNumber(v))));
    case TRptParamType::Number:
        return RptIsNull(v) ? v : QVariant(RptToNumber(v));
    case TRptParamType::Boolean:
        return RptToBool(v);
    case TRptParamType::Date:
        // A date with a time loses the time; other values pass through unchanged.
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        return v;
    case TRptParamType::Text:
        return RptToText(v);
    }
    return v;
}

// ---- compiling ---------------------------------------------------------------------------------

TRptExpression TRptPrepare::compileExpression(const QString &text, const QString &where)
{
    // A blank text gives a null expression. Callers test IsNull() for optional settings such as a
    // filter or PrintIf.
    if (text.trimmed().isEmpty())
        return TRptExpression();
    try {
        TRptExpression e = TRptExpression::Compile(text, *this);
        // An expression that computes with the total needs it as a number while the report runs,
        // which takes two passes.
        if (e.Uses(TRptSystemValue::TotalPages))
            m_usesTotalPages = true;
        return e;
    } catch (const ERptError &e) {
        fail(where, e.message());
    }
}

int TRptPrepare::styleOf(const TRptObject &o)
{
    TRptDocStyle s;
    s.Font = o.Font;
    s.TextColor = o.TextColor;
    s.Fill = o.Fill;
    s.HAlign = o.HAlign;
    s.VAlign = o.VAlign;
    s.WordWrap = o.WordWrap;
    s.Frame = o.Frame;
    s.Padding = o.Padding;
    // Lines and pictures show no text, so their font and padding are set to fixed values. Objects
    // that differ just there then share one style, which spares the limited style table.
    if (o.Kind == TRptObjectKind::Line || o.Kind == TRptObjectKind::Picture) {
        s.Font = TRptFont();
        s.Padding = 0;
    }
    return m_doc->AddStyle(s);
}

TRptPrepare::TCObject TRptPrepare::compileObject(const TRptObject &o)
{
    TCObject c;
    c.src = &o;
    const QString where = QStringLiteral("объект \"%1\"").arg(o.Name);
    m_where = where;
    c.style = styleOf(o);
    c.printIf = compileExpression(o.PrintIf, where);
    switch (o.Kind) {
    case TRptObjectKind::Text:
        try {
            c.text = TRptTextTemplate::Compile(o.Text, *this);
        } catch (const ERptError &e) {
            fail(where, e.message());
        }
        // A hole is added for literal parts too; textOf() relies on equal indexes in both lists.
        for (const TRptTextTemplate::TPart &part : c.text.Parts()) {
            THole hole;
            int slot = -1;
            if (!part.Expression.IsNull()) {
                // A bare field prints with its own display text, but a Format on the object takes
                // over, and then the part goes the general way through Evaluate() and
                // RptFormatValue().
                if (part.Expression.IsField(slot) && o.Format.isEmpty())
                    hole.field = slot;
                else if (part.Expression.IsSystem(TRptSystemValue::TotalPages))
                    hole.totalPages = true;
                else if (part.Expression.Uses(TRptSystemValue::TotalPages))
                    m_usesTotalPages = true;
            }
            c.holes.push_back(hole);
        }
        break;
    case TRptObjectKind::Picture:
        // The picture stored in the template is added once, at compile time; layout() uses its
        // index unless an expression supplies the picture.
        if (!o.Image.isEmpty())
            c.embedded = m_doc->AddImage(o.Image);
        c.image = compileExpression(o.ImageExpression, where);
        break;
    default:
        break;
    }
    return c;
}

TRptPrepare::TCBand TRptPrepare::compileBand(const TRptBand &band, const TPlace &place)
{
    TCBand c;
    c.src = &band;
    // Totals inside the band are bound by m_place, so it is set for the length of the band and put
    // back after it. Children get the same place and so the same scope for their totals.
    const TPlace saved = m_place;
    m_place = place;
    for (const TRptObject &o : band.Objects) {
        c.objects.push_back(compileObject(o));
        if (o.CanGrow || o.CanShrink || o.StretchToBand)
            c.resizes = true;
    }
    for (const TRptBand &child : band.Children)
        c.children.push_back(compileBand(child, place));
    m_place = saved;
    return c;
}

int TRptPrepare::compileData(const TRptDataBand &data, int master, int depth)
{
    auto owned = std::make_unique<TCData>();
    TCData *d = owned.get();
    d->src = &data;
    d->index = int(m_data.size());
    d->master = master;
    d->depth = depth;
    // Registered before its expressions and details compile, so that `index` equals its position
    // in m_data. The details take the following positions; `d` stays valid because the entries are
    // held by pointer.
    m_data.push_back(std::move(owned));
    if (master < 0)
        m_topData.push_back(d->index);
    const QString where = bandTitle(data.Band);
    if (data.DataSet.trimmed().isEmpty())
        fail(where, QStringLiteral("не указан набор данных"));
    QString error;
    d->ds = dataSetIndex(data.DataSet, error);
    if (d->ds < 0)
        fail(where, error);
    d->filter = compileExpression(data.Filter, where);
    // A top band has no master row to compare with, so its keys are not compiled.
    if (master >= 0) {
        d->detailKey = compileExpression(data.DetailKey, where);
        d->masterKey = compileExpression(data.MasterKey, where);
    }
    for (const TRptSortKey &k : data.Sort)
        d->sort.emplace_back(compileExpression(k.Expression, where), k.Descending);
    // Compiled from the outside in, so that the details exist before totals name them.
    for (const TRptDataBand &detail : data.Details)
        d->details.push_back(compileData(detail, d->index, depth + 1));
    return d->index;
}

// Works in a strict order: the clock and variable slots, then the data bands with their filters
// and keys, then the bands inside them, and last the title, headers, summary and page footer.
// Binding a total depends on the data bands being there.
void TRptPrepare::Compile()
{
    m_today = QDate::currentDate();
    m_now = QTime::currentTime();
    m_variables.assign(size_t(m_report.Variables.size()), TRptExpression());
    m_variableCompiled.assign(size_t(m_report.Variables.size()), false);
    // The data bands first: totals elsewhere name them.
    for (const TRptDataBand &data : m_report.Data)
        compileData(data, -1, 0);
    // A second walk over the finished list: a total in one data band may name another that stands
    // later in the template.
    for (const auto &d : m_data) {
        const TRptDataBand &src = *d->src;
        const QString where = bandTitle(src.Band);
        for (int level = 0; level < src.Groups.size(); ++level) {
            const TRptGroup &g = src.Groups.at(level);
            TCGroup cg;
            cg.condition = compileExpression(g.Condition, bandTitle(g.Header));
            cg.header = compileBand(g.Header, { TRptBandKind::GroupHeader, d->index, level });
            cg.hasFooter = g.HasFooter;
            if (g.HasFooter)
                cg.footer = compileBand(g.Footer, { TRptBandKind::GroupFooter, d->index, level });
            cg.outline = g.Outline;
            d->groups.push_back(std::move(cg));
        }
        d->hasHeader = src.HasHeader;
        if (src.HasHeader)
            d->header = compileBand(src.Header, { TRptBandKind::DataHeader, d->index, -1 });
        d->band = compileBand(src.Band, { TRptBandKind::Data, d->index, -1 });
        d->hasFooter = src.HasFooter;
        if (src.HasFooter)
            d->footer = compileBand(src.Footer, { TRptBandKind::DataFooter, d->index, -1 });
        Q_UNUSED(where);
    }
    // The band's own Kind decides how its totals are scoped; -1 for data and level says it belongs
    // to no data band.
    const auto fixed = [this](bool has, const TRptBand &band, bool &flag, TCBand &out) {
        flag = has;
        if (has)
            out = compileBand(band, { band.Kind, -1, -1 });
    };
    fixed(m_report.HasTitle, m_report.Title, m_hasTitle, m_title);
    fixed(m_report.HasPageHeader, m_report.PageHeader, m_hasPageHeader, m_pageHeader);
    fixed(m_report.HasColumnHeader, m_report.ColumnHeader, m_hasColumnHeader, m_columnHeader);
    fixed(m_report.HasSummary, m_report.Summary, m_hasSummary, m_summary);
    fixed(m_report.HasPageFooter, m_report.PageFooter, m_hasPageFooter, m_pageFooter);
}

// Compiles without printing. The first error ends compiling, so the list holds at most one
// problem. The scratch document receives the styles and pictures that compiling adds.
QStringList TRptPrepare::CheckAll()
{
    TRptDocument scratch;
    m_doc = &scratch;
    QStringList problems;
    try {
        Compile();
    } catch (const ERptError &e) {
        problems << e.message();
    }
    m_doc = nullptr;
    return problems;
}

// ---- rows --------------------------------------------------------------------------------------

TRptPrepare::TRun TRptPrepare::rowsOf(TCData &d)
{
    // Builds the rows of one run in steps: candidates by range or key, then the filter, then group
    // and sort values, then the order. Expressions read the row through ds.current, so the steps
    // move it, and it is put back to the saved row at the end.
    TRun run;
    TDs &ds = m_ds[size_t(d.ds)];
    const int saved = ds.current;
    const TRptDataBand &src = *d.src;
    std::vector<int> base;
    // Takes the row the dataset's own cursor stands on; with no such row the run is empty.
    if (src.Range == TRptRange::Current) {
        const int row = ds.dataSet->RecNo() - 1;
        if (row >= 0)
            base.push_back(row);
    } else if (d.master >= 0 && !d.detailKey.IsNull()) {
        // The whole detail set is indexed once by key, so each further master row costs one lookup
        // instead of a full scan. The filter is not part of the index and is applied to the rows
        // found.
        if (!d.keyIndexBuilt) {
            const int count = ds.dataSet->RecordCount();
            for (int row = 0; row < count; ++row) {
                ds.current = row;
                d.keyIndex[indexKey(d.detailKey.Evaluate(*this))].push_back(row);
            }
            d.keyIndexBuilt = true;
            // Put back before the master key is evaluated: master and detail may read the same
            // dataset, and the key must come from the master's row.
            ds.current = saved;
        }
        const QVariant key = d.masterKey.Evaluate(*this);
        const auto it = d.keyIndex.constFind(indexKey(key));
        if (it != d.keyIndex.constEnd())
            base = *it;
    } else {
        // A band without a detail key takes the whole dataset; inside a master it does so for
        // every master row.
        base.resize(size_t(ds.dataSet->RecordCount()));
        std::iota(base.begin(), base.end(), 0);
    }
    if (!d.filter.IsNull()) {
        std::vector<int> kept;
        kept.reserve(base.size());
        for (int row : base) {
            ds.current = row;
            if (RptToBool(d.filter.Evaluate(*this)))
                kept.push_back(row);
        }
        base.swap(kept);
    }
    const size_t levels = d.groups.size();
    // Sorting by the group values first brings equal ones together. Without it the rows keep their
    // order, and a group value that comes back later opens a new group.
    const bool groupSort = src.SortByGroups && levels > 0;
    const size_t keyCount = (groupSort ? levels : 0) + d.sort.size();
    std::vector<std::vector<QVariant>> groupValues(base.size());
    std::vector<std::vector<QVariant>> sortValues(keyCount > 0 ? base.size() : 0);
    // Values are computed once per row, before sorting, so that comparisons don't evaluate
    // expressions again and again.
    for (size_t i = 0; i < base.size(); ++i) {
        ds.current = base[i];
        groupValues[i].reserve(levels);
        for (const TCGroup &g : d.groups)
            groupValues[i].push_back(g.condition.Evaluate(*this));
        if (keyCount > 0) {
            if (groupSort)
                sortValues[i] = groupValues[i];
            for (const auto &k : d.sort)
                sortValues[i].push_back(k.first.Evaluate(*this));
        }
    }
    ds.current = saved;
    std::vector<size_t> order(base.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (keyCount > 0) {
        // Texts compare by their collation keys, computed once per row.
        std::vector<std::vector<QCollatorSortKey>> textKeys(keyCount);
        // A column counts as text if each row holds a string; a single null or number sends the
        // whole column to RptCompare(). Mixing both ways within a column could give an order that
        // contradicts itself, which the sort can't take.
        std::vector<bool> textColumn(keyCount, true);
        for (size_t k = 0; k < keyCount; ++k) {
            for (const std::vector<QVariant> &row : sortValues) {
                if (row[k].typeId() != QMetaType::QString) {
                    textColumn[k] = false;
                    break;
                }
            }
        }
        QCollator collator { QLocale(QLocale::Russian, QLocale::Russia) };
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits inside texts compare as numbers, so "Дом 2" comes before "Дом 10".
        collator.setNumericMode(true);
        for (size_t k = 0; k < keyCount; ++k) {
            if (!textColumn[k])
                continue;
            textKeys[k].reserve(sortValues.size());
            for (const std::vector<QVariant> &row : sortValues)
                textKeys[k].push_back(collator.sortKey(row[k].toString()));
        }
        // Group keys come first and ascend; the Descending flags belong to the sort keys behind
        // them, hence the offset.
        const auto descending = [&](size_t k) {
            const size_t groupKeys = groupSort ? levels : 0;
            return k >= groupKeys && d.sort[k - groupKeys].second;
        };
        const auto less = [&](size_t a, size_t b) {
            for (size_t k = 0; k < keyCount; ++k) {
                int c = textColumn[k] ? textKeys[k][a].compare(textKeys[k][b])
                                      : RptCompare(sortValues[a][k], sortValues[b][k]);
                // The collator takes texts that differ only in case as equal. Comparing the exact
                // texts then keeps equal spellings next to each other, so that group values don't
                // alternate.
                if (c == 0 && textColumn[k])
                    c = sortValues[a][k].toString().compare(sortValues[b][k].toString());
                if (c != 0)
                    return descending(k) ? c > 0 : c < 0;
            }
            return false;
        };
        // Rows that already stand in order skip the sort. It is stable, so rows with equal keys
        // keep the order they had in the dataset.
        if (!std::is_sorted(order.begin(), order.end(), less))
            std::stable_sort(order.begin(), order.end(), less);
    }
    run.rows.reserve(base.size());
    run.groupValues.reserve(base.size());
    for (size_t i : order) {
        run.rows.push_back(base[i]);
        run.groupValues.push_back(std::move(groupValues[i]));
    }
    return run;
}

// Adds the row that is current in the datasets; the caller sets it. Nulls are left out, so Avg
// divides by the number of values and not of rows.
void TRptPrepare::addToAggregate(TAgg &a)
{
    if (a.kind == TRptAggregate::Count && !a.arg) {
        ++a.count;
        return;
    }
    const QVariant v = TRptExpression::EvaluateNode(a.arg, *this);
    if (RptIsNull(v))
        return;
    ++a.count;
    switch (a.kind) {
    case TRptAggregate::Count:
        break;
    case TRptAggregate::Sum:
    case TRptAggregate::Avg: {
        // Booleans add as 1 or 0.
        const bool integer = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int
            || v.typeId() == QMetaType::Bool;
        if (integer && !a.floats) {
            qint64 r = 0;
            // The builtin returns true on overflow; the integer total is then left as it was and
            // the value goes on to the floating sum below.
            if (!__builtin_add_overflow(a.intSum, v.toLongLong(), &r)) {
                a.intSum = r;
                break;
            }
        }
        // The first value that can't be added as an integer carries the total over: after 2 and 3,
        // adding 0.5 sets sum to 5 and then to 5.5. The total stays floating until Reset().
        if (!a.floats) {
            a.floats = true;
            a.sum = double(a.intSum);
        }
        a.sum += RptToNumber(v);
        break;
    }
    case TRptAggregate::Min:
        if (RptIsNull(a.min) || RptCompare(v, a.min) < 0)
            a.min = v;
        break;
    case TRptAggregate::Max:
        if (RptIsNull(a.max) || RptCompare(v, a.max) > 0)
            a.max = v;
        break;
    }
}

// The level matters for group totals alone; page totals carry -1 as their data band, which is what
// startPage() passes. Ahead totals are cleared too, so computeAhead() has to come after this.
void TRptPrepare::resetScope(TScope scope, int scopeData, int scopeLevel)
{
    for (TAgg &a : m_aggs) {
        if (a.scope == scope && a.scopeData == scopeData
            && (scope != TScope::Group || a.scopeLevel == scopeLevel))
            a.Reset();
    }
}

// Fills the ahead totals of one scope from rows `from` up to, but not including, `to`. It runs
// before the header prints and puts the current row back, so the header's fields still read their
// own row.
void TRptPrepare::computeAhead(TScope scope, int scopeData, int scopeLevel, const TCData &d,
    const TRun &run, size_t from, size_t to)
{
    TDs &ds = m_ds[size_t(d.ds)];
    const int saved = ds.current;
    for (TAgg &a : m_aggs) {
        if (!a.ahead || a.scope != scope || a.source != d.index)
            continue;
        if (scope != TScope::Report && a.scopeData != scopeData)
            continue;
        if (scope == TScope::Group && a.scopeLevel != scopeLevel)
            continue;
        a.Reset();
        for (size_t i = from; i < to; ++i) {
            ds.current = run.rows[i];
            addToAggregate(a);
        }
    }
    ds.current = saved;
}

void TRptPrepare::progress()
{
    ++m_rowsDone;
    // Checked every 500 rows; a callback that returns false ends preparing with EAbort.
    if (m_rowsDone % kProgressStep == 0 && m_engine.OnProgress && !m_engine.OnProgress(m_rowsDone))
        throw EAbort(QStringLiteral("Подготовка отчета прервана"));
}

void TRptPrepare::runData(int index)
{
    TCData &d = *m_data[size_t(index)];
    const TRun run = rowsOf(d);
    // No rows means no header and no footer either, unless PrintIfEmpty is set; groups don't open
    // in that case.
    if (run.rows.empty() && !d.src->PrintIfEmpty)
        return;
    TDs &ds = m_ds[size_t(d.ds)];
    // Put back at the end, since this band may run inside another one that reads the same dataset.
    const int savedRow = ds.current;
    m_activeData.push_back(index);
    d.line = 0;
    d.lineThrough = 0;
    // Starts the band's totals anew for this run, so a detail's footer covers the rows of one
    // master row.
    resetScope(TScope::Data, index, -1);
    computeAhead(TScope::Data, index, -1, d, run, 0, run.rows.size());
    const size_t reprintBase = m_reprint.size();
    // The header may show fields, and it shows those of the first row.
    if (!run.rows.empty())
        ds.current = run.rows.front();
    if (d.hasHeader) {
        // The designed height of a row is kept free below the header, so that it doesn't stay
        // alone at the foot of a page.
        printBand(d.header, d.band.src->Height);
        // Added after the header has printed: if printing it starts a page, it must not appear
        // there twice.
        if (d.header.src->ReprintOnNewPage)
            m_reprint.push_back(&d.header);
    }
    const size_t levels = d.groups.size();
    size_t open = 0; // groups open, outer first
    std::vector<size_t> groupReprint(levels, 0);
    // Closes groups from the innermost out, down to `downTo` left open. The footer prints while
    // its header is still in the reprint list, so a footer that moves to a new page gets the
    // header above it.
    const auto closeGroups = [&](size_t downTo) {
        while (open > downTo) {
            const size_t level = open - 1;
            const TCGroup &g = d.groups[level];
            if (g.hasFooter)
                printBand(g.footer);
            if (g.header.src->ReprintOnNewPage && !m_reprint.empty())
                m_reprint.resize(groupReprint[level]);
            --open;
            --m_openGroups;
        }
    };
    for (size_t i = 0; i < run.rows.size(); ++i) {
        ds.current = run.rows[i];
        // The outermost level whose value changed; every level inside it starts anew.
        size_t changed = levels;
        for (size_t level = 0; level < levels; ++level) {
            if (i == 0 || !RptSame(run.groupValues[i][level], run.groupValues[i - 1][level])) {
                changed = level;
                break;
            }
        }
        // With groups by region and city, a new city in the same region gives changed = 1: the
        // city closes and opens while the region stays open. A new region gives 0, and both start
        // again, even if the city's value is the same.
        if (changed < levels) {
            if (i > 0) {
                // Footers print with the previous row current: its group is the one closing.
                ds.current = run.rows[i - 1];
                closeGroups(changed);
                ds.current = run.rows[i];
            }
            for (size_t level = changed; level < levels; ++level) {
                // Finds where the group ends, for totals that its header shows. The outer levels
                // are compared as well: the same city in the next region is another group.
                size_t end = i + 1;
                while (end < run.rows.size()) {
                    bool same = true;
                    for (size_t l = 0; l <= level && same; ++l)
                        same = RptSame(run.groupValues[end][l], run.groupValues[i][l]);
                    if (!same)
                        break;
                    ++end;
                }
                resetScope(TScope::Group, index, int(level));
                computeAhead(TScope::Group, index, int(level), d, run, i, end);
                const TCGroup &g = d.groups[level];
                if (g.header.src->StartNewPage && !m_fresh)
                    newPage();
                const TPrinted printed = printBand(g.header, d.band.src->Height);
                if (g.outline) {
                    TRptOutlineEntry e;
                    // The outline shows the first text of the printed header, or the group's value
                    // if the header has none.
                    e.Text = printed.firstText.isEmpty() ? RptToText(run.groupValues[i][level])
                                                         : printed.firstText;
                    // Read before the group is counted as open, so the outermost group gets level
                    // 0.
                    e.Level = m_openGroups;
                    e.Page = printed.page;
                    e.Y = printed.y;
                    m_doc->Outline.push_back(e);
                }
                // The size before this header goes in; closeGroups() cuts the list back to it.
                groupReprint[level] = m_reprint.size();
                if (g.header.src->ReprintOnNewPage)
                    m_reprint.push_back(&g.header);
                ++open;
                ++m_openGroups;
            }
            d.line = 0;
        }
        ++d.line;
        ++d.lineThrough;
        // Added before the band prints, so a running total in the row includes the row itself.
        // Page totals wait until after it.
        for (TAgg &a : m_aggs) {
            if (a.source == index && !a.ahead && a.scope != TScope::Page)
                addToAggregate(a);
        }
        // The first row stays with the header above it.
        if (d.band.src->StartNewPage && !m_fresh && i > 0)
            newPage();
        printBand(d.band);
        // The band may have moved to a new page, and the old page's footer printed at that moment.
        // Adding the row after printing counts it on the page where it stands.
        for (TAgg &a : m_aggs) {
            if (a.source == index && a.scope == TScope::Page)
                addToAggregate(a);
        }
        // Details run with this row still current, which is where their master keys read from.
        for (int detail : d.details)
            runData(detail);
        progress();
    }
    // The last footers print with the last row current.
    if (!run.rows.empty())
        ds.current = run.rows.back();
    closeGroups(0);
    if (d.hasFooter)
        printBand(d.footer);
    // Cut back after the footer, so that a footer on a new page still has the band's header above
    // it.
    m_reprint.resize(reprintBase);
    m_activeData.pop_back();
    ds.current = savedRow;
}

// ---- laying out and placing --------------------------------------------------------------------

QString TRptPrepare::textOf(const TCObject &o, TRptItem &item)
{
    const TRptObject &src = *o.src;
    QString text;
    const auto &parts = o.text.Parts();
    bool numeric = false;
    double number = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const TRptTextTemplate::TPart &part = parts[i];
        if (part.Expression.IsNull()) {
            text += part.Literal;
            continue;
        }
        const THole &hole = o.holes[i];
        if (hole.totalPages) {
            // Leaves a mark in the text; Run() replaces it when the pages are counted. This shows
            // the total without a second pass.
            text += QChar(kRptTotalPagesMark);
            item.Flags |= TRptItem::TotalPages;
            continue;
        }
        if (hole.field >= 0) {
            const TFieldSlot &f = m_fields[size_t(hole.field)];
            const int row = m_ds[size_t(f.ds)].current;
            if (row < 0)
                continue;
            // The raw value is read when zeros are hidden or the field is the whole text;
            // otherwise the display text is enough.
            if (src.HideZeros || parts.size() == 1) {
                const QVariant v = f.field->ValueAt(row);
                if (src.HideZeros && isZero(v))
                    continue;
                // Numeric needs the text to be one value and nothing else: a field alone carries
                // its number, while "Итого: 5" stays plain text.
                if (parts.size() == 1 && isNumber(v)) {
                    numeric = true;
                    number = RptToNumber(v);
                }
            }
            text += f.field->DisplayTextAt(row);
            continue;
        }
        QVariant v;
        try {
            v = part.Expression.Evaluate(*this);
        } catch (const ERptError &e) {
            fail(QStringLiteral("объект \"%1\"").arg(src.Name), e.message());
        }
        if (src.HideZeros && isZero(v))
            continue;
        if (parts.size() == 1 && isNumber(v)) {
            numeric = true;
            number = RptToNumber(v);
        }
        text += RptFormatValue(v, src.Format);
    }
    if (numeric) {
        item.Flags |= TRptItem::Numeric;
        item.Number = number;
    }
    return text;
}

TRptPrepare::TLaid TRptPrepare::layout(const TCBand &band)
{
    TLaid laid;
    const TRptBand &src = *band.src;
    struct TPlaced
    {
        // Geometry as designed, parallel to laid.items; objects left out by PrintIf are in neither
        // list.
        double top;
        double bottom; // as designed
        double left;
        double right;
        double delta; // change of height
        bool stretch;
    };
    std::vector<TPlaced> placed;
    laid.items.reserve(band.objects.size());
    placed.reserve(band.objects.size());
    bool resized = false;
    // Larger than a position on a sheet, so the first text found replaces it.
    double firstTextTop = 1e9;
    double firstTextLeft = 1e9;
    for (const TCObject &o : band.objects) {
        const TRptObject &src_o = *o.src;
        if (!o.printIf.IsNull()) {
            bool print = false;
            try {
                print = RptToBool(o.printIf.Evaluate(*this));
            } catch (const ERptError &e) {
                fail(QStringLiteral("объект \"%1\"").arg(src_o.Name), e.message());
            }
            // A skipped object takes no space and pushes nothing, and it doesn't count towards the
            // band's height.
            if (!print)
                continue;
        }
        TRptItem item;
        item.X = float(src_o.Left);
        item.Y = float(src_o.Top);
        item.W = float(src_o.Width);
        item.H = float(src_o.Height);
        item.Style = quint16(o.style);
        double height = src_o.Height;
        switch (src_o.Kind) {
        case TRptObjectKind::Text: {
            item.Kind = TRptItemKind::Text;
            item.Text = o.text.IsConstant() && !o.text.Parts().empty()
                ? o.text.Parts().front().Literal
                : textOf(o, item);
            const double inner = src_o.Width - 2 * src_o.Padding;
            // Measured once: whether it fits on one line, and how high it is.
            bool oneLine = false;
            double textWidth = 0;
            // A text with line breaks is not measured here and can't be a single line.
            if (!item.Text.isEmpty() && !item.Text.contains(u'\n')) {
                textWidth = m_measure.TextWidth(src_o.Font, item.Text);
                oneLine = textWidth <= inner + kEps;
            }
            const double lineHeight = item.Text.isEmpty() ? 0 : m_measure.LineHeight(src_o.Font);
            if (src_o.CanGrow || src_o.CanShrink) {
                // An empty text needs no height, so with CanShrink its box closes completely.
                double needed = 0;
                if (!item.Text.isEmpty())
                    needed = (oneLine || !src_o.WordWrap ? lineHeight * (item.Text.count(u'\n') + 1)
                                                         : m_measure.TextHeight(src_o.Font,
                                                             item.Text, inner, src_o.WordWrap))
                        + 2 * src_o.Padding;
                if (src_o.CanGrow && needed > height + kEps)
                    height = needed;
                if (src_o.CanShrink && needed < height - kEps)
                    height = needed;
            }
            if (item.Flags & TRptItem::TotalPages) {
                // The mark's width says nothing about the final number, so one line is assumed
                // here, and Run() measures again after replacing it.
                item.Flags |= TRptItem::SingleLine;
            } else if (oneLine && lineHeight <= height - 2 * src_o.Padding + 0.3) {
                // A line may stand up to 0.3 mm higher than the space inside the padding and still
                // count as fitting: a box of 5 mm with padding 0.5 takes a line of up to 4.3.
                item.Flags |= TRptItem::SingleLine;
                item.TextW = float(textWidth);
            }
            if (!item.Text.isEmpty()
                && (src_o.Top < firstTextTop - kEps
                    || (std::fabs(src_o.Top - firstTextTop) < kEps
                        && src_o.Left < firstTextLeft))) {
                // Keeps the topmost text, and the leftmost among those on the same height; its
                // first line names the group in the outline.
                firstTextTop = src_o.Top;
                firstTextLeft = src_o.Left;
                laid.firstText = item.Text.section(u'\n', 0, 0).trimmed();
            }
            break;
        }
        case TRptObjectKind::Line:
            item.Kind = TRptItemKind::Line;
            break;
        case TRptObjectKind::Frame:
            item.Kind = TRptItemKind::Rect;
            break;
        case TRptObjectKind::Picture: {
            item.Kind = TRptItemKind::Image;
            if (src_o.KeepAspect)
                item.Flags |= TRptItem::KeepAspect;
            item.Image = o.embedded;
            if (!o.image.IsNull()) {
                QVariant v;
                try {
                    v = o.image.Evaluate(*this);
                } catch (const ERptError &e) {
                    fail(QStringLiteral("объект \"%1\"").arg(src_o.Name), e.message());
                }
                const QByteArray bytes
                    = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
                // An expression replaces the embedded picture even when it yields nothing: a value
                // that isn't bytes, or is empty, leaves the item without a picture.
                item.Image = bytes.isEmpty() ? -1 : m_doc->AddImage(bytes);
            }
            break;
        }
        }
        const double delta = height - src_o.Height;
        if (std::fabs(delta) > kEps)
            resized = true;
        item.H = float(height);
        placed.push_back({ src_o.Top, src_o.Top + src_o.Height, src_o.Left,
            src_o.Left + src_o.Width, delta, src_o.StretchToBand });
        laid.items.push_back(std::move(item));
    }
    if (resized) {
        // Objects below one that grew or shrank move with it.
        std::vector<size_t> order(placed.size());
        std::iota(order.begin(), order.end(), size_t(0));
        // Going from top to bottom means the shifts of the objects above are known when an
        // object's turn comes. The order uses designed positions, so it doesn't depend on what has
        // moved.
        std::stable_sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return placed[a].top < placed[b].top; });
        std::vector<double> shift(placed.size(), 0);
        for (size_t oi = 0; oi < order.size(); ++oi) {
            const size_t i = order[oi];
            bool any = false;
            double best = 0;
            for (size_t pj = 0; pj < oi; ++pj) {
                const size_t j = order[pj];
                // Only objects that ended above this one in the design can move it; those beside
                // or overlapping it don't.
                if (placed[j].bottom > placed[i].top + kEps)
                    continue;
                // Objects in separate columns don't push each other.
                if (placed[j].right <= placed[i].left + kEps
                    || placed[j].left >= placed[i].right - kEps)
                    continue;
                // The shift adds up along a chain of objects, and the largest one wins, so nothing
                // is overrun. Below one that grew by 4 and one that shrank by 2 an object moves
                // down by 4; below the shrunk one alone it moves up by 2.
                const double s = shift[j] + placed[j].delta;
                if (!any || s > best) {
                    best = s;
                    any = true;
                }
            }
            shift[i] = any ? best : 0;
            laid.items[i].Y = float(placed[i].top + shift[i]);
        }
    }
    // Starts from the designed height and follows the lowest item if the band may grow or shrink.
    // A shrinking band whose objects are all left out takes no height.
    double height = src.Height;
    double contentBottom = 0;
    for (const TRptItem &item : laid.items)
        contentBottom = qMax(contentBottom, double(item.Y + item.H));
    if (src.CanGrow && contentBottom > height)
        height = contentBottom;
    if (src.CanShrink && contentBottom < height)
        height = contentBottom;
    if (band.resizes) {
        // Comes last because it needs the band's final height: a stretched object reaches from its
        // own top, shifted or not, to the band's bottom.
        for (size_t i = 0; i < laid.items.size(); ++i) {
            if (placed[i].stretch)
                laid.items[i].H = float(qMax(0.0, height - laid.items[i].Y));
        }
    }
    laid.height = height;
    return laid;
}

void TRptPrepare::place(const TLaid &laid)
{
    // Adds the items to the last page and moves m_y down by the band's height. It checks no
    // limits; printBand() decides beforehand whether the band fits.
    TRptDocPage &page = m_doc->Pages.back();
    const float dx = float(m_report.Page.MarginLeft);
    const float dy = float(m_y);
    for (const TRptItem &item : laid.items) {
        TRptItem placed = item;
        placed.X += dx;
        placed.Y += dy;
        page.Items.push_back(std::move(placed));
    }
    m_y += laid.height;
}

TRptPrepare::TPrinted TRptPrepare::printBand(const TCBand &band, double keep)
{
    TLaid laid = layout(band);
    // With 12 mm left, a header of 8 mm that keeps a 6 mm row needs 14 and starts a new page. On a
    // fresh page the band prints whatever its height, since another page would offer no more room.
    if (!m_inPageBands && !m_fresh && laid.height + keep > available() + kEps) {
        newPage();
        // Laid out again because its texts may show the page number, which has just changed.
        laid = layout(band);
    }
    // Taken before place() moves m_y, so it holds the band's own page and top.
    TPrinted printed { int(m_doc->Pages.size()) - 1, m_y, laid.firstText };
    place(laid);
    if (!m_inPageBands)
        m_fresh = false;
    printChildren(band);
    return printed;
}

void TRptPrepare::printChildren(const TCBand &band)
{
    // Children are bands of their own: a child that doesn't fit goes to the next page without its
    // parent.
    for (const TCBand &child : band.children)
        printBand(child);
}

void TRptPrepare::newPage()
{
    // The footer prints first, while the page number and page totals are still those of the old
    // page.
    endPage(false);
    startPage(false);
}

void TRptPrepare::startPage(bool first)
{
    if (int(m_doc->Pages.size()) >= kMaxPages)
        throw ERptError(QStringLiteral("Отчет \"%1\" больше %2 страниц: проверьте условия его "
                                       "бэндов!")
                            .arg(m_engine.ReportName())
                            .arg(kMaxPages));
    TRptDocPage page;
    page.Width = m_report.Page.Width;
    page.Height = m_report.Page.Height;
    m_doc->Pages.push_back(std::move(page));
    ++m_pageNo;
    m_y = m_report.Page.MarginTop;
    // Uses the footer's designed height, so the body's limit is known before the footer is laid
    // out.
    m_bottom = m_report.Page.Height - m_report.Page.MarginBottom
        - (m_hasPageFooter ? m_pageFooter.src->Height : 0);
    resetScope(TScope::Page, -1, -1);
    m_inPageBands = true;
    m_fresh = true;
    bool titled = false;
    if (first && m_hasTitle && m_report.TitleBeforeHeader) {
        // The title's totals are over the whole report, worked out before it prints.
        for (int top : m_topData) {
            TCData &d = *m_data[size_t(top)];
            // Rows are collected here just for bands that a title total counts; for others the
            // filtering and sorting would be wasted.
            if (std::any_of(m_aggs.begin(), m_aggs.end(), [&](const TAgg &a) {
                    return a.ahead && a.scope == TScope::Report && a.source == top;
                })) {
                const TRun run = rowsOf(d);
                computeAhead(TScope::Report, -1, -1, d, run, 0, run.rows.size());
            }
        }
        // The title counts as body: it may break pages, and it makes the page not fresh. Page
        // bands are switched on again for the headers that follow.
        m_inPageBands = false;
        printBand(m_title);
        m_inPageBands = true;
        titled = true;
    }
    if (m_hasPageHeader && (m_pageNo > 1 || m_pageHeader.src->PrintOnFirstPage))
        printBand(m_pageHeader);
    if (m_hasColumnHeader)
        printBand(m_columnHeader);
    // These print after the page and column headers, in the order they were opened, so an outer
    // group stands above an inner one.
    for (const TCBand *band : m_reprint)
        printBand(*band);
    m_inPageBands = false;
    // Headers alone leave the page fresh; a title before them does not.
    m_fresh = !titled;
}

void TRptPrepare::endPage(bool last)
{
    if (!m_hasPageFooter || (last && !m_pageFooter.src->PrintOnLastPage))
        return;
    const bool saved = m_inPageBands;
    m_inPageBands = true;
    TLaid laid = layout(m_pageFooter);
    // Laid out first, then set by its actual height, so that its bottom rests on the bottom margin
    // however high it has become.
    m_y = m_report.Page.Height - m_report.Page.MarginBottom - laid.height;
    place(laid);
    printChildren(m_pageFooter);
    m_inPageBands = saved;
}

std::unique_ptr<TRptDocument> TRptPrepare::Run()
{
    auto doc = std::make_unique<TRptDocument>();
    doc->Name = m_engine.ReportName();
    // Has to be set before Compile(), which adds styles and pictures to the document.
    m_doc = doc.get();
    Compile();
    if (m_report.Page.PrintableWidth() < 10 || m_report.Page.PrintableHeight() < 10)
        throw ERptError(QStringLiteral("Поля страницы отчета \"%1\" не оставляют места для печати!")
                            .arg(m_engine.ReportName()));
    // The second pass is needed when an expression computes with TotalPages. The first then runs
    // with 0 for it and serves to count the pages.
    const int passes = m_usesTotalPages ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            m_totalPages = int(m_doc->Pages.size());
            // Pages and outline are made again, but the styles and pictures stay, because compiled
            // objects hold indexes into them.
            m_doc->Pages.clear();
            m_doc->Outline.clear();
        }
        // State left by the first pass would shift page numbers, outline levels and totals in the
        // second. The compiled template and the key indexes are kept.
        m_pageNo = 0;
        m_rowsDone = 0;
        m_reprint.clear();
        m_activeData.clear();
        m_openGroups = 0;
        for (TAgg &a : m_aggs)
            a.Reset();
        startPage(true);
        // When the title comes below the page header, startPage() has not printed it; its totals
        // are worked out here, before it prints.
        if (m_hasTitle && !m_report.TitleBeforeHeader) {
            for (int top : m_topData) {
                TCData &d = *m_data[size_t(top)];
                const TRun run = rowsOf(d);
                computeAhead(TScope::Report, -1, -1, d, run, 0, run.rows.size());
            }
            printBand(m_title);
        }
        for (int top : m_topData)
            runData(top);
        if (m_hasSummary) {
            if (m_summary.src->StartNewPage && !m_fresh)
                newPage();
            printBand(m_summary);
        }
        // Closes the last page; newPage() has closed the ones before it.
        endPage(true);
    }
    // The total page count where it was asked for.
    const QString total = QString::number(m_doc->Pages.size());
    for (TRptDocPage &page : m_doc->Pages) {
        for (TRptItem &item : page.Items) {
            if (item.Flags & TRptItem::TotalPages) {
                // Done after the last pass, when the number of pages is final.
                item.Text.replace(QChar(kRptTotalPagesMark), total);
                item.Flags &= quint8(~TRptItem::TotalPages);
                const TRptDocStyle &style = m_doc->Style(item.Style);
                item.TextW = float(m_measure.TextWidth(style.Font, item.Text));
                // The width was unknown at layout time. If the finished text is wider than its box
                // inside the padding, it is no longer marked as a single line.
                if (item.TextW > item.W - 2 * style.Padding + kEps)
                    item.Flags &= quint8(~TRptItem::SingleLine);
            }
        }
    }
    m_doc = nullptr;
    return doc;
}

// ================================================================================================

TRptEngine::TRptEngine() = default;
TRptEngine::~TRptEngine() = default;

void TRptEngine::SetDataSets(const QList<QPointer<TKDataSet>> &dataSets)
{
    // Held as QPointer, so a dataset destroyed elsewhere turns to null here instead of dangling.
    m_dataSets = dataSets;
}

QList<TKDataSet *> TRptEngine::DataSets() const
{
    QList<TKDataSet *> list;
    for (const QPointer<TKDataSet> &ds : m_dataSets) {
        // Datasets that no longer exist are skipped, so the list can be shorter than the one set.
        if (ds)
            list << ds.data();
    }
    return list;
}

// Matches the object name without regard to case and returns the first match, or null if there is
// none.
TKDataSet *TRptEngine::FindDataSet(const QString &name) const
{
    for (const QPointer<TKDataSet> &ds : m_dataSets) {
        if (ds && ds->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return ds.data();
    }
    return nullptr;
}

void TRptEngine::SetVariables(const QStringList &lines)
{
    // Lines of the form name=value; they are taken apart when a name is looked up.
    m_variables = lines;
}

// Leaves `value` untouched when the name isn't found, so the result has to be checked.
bool TRptEngine::FindVariable(const QString &name, QString &value) const
{
    for (const QString &line : m_variables) {
        if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            value = line.section(u'=', 1, -1);
            return true;
        }
    }
    return false;
}

QVariant TRptEngine::ParameterDefault(const TRptReport &report, const TRptParameter &p) const
{
    // A preparation of its own for this one expression; datasets it opens are closed again when it
    // goes.
    TRptPrepare prepare(*this, report);
    TRptDocument scratch;
    return prepare.Default(p);
}

// Hands over the finished document. Problems come as exceptions: ERptError for the template and
// its data, EAbort when OnProgress stops it.
std::unique_ptr<TRptDocument> TRptEngine::Prepare(const TRptReport &report)
{
    TRptPrepare prepare(*this, report);
    return prepare.Run();
}

// Resolves names against the real datasets, so those that are closed are opened for the check and
// closed after it. An empty list means the template compiled.
QStringList TRptEngine::Check(const TRptReport &report)
{
    TRptPrepare prepare(*this, report);
    return prepare.CheckAll();
}
