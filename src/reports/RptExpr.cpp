/*
 * Compiles the expressions of report texts into trees and evaluates them. A text template is split
 * into literals and bracketed holes; each hole it compiles goes to TRptExpression::Compile, where
 * TParser takes tokens from TLexer one at a time and has the resolver turn names into slots or
 * bindings. Evaluate walks the tree and asks the context for values by those slots, so resolver
 * and context must agree on the numbering. Values are QVariants sorted into kinds by kindOf, on
 * which conversion, arithmetic and comparison all rest. Errors travel as ERptError, and Compile
 * and Evaluate add the expression's text to them.
 */
#include "RptExpr.h"

#include "DisplayFormat.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

// ---- nodes -------------------------------------------------------------------------------------

enum class TOp : int {
    // Stands in nodes that have no operator.
    None,
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Not,
    Neg
};

// One struct serves all kinds of node, and the kind decides which fields count: value for a
// literal, binding for a name, slot for a field, an aggregate or a lookup, op for unary and binary
// nodes.
struct TRptExprNode
{
    enum class Kind : int { Literal, Field, Name, Unary, Binary, Call, Iif, Aggregate, Lookup };
    Kind kind = Kind::Literal;
    TOp op = TOp::None;
    // For a call the index into kFunctions; for an aggregate the number of its TRptAggregate.
    int function = -1;
    int slot = -1;
    TRptNameBinding binding;
    QVariant value;
    // Operands in source order. A lookup keeps just its key here, and COUNT() has none.
    std::vector<TRptExprNodePtr> args;
};

namespace {

using TArgs = std::vector<QVariant>;
using TFunction = QVariant (*)(const TArgs &);

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The reason carries no expression text, because Compile and Evaluate add it when they catch the
// error. [[noreturn]] lets callers end a branch with fail and return nothing.
[[noreturn]] void fail(const QString &reason)
{
    throw ERptError(reason);
}

enum class TKind : int { Null, Bool, Int, Float, Text, Date, DateTime, Time, Bytes };

// Sorts a variant into the few kinds the rest of the code branches on, so that a 16-bit and a
// 64-bit integer are treated alike. A new type has to be added here first.
TKind kindOf(const QVariant &v)
{
    // An empty variant and a typed null both count as Null, so this test has to come before the
    // type is looked at.
    if (!v.isValid() || v.isNull())
        return TKind::Null;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return TKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TKind::Int;
    case QMetaType::Double:
    case QMetaType::Float:
        return TKind::Float;
    case QMetaType::QDate:
        return TKind::Date;
    case QMetaType::QDateTime:
        return TKind::DateTime;
    case QMetaType::QTime:
        return TKind::Time;
    case QMetaType::QByteArray:
        return TKind::Bytes;
    // Types not listed, QString among them, are handled as text.
    default:
        return TKind::Text;
    }
}

// A boolean counts as a number, 1 or 0: TRUE + 1 gives 2.
bool isNumeric(TKind k)
{
    return k == TKind::Int || k == TKind::Float || k == TKind::Bool;
}

bool isDateLike(TKind k)
{
    return k == TKind::Date || k == TKind::DateTime;
}

// Lifts a date to the start of its day, so that RptCompare can order dates and date-times
// together.
QDateTime asDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    return v.toDateTime();
}

// Drops the time of a date-time and reads texts as dates. Null gives an invalid QDate instead of
// an error, so callers have to test isValid() or rule out null first.
QDate asDate(const QVariant &v)
{
    switch (kindOf(v)) {
    case TKind::Date:
        return v.toDate();
    case TKind::DateTime:
        return v.toDateTime().date();
    case TKind::Text: {
        const QString text = v.toString().trimmed();
        // Tried in this order; the last format takes days and months written with one digit, which
        // "dd" and "MM" don't.
        for (const char *format : { "dd.MM.yyyy", "yyyy-MM-dd", "d.M.yyyy" }) {
            const QDate d = QDate::fromString(text, QLatin1String(format));
            if (d.isValid())
                return d;
        }
        fail(QStringLiteral("значение '%1' не является датой").arg(text));
    }
    case TKind::Null:
        return QDate();
    default:
        fail(QStringLiteral("значение '%1' не является датой").arg(RptToText(v)));
    }
}

qint64 asInt(const QVariant &v)
{
    const double d = RptToNumber(v);
    // 9.0e15 lies just under 2^53, about 9.007e15, up to which a double holds each whole number
    // exactly. The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
        fail(QStringLiteral("число %1 слишком велико").arg(RptToText(v)));
    return qint64(std::trunc(d));
}

QString asText(const QVariant &v)
{
    return RptToText(v);
}

// A number as the value kind it fits: whole numbers stay integers.
QVariant numberValue(double d)
{
    // Infinity and NaN stop here, so they don't travel on into later sums or the printed text. A
    // whole result is still a double.
    if (!std::isfinite(d))
        fail(QStringLiteral("результат вычисления не является числом"));
    return d;
}

QVariant intOrFloat(TKind a, TKind b, qint64 intResult, double floatResult, bool intOk)
{
    // The integer result counts only if neither operand is a float and the integer operation did
    // not overflow; otherwise the double takes its place.
    if (intOk && a != TKind::Float && b != TKind::Float)
        return intResult;
    return numberValue(floatResult);
}

// ---- functions ---------------------------------------------------------------------------------

