/*
 * Builds SQL text, opens datasets together with the lookup datasets their fields show, counts and
 * deletes rows, and turns a quick-search text into a client filter. An opening runs from the
 * inside out: the filter and the order are activated, their texts are composed into one statement,
 * the lookups are opened recursively, and the dataset itself comes last. Two error styles exist
 * side by side: the low-level helpers let exceptions through, while the opening and deleting
 * functions report them and return false. TOpenDataSetError is the exception to this, since the
 * openers pass it on to their caller. Scope objects bring the controls and the filters back on
 * every way out.
 */
#include "SqlHelpers.h"

#include "AppHelpers.h"
#include "DataSetTools.h"
#include "DbLog.h"
#include "DisplayFormat.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QSet>
#include <QSignalBlocker>
#include <cmath>

namespace {

// %1 takes the dataset's objectName; the reopening, the opening by SQL text and the filtered
// opening share this message.
const QString kLoadError = QStringLiteral("Ошибка загрузки данных из базы данных: объект '%1'!");

// Throws the one type that the openers rethrow instead of reporting, so a missing dataset reaches
// the caller as an exception and not as a false result. Being noreturn, it lets the code after a
// null check use the pointer.
[[noreturn]] void raiseNoDataSet()
{
    throw TOpenDataSetError(
        QStringLiteral("Объект данных не указан или не инициализирован ('null')!"));
}

// Controls stay disabled for the scope, enabled again in all cases.
class TControlsDisabled
{
public:
    // The dataset must not be null and must outlive the scope, since the pointer is used again on
    // leaving.
    explicit TControlsDisabled(TKDataSet *ds)
        : m_ds(ds)
    {
        m_ds->DisableControls();
    }
    ~TControlsDisabled() { m_ds->EnableControls(); }
    // A copy would enable the controls a second time for a single disabling.
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    TKDataSet *m_ds;
};

// Datasets whose lookups are being opened further up the call chain.
using TOpenChain = QSet<const TKDataSet *>;

// Declared ahead because it and openLookups call each other: a lookup dataset may have lookups of
// its own.
bool openAndLookups(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName, TOpenChain &chain);

// What a reopening of a query tells about the lookup datasets it may keep: its last read, and
// whether its text changed (another tree node, filter or order of the same query).
struct TLookupReuse
{
    // The query's ReadSerial from before it is closed; 0 means there is no earlier read to compare
    // with, and then no lookup is kept.
    quint64 lastRead = 0;
    bool textChanged = false;
};

// Whether the lookup dataset's rows serve the reopened query as they are. They must be current
// (no write of the program to the table since they were read). A new text of an open query keeps
// them; the same text again is a refresh, which reads them again unless they were read after the
// query's last read (the tree's refresh reads its table just before).
bool reusable(const TKDataSet *lookup, TKConnection *connection, const TLookupReuse &reuse)
{
    if (reuse.lastRead == 0 || !lookup->RowsCurrent() || lookup->Connection() != connection)
        return false;
    // With lastRead 7 and an unchanged text, a lookup whose serial is 9 is kept and one with
    // serial 5 is read again; with a changed text both are kept, provided they passed the checks
    // above.
    return reuse.textChanged || lookup->ReadSerial() > reuse.lastRead;
}

// Opens each distinct lookup dataset of the fields once, however many fields share it, and stops
// at the first that fails. The chain holds the current path and not all datasets visited: if A
// looks up B and B looks up A, opening A puts A on the chain, B's own pass skips A, B opens, and
// then A can. The reuse rule covers the direct lookups only, as it is not handed down to deeper
// levels.
bool openLookups(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, TOpenChain &chain,
    const TLookupReuse *reuse = nullptr)
{
    QList<TKDataSet *> lookups;
    for (TKField *f : dataSet->Fields()) {
        TKDataSet *l = f->Lookup() ? f->LookupDataSet() : nullptr;
        // A dataset that looks up itself is left out here, because its own opening is the caller's
        // task.
        if (l && l != dataSet && !lookups.contains(l))
            lookups << l;
    }
    chain.insert(dataSet);
    for (TKDataSet *l : lookups) {
        if (chain.contains(l))
            continue; // already being opened further up: a cycle of lookups
        if (reuse && reusable(l, connection ? connection : dataSet->Connection(), *reuse))
            continue;
        if (!openAndLookups(connection, l, keepPosition, 0, QStringLiteral("id"), chain)) {
            chain.remove(dataSet);
            return false;
        }
    }
    // Taken off again so that the chain stays a path: a sibling branch that needs this dataset
    // later must not mistake it for a cycle.
    chain.remove(dataSet);
    return true;
}

// Lookups come first, so that their rows are there when the dataset itself is read. A failed
// lookup leaves this dataset as it was and returns false. For the lookups the tag is 0, which
// ReopenDataSet takes as "leave the tag alone", and the key is "id".
bool openAndLookups(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName, TOpenChain &chain)
{
    if (!dataSet)
        raiseNoDataSet();
    if (!openLookups(connection, dataSet, keepPosition, chain))
        return false;
    return ReopenDataSet(connection, dataSet, keepPosition, tag, keyFieldName);
}

// True for a letter or underscore followed by letters, digits or underscores. Letters of any
// alphabet count; an empty name and one that begins with a digit, such as "2nd", do not.
// frequentValuesSql relies on this test before it puts names into a statement without quotes.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}

// A field name as the client filter reads it: bare when it is a plain name, else in brackets.
QString filterName(const QString &name)
{
    return isPlainIdentifier(name) ? name : u'[' + name + u']';
}

// The first column of the first row of a count query (0 without rows); raises on failure.
int queryCount(TKConnection *connection, const QString &sql)
{
    // The query belongs to this function, so it is freed on both ways out, also when reading the
    // value throws.
    TKQuery *q = OpenQuery(connection, sql, kHelperTimeout);
    int count = 0;
    try {
        count = q->IsEmpty() ? 0 : q->Field(0)->AsInteger();
    } catch (...) {
        FreeQuery(q);
        throw;
    }
    FreeQuery(q);
    return count;
}

// Keeps a failed count apart from an empty table: failure is reported here and gives false with
// count 0, while a table without matching rows gives true with count 0. DeleteWhere depends on
// that difference.
bool countRows(TKConnection *connection, const QString &table, const QString &condition, int &count)
{
    const QString sql = QStringLiteral("select count(*) from %1 where %2").arg(table, condition);
    try {
        count = queryCount(connection, sql);
        return true;
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0,
            QStringLiteral("Ошибка определения количества записей в таблице '%1'!").arg(table));
        count = 0;
        return false;
    }
}

} // namespace

