#pragma once
// The SQL helpers every part of the program goes through: short-lived helper queries and
// commands, the conversions that put values into SQL text, the keeping of the current record
// across a reopen, the opening operations of the windows' datasets, and the count, delete, list
// and quick-search helpers.
//
// SQL texts are written in the program's dialect ([names], #dates#, LIKE '*'); the connection
// translates them for its backend.

#include "DbTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QComboBox;
class QDate;
class QDateTime;
class QObject;
class TKConnection;
class TKDataSet;
class TKField;
class TKQuery;
class IKDbFilterSource;
class IKDbOrderSource;

// ---- helper queries and commands -------------------------------------------------------------

// "query_<GUID>" / "exec_<GUID>": the GUID without braces, every "-" replaced by "_".
QString HelperComponentName(const QString &prefix);

// An open query owned by the connection (QObject child), named `name` or "query_<GUID>"; the
// caller frees it with FreeQuery. Raises EDbError (and frees the query) on failure.
TKQuery *OpenQuery(TKConnection *connection, const QString &sql, int timeoutSeconds,
    const QString &name = QString());
// The same with values bound to the "?" placeholders of the text, in order.
TKQuery *OpenQuery(TKConnection *connection, const QString &sql, const QVariantList &params,
    int timeoutSeconds, const QString &name = QString());
// Runs a command without rows through a command object named `name` or "exec_<GUID>"; true when
// executed. Raises on failure; the command object is freed in all cases.
bool ExecCommand(TKConnection *connection, const QString &sql, int timeoutSeconds,
    const QString &name = QString());
// Closes the query when open and frees it; null is allowed.
void FreeQuery(TKQuery *query);
bool QueryActive(const TKQuery *query);
bool QueryHasRows(const TKQuery *query);
// Re-executes the query; when that raises, closes and opens it (which may raise).
void RequeryOrReopen(TKQuery *query);
// The text of the component's "SQL" property; false when it has none.
bool GetComponentSql(const QObject *component, QString &sql);

// ---- values in SQL text --------------------------------------------------------------------

// Every "'" doubled.
QString QuoteSql(const QString &text);
// Cut to maxLength characters (when maxLength > 0), then every "'" doubled: the stored value never
// exceeds maxLength and no quote pair is split.
QString SqlText(const QString &text, int maxLength);
// Empty for no field; a text field with a quote character: the value in those quotes (inner quote
// characters doubled); otherwise the value as text.
QString FieldValueText(const TKField *field, QChar quote = QLatin1Char('\''));
// Plain decimal text (never an exponent): "." as decimal separator, no thousands separator, up
// to 15 significant digits. NaN and infinities raise EKelDbError.
QString FloatToSql(double value);
// A date literal in a format such as "#mm/dd/yyyy#", "'dd.mm.yyyy'" or "'yyyy-mm-dd'": the
// delimiter ("'" or "#") when the trimmed format starts and ends with it, the date in the inner
// format (Delphi notation) between. An empty format gives the date in the default date-time form
// without delimiters.
QString DateToSql(const QString &format, const QDate &date);
QString DateToSql(const QString &format, const QDateTime &dateTime);
// As DateToSql with " hh:nn:ss" added to the inner format; an empty format gives
// "dd.mm.yyyy hh:nn:ss".
QString DateTimeToSql(const QString &format, const QDateTime &dateTime);
// The field's integer value; -1 when null or no field.
int FieldIdOrNone(const TKField *field);
// The text is a decimal integer of 32 bits (blanks around it allowed).
bool IsIntegerText(const QString &text);

// ---- position of a dataset -----------------------------------------------------------------

// The key of the current record when the key field exists, else its bookmark. The empty
// position (key -1, no bookmark) is what an inactive or empty dataset gives.
struct TDataSetPosition
{
    int Key = -1;
    TBookmark Bookmark;
    bool IsEmpty() const { return Key < 0 && !Bookmark.IsValid(); }
};

TDataSetPosition SavePosition(const TKDataSet *dataSet, const QString &keyFieldName);
// Locates the key (when >= 0 and the key field exists), else goes to the bookmark; a record that
// is gone leaves the cursor where it is, a bookmark that cannot be reached is ignored.
void RestorePosition(
    TKDataSet *dataSet, const QString &keyFieldName, const TDataSetPosition &position);

// ---- opening the windows' datasets ---------------------------------------------------------
// A null connection means the dataset's own. The opening operations report failures through
// HandleExcept with "Ошибка загрузки данных из базы данных: объект '%s'!" and return false; they
// raise TOpenDataSetError for a missing dataset and for a connection or dataset of a wrong class.