QVariant fnUpper(const TArgs &a)
{
    // Null stays null instead of turning into an empty text; LOWER and TRIM do the same.
    return RptIsNull(a[0]) ? QVariant() : QVariant(asText(a[0]).toUpper());
}
QVariant fnLower(const TArgs &a)
{
    return RptIsNull(a[0]) ? QVariant() : QVariant(asText(a[0]).toLower());
}
QVariant fnTrim(const TArgs &a)
{
    return RptIsNull(a[0]) ? QVariant() : QVariant(asText(a[0]).trimmed());
}
QVariant fnLength(const TArgs &a)
{
    // Null has length 0, since its text is empty.
    return qint64(asText(a[0]).size());
}
QVariant fnCopy(const TArgs &a)
{
    const QString s = asText(a[0]);
    // Positions start at 1, and a smaller start is moved to 1 without shortening the count:
    // COPY('report', 3, 2) gives "po" and COPY('report', 0, 2) gives "re". Without a count the
    // rest of the text is taken.
    const qint64 start = qMax<qint64>(1, asInt(a[1]));
    const qint64 count = a.size() > 2 ? qMax<qint64>(0, asInt(a[2])) : s.size();
    if (start > s.size())
        return QString();
    // Limiting the count to the text's length also makes it fit the int that mid is given.
    return s.mid(int(start - 1), int(qMin<qint64>(count, s.size())));
}
QVariant fnLeft(const TArgs &a)
{
    // The clamp keeps the cast to int from overflowing and turns a negative count into 0; a count
    // beyond the end gives the whole text.
    return asText(a[0]).left(int(std::clamp<qint64>(asInt(a[1]), 0, 1 << 24)));
}
QVariant fnRight(const TArgs &a)
{
    return asText(a[0]).right(int(std::clamp<qint64>(asInt(a[1]), 0, 1 << 24)));
}
QVariant fnPos(const TArgs &a)
{
    // The sought text is the first argument. indexOf counts from 0 and gives -1 when nothing is
    // found, so adding 1 gives positions from 1 and 0 for "not found": POS('b', 'abc') is 2.
    return qint64(asText(a[1]).indexOf(asText(a[0])) + 1);
}
QVariant fnReplace(const TArgs &a)
{
    QString s = asText(a[0]);
    const QString from = asText(a[1]);
    // QString::replace with an empty pattern would insert the new text between the characters.
    if (from.isEmpty())
        return s;
    return s.replace(from, asText(a[2]));
}
QVariant fnRound(const TArgs &a)
{
    if (RptIsNull(a[0]))
        return QVariant();
    const double x = RptToNumber(a[0]);
    const int digits = a.size() > 1 ? int(std::clamp<qint64>(asInt(a[1]), -15, 15)) : 0;
    // Negative digits round to tens, hundreds and so on: ROUND(1234, -2) has scale 0.01, rounds
    // 12.34 to 12 and gives 1200. Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    const double scale = std::pow(10.0, digits);
    const double r = std::round(x * scale) / scale;
    // Without decimals the result is an integer as long as it surely fits one.
    if (digits <= 0 && std::fabs(r) < 9.0e15)
        return qint64(r);
    return numberValue(r);
}
QVariant fnTrunc(const TArgs &a)
{
    return RptIsNull(a[0]) ? QVariant() : QVariant(asInt(a[0]));
}
QVariant fnAbs(const TArgs &a)
{
    if (RptIsNull(a[0]))
        return QVariant();
    if (kindOf(a[0]) == TKind::Int)
        return qAbs(a[0].toLongLong());
    return numberValue(std::fabs(RptToNumber(a[0])));
}
QVariant fnFormatFloat(const TArgs &a)
{
    // Null prints as nothing; RptToNumber would have made it 0.
    if (RptIsNull(a[1]))
        return QString();
    return FormatFloatDelphi(asText(a[0]), RptToNumber(a[1]));
}
QVariant fnFormatDateTime(const TArgs &a)
{
    if (RptIsNull(a[1]))
        return QString();
    const TKind k = kindOf(a[1]);
    // The formatter takes a date and time together, so a bare time is put on Delphi's day zero.
    if (k == TKind::Time)
        return FormatDateTimeDelphi(asText(a[0]), QDateTime(QDate(1899, 12, 30), a[1].toTime()));
    if (k == TKind::DateTime)
        return FormatDateTimeDelphi(asText(a[0]), a[1].toDateTime());
    // What is left goes through asDate: a text holding a date is accepted, a number is an error.
    return FormatDateDelphi(asText(a[0]), asDate(a[1]));
}
QVariant fnYear(const TArgs &a)
{
    const QDate d = asDate(a[0]);
    return d.isValid() ? QVariant(qint64(d.year())) : QVariant();
}
QVariant fnMonth(const TArgs &a)
{
    const QDate d = asDate(a[0]);
    return d.isValid() ? QVariant(qint64(d.month())) : QVariant();
}
QVariant fnDay(const TArgs &a)
{
    const QDate d = asDate(a[0]);
    return d.isValid() ? QVariant(qint64(d.day())) : QVariant();
}
QVariant fnIncDay(const TArgs &a)
{
    if (RptIsNull(a[0]))
        return QVariant();
    // A null count is 0 days. A date-time keeps its time of day, while a text is first read as a
    // date and gives a date.
    const qint64 n = asInt(a[1]);
    if (kindOf(a[0]) == TKind::DateTime)
        return a[0].toDateTime().addDays(n);
    return asDate(a[0]).addDays(n);
}
QVariant fnIncMonth(const TArgs &a)
{
    if (RptIsNull(a[0]))
        return QVariant();
    // 120000 months are 10000 years; the clamp makes the cast to int fit. When the target month is
    // shorter, Qt moves the day back to its last one: 31 January plus one month is the end of
    // February.
    const int n = int(std::clamp<qint64>(asInt(a[1]), -120000, 120000));
    if (kindOf(a[0]) == TKind::DateTime)
        return a[0].toDateTime().addMonths(n);
    return asDate(a[0]).addMonths(n);
}
QVariant fnIncYear(const TArgs &a)
{
    if (RptIsNull(a[0]))
        return QVariant();
    const int n = int(std::clamp<qint64>(asInt(a[1]), -10000, 10000));
    if (kindOf(a[0]) == TKind::DateTime)
        return a[0].toDateTime().addYears(n);
    return asDate(a[0]).addYears(n);
}
// Whole years from the first date to the second (an age).
QVariant fnYearsBetween(const TArgs &a)
{
    const QDate from = asDate(a[0]);
    const QDate to = asDate(a[1]);
    if (!from.isValid() || !to.isValid())
        return QVariant();
    int years = to.year() - from.year();
    // The year isn't full until the anniversary: from 15 May to 14 May thirty calendar years later
    // gives 29, a day later it gives 30.
    if (to.month() < from.month() || (to.month() == from.month() && to.day() < from.day()))
        --years;
    return qint64(years);
}
QVariant fnDateOf(const TArgs &a)
{
    const QDate d = asDate(a[0]);
    return d.isValid() ? QVariant(d) : QVariant();
}
QVariant fnEncodeDate(const TArgs &a)
{
    const QDate d(int(asInt(a[0])), int(asInt(a[1])), int(asInt(a[2])));
    // QDate checks the day against the month, so 31 April ends here. The arguments come as year,
    // month, day, but the message shows the day first.
    if (!d.isValid())
        fail(
            QStringLiteral("неверная дата %1.%2.%3").arg(asText(a[2]), asText(a[1]), asText(a[0])));
    return d;
}
QVariant fnStr(const TArgs &a)
{
    return RptToText(a[0]);
}
QVariant fnVal(const TArgs &a)
{
    if (RptIsNull(a[0]) || asText(a[0]).trimmed().isEmpty())
        return QVariant();
    const double d = RptToNumber(a[0]);
    // Whole values become integers: '12,0' gives the integer 12, '12,5' the double 12.5.
    if (std::fabs(d) < 9.0e15 && d == std::trunc(d))
        return qint64(d);
    return d;
}
QVariant fnIsNull(const TArgs &a)
{
    // An empty text counts as null here, but not in NVL: NVL('', 'x') gives the empty text.
    return RptIsNull(a[0]) || (kindOf(a[0]) == TKind::Text && a[0].toString().isEmpty());
}
QVariant fnNvl(const TArgs &a)
{
    return RptIsNull(a[0]) ? a[1] : a[0];
}