// ---- helper queries and commands -------------------------------------------------------------

QString HelperComponentName(const QString &prefix)
{
    // The new GUID in the name keeps two helper queries that are alive at the same time apart.
    return prefix + u'_' + NewGuidName(QStringLiteral("_"));
}

TKQuery *OpenQuery(
    TKConnection *connection, const QString &sql, int timeoutSeconds, const QString &name)
{
    return OpenQuery(connection, sql, QVariantList(), timeoutSeconds, name);
}

// Returns an open query that the caller owns and must hand to FreeQuery. If the setup or the
// opening throws, the query is deleted here and the exception goes on, so a caller never holds a
// half-opened one. Values given in params stay out of the SQL text.
TKQuery *OpenQuery(TKConnection *connection, const QString &sql, const QVariantList &params,
    int timeoutSeconds, const QString &name)
{
    auto *q = new TKQuery(connection);
    q->setObjectName(name.isEmpty() ? HelperComponentName(QStringLiteral("query")) : name);
    try {
        q->SetConnection(connection);
        q->SetCommandTimeout(timeoutSeconds);
        q->SetSQL(sql);
        q->SetParams(params);
        // A helper query is short and read at once by its caller: every row now, on the
        // connection itself (a second session would cost more than the rows).
        q->SetProgressive(false);
        q->Open();
    } catch (...) {
        delete q;
        throw;
    }
    return q;
}

// The result is true whenever the call returns at all; a failing statement shows itself as an
// exception, which callers such as DeleteWhere must catch.
bool ExecCommand(
    TKConnection *connection, const QString &sql, int timeoutSeconds, const QString &name)
{
    TKQuery command;
    command.setObjectName(name.isEmpty() ? HelperComponentName(QStringLiteral("exec")) : name);
    command.SetConnection(connection);
    command.SetCommandTimeout(timeoutSeconds);
    command.SetSQL(sql);
    command.ExecSQL();
    return true;
}

// Accepts null and a query that is already closed; the pointer is invalid afterwards.
void FreeQuery(TKQuery *query)
{
    if (!query)
        return;
    if (query->Active())
        query->Close();
    delete query;
}

bool QueryActive(const TKQuery *query)
{
    return query && query->Active();
}

bool QueryHasRows(const TKQuery *query)
{
    return QueryActive(query) && !query->IsEmpty();
}

// The first failure is only logged, since closing and opening again may still succeed. An
// exception from that second attempt does reach the caller, which makes it the one to report.
void RequeryOrReopen(TKQuery *query)
{
    try {
        query->Requery();
    } catch (const std::exception &e) {
        qCDebug(lcDb) << "requery failed, reopening" << query->objectName();
        query->Close();
        query->Open();
    }
}

