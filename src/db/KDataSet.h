#pragma once
// Datasets: the rows of a table (TKTable) or of a query (TKQuery), read into typed column
// storage, with a cursor, fields, states, posting to the database, a client filter, locate,
// bookmarks, lookup and calculated fields, events and data links.
//
// Record index = RecNo() - 1, the position among the visible (filtered) records.
// Posting writes the database through the key field (KeyFieldName, "id" by default): INSERT of
// the assigned data fields; UPDATE of the changed columns where the key matches and those
// columns still hold the values read (0 rows: another workstation was first — a post error of
// kind RecordChanged, the edit stays in the dataset); DELETE by key where the other columns
// still hold the values read (a row changed meanwhile: the same error, the record stays; a row
// already gone: done).
// Errors: misuse raises EDataSetError, the database raises EDbError; both are std::exceptions.
//
// Progressive reading: Open and Requery read the first rows (ReadBlockRows, or about 50 ms of
// reading) and return; the rest arrives a block at a time from the event loop, announced to the
// links as appended rows. What needs every row reads the rest first, with the wait window when
// that takes long: RecordCount, Last, FindLast, IsEmpty of nothing read yet, Lookup and lookup
// fields of other datasets; Next, MoveBy, SetRecNo, BookmarkAt, Locate, FindFirst and FindNext
// read on only as far as they need. The client filter applies to rows as they arrive.
// A failure of the background read is reported once (HandleExcept); the rows read stay and the
// dataset stays open with ReadFailed().

#include "DbTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

class TKConnection;
class TKDataLink;
class TKField;
struct TDataSetData;

class TKDataSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    explicit TKDataSet(QObject *parent = nullptr);
    ~TKDataSet() override; // closes, unbinds, tells its links

    // --- connection ---
    TKConnection *Connection() const; // not owned
    // Binds to a connection (null unbinds). An open dataset stays open with its rows while
    // unbound; it cannot post or requery until bound again.
    void SetConnection(TKConnection *connection);
    int CommandTimeout() const; // seconds, 30 by default; 0 means no limit
    void SetCommandTimeout(int seconds);
    int Tag() const;
    void SetTag(int value);
    // The integer key that posting uses; "id" by default.
    QString KeyFieldName() const;
    void SetKeyFieldName(const QString &name);

    // --- open and close ---
    // BeforeOpen, read the first rows (all of them when not Progressive), AfterOpen; the cursor
    // is on the first record. Raises when the first rows cannot be read and stays closed.
    void Open();
    void Close(); // a pending edit is cancelled
    bool Active() const;
    void SetActive(bool value);
    // Reads the rows again keeping the object, its fields and, when it still exists, the current
    // record (else the first; the rows are read as far as it); bookmarks of rows that still
    // exist stay valid. A read in progress stops.
    void Requery();
    void Refresh() { Requery(); }
    bool IsEmpty() const;
    int RecordCount() const; // visible records (reads the rest first)

    // --- progressive reading ---
    bool Progressive() const; // true by default; false: Open and Requery read every row
    void SetProgressive(bool value);
    int ReadBlockRows() const; // the most rows Open reads before it returns; 200 by default
    void SetReadBlockRows(int rows);
    bool Reading() const; // rows are still to come
    int LoadedRecordCount() const; // visible records read so far, without waiting
    void ReadAll(); // reads the rest now
    bool ReadFailed() const; // the last read ended in an error; its rows so far stay
    // Each read of the rows from the database (Open, Requery) gets a number larger than that of
    // every earlier read of any dataset; 0 before the first.
    quint64 ReadSerial() const;
    // The rows hold what the program knows of the table: the dataset is open, its last read did
    // not fail and no other dataset on the connection has written its table since (its own
    // posts are in its rows). A dataset without a table to write never counts as current.
    bool RowsCurrent() const;
    int RecNo() const; // 1-based, 0 when empty or inserting
    void SetRecNo(int value);
    TDataSetState State() const;
    bool Modified() const; // a field was assigned since Edit/Insert
    // Whether Edit/Insert/Delete are possible: there is a table to write and the dataset is not
    // read-only.
    bool CanModify() const;
    bool ReadOnly() const;
    void SetReadOnly(bool value);

    // --- navigation (an edit in progress is posted when modified, else cancelled) ---
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // returns the distance moved
    bool Eof() const;
    bool Bof() const;

    // --- fields ---
    int FieldCount() const;
    TKField *Field(int index) const;
    QList<TKField *> Fields() const;
    TKField *FindField(const QString &name) const; // case-insensitive; null when absent
    TKField *FieldByName(const QString &name) const; // raises EDataSetError when absent
    // Fields added by the program before opening stay over close and open. A data field gives
    // its column a type (ftUnknown: the column's own) and its presentation; the column must
    // exist when the dataset opens. Lookup and calculated fields follow the data fields.
    TKField *AddDataField(
        const QString &name, TFieldType type = TFieldType::ftUnknown, int size = 0);
    TKField *AddLookupField(const QString &name, TFieldType type, int size,
        const QString &keyFields, TKDataSet *lookupDataSet, const QString &lookupKeyFields,
        const QString &lookupResultField);
    TKField *AddCalcField(const QString &name, TFieldType type, int size = 0);
    void RemoveField(TKField *field); // closed datasets only; deletes the field

    // --- editing ---
    void Edit();
    void Insert(); // the new record goes before the current one when posted
    void Append(); // the new record goes after the last one when posted
    void Post() { Post(nullptr); }
    // Post and Delete with work that belongs to the same save (rows of other tables, the commit
    // of a transaction): `written` runs once the database has taken the change and before the
    // dataset takes it into its rows. When it raises, the dataset is as after a failed post (the
    // edit stays, with every value) or a failed delete (the record stays), and the error goes on.
    void Post(const std::function<void()> &written);
    void Cancel();
    void Delete() { Delete(nullptr); }
    void Delete(const std::function<void()> &written);
    // Posts a modified edit, cancels an unmodified one.
    void CheckBrowseMode();

    // --- search ---
    // Moves to the first record whose fields ("a;b") equal the values; false (cursor unchanged)
    // when none. Partial key: text fields match by prefix.
    bool Locate(const QString &fields, const QVariantList &values, TLocateOptions options = {});
    bool Locate(const QString &field, const QVariant &value, TLocateOptions options = {})
    {
        return Locate(field, QVariantList { value }, options);
    }
    // The values of resultFields of the first record matching, without moving; null when none.
    // Several result fields give a QVariantList.
    QVariant Lookup(
        const QString &keyFields, const QVariantList &keyValues, const QString &resultFields);

    // --- bookmarks ---
    TBookmark GetBookmark() const; // invalid when empty
    TBookmark BookmarkAt(int recIndex) const;
    bool BookmarkValid(const TBookmark &bookmark) const; // the row exists and is visible
    void GotoBookmark(const TBookmark &bookmark); // raises EDataSetError when not valid
    int RecIndexOf(const TBookmark &bookmark) const; // -1 when not valid

    // --- controls (counted) ---
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // --- client filter ---
    // Expression over the fields: [owner_id]=0 OR [owner_id]=NULL, fio LIKE 'Ив*', =, <>, <, >,
    // <=, >=, AND, OR, NOT, parentheses. A malformed text raises EDataSetError when it is
    // applied (setting it while filtered, switching filtering on, opening) and the previous
    // filter stays in force.
    QString Filter() const;
    void SetFilter(const QString &text);
    bool Filtered() const;
    void SetFiltered(bool value);
    // Records matching the filter text (whether or not Filtered is on); true when one was found.
    bool FindFirst();
    bool FindLast();
    bool FindNext();
    bool FindPrior();

    // Calculated fields are computed per row when first read and kept; this drops them all.
    void RecalcFields();

    // --- events ---
    using TNotify = std::function<void(TKDataSet &)>;
    using TErrorEvent = std::function<void(TKDataSet &, const std::exception &, TDataAction &)>;
    TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotify BeforeInsert, AfterInsert, OnNewRecord;
    TNotify BeforeEdit, AfterEdit;
    TNotify BeforePost, AfterPost;
    TNotify BeforeCancel, AfterCancel;
    TNotify BeforeDelete, AfterDelete;
    TNotify BeforeScroll, AfterScroll;
    // Called with the dataset in dsCalcFields state and the fields reading the row being
    // calculated (RecNo() is that row's number, 0 for a new record); assign the calculated
    // fields.
    TNotify OnCalcFields;
    // Default action: daFail (the error is raised). daAbort raises EAbort; daRetry repeats.
    TErrorEvent OnPostError, OnDeleteError;

    // --- data links (not owned) ---
    const QList<TKDataLink *> &DataLinks() const;

    // Raises EDataSetError when the dataset is open (for operations on closed datasets).
    void CheckInactive(const char *operation) const;