// The parser checks the argument count against minArgs and maxArgs, which is why the functions may
// index their arguments without looking at the size; those with an optional last argument test for
// it.
struct TFunctionDef
{
    const char *name;
    int minArgs;
    int maxArgs;
    TFunction function;
};

// A compiled call holds the index of its row, and call() compares with the name in capitals, so
// names must be written in capitals here. The list is also what RptFunctionNames reports.
const TFunctionDef kFunctions[] = {
    { "UPPER", 1, 1, fnUpper },
    { "LOWER", 1, 1, fnLower },
    { "TRIM", 1, 1, fnTrim },
    { "LENGTH", 1, 1, fnLength },
    { "COPY", 2, 3, fnCopy },
    { "LEFT", 2, 2, fnLeft },
    { "RIGHT", 2, 2, fnRight },
    { "POS", 2, 2, fnPos },
    { "REPLACE", 3, 3, fnReplace },
    { "ROUND", 1, 2, fnRound },
    { "TRUNC", 1, 1, fnTrunc },
    { "ABS", 1, 1, fnAbs },
    { "FORMATFLOAT", 2, 2, fnFormatFloat },
    { "FORMATDATETIME", 2, 2, fnFormatDateTime },
    { "YEAR", 1, 1, fnYear },
    { "MONTH", 1, 1, fnMonth },
    { "DAY", 1, 1, fnDay },
    { "INCDAY", 2, 2, fnIncDay },
    { "INCMONTH", 2, 2, fnIncMonth },
    { "INCYEAR", 2, 2, fnIncYear },
    { "YEARSBETWEEN", 2, 2, fnYearsBetween },
    { "DATEOF", 1, 1, fnDateOf },
    { "ENCODEDATE", 3, 3, fnEncodeDate },
    { "STR", 1, 1, fnStr },
    { "VAL", 1, 1, fnVal },
    { "ISNULL", 1, 1, fnIsNull },
    { "NVL", 2, 2, fnNvl },
};

struct TAggregateDef
{
    const char *name;
    TRptAggregate kind;
};

const TAggregateDef kAggregates[] = {
    { "SUM", TRptAggregate::Sum },
    { "COUNT", TRptAggregate::Count },
    { "AVG", TRptAggregate::Avg },
    { "MIN", TRptAggregate::Min },
    { "MAX", TRptAggregate::Max },
};

struct TSystemDef
{
    const char *name;
    TRptSystemValue value;
};

// Matched without regard to letter case. The spelling here is the one RptSystemValueName returns.
const TSystemDef kSystemValues[] = {
    { "Page", TRptSystemValue::Page },
    { "TotalPages", TRptSystemValue::TotalPages },
    { "Line", TRptSystemValue::Line },
    { "LineThrough", TRptSystemValue::LineThrough },
    { "Date", TRptSystemValue::Date },
    { "Time", TRptSystemValue::Time },
    { "Now", TRptSystemValue::Now },
    { "ReportName", TRptSystemValue::ReportName },
};

// ---- lexer -------------------------------------------------------------------------------------

enum class TTok : int { End, Number, Text, Ident, Quoted, Op };

// A token's text and number are filled by type: number for Number, text for the others, neither
// for End. The position counts from 0 and is raised by 1 in messages.
struct TToken
{
    TTok type = TTok::End;
    QString text; // identifier, quoted name, text literal or operator
    QVariant number;
    int pos = 0;
};

// Cuts the text into tokens on demand. It keeps a reference to the text, which has to outlive the
// lexer.
class TLexer
{
public:
    explicit TLexer(const QString &text)
        : m_text(text)
    { }

    // At the end of the text it gives End however often it is called, so the parser may look at
    // the current token without checking for more input.
    TToken Next()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
        TToken t;
        t.pos = m_pos;
        if (m_pos >= m_text.size())
            return t;
        const QChar c = m_text.at(m_pos);
        // A dot starts a number only if a digit follows, as in .5; otherwise it is the operator
        // between data set and field.
        if (c.isDigit()
            || (c == u'.' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1).isDigit()))
            return number(t);
        if (c.isLetter() || c == u'_') {
            const int start = m_pos;
            while (m_pos < m_text.size()
                && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
                ++m_pos;
            t.type = TTok::Ident;
            t.text = m_text.mid(start, m_pos - start);
            return t;
        }
        if (c == u'\'' || c == u'"') {
            // Apostrophes hold a text value, double quotes a name.
            t.type = c == u'\'' ? TTok::Text : TTok::Quoted;
            t.text = quotedText(c);
            return t;
        }
        // Tried before the single signs, or "<=" would come out as "<" followed by "=".
        static const char *const twoChar[] = { "<>", "<=", ">=" };
        for (const char *op : twoChar) {
            if (m_text.mid(m_pos, 2) == QLatin1String(op)) {
                m_pos += 2;
                t.type = TTok::Op;
                t.text = QLatin1String(op);
                return t;
            }
        }
        if (QStringLiteral("+-*/=<>(),.").contains(c)) {
            ++m_pos;
            t.type = TTok::Op;
            t.text = c;
            return t;
        }
        fail(QStringLiteral("недопустимый символ '%1' (позиция %2)").arg(c).arg(m_pos + 1));
    }

private:
    TToken number(TToken &t)
    {
        const int start = m_pos;
        bool dot = false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.isDigit()) {
                ++m_pos;
            } else if (c == u'.' && !dot && m_pos + 1 < m_text.size()
                && m_text.at(m_pos + 1).isDigit()) {
                dot = true;
                ++m_pos;
            } else {
                break;
            }
        }
        const QString text = m_text.mid(start, m_pos - start);
        t.type = TTok::Number;
        bool ok = false;
        // Digits without a dot become a 64-bit integer, and a double if they are too many for one.
        // There are no exponents: 1e5 is read as 1 and the name e5, which the parser then refuses.
        if (!dot) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok) {
                t.number = qint64(v);
                return t;
            }
        }
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("неверное число %1").arg(text));
        t.number = d;
        return t;
    }

    QString quotedText(QChar quote)
    {
        const int start = m_pos;
        ++m_pos;
        QString out;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == quote) {
                // A doubled quote stands for one quote inside the text: 'it''s' is read as it's.
                if (m_pos < m_text.size() && m_text.at(m_pos) == quote) {
                    out += quote;
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out += c;
        }
        fail(QStringLiteral("не закрыты кавычки (позиция %1)").arg(start + 1));
    }

    const QString &m_text;
    int m_pos = 0;
};

// ---- parser ------------------------------------------------------------------------------------

class TParser
{
public:
    TParser(const QString &text, IRptNameResolver &resolver)
        : m_lexer(text)
        , m_resolver(resolver)
    {
        // Reads the first token, which sets up the rule for all the parsing methods: on entry
        // m_tok is the first token not yet used, and on return it is the one after the part
        // parsed.
        advance();
    }