// Reads the "SQL" property through Qt's property system, so that it works for any QObject that has
// one without knowing its class. A list of lines is joined with line feeds. Without a component or
// such a property the result is false and sql keeps its value.
bool GetComponentSql(const QObject *component, QString &sql)
{
    if (!component)
        return false;
    const QVariant v = component->property("SQL");
    if (!v.isValid())
        return false;
    sql = v.typeId() == QMetaType::QStringList ? v.toStringList().join(u'\n') : v.toString();
    return true;
}

// ---- values in SQL text --------------------------------------------------------------------

QString QuoteSql(const QString &text)
{
    // Only the inner quotes are doubled (O'Neil becomes O''Neil); the enclosing quotes are left to
    // the caller.
    QString s = text;
    return s.replace(u'\'', QLatin1String("''"));
}

// The text is cut before the quotes are doubled, so that a cut cannot split a doubled pair.
// "O'Neil" with maxLength 2 is cut to O' and returned as O'', which is longer than the limit
// although the stored value is not. A maxLength of 0 or less means no limit.
QString SqlText(const QString &text, int maxLength)
{
    if (maxLength > 0 && text.size() > maxLength)
        return QuoteSql(text.left(maxLength));
    return QuoteSql(text);
}

// Quotes only fields of a text type, and only when a quote character is given; other values come
// back as plain text. A null field pointer gives an empty string, not an SQL NULL.
QString FieldValueText(const TKField *field, QChar quote)
{
    if (!field)
        return QString();
    const QString value = field->AsString();
    if (!quote.isNull() && IsTextFieldType(field->DataType())) {
        QString inner = value;
        inner.replace(quote, QString(2, quote));
        return quote + inner + quote;
    }
    return value;
}

QString FloatToSql(double value)
{
    // Infinity and NaN have no numeric literal to write, so they are refused before any text is
    // made.
    if (!std::isfinite(value))
        throw EKelDbError(QStringLiteral("Значение \"%1\" не является конечным числом и не может "
                                         "быть записано в запрос SQL!")
                              .arg(QString::number(value)));
    // Rounded to 15 significant digits first, so that 0.1 + 0.2 reads 0.3; the rounded value
    // is then written out in full in positional notation, which both backends read exactly.
    const double rounded = QString::number(value, 'g', 15).toDouble();
    // Catches negative zero as well, which would otherwise be written as "-0".
    if (rounded == 0)
        return QStringLiteral("0");
    return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}

QString DateToSql(const QString &format, const QDate &date)
{
    return DateToSql(format, QDateTime(date, QTime(0, 0)));
}

// A pair of quotes or "#" around the format is taken off before formatting and put back around the
// result. The format 'yyyy-mm-dd' gives the delimiter ' and the inner mask yyyy-mm-dd, so 29
// February 2024 becomes '2024-02-29' with its quotes.
QString DateToSql(const QString &format, const QDateTime &dateTime)
{
    const QString f = format.trimmed();
    if (f.isEmpty())
        return FormatDateTimeDelphi(QString(), dateTime);
    QString delimiter;
    QString inner = f;
    // The length test keeps a lone quote, which both starts and ends the text, from being taken
    // for a pair.
    if (f.size() >= 2
        && ((f.startsWith(u'\'') && f.endsWith(u'\''))
            || (f.startsWith(u'#') && f.endsWith(u'#')))) {
        delimiter = f.left(1);
        inner = f.mid(1, f.size() - 2);
    }
    return delimiter + FormatDateTimeDelphi(inner, dateTime) + delimiter;
}

// Adds the time to the mask and leaves the delimiters to DateToSql. In a delimited format the time
// has to go in before the closing character: 'yyyy-mm-dd' becomes 'yyyy-mm-dd hh:nn:ss', and both
// parts end up in one literal.
QString DateTimeToSql(const QString &format, const QDateTime &dateTime)
{
    const QString f = format.trimmed();
    // Without a format the date stays in front of the time (the default short date).
    if (f.isEmpty())
        return FormatDateTimeDelphi(QStringLiteral("ddddd hh:nn:ss"), dateTime);
    if (f.size() >= 2
        && ((f.startsWith(u'\'') && f.endsWith(u'\'')) || (f.startsWith(u'#') && f.endsWith(u'#'))))
        return DateToSql(f.left(f.size() - 1) + QStringLiteral(" hh:nn:ss") + f.right(1), dateTime);
    return DateToSql(f + QStringLiteral(" hh:nn:ss"), dateTime);
}

// A missing field and a NULL value both read as -1, so the result cannot be told from a stored id
// of -1.
int FieldIdOrNone(const TKField *field)
{
    if (!field || field->IsNull())
        return -1;
    return field->AsInteger();
}