// Binds the dataset to the connection; both must be of the data layer's classes. A null
// connection leaves the dataset's own.
void BindDataSet(QObject *connection, QObject *dataSet);
bool ReopenDataSet(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName = QStringLiteral("id"));
// Opens the lookup datasets of the dataset's lookup fields (each once, in field order, with their
// own lookups first); false at the first that fails. A chain that comes back to a dataset already
// being opened stops there.
bool OpenLookupDataSets(TKConnection *connection, TKDataSet *dataSet, bool keepPosition,
    const QString &keyFieldName = QStringLiteral("id"));
bool OpenDataSetAndLookups(TKConnection *connection, TKDataSet *dataSet, bool keepPosition, int tag,
    const QString &keyFieldName = QStringLiteral("id"));
// Opens the query with the text, its lookup datasets first. Reopening an open query with another
// text (another tree node, filter or order) keeps the lookup datasets whose rows are current (see
// TKDataSet::RowsCurrent); the same text again (a refresh) reads them again, except those read
// since the query's last read.
bool OpenDataSetSql(TKConnection *connection, TKDataSet *dataSet, const QString &sql, int tag,
    const QString &keyFieldName = QStringLiteral("id"), bool keepPosition = true);
// Base SQL + "WHERE extra AND condition" (either alone when the other is empty) + "GROUP BY" +
// "ORDER BY" of the order component, each on its own line; the having text is not used.
bool OpenDataSetFiltered(TKConnection *connection, TKDataSet *dataSet, IKDbFilterSource *filter,
    int tag, const QString &keyFieldName, bool keepPosition, const QString &havingText,
    const QString &groupByText, const QString &extraCondition, const QString &baseSql,
    IKDbOrderSource *order);
// The composed text of OpenDataSetFiltered.
QString ComposeFilteredSql(const QString &baseSql, const QString &condition,
    const QString &extraCondition, const QString &groupByText, const QString &orderText);

// ---- counting, deleting, lists -------------------------------------------------------------

// "select count(*) from <table> where <condition>"; 0 on failure, reported with
// "Ошибка определения количества записей в таблице '%s'!".
int GetRecordCount(TKConnection *connection, const QString &table, const QString &condition);
// The number of rows of the table whose integer column holds the value: the rows that refer to a
// record about to be deleted. Raises on failure (a check that cannot be made must not pass).
int CountReferences(
    TKConnection *connection, const QString &table, const QString &field, int value);
// Deletes the rows matching the condition after the question (QueryBoxNo: "No" is the default),
// unless no row matches or the question is not answered Yes — then true without deleting.
// False when the delete (or the count before it) fails, after its report.
bool DeleteWhere(TKConnection *connection, const QString &table, const QString &question,
    const QString &condition);

// The id a list entry carries.
struct TObjectId
{
    int Id = -1;
};

struct TIdString
{
    QString Text;
    std::optional<TObjectId> Object; // none when the list was filled without ids
};
using TIdStringList = QList<TIdString>;

QStringList IdStringTexts(const TIdStringList &list);

// Fills the list from the rows of the query (time-out 30 s): the display text of the text field,
// empty texts skipped, at most maxCount entries (maxCount <= 0: all); with an id field index >= 0
// every entry carries that field's value (FieldIdOrNone). The list is cleared once the query is
// open. Raises when the query fails; the query is freed in all cases.
void FillStringsFromQuery(TIdStringList &list, TKConnection *connection, const QString &sql,
    int maxCount, int idFieldIndex, int textFieldIndex);

// At most 30 distinct values of the field, most frequent first and alphabetically among equal
// counts, from the table named as the field's dataset. Raises when the query fails, and
// EKelDbError when the field or table name is not a plain identifier.
QStringList FrequentValues(const TKField *field);
// Replaces the drop-down list of the combo box (its edit text stays) with FrequentValues of the
// field; a failure is reported (with the SQL text) and leaves the list as it was.
void FillFrequentValues(QComboBox *comboBox, const TKField *field);
// Replaces the combo box's items with the list's texts; an entry's id is the item's data.
void FillComboBox(QComboBox *comboBox, const TIdStringList &list);

// ---- quick search ----------------------------------------------------------------------------

// The client filter of the quick search: an OR of parenthesised terms over the fields of the
// list (names separated by "," or ";"; all fields when empty): text fields "f LIKE 'value*'"
// ("*value*" with matchAnywhere), integer fields "f=value" and float fields "f=value" for an
// integer value, lookup fields "key=k" for every lookup row whose result matches the same way.
// The value is matched literally: its "*", "%", "?", "_" and "\\" are escaped (ESCAPE '\\').
QString SearchFilterText(
    TKDataSet *dataSet, const QString &value, bool matchAnywhere, const QString &fieldList);
// Sets the dataset's filter to SearchFilterText and filters exactly when it is not empty.
void ApplySearchFilter(
    TKDataSet *dataSet, const QString &value, bool matchAnywhere, const QString &fieldList);