protected:
    // The SELECT text that reads the rows.
    virtual QString SelectSql() const = 0;
    // The values bound to the "?" placeholders of SelectSql, in order.
    virtual QVariantList SelectParams() const { return {}; }
    // The table that posting writes; empty: read-only.
    virtual QString UpdateTableName() const = 0;

private:
    friend class TKField;
    friend class TKDataLink;
    friend class TFilterSourceAdapter;
    friend struct TDataSetData;
    std::unique_ptr<TDataSetData> d;
};

// A query: the rows of SQL. It posts to the one table of a single-table SELECT
// ("SELECT ... FROM employees [WHERE ...]"), or to UpdateTable when that is set; a query over
// several tables without UpdateTable is read-only.
class TKQuery : public TKDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString UpdateTable READ UpdateTable WRITE SetUpdateTable)
public:
    explicit TKQuery(QObject *parent = nullptr);
    QString SQL() const { return m_sql; }
    void SetSQL(const QString &sql); // a different text closes an open query
    // Values bound to the "?" placeholders of SQL, in order; different values close an open query.
    QVariantList Params() const { return m_params; }
    void SetParams(const QVariantList &params);
    QString UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString &table);
    // Runs SQL as a command without rows; the number of rows changed.
    int ExecSQL();

    // The single table of a simple SELECT, empty when the text is anything else.
    static QString SingleTableOf(const QString &sql);

protected:
    QString SelectSql() const override { return m_sql; }
    QVariantList SelectParams() const override { return m_params; }
    QString UpdateTableName() const override;

private:
    QString m_sql;
    QVariantList m_params;
    QString m_updateTable;
};

// A table by name, in the order of IndexFieldNames ("a;b") when set.
class TKTable : public TKDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
public:
    explicit TKTable(QObject *parent = nullptr);
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &name); // closed tables only
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &names); // closed tables only

protected:
    QString SelectSql() const override;
    QString UpdateTableName() const override { return m_tableName; }

private:
    QString m_tableName;
    QString m_indexFieldNames;
};

// The name of a dataset state for captions and the status bar; "Набор данных не найден" for
// no dataset.
QString DataSetStateName(TDataSetState state);
QString DataSetStateName(const TKDataSet *dataSet);