// Accepts what fits a 32-bit int in base 10: "2147483647" passes, while "2147483648", "3.5" and an
// empty text do not. Qt ignores white space around the number, so a caller that writes the value
// out has to normalize it first.
bool IsIntegerText(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

// ---- position ------------------------------------------------------------------------------

TDataSetPosition SavePosition(const TKDataSet *dataSet, const QString &keyFieldName)
{
    // Holds either a key or a bookmark. The key is preferred because it still names the record
    // after the rows have been read anew; the bookmark is the fallback for a dataset without the
    // key field. A closed or empty dataset gives the default position.
    TDataSetPosition p;
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return p;
    if (const TKField *key = dataSet->FindField(keyFieldName))
        p.Key = key->AsInteger();
    else
        p.Bookmark = dataSet->GetBookmark();
    return p;
}

void RestorePosition(
    TKDataSet *dataSet, const QString &keyFieldName, const TDataSetPosition &position)
{
    if (!dataSet)
        return;
    // A negative key counts as no key, so such a position falls through to the bookmark.
    const TKField *key = position.Key >= 0 ? dataSet->FindField(keyFieldName) : nullptr;
    if (key && dataSet->Reading()) {
        // Only among the rows read so far: proving that the record has left the result (a
        // switched tree node) would cost the whole read the window does in the background.
        for (int i = 0; i < dataSet->LoadedRecordCount(); ++i) {
            const QVariant v = key->ValueAt(i);
            // The null test matters because a null QVariant converts to 0 and would match a saved
            // key of 0.
            if (!v.isNull() && v.toLongLong() == position.Key) {
                // Values are indexed from 0 and record numbers from 1.
                dataSet->SetRecNo(i + 1);
                break;
            }
        }
    } else if (key) {
        dataSet->Locate(keyFieldName, QVariant(position.Key));
    } else if (position.Bookmark.IsValid()) {
        if (dataSet->BookmarkValid(position.Bookmark)) {
            try {
                dataSet->GotoBookmark(position.Bookmark);
            } catch (const EDataSetError &) {
                // a record that cannot be reached leaves the cursor where it is
            }
        }
    }
}

// ---- opening -------------------------------------------------------------------------------

void BindDataSet(QObject *connection, QObject *dataSet)
{
    // A missing dataset raises, while a missing connection means that the dataset keeps the one it
    // has. The parameters are plain QObjects, so the classes are checked here, and a mismatch
    // raises TOpenDataSetError with both class names.
    if (!dataSet)
        raiseNoDataSet();
    if (!connection)
        return;
    auto *conn = qobject_cast<TKConnection *>(connection);
    auto *ds = qobject_cast<TKDataSet *>(dataSet);
    if (!conn || !ds)
        throw TOpenDataSetError(QStringLiteral(
            "Класс соединения с базой данных '%1' не соответствует классу набора данных '%2'!")
                                    .arg(QString::fromLatin1(connection->metaObject()->className()),
                                        QString::fromLatin1(dataSet->metaObject()->className())));
    if (ds->Connection() != conn)
        ds->SetConnection(conn);
}

// Refreshes an open dataset or opens a closed one, without its lookups. The order matters: the
// position is saved while the old rows are still there, then the connection and tag are set, then
// the rows are read, and only then is the cursor placed. Returns whether the dataset is active at
// the end; an error other than TOpenDataSetError is reported and gives false.
bool ReopenDataSet(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName)
{
    if (!dataSet)
        raiseNoDataSet();
    try {
        // Declared inside the try block, so the controls are already enabled again when a handler
        // below reports the error.
        TControlsDisabled disabled(dataSet);
        TDataSetPosition position;
        if (keepPosition)
            position = SavePosition(dataSet, keyFieldName);
        if (connection && connection != dataSet->Connection())
            BindDataSet(connection, dataSet);
        if (tag > 0)
            dataSet->SetTag(tag);
        if (!dataSet->Active()) {
            dataSet->Open();
        } else if (auto *q = qobject_cast<TKQuery *>(dataSet)) {
            RequeryOrReopen(q);
        } else {
            dataSet->Close();
            dataSet->Open();
        }
        const bool open = dataSet->Active();
        if (open && !dataSet->IsEmpty()) {
            // Without keeping the position the dataset starts on its first record, as after
            // any fresh open.
            if (keepPosition)
                RestorePosition(dataSet, keyFieldName, position);
            else
                dataSet->First();
        }
        return open;
    } catch (const TOpenDataSetError &) {
        throw;
    } catch (const std::exception &e) {
        HandleExcept(e, dataSet, kLoadError.arg(dataSet->objectName()));
        return false;
    }
}

bool OpenLookupDataSets(
    TKConnection *connection, TKDataSet *dataSet, bool keepPosition, const QString &keyFieldName)
{
    Q_UNUSED(keyFieldName) // lookup datasets are always keyed by "id"
    if (!dataSet)
        raiseNoDataSet();
    TOpenChain chain;
    return openLookups(connection, dataSet, keepPosition, chain);
}

bool OpenDataSetAndLookups(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName)
{
    TOpenChain chain;
    return openAndLookups(connection, dataSet, keepPosition, tag, keyFieldName, chain);
}

// Gives the dataset a new text and opens it with its lookups. All that depends on the old state
// (position, last read, old text) is taken before Close and SetSQL replace it. For a dataset that
// is not a query the text is ignored, and only the opening and the lookups remain.
bool OpenDataSetSql(TKConnection *connection, TKDataSet *dataSet, const QString &sql, int tag,
    const QString &keyFieldName, bool keepPosition)
{
    if (!dataSet)
        raiseNoDataSet();
    try {
        TControlsDisabled disabled(dataSet);
        TDataSetPosition position;
        if (keepPosition)
            position = SavePosition(dataSet, keyFieldName);
        auto *q = qobject_cast<TKQuery *>(dataSet);
        TLookupReuse reuse;
        reuse.lastRead = dataSet->ReadSerial();
        // Needs an active query: setting a text on a closed one counts as unchanged, and then only
        // lookups read after its last read are kept.
        reuse.textChanged = dataSet->Active() && q && q->SQL() != sql;
        if (dataSet->Active())
            dataSet->Close();
        BindDataSet(connection, dataSet);
        if (tag > 0)
            dataSet->SetTag(tag);
        if (q)
            q->SetSQL(sql);
        TOpenChain chain;
        // When a lookup fails the dataset stays closed, and the result below is false.
        if (openLookups(connection, dataSet, keepPosition, chain, &reuse))
            dataSet->Open();
        const bool open = dataSet->Active();
        if (open && !dataSet->IsEmpty())
            RestorePosition(dataSet, keyFieldName, position);
        return open;
    } catch (const TOpenDataSetError &) {
        throw;
    } catch (const std::exception &e) {
        HandleExcept(e, dataSet, kLoadError.arg(dataSet->objectName()));
        return false;
    }
}

// Adds WHERE, GROUP BY and ORDER BY in the order SQL requires and leaves out each empty part. The
// extra condition "a=1" with the condition "b=2" gives "WHERE a=1 AND b=2". Both go in as given,
// so one with an OR at its top level needs its own brackets, and baseSql must not have a WHERE
// clause already.
QString ComposeFilteredSql(const QString &baseSql, const QString &condition,
    const QString &extraCondition, const QString &groupByText, const QString &orderText)
{
    QString sql = baseSql;
    if (!condition.isEmpty() && !extraCondition.isEmpty())
        sql += QStringLiteral("\nWHERE ") + extraCondition + QStringLiteral(" AND ") + condition;
    else if (!condition.isEmpty())
        sql += QStringLiteral("\nWHERE ") + condition;
    else if (!extraCondition.isEmpty())
        sql += QStringLiteral("\nWHERE ") + extraCondition;
    if (!groupByText.isEmpty())
        sql += QStringLiteral("\nGROUP BY ") + groupByText;
    if (!orderText.isEmpty())
        sql += QStringLiteral("\nORDER BY ") + orderText;
    return sql;
}

bool OpenDataSetFiltered(TKConnection *connection, TKDataSet *dataSet, IKDbFilterSource *filter,
    int tag, const QString &keyFieldName, bool keepPosition, const QString &havingText,
    const QString &groupByText, const QString &extraCondition, const QString &baseSql,
    IKDbOrderSource *order)
{
    Q_UNUSED(havingText) // callers pass none; it never reaches the SQL
    if (!dataSet)
        raiseNoDataSet();
    try {
        // Activation has to come before SqlCondition is read below. Waiting is suspended around it
        // and resumed on both ways out, so the two calls stay paired even when Activate throws.
        if (filter && !filter->Active()) {
            SuspendWait();
            try {
                filter->Activate();
            } catch (...) {
                ResumeWait();
                throw;
            }
            ResumeWait();
        }
        // A null filter or order is allowed and adds nothing to the statement.
        if (order && !order->Active())
            order->Activate();
        const QString sql = ComposeFilteredSql(baseSql, filter ? filter->SqlCondition() : QString(),
            extraCondition, groupByText, order ? order->OrderText() : QString());
        // This call reports its own errors, so the handlers below serve the activation and the
        // composing of the text.
        return OpenDataSetSql(connection, dataSet, sql, tag, keyFieldName, keepPosition);
    } catch (const TOpenDataSetError &) {
        throw;
    } catch (const std::exception &e) {
        HandleExcept(e, dataSet, kLoadError.arg(dataSet->objectName()));
        return false;
    }
}

// ---- counting, deleting, lists -------------------------------------------------------------

int GetRecordCount(TKConnection *connection, const QString &table, const QString &condition)
{
    int count = 0;
    countRows(connection, table, condition, count);
    return count;
}

// Unlike GetRecordCount it lets a failure through as an exception, because a 0 in its place would
// read as "not referenced".
int CountReferences(TKConnection *connection, const QString &table, const QString &field, int value)
{
    // The value is an integer, so it cannot change the statement; table and field come from the
    // program's own datasets.
    const QString sql = QStringLiteral("SELECT Count(*) AS cnt FROM %1 WHERE %2 = %3")
                            .arg(table, field)
                            .arg(value);
    return queryCount(connection, sql);
}

// True means that nothing failed, not that rows were deleted: it is also returned when no row
// matches and when the user declines. False follows an error that has been reported. An empty
// question deletes without asking, and the user is not asked when there is nothing to delete.
bool DeleteWhere(TKConnection *connection, const QString &table, const QString &question,
    const QString &condition)
{
    int count = 0;
    if (!countRows(connection, table, condition, count))
        return false; // the failed count was reported; deleting blind would hide it
    if (count < 1)
        return true;
    if (!question.isEmpty() && QueryBoxNo(question) != QMessageBox::Yes)
        return true;
    const QString sql = QStringLiteral("delete from %1 where %2").arg(table, condition);
    try {
        return ExecCommand(connection, sql, kHelperTimeout);
    } catch (const std::exception &e) {
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0,
            QStringLiteral("Ошибка удаления записи в базе данных: объект '%1'!\n"
                           "Возможно эта ошибка возникла из-за того, что в других "
                           "таблицах существуют записи, ссылающиеся на данную запись.")
                .arg(table));
        return false;
    }
}