    TRptExprNodePtr Parse()
    {
        TRptExprNodePtr node = orExpr();
        // The grammar stops at the first token it can't use, so a leftover such as the second
        // number in "1 2" has to be refused here.
        if (m_tok.type != TTok::End)
            fail(QStringLiteral("лишний текст \"%1\" (позиция %2)")
                     .arg(m_tok.type == TTok::Number ? m_tok.number.toString() : m_tok.text)
                     .arg(m_tok.pos + 1));
        return node;
    }

private:
    // Counts the nesting for the life of one parsing method and stops the recursion before it can
    // use up the stack. A pair of brackets passes through orExpr, notExpr, unaryExpr and primary,
    // so it adds 4 to the depth.
    class TDepth
    {
    public:
        explicit TDepth(int &depth)
            : m_depth(depth)
        {
            if (++m_depth > kRptMaxExpressionDepth)
                fail(QStringLiteral("слишком глубокая вложенность (больше %1)")
                         .arg(kRptMaxExpressionDepth));
        }
        ~TDepth() { --m_depth; }

    private:
        int &m_depth;
    };

    void advance() { m_tok = m_lexer.Next(); }

    bool isOp(const char *op) const
    {
        return m_tok.type == TTok::Op && m_tok.text == QLatin1String(op);
    }
    // Keywords are ordinary names to the lexer, so they are recognised only where the grammar asks
    // for them, in either letter case.
    bool isKeyword(const char *word) const
    {
        return m_tok.type == TTok::Ident
            && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    void expect(const char *op)
    {
        if (!isOp(op))
            fail(QStringLiteral("ожидается '%1' (позиция %2)")
                     .arg(QLatin1String(op))
                     .arg(m_tok.pos + 1));
        advance();
    }

    static TRptExprNodePtr binary(TOp op, TRptExprNodePtr a, TRptExprNodePtr b)
    {
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Binary;
        n->op = op;
        n->args = { std::move(a), std::move(b) };
        return n;
    }
    static TRptExprNodePtr unary(TOp op, TRptExprNodePtr a)
    {
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Unary;
        n->op = op;
        n->args = { std::move(a) };
        return n;
    }

    // The methods from here to primary go from the loosest binding to the tightest: OR, AND, NOT,
    // comparison, sums, products, signs. So a = 1 AND b = 2 needs no brackets.
    TRptExprNodePtr orExpr()
    {
        TDepth depth(m_depth);
        TRptExprNodePtr left = andExpr();
        while (isKeyword("OR")) {
            advance();
            left = binary(TOp::Or, left, andExpr());
        }
        return left;
    }
    TRptExprNodePtr andExpr()
    {
        TRptExprNodePtr left = notExpr();
        while (isKeyword("AND")) {
            advance();
            left = binary(TOp::And, left, notExpr());
        }
        return left;
    }
    TRptExprNodePtr notExpr()
    {
        TDepth depth(m_depth);
        if (isKeyword("NOT")) {
            advance();
            // Calls itself, so NOT may be repeated. It takes the whole comparison as its operand:
            // NOT a = b means NOT (a = b).
            return unary(TOp::Not, notExpr());
        }
        return compare();
    }
    TRptExprNodePtr compare()
    {
        TRptExprNodePtr left = additive();
        static const struct
        {
            const char *text;
            TOp op;
        } ops[] = { { "=", TOp::Eq }, { "<>", TOp::Ne }, { "<", TOp::Lt }, { ">", TOp::Gt },
            { "<=", TOp::Le }, { ">=", TOp::Ge } };
        // At most one comparison is taken: in a < b < c the second sign is left over, and the
        // caller refuses it.
        for (const auto &o : ops) {
            if (isOp(o.text)) {
                advance();
                return binary(o.op, left, additive());
            }
        }
        return left;
    }
    TRptExprNodePtr additive()
    {
        TRptExprNodePtr left = multiplicative();
        while (isOp("+") || isOp("-")) {
            // The operator must be noted before advance() replaces the token. The loop groups from
            // the left, so 10 - 3 - 2 is (10 - 3) - 2 = 5.
            const TOp op = isOp("+") ? TOp::Add : TOp::Sub;
            advance();
            left = binary(op, left, multiplicative());
        }
        return left;
    }
    TRptExprNodePtr multiplicative()
    {
        TRptExprNodePtr left = unaryExpr();
        for (;;) {
            TOp op = TOp::None;
            if (isOp("*"))
                op = TOp::Mul;
            else if (isOp("/"))
                op = TOp::Div;
            else if (isKeyword("DIV"))
                op = TOp::IntDiv;
            else if (isKeyword("MOD"))
                op = TOp::Mod;
            else
                return left;
            advance();
            left = binary(op, left, unaryExpr());
        }
    }
    // A sign binds tighter than a product and may follow an operator, as in 2 * -3. A plus makes
    // no node.
    TRptExprNodePtr unaryExpr()
    {
        TDepth depth(m_depth);
        if (isOp("-")) {
            advance();
            return unary(TOp::Neg, unaryExpr());
        }
        if (isOp("+")) {
            advance();
            return unaryExpr();
        }
        return primary();
    }

    TRptExprNodePtr literal(const QVariant &value)
    {
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Literal;
        n->value = value;
        return n;
    }

    TRptExprNodePtr primary()
    {
        TDepth depth(m_depth);
        // A copy, because advance() overwrites m_tok while the name and position are still needed.
        const TToken t = m_tok;
        switch (t.type) {
        case TTok::End:
            fail(QStringLiteral("выражение не закончено"));
        case TTok::Number:
            advance();
            return literal(t.number);
        case TTok::Text:
            advance();
            return literal(t.text);
        // A name in double quotes is valid only after a data set and a dot, where field() reads
        // it.
        case TTok::Quoted:
            fail(QStringLiteral("имя поля \"%1\" без набора данных (позиция %2)")
                     .arg(t.text)
                     .arg(t.pos + 1));
        case TTok::Op:
            if (isOp("(")) {
                advance();
                TRptExprNodePtr inner = orExpr();
                expect(")");
                return inner;
            }
            fail(QStringLiteral("неожиданный знак '%1' (позиция %2)").arg(t.text).arg(t.pos + 1));
        case TTok::Ident:
            break;
        }
        advance();
        // The three constants are tested before the dot and the bracket, so they can't serve as
        // names of data sets or functions.
        if (t.text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return literal(true);
        if (t.text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return literal(false);
        if (t.text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
            return literal(QVariant());
        if (isOp("."))
            return field(t);
        if (isOp("("))
            return call(t);
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Name;
        QString error;
        // The name is bound once, during compiling. The tree keeps the binding and not the name,
        // so evaluation doesn't search by name.
        if (!m_resolver.ResolveName(t.text, n->binding, error))
            fail(error.isEmpty() ? QStringLiteral("неизвестное имя %1").arg(t.text) : error);
        return n;
    }

    TRptExprNodePtr field(const TToken &dataSet)
    {
        advance(); // the dot
        // Both forms are accepted, with and without quotes; quotes are needed for names with
        // spaces or other signs. After the dot even a keyword such as DIV is a field name.
        if (m_tok.type != TTok::Quoted && m_tok.type != TTok::Ident)
            fail(QStringLiteral("ожидается имя поля набора данных %1 (позиция %2)")
                     .arg(dataSet.text)
                     .arg(m_tok.pos + 1));
        const QString name = m_tok.text;
        advance();
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Field;
        QString error;
        if (!m_resolver.ResolveField(dataSet.text, name, n->slot, error))
            fail(error.isEmpty()
                    ? QStringLiteral("неизвестное поле %1.%2").arg(dataSet.text, quoted(name))
                    : error);
        return n;
    }

    std::vector<TRptExprNodePtr> arguments(const QString &function, bool allowEmpty)
    {
        expect("(");
        std::vector<TRptExprNodePtr> args;
        if (isOp(")")) {
            advance();
            return args;
        }
        for (;;) {
            if (allowEmpty && isOp(",") && args.empty())
                args.push_back(nullptr);
            else
                args.push_back(orExpr());
            // Checked after each argument, so a list that is too long is refused without being
            // read to its end.
            if (int(args.size()) > kRptMaxArguments)
                fail(QStringLiteral("слишком много аргументов функции %1").arg(function));
            if (isOp(")")) {
                advance();
                return args;
            }
            expect(",");
        }
    }

    // Demands a text constant, because LOOKUP's data set and field names are resolved during
    // compiling, when no computed value exists yet. The index counts from 0, the message from 1.
    static QString literalText(const TRptExprNodePtr &node, const QString &function, int index)
    {
        if (!node || node->kind != TRptExprNode::Kind::Literal
            || kindOf(node->value) != TKind::Text)
            fail(QStringLiteral("аргумент %1 функции %2 должен быть текстом в кавычках")
                     .arg(index + 1)
                     .arg(function));
        return node->value.toString();
    }

    // IIF and LOOKUP are handled apart from the table: IIF must not evaluate both branches, and
    // LOOKUP has names among its arguments. Function names match in either letter case.
    TRptExprNodePtr call(const TToken &name)
    {
        const QString upper = name.text.toUpper();
        if (upper == QLatin1String("IIF")) {
            std::vector<TRptExprNodePtr> args = arguments(upper, false);
            if (args.size() != 3)
                fail(QStringLiteral("функция IIF требует 3 аргумента"));
            auto n = std::make_shared<TRptExprNode>();
            n->kind = TRptExprNode::Kind::Iif;
            n->args = std::move(args);
            return n;
        }
        for (const TAggregateDef &a : kAggregates) {
            if (upper == QLatin1String(a.name))
                return aggregate(upper, a.kind);
        }
        if (upper == QLatin1String("LOOKUP")) {
            std::vector<TRptExprNodePtr> args = arguments(upper, false);
            if (args.size() != 4)
                fail(QStringLiteral("функция LOOKUP требует 4 аргумента: набор данных, "
                                    "ключевое поле, значение ключа, поле результата"));
            auto n = std::make_shared<TRptExprNode>();
            n->kind = TRptExprNode::Kind::Lookup;
            QString error;
            if (!m_resolver.ResolveLookup(literalText(args[0], upper, 0),
                    literalText(args[1], upper, 1), literalText(args[3], upper, 3), n->slot, error))
                fail(error);
            // The names are already settled in the slot, so of the four arguments only the key
            // value is left to evaluate.
            n->args = { args[2] };
            return n;
        }
        for (int i = 0; i < int(std::size(kFunctions)); ++i) {
            const TFunctionDef &f = kFunctions[i];
            if (upper != QLatin1String(f.name))
                continue;
            std::vector<TRptExprNodePtr> args = arguments(upper, false);
            // The one place where the number of arguments is checked; the functions themselves
            // rely on it.
            if (int(args.size()) < f.minArgs || int(args.size()) > f.maxArgs)
                fail(QStringLiteral("неверное число аргументов функции %1").arg(upper));
            auto n = std::make_shared<TRptExprNode>();
            n->kind = TRptExprNode::Kind::Call;
            n->function = i;
            n->args = std::move(args);
            return n;
        }
        fail(QStringLiteral("неизвестная функция %1").arg(name.text));
    }

    // SUM(x), SUM(x, Band), COUNT(), COUNT(x), COUNT(x, Band), COUNT(Band) where Band names a
    // data band; the resolver knows the band names.
    TRptExprNodePtr aggregate(const QString &name, TRptAggregate kind)
    {
        expect("(");
        TRptExprNodePtr argument;
        QString band;
        if (!isOp(")")) {
            // The expression may be left out before the comma, so COUNT(, Band) is accepted, while
            // SUM(, Band) fails at the test below.
            if (!isOp(","))
                argument = orExpr();
            if (isOp(",")) {
                advance();
                if (m_tok.type != TTok::Ident)
                    fail(QStringLiteral("ожидается имя бэнда данных в функции %1").arg(name));
                band = m_tok.text;
                advance();
            }
        }
        expect(")");
        if (!argument && kind != TRptAggregate::Count)
            fail(QStringLiteral("функция %1 требует выражение").arg(name));
        auto n = std::make_shared<TRptExprNode>();
        n->kind = TRptExprNode::Kind::Aggregate;
        n->function = int(kind);
        // Evaluation takes the result by slot and doesn't touch this argument; it is kept so that
        // Uses can search inside it.
        if (argument)
            n->args = { argument };
        QString error;
        // The resolver receives the argument's tree and the band, and returns the slot under which
        // the context later gives the finished value.
        if (!m_resolver.ResolveAggregate(kind, argument, band, n->slot, error))
            fail(error);
        return n;
    }

    TLexer m_lexer;
    IRptNameResolver &m_resolver;
    TToken m_tok;
    int m_depth = 0;
};

// ---- evaluation --------------------------------------------------------------------------------

QVariant arithmetic(TOp op, const QVariant &a, const QVariant &b)
{
    const TKind ka = kindOf(a);
    const TKind kb = kindOf(b);
    // Comes before the test for null, so a missing value disappears from a joined text: 'No. ' +
    // NULL gives "No. ", whereas 1 + NULL gives null. With a text on either side plus joins: '2' +
    // 3 is "23".
    if (op == TOp::Add && (ka == TKind::Text || kb == TKind::Text))
        return QString(asText(a) + asText(b));
    if (ka == TKind::Null || kb == TKind::Null)
        return QVariant();
    // A date plus or minus a number of days; the days between two dates.
    if (isDateLike(ka) && isNumeric(kb) && (op == TOp::Add || op == TOp::Sub)) {
        // The fraction of a day is cut off, so adding 1.5 moves the date by 1 day. A date-time
        // keeps its time.
        const qint64 days = asInt(b) * (op == TOp::Sub ? -1 : 1);
        if (ka == TKind::DateTime)
            return a.toDateTime().addDays(days);
        return a.toDate().addDays(days);
    }
    // The times are ignored, so from 23:00 to 01:00 of the next day counts as 1 day. The result is
    // positive when the left date is the later one.
    if (isDateLike(ka) && isDateLike(kb) && op == TOp::Sub)
        return qint64(asDate(b).daysTo(asDate(a)));
    const double x = RptToNumber(a);
    const double y = RptToNumber(b);
    const bool ints = ka != TKind::Float && kb != TKind::Float;
    switch (op) {
    case TOp::Add: {
        qint64 r = 0;
        // When two integers overflow, ok is false and the sum of the doubles is used: the largest
        // 64-bit integer plus 1 gives about 9.22e18.
        const bool ok = ints && !__builtin_add_overflow(a.toLongLong(), b.toLongLong(), &r);
        return intOrFloat(ka, kb, r, x + y, ok);
    }
    case TOp::Sub: {
        qint64 r = 0;
        const bool ok = ints && !__builtin_sub_overflow(a.toLongLong(), b.toLongLong(), &r);
        return intOrFloat(ka, kb, r, x - y, ok);
    }
    case TOp::Mul: {
        qint64 r = 0;
        const bool ok = ints && !__builtin_mul_overflow(a.toLongLong(), b.toLongLong(), &r);
        return intOrFloat(ka, kb, r, x * y, ok);
    }
    case TOp::Div:
        if (y == 0)
            fail(QStringLiteral("деление на ноль"));
        // Division gives a double even for two integers: 6 / 2 is the float 3, and 7 / 2 is 3.5.
        return numberValue(x / y);
    case TOp::IntDiv:
    case TOp::Mod: {
        // Both operands lose their fraction first: 7.9 DIV 2 is 3. The signs follow C++, so -7 DIV
        // 2 is -3 and -7 MOD 2 is -1.
        const qint64 i = asInt(a);
        const qint64 j = asInt(b);
        // Tested after the cut, so a divisor of 0.5 counts as zero as well.
        if (j == 0)
            fail(QStringLiteral("деление на ноль"));
        if (i == std::numeric_limits<qint64>::min() && j == -1)
            fail(QStringLiteral("число %1 слишком велико").arg(i));
        return op == TOp::IntDiv ? i / j : i % j;
    }
    default:
        return QVariant();
    }
}

QVariant comparison(TOp op, const QVariant &a, const QVariant &b)
{
    const bool na = RptIsNull(a);
    const bool nb = RptIsNull(b);
    // Unlike SQL, a comparison with null gives true or false and not null: NULL = NULL is true,
    // NULL <> 1 is true, and the four order signs give false.
    if (na || nb) {
        if (op == TOp::Eq)
            return na && nb;
        if (op == TOp::Ne)
            return na != nb;
        return false;
    }
    const int c = RptCompare(a, b);
    switch (op) {
    case TOp::Eq:
        return c == 0;
    case TOp::Ne:
        return c != 0;
    case TOp::Lt:
        return c < 0;
    case TOp::Gt:
        return c > 0;
    case TOp::Le:
        return c <= 0;
    case TOp::Ge:
        return c >= 0;
    default:
        return false;
    }
}

// Searches the tree for a system value, arguments of aggregates included, and stops as soon as it
// is found. The root of an empty expression is null, hence the first test.
void collectUses(const TRptExprNodePtr &node, TRptSystemValue value, bool &found)
{
    if (!node || found)
        return;
    if (node->kind == TRptExprNode::Kind::Name && node->binding.kind == TRptNameBinding::System
        && node->binding.slot == int(value)) {
        found = true;
        return;
    }
    for (const TRptExprNodePtr &arg : node->args)
        collectUses(arg, value, found);
}

// Built once, on first use, since a collator is costly to make for each comparison. Numeric mode
// puts "item 9" before "item 10".
const QCollator &russianCollator()
{
    static const QCollator collator = [] {
        QCollator c { QLocale(QLocale::Russian, QLocale::Russia) };
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

} // namespace

// ---- the syntax resolver -----------------------------------------------------------------------

bool TRptSyntaxResolver::ResolveField(const QString &, const QString &, int &slot, QString &)
{
    // Every field is accepted with the same slot: this resolver is for checking the syntax, and
    // its trees can't tell one field from another when evaluated.
    slot = 0;
    return true;
}

bool TRptSyntaxResolver::ResolveName(const QString &name, TRptNameBinding &binding, QString &error)
{
    TRptSystemValue value;
    // System names get their real binding even here, so that Uses and IsSystem answer correctly
    // for a tree compiled just for its syntax. Other names are accepted as they are.
    if (RptSystemValueFromName(name, value)) {
        binding.kind = TRptNameBinding::System;
        binding.slot = int(value);
        return true;
    }
    binding.kind = TRptNameBinding::Provider;
    binding.slot = 0;
    Q_UNUSED(error);
    return true;
}

bool TRptSyntaxResolver::ResolveAggregate(
    TRptAggregate, const TRptExprNodePtr &, const QString &, int &slot, QString &)
{
    slot = 0;
    return true;
}

bool TRptSyntaxResolver::ResolveLookup(
    const QString &, const QString &, const QString &, int &slot, QString &)
{
    slot = 0;
    return true;
}

// ---- expressions -------------------------------------------------------------------------------

TRptExpression TRptExpression::Compile(const QString &text, IRptNameResolver &resolver)
{
    TRptExpression e;
    e.m_text = text;
    try {
        // Checked before parsing, so an overlong text costs no work.
        if (text.size() > kRptMaxExpressionLength)
            fail(QStringLiteral("выражение длиннее %1 знаков").arg(kRptMaxExpressionLength));
        if (text.trimmed().isEmpty())
            fail(QStringLiteral("пустое выражение"));
        TParser parser(text, resolver);
        e.m_root = parser.Parse();
    } catch (const ERptError &error) {
        // A long expression is cut to 200 characters in the message, to keep it readable.
        const QString shown = text.size() > 200 ? text.left(200) + QStringLiteral("…") : text;
        throw ERptError(
            QStringLiteral("Ошибка в выражении \"%1\": %2").arg(shown, error.message()));
    }
    return e;
}

QVariant TRptExpression::Evaluate(IRptEvalContext &context) const
{
    // An expression that was never compiled gives null and is not an error.
    if (!m_root)
        return QVariant();
    try {
        return EvaluateNode(m_root, context);
    } catch (const ERptError &error) {
        throw ERptError(
            QStringLiteral("Ошибка вычисления выражения \"%1\": %2").arg(m_text, error.message()));
    }
}

QVariant TRptExpression::EvaluateNode(const TRptExprNodePtr &node, IRptEvalContext &context)
{
    using Kind = TRptExprNode::Kind;
    switch (node->kind) {
    case Kind::Literal:
        return node->value;
    case Kind::Field:
        return context.FieldValue(node->slot);
    case Kind::Name:
        return context.NameValue(node->binding);
    case Kind::Aggregate:
        return context.AggregateValue(node->slot);
    case Kind::Lookup:
        // The key may be any expression; it is worked out first and handed to the context with the
        // slot.
        return context.LookupValue(node->slot, EvaluateNode(node->args[0], context));
    case Kind::Iif:
        // Only the chosen branch is evaluated, so IIF(x = 0, 0, 10 / x) doesn't divide by zero. A
        // null condition chooses the last branch.
        return RptToBool(EvaluateNode(node->args[0], context))
            ? EvaluateNode(node->args[1], context)
            : EvaluateNode(node->args[2], context);
    case Kind::Unary: {
        const QVariant v = EvaluateNode(node->args[0], context);
        // NOT of null is null, although AND, OR and IIF take null as false.
        if (node->op == TOp::Not)
            return RptIsNull(v) ? QVariant() : QVariant(!RptToBool(v));
        if (RptIsNull(v))
            return QVariant();
        // The smallest 64-bit integer has no positive counterpart, so it is negated as a double.
        if (kindOf(v) == TKind::Int && v.toLongLong() != std::numeric_limits<qint64>::min())
            return -v.toLongLong();
        return numberValue(-RptToNumber(v));
    }
    case Kind::Binary: {
        // The right side is skipped when the left one settles the result, so it may rely on the
        // left: x <> 0 AND 10 / x > 1. AND and OR give a boolean, whatever their operands are.
        if (node->op == TOp::And) {
            if (!RptToBool(EvaluateNode(node->args[0], context)))
                return false;
            return RptToBool(EvaluateNode(node->args[1], context));
        }
        if (node->op == TOp::Or) {
            if (RptToBool(EvaluateNode(node->args[0], context)))
                return true;
            return RptToBool(EvaluateNode(node->args[1], context));
        }
        const QVariant a = EvaluateNode(node->args[0], context);
        const QVariant b = EvaluateNode(node->args[1], context);
        switch (node->op) {
        case TOp::Eq:
        case TOp::Ne:
        case TOp::Lt:
        case TOp::Gt:
        case TOp::Le:
        case TOp::Ge:
            return comparison(node->op, a, b);
        default:
            return arithmetic(node->op, a, b);
        }
    }
    case Kind::Call: {
        TArgs values;
        values.reserve(node->args.size());
        // All arguments are evaluated before the call, so NVL works out its second argument even
        // if the first isn't null; IIF is the way round that.
        for (const TRptExprNodePtr &arg : node->args)
            values.push_back(EvaluateNode(arg, context));
        return kFunctions[node->function].function(values);
    }
    }
    return QVariant();
}

bool TRptExpression::IsField(int &slot) const
{
    // On false the slot is left as it was.
    if (!m_root || m_root->kind != TRptExprNode::Kind::Field)
        return false;
    slot = m_root->slot;
    return true;
}

// True only if the system value is the whole expression. Brackets make no node, so (Page) passes
// too, while Page + 1 does not.
bool TRptExpression::IsSystem(TRptSystemValue value) const
{
    return m_root && m_root->kind == TRptExprNode::Kind::Name
        && m_root->binding.kind == TRptNameBinding::System && m_root->binding.slot == int(value);
}

// True if the value occurs anywhere in the expression, so unlike IsSystem it also answers true to
// Page for Page + 1.
bool TRptExpression::Uses(TRptSystemValue value) const
{
    bool found = false;
    collectUses(m_root, value, found);
    return found;
}

// ---- texts with holes --------------------------------------------------------------------------

namespace {

// Splits the text into literal parts and holes; a hole ends at the first "]" outside quotes.
template <class OnLiteral, class OnHole>
void splitText(const QString &text, OnLiteral onLiteral, OnHole onHole)
{
    // Collects plain text until a hole begins. "Page [Page] of [[x]" gives the literal "Page ",
    // the hole "Page" and the literal " of [x]".
    QString literal;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        // A doubled bracket stands for one "[". A "]" outside a hole needs no doubling, as it is
        // added like other characters.
        if (i + 1 < text.size() && text.at(i + 1) == u'[') {
            literal += u'[';
            i += 2;
            continue;
        }
        const int start = i + 1;
        int j = start;
        QChar quote;
        while (j < text.size()) {
            const QChar d = text.at(j);
            // Inside quotes a "]" belongs to the expression, as in [IIF(a = ']', 1, 2)]. A doubled
            // quote closes the quotes and opens them again at once, which agrees with how the
            // lexer reads it.
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u']') {
                break;
            }
            ++j;
        }
        if (j >= text.size())
            throw ERptError(
                QStringLiteral("Не закрыта скобка \"[\" в тексте \"%1\"").arg(text.left(200)));
        // The text before the hole is handed over first, so the parts arrive in the order of the
        // text. An empty literal is never passed on, though an empty hole is.
        if (!literal.isEmpty()) {
            onLiteral(literal);
            literal.clear();
        }
        onHole(text.mid(start, j - start));
        i = j + 1;
    }
    if (!literal.isEmpty())
        onLiteral(literal);
}

} // namespace

TRptTextTemplate TRptTextTemplate::Compile(const QString &text, IRptNameResolver &resolver)
{
    TRptTextTemplate t;
    splitText(
        text,
        [&t](const QString &literal) {
            // A part whose Expression stays null is a literal; IsConstant and SingleExpression
            // tell the two apart by this.
            TPart part;
            part.Literal = literal;
            t.m_parts.push_back(std::move(part));
        },
        [&t, &resolver](const QString &hole) {
            TPart part;
            part.Expression = TRptExpression::Compile(hole, resolver);
            t.m_parts.push_back(std::move(part));
        });
    return t;
}

// Lists the holes as written, without compiling them, so wrong syntax inside a hole goes unnoticed
// here; an unclosed bracket still throws.
QStringList TRptTextTemplate::Expressions(const QString &text)
{
    QStringList holes;
    splitText(
        text, [](const QString &) {}, [&holes](const QString &hole) { holes << hole; });
    return holes;
}

// An empty text has no parts and so is constant.
bool TRptTextTemplate::IsConstant() const
{
    for (const TPart &part : m_parts) {
        if (!part.Expression.IsNull())
            return false;
    }
    return true;
}

// Lets the caller get at the value itself when the text is one hole and nothing else: "[Total]"
// qualifies, "[Total] " with its trailing space doesn't. The pointer leads into m_parts and is
// valid only as long as the template keeps them.
const TRptExpression *TRptTextTemplate::SingleExpression() const
{
    if (m_parts.size() == 1 && !m_parts.front().Expression.IsNull())
        return &m_parts.front().Expression;
    return nullptr;
}

// ---- names -------------------------------------------------------------------------------------

QStringList RptFunctionNames()
{
    QStringList names;
    for (const TFunctionDef &f : kFunctions)
        names << QLatin1String(f.name);
    for (const TAggregateDef &a : kAggregates)
        names << QLatin1String(a.name);
    // These two are built into TParser::call and stand in no table, so they are added by hand.
    names << QStringLiteral("IIF") << QStringLiteral("LOOKUP");
    names.sort();
    return names;
}

QString RptSystemValueName(TRptSystemValue value)
{
    for (const TSystemDef &s : kSystemValues) {
        if (s.value == value)
            return QLatin1String(s.name);
    }
    return QString();
}

// On false the value is left unset, so the caller must look at the result before using it.
bool RptSystemValueFromName(const QString &name, TRptSystemValue &value)
{
    for (const TSystemDef &s : kSystemValues) {
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            value = s.value;
            return true;
        }
    }
    return false;
}

// ---- values ------------------------------------------------------------------------------------

bool RptIsNull(const QVariant &v)
{
    return kindOf(v) == TKind::Null;
}

// Null counts as 0, so a caller that must tell the two apart has to test RptIsNull first. Dates,
// times and bytes are errors.
double RptToNumber(const QVariant &v)
{
    switch (kindOf(v)) {
    case TKind::Null:
        return 0;
    case TKind::Bool:
        return v.toBool() ? 1 : 0;
    case TKind::Int:
        return double(v.toLongLong());
    case TKind::Float:
        return v.toDouble();
    case TKind::Text: {
        QString text = v.toString().trimmed();
        // Plain and non-breaking spaces are taken as thousands separators and a comma as the
        // decimal sign: "1 234,5" gives 1234.5. "1,234.5" ends up with two dots and is refused.
        text.remove(u' ').remove(QChar(0xA0));
        text.replace(u',', u'.');
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("значение '%1' не является числом").arg(v.toString()));
        return d;
    }
    default:
        fail(QStringLiteral("значение '%1' не является числом").arg(RptToText(v)));
    }
}

bool RptToBool(const QVariant &v)
{
    switch (kindOf(v)) {
    case TKind::Null:
        return false;
    case TKind::Bool:
        return v.toBool();
    case TKind::Int:
        return v.toLongLong() != 0;
    case TKind::Float:
        return v.toDouble() != 0;
    case TKind::Text: {
        const QString t = v.toString().trimmed();
        // "Нет" is how RptToText writes false, so a boolean turned into text keeps its meaning.
        // Other texts are true, even "0.0", as no number is read from them.
        return !t.isEmpty() && t != QLatin1String("0")
            && t.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0
            && t.compare(QStringLiteral("Нет"), Qt::CaseInsensitive) != 0;
    }
    // A date, a time or bytes are true by being there at all.
    default:
        return true;
    }
}

QString RptToText(const QVariant &v)
{
    switch (kindOf(v)) {
    case TKind::Null:
        return QString();
    case TKind::Bool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case TKind::Int:
        return QString::number(v.toLongLong());
    case TKind::Float:
        return FormatFloatDelphi(QString(), v.toDouble());
    case TKind::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case TKind::DateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at midnight is shown as a bare date.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case TKind::Time:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case TKind::Bytes:
        return QString::fromUtf8(v.toByteArray());
    case TKind::Text:
        return v.toString();
    }
    return QString();
}

QString RptFormatValue(const QVariant &v, const QString &format)
{
    // Without a format the value's usual text is used, which also serves null, booleans and texts
    // whatever the format.
    if (format.isEmpty())
        return RptToText(v);
    switch (kindOf(v)) {
    case TKind::Int:
    case TKind::Float:
        return FormatFloatDelphi(format, RptToNumber(v));
    case TKind::Date:
        return FormatDateDelphi(format, v.toDate());
    case TKind::DateTime:
        return FormatDateTimeDelphi(format, v.toDateTime());
    case TKind::Time:
        return FormatDateTimeDelphi(format, QDateTime(QDate(1899, 12, 30), v.toTime()));
    default:
        return RptToText(v);
    }
}

// Gives -1, 0 or 1 for values of any two kinds. The branches go from the most specific pair to the
// general one, which compares texts, so their order matters: a date against a text must be caught
// before the text comparison.
int RptCompare(const QVariant &a, const QVariant &b)
{
    const TKind ka = kindOf(a);
    const TKind kb = kindOf(b);
    // Null sorts before everything else, and two nulls are equal.
    if (ka == TKind::Null || kb == TKind::Null)
        return ka == kb ? 0 : (ka == TKind::Null ? -1 : 1);
    if (isNumeric(ka) && isNumeric(kb)) {
        // Integers are compared as integers, because doubles would make large neighbours such as
        // 2^53 and 2^53 + 1 equal.
        if (ka != TKind::Float && kb != TKind::Float) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = RptToNumber(a);
        const double y = RptToNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isDateLike(ka) && isDateLike(kb)) {
        const QDateTime x = asDateTime(a);
        const QDateTime y = asDateTime(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A text that isn't a date, or a number in its place, throws from asDate instead of giving an
    // order. The time of a date-time is ignored here.
    if (isDateLike(ka) || isDateLike(kb)) {
        // A date against a text: the text read as a date.
        const QDate x = asDate(a);
        const QDate y = asDate(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ka == TKind::Time && kb == TKind::Time) {
        const QTime x = a.toTime();
        const QTime y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isNumeric(ka) != isNumeric(kb)) {
        // A number against a text: numerically when the text is a number.
        bool ok = false;
        const QVariant text = isNumeric(ka) ? b : a;
        QString t = text.toString().trimmed();
        t.replace(u',', u'.');
        const double d = t.toDouble(&ok);
        // If the text is no number, both values are compared as texts below. x and y are put back
        // in the order of a and b, or the sign would be reversed when the number stands on the
        // right.
        if (ok) {
            const double n = isNumeric(ka) ? RptToNumber(a) : RptToNumber(b);
            const double x = isNumeric(ka) ? n : d;
            const double y = isNumeric(ka) ? d : n;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    const int c = russianCollator().compare(RptToText(a), RptToText(b));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Texts equal but for letter case still differ: the order stays total.
    const int exact = RptToText(a).compare(RptToText(b));
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

// Equality for finding a change of value. Two texts must match to the letter, so "abc" and "ABC"
// differ, and the costlier collator isn't needed for them. Mixed kinds follow RptCompare: the
// integer 1 and the float 1.0 are the same.
bool RptSame(const QVariant &a, const QVariant &b)
{
    const TKind ka = kindOf(a);
    const TKind kb = kindOf(b);
    if (ka == TKind::Null || kb == TKind::Null)
        return ka == kb;
    if (ka == TKind::Text && kb == TKind::Text)
        return a.toString() == b.toString();
    if (ka == TKind::Int && kb == TKind::Int)
        return a.toLongLong() == b.toLongLong();
    return RptCompare(a, b) == 0;
}
