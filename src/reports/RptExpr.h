#pragma once
// The expression language of report templates: small and closed. An expression reads values —
// fields of the registered datasets (employees."fio"), report variables and parameters, the
// values the program hands over (FilterUser, ...) and system values (Page, TotalPages, Date,
// Time, Now, Line, LineThrough, ReportName) — and computes with them: + - * / DIV MOD, = <> < >
// <= >=, AND OR NOT, parentheses, the functions of FunctionNames(), IIF(condition, a, b) (only
// the chosen branch is computed), and the totals SUM, COUNT, AVG, MIN, MAX. Nothing in it
// reaches files, processes or the database: an unknown name or function is a compile error.
//
// Literals: numbers (12, 1.5), texts in single quotes ('it''s'), TRUE, FALSE, NULL. Names,
// keywords and functions are matched ignoring case. Values are QVariants: invalid (NULL), bool,
// qint64, double, QString, QDate, QDateTime, QTime, QByteArray.
//
// NULL: arithmetic with NULL gives NULL; "+" with a text joins and reads NULL as empty text;
// "x = NULL" is true only for NULL, every other comparison with NULL is false.
// Totals ignore NULL values; SUM of nothing is 0, AVG, MIN and MAX of nothing are NULL.

#include "Exceptions.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

KADRIX_DECLARE_EXCEPTION(ERptError, EKadrixException)

// Limits of the parser: an expression's length and nesting, and a function's arguments.
inline constexpr int kRptMaxExpressionLength = 4096;
inline constexpr int kRptMaxExpressionDepth = 48;
inline constexpr int kRptMaxArguments = 16;

enum class TRptSystemValue : int {
    Page,
    TotalPages,
    Line,
    LineThrough,
    Date,
    Time,
    Now,
    ReportName
};
enum class TRptAggregate : int { Sum, Count, Avg, Min, Max };

// What a plain name stands for; the resolver decides.
struct TRptNameBinding
{
    enum Kind : int { Variable, Parameter, Provider, System } kind = Variable;
    int slot = 0; // the resolver's own index (for System: a TRptSystemValue)
};

struct TRptExprNode;
using TRptExprNodePtr = std::shared_ptr<const TRptExprNode>;

// Gives the names of an expression their meaning while it is compiled. Each function answers
// false with a Russian reason when the name is not known.
class IRptNameResolver
{
public:
    virtual ~IRptNameResolver() = default;
    virtual bool ResolveField(
        const QString &dataSet, const QString &field, int &slot, QString &error)
        = 0;
    virtual bool ResolveName(const QString &name, TRptNameBinding &binding, QString &error) = 0;
    // A total over the rows of a data band (empty: the band the expression's place implies).
    virtual bool ResolveAggregate(TRptAggregate kind, const TRptExprNodePtr &argument,
        const QString &band, int &slot, QString &error)
        = 0;
    // LOOKUP(dataset, key field, key value, result field): the first and the two field names.
    virtual bool ResolveLookup(const QString &dataSet, const QString &keyField,
        const QString &resultField, int &slot, QString &error)
        = 0;
};

// The values of the names while an expression is computed.
class IRptEvalContext
{
public:
    virtual ~IRptEvalContext() = default;
    virtual QVariant FieldValue(int slot) = 0;
    virtual QVariant NameValue(const TRptNameBinding &binding) = 0;
    virtual QVariant AggregateValue(int slot) = 0;
    virtual QVariant LookupValue(int slot, const QVariant &key) = 0;
};

// A resolver that takes every name, field, total and look-up: checks an expression's form and
// functions without datasets.
class TRptSyntaxResolver : public IRptNameResolver
{
public:
    bool ResolveField(const QString &, const QString &, int &slot, QString &) override;
    bool ResolveName(const QString &name, TRptNameBinding &binding, QString &error) override;
    bool ResolveAggregate(
        TRptAggregate, const TRptExprNodePtr &, const QString &, int &slot, QString &) override;
    bool ResolveLookup(
        const QString &, const QString &, const QString &, int &slot, QString &) override;
};

class TRptExpression
{
public:
    TRptExpression() = default;
    // Raises ERptError "Ошибка в выражении ...: <reason>" for a malformed text, an unknown
    // function, a wrong number of arguments or a name the resolver does not know.
    static TRptExpression Compile(const QString &text, IRptNameResolver &resolver);

    bool IsNull() const { return !m_root; }
    const QString &Text() const { return m_text; }
    // Raises ERptError for a failed computation (division by zero, a text that is no number).
    QVariant Evaluate(IRptEvalContext &context) const;

    // The expression is a single field / a single system value.
    bool IsField(int &slot) const;
    bool IsSystem(TRptSystemValue value) const;
    // The expression reads the given system value somewhere.
    bool Uses(TRptSystemValue value) const;
    const TRptExprNodePtr &Root() const { return m_root; }
    static QVariant EvaluateNode(const TRptExprNodePtr &node, IRptEvalContext &context);

private:
    QString m_text;
    TRptExprNodePtr m_root;
};

// A text with expressions in square brackets; "[[" is a literal "[".
class TRptTextTemplate
{
public:
    struct TPart
    {
        QString Literal; // when Expression is null
        TRptExpression Expression;
    };

    // Raises ERptError for an unclosed bracket or a malformed expression.
    static TRptTextTemplate Compile(const QString &text, IRptNameResolver &resolver);
    // Just the holes of the text, without compiling them.
    static QStringList Expressions(const QString &text);

    const std::vector<TPart> &Parts() const { return m_parts; }
    bool IsConstant() const;
    // The single hole when the text is exactly one "[...]".
    const TRptExpression *SingleExpression() const;

private:
    std::vector<TPart> m_parts;
};

// The function names of the language, upper-cased, totals and IIF included.
QStringList RptFunctionNames();
// The system value names as written in expressions.
QString RptSystemValueName(TRptSystemValue value);
bool RptSystemValueFromName(const QString &name, TRptSystemValue &value);

// ---- values ----
bool RptIsNull(const QVariant &v);
// A value as a number; raises ERptError for a text that is not one.
double RptToNumber(const QVariant &v);
bool RptToBool(const QVariant &v);
// The usual printed form: "Да"/"Нет", numbers with a decimal comma (at most 15 significant
// digits), dates dd.mm.yyyy, date-times with hh:nn:ss unless midnight, times hh:nn:ss.
QString RptToText(const QVariant &v);
// With a Delphi display format: numbers through FormatFloatDelphi, dates and times through
// FormatDateTimeDelphi; other values as RptToText.
QString RptFormatValue(const QVariant &v, const QString &format);
// -1, 0, 1; texts in Russian alphabetical order, NULL before everything else.
int RptCompare(const QVariant &a, const QVariant &b);
// Equality as the group conditions see it (NULL equals NULL).
bool RptSame(const QVariant &a, const QVariant &b);