QStringList IdStringTexts(const TIdStringList &list)
{
    QStringList texts;
    texts.reserve(list.size());
    for (const TIdString &e : list)
        texts << e.Text;
    return texts;
}

// The list is cleared only once the query is open, so a failed opening leaves its old contents. A
// maxCount of 0 or less reads all rows. A negative idFieldIndex gives entries without an id;
// otherwise a NULL id is stored as -1.
void FillStringsFromQuery(TIdStringList &list, TKConnection *connection, const QString &sql,
    int maxCount, int idFieldIndex, int textFieldIndex)
{
    TKQuery *q = OpenQuery(connection, sql, kHelperTimeout);
    try {
        list.clear();
        const TKField *text = q->Field(textFieldIndex);
        const TKField *id = idFieldIndex >= 0 ? q->Field(idFieldIndex) : nullptr;
        if (!text || (idFieldIndex >= 0 && !id))
            throw EDataSetError(QStringLiteral("Запрос \"%1\" не содержит поля с номером %2!")
                                    .arg(sql)
                                    .arg(!text ? textFieldIndex : idFieldIndex));
        // The limit counts entries kept and not rows read: rows with an empty text are skipped, so
        // more than maxCount rows may be read.
        for (q->First(); !q->Eof() && (maxCount <= 0 || list.size() < maxCount); q->Next()) {
            const QString s = text->DisplayText();
            if (s.isEmpty())
                continue;
            TIdString entry { s, std::nullopt };
            if (id)
                entry.Object = TObjectId { FieldIdOrNone(id) };
            list << entry;
        }
    } catch (...) {
        FreeQuery(q);
        throw;
    }
    FreeQuery(q);
}

namespace {
// The dataset's objectName serves as the table name. Both names go into the statement unquoted,
// hence the test that raises for anything but plain identifiers. "order by 2 desc, 1" puts the
// most frequent value first and sorts equal counts by value.
QString frequentValuesSql(const TKField *field)
{
    const QString name = field->FieldName();
    const QString table = field->DataSet() ? field->DataSet()->objectName() : QString();
    if (!isPlainIdentifier(name) || !isPlainIdentifier(table))
        throw EKelDbError(
            QStringLiteral("Поле '%1' набора данных '%2' не подходит для списка значений!")
                .arg(name, table));
    return QStringLiteral("select %1, count(*) as CNT from %2 group by %1 order by 2 desc, 1")
        .arg(name, table);
}
} // namespace

QStringList FrequentValues(const TKField *field)
{
    if (!field)
        return {};
    TIdStringList list;
    // At most 30 values, without ids (-1), taken from column 0, the value itself.
    FillStringsFromQuery(list, field->DataSet()->Connection(), frequentValuesSql(field), 30, -1, 0);
    return IdStringTexts(list);
}

// The values are fetched before the box is cleared, so a failed query leaves the old items in
// place. The statement is built here as well, so that the error report can show it.
void FillFrequentValues(QComboBox *comboBox, const TKField *field)
{
    if (!comboBox || !field)
        return;
    QString sql;
    try {
        sql = frequentValuesSql(field);
        const QStringList values = FrequentValues(field);
        const QString text = comboBox->currentText();
        // Refilling the box and putting its text back would otherwise signal changes that the user
        // did not make.
        const QSignalBlocker block(comboBox);
        comboBox->clear();
        comboBox->addItems(values);
        if (comboBox->isEditable())
            comboBox->setEditText(text);
        else
            comboBox->setCurrentIndex(comboBox->findText(text));
    } catch (const std::exception &e) {
        HandleSqlExcept(e, comboBox, sql);
    }
}

// Each id becomes the item's user data, and an entry without one gets an invalid QVariant. Signals
// are not blocked here and the earlier selection is not put back.
void FillComboBox(QComboBox *comboBox, const TIdStringList &list)
{
    if (!comboBox)
        return;
    comboBox->clear();
    for (const TIdString &e : list)
        comboBox->addItem(e.Text, e.Object ? QVariant(e.Object->Id) : QVariant());
}

// ---- quick search ----------------------------------------------------------------------------

namespace {

enum class TSearchKind { None, Text, Integer, Float };

// Types outside these lists give None, which leaves the field out of the search.
TSearchKind searchKind(const TKField *f)
{
    const TFieldType t = f->DataType();
    if (t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString
        || t == TFieldType::ftMemo || t == TFieldType::ftFmtMemo)
        return TSearchKind::Text;
    if (IsIntegerFieldType(t))
        return TSearchKind::Integer;
    if (t == TFieldType::ftFloat || t == TFieldType::ftCurrency)
        return TSearchKind::Float;
    return TSearchKind::None;
}

// The condition on one field for the value, without brackets; empty when the field's kind takes
// no condition for this value.
QString valueCondition(
    const QString &fieldName, TSearchKind kind, const QString &value, bool matchAnywhere)
{
    switch (kind) {
    case TSearchKind::Text: {
        // The user's text is matched literally: its own wildcards are escaped.
        QString literal;
        for (const QChar c : value) {
            if (c == u'*' || c == u'%' || c == u'?' || c == u'_' || c == u'\\')
                literal += u'\\';
            literal += c;
        }
        // Without matchAnywhere only the trailing wildcard is added, so the value must stand at
        // the start of the field. Searching for 50% gives the pattern 50\%* there and *50\%* with
        // matchAnywhere.
        const QString pattern
            = (matchAnywhere ? QStringLiteral("*") : QString()) + QuoteSql(literal) + u'*';
        // Each escaped character adds one, so the lengths differ exactly when something was
        // escaped; only then is the ESCAPE clause needed.
        const bool escaped = literal.size() != value.size();
        // All three texts go into one arg call, so that a "%1" typed by the user is not taken for
        // a place marker, as it would be in chained calls.
        return QStringLiteral("%1 LIKE '%2'%3")
            .arg(filterName(fieldName), pattern,
                escaped ? QStringLiteral(" ESCAPE '\\'") : QString());
    }
    case TSearchKind::Integer:
    case TSearchKind::Float:
        // An integer text only; written in its plain form so that "+5" or " 5" read as 5.
        if (!IsIntegerText(value))
            return QString();
        return QStringLiteral("%1=%2").arg(
            filterName(fieldName), QString::number(value.trimmed().toInt()));
    case TSearchKind::None:
        break;
    }
    return QString();
}

// Writes a key value as it must stand after "=" in a filter: text in quotes, floating-point values
// through FloatToSql, which raises for a non-finite one, and the rest as 64-bit integers.
QString keyLiteral(const TKField *f)
{
    if (IsTextFieldType(f->DataType()))
        return u'\'' + QuoteSql(f->AsString()) + u'\'';
    if (IsFloatFieldType(f->DataType()))
        return FloatToSql(f->AsFloat());
    return QString::number(f->AsLargeInt());
}

// Restores a dataset's client filter, its cursor and its controls when the scope ends.
class TFilterScope
{
public:
    // Filter text, filter state and bookmark are read before the caller changes anything, so the
    // scope has to be created before the first SetFilter.
    explicit TFilterScope(TKDataSet *ds)
        : m_ds(ds)
        , m_filter(ds->Filter())
        , m_filtered(ds->Filtered())
        , m_mark(ds->GetBookmark())
    {
        m_ds->DisableControls();
    }
    ~TFilterScope()
    {
        // An exception leaving a destructor would end the program, so a failure is logged instead,
        // and EnableControls after the block still runs.
        try {
            // Filtering is switched off while the text is exchanged and on again only if it was on
            // before; the bookmark comes last, when the original rows are back.
            m_ds->SetFiltered(false);
            m_ds->SetFilter(m_filter);
            m_ds->SetFiltered(m_filtered);
            if (m_mark.IsValid() && m_ds->BookmarkValid(m_mark))
                m_ds->GotoBookmark(m_mark);
        } catch (const std::exception &e) {
            qCWarning(lcDb) << "restoring the filter of" << m_ds->objectName()
                            << "failed:" << e.what();
        }
        m_ds->EnableControls();
    }
    TFilterScope(const TFilterScope &) = delete;
    TFilterScope &operator=(const TFilterScope &) = delete;

private:
    TKDataSet *m_ds;
    QString m_filter;
    bool m_filtered;
    TBookmark m_mark;
};

void addTerm(QStringList &terms, const QString &condition)
{
    if (condition.isEmpty())
        return;
    // The brackets keep an inner AND together when the terms are joined with OR; a term with the
    // same text is added once.
    const QString term = u'(' + condition + u')';
    if (!terms.contains(term))
        terms << term;
}

// The dataset itself stores only keys, so a search in a lookup field is answered in the lookup
// dataset: its rows are filtered by the value, and each match becomes a condition on the keys. If
// rows 3 and 8 match and the key field is group_id, the terms are (group_id=3) and (group_id=8). A
// lookup that is closed, or whose fields cannot be resolved, adds nothing.
void addLookupTerms(
    QStringList &terms, const TKField *field, const QString &value, bool matchAnywhere)
{
    TKDataSet *lookup = field->LookupDataSet();
    if (!lookup || !lookup->Active())
        return;
    const TKField *result = lookup->FindField(field->LookupResultField());
    if (!result)
        return;
    const QString condition
        = valueCondition(result->FieldName(), searchKind(result), value, matchAnywhere);
    if (condition.isEmpty())
        return;
    const QStringList keys = field->KeyFields().split(u';', Qt::SkipEmptyParts);
    const QStringList lookupKeys = field->LookupKeyFields().split(u';', Qt::SkipEmptyParts);
    // Key names are paired by position, so "a;b" needs exactly two lookup keys; both parts then go
    // into one term joined with AND.
    if (keys.isEmpty() || keys.size() != lookupKeys.size())
        return;
    QList<const TKField *> keyFields;
    for (const QString &k : lookupKeys) {
        const TKField *f = lookup->FindField(k.trimmed());
        if (!f)
            return;
        keyFields << f;
    }
    // Created only after all the checks, so that an early return leaves the lookup dataset
    // untouched.
    TFilterScope scope(lookup);
    lookup->SetFilter(condition);
    lookup->SetFiltered(true);
    for (lookup->First(); !lookup->Eof(); lookup->Next()) {
        QStringList parts;
        for (int i = 0; i < keys.size(); ++i)
            parts << QStringLiteral("%1=%2").arg(
                filterName(keys[i].trimmed()), keyLiteral(keyFields[i]));
        addTerm(terms, parts.join(QStringLiteral(" AND ")));
    }
}

} // namespace

// Joins one term for each field that can hold the value with OR. Names in fieldList may be
// separated by commas or semicolons, and unknown ones are skipped; an empty list means all fields.
// The value "12" on a text field name and an integer field id gives "(name LIKE '12*') OR (id=12)"
// without matchAnywhere. The result is empty when the value is blank or no field takes it.
QString SearchFilterText(
    TKDataSet *dataSet, const QString &value, bool matchAnywhere, const QString &fieldList)
{
    const QString v = value.trimmed();
    if (!dataSet || v.isEmpty())
        return QString();
    QList<TKField *> fields;
    const QStringList names
        = QString(fieldList).replace(u';', u',').split(u',', Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        fields = dataSet->Fields();
    } else {
        for (const QString &n : names)
            if (TKField *f = dataSet->FindField(n.trimmed()))
                fields << f;
    }
    QStringList terms;
    for (const TKField *f : fields) {
        // A lookup field is searched through its lookup dataset, a data field directly; fields of
        // other kinds add no term.
        if (f->Lookup())
            addLookupTerms(terms, f, v, matchAnywhere);
        else if (f->FieldKind() == TFieldKind::fkData)
            addTerm(terms, valueCondition(f->FieldName(), searchKind(f), v, matchAnywhere));
    }
    return terms.join(QStringLiteral(" OR "));
}

void ApplySearchFilter(
    TKDataSet *dataSet, const QString &value, bool matchAnywhere, const QString &fieldList)
{
    if (!dataSet)
        return;
    const QString filter = SearchFilterText(dataSet, value, matchAnywhere, fieldList);
    dataSet->SetFilter(filter);
    // An empty filter text switches filtering off, so clearing the search box shows all rows
    // again; the same happens when no field gives a term.
    dataSet->SetFiltered(!filter.isEmpty());
}
