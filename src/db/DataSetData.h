#pragma once
// The private state of a dataset, shared by its implementation files and its fields. Internal to
// the database layer.

#include "ClientFilter.h"
#include "ColumnStore.h"
#include "DbDriver.h"
#include "KDataSet.h"
#include "KField.h"
#include "ValueMatcher.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TKDataSet;

// The client filter reads the dataset's storage rows through this.
class TFilterSourceAdapter final : public IFilterRowSource
{
public:
    explicit TFilterSourceAdapter(TDataSetData *data)
        : d(data)
    { }
    int FilterFieldIndex(const QString &name) const override;
    TFilterValueKind FilterFieldKind(int field) const override;
    bool FilterIsNull(int field, int row) const override;
    double FilterNumber(int field, int row) const override;
    QString FilterText(int field, int row) const override;

private:
    TDataSetData *d;
};

// Where a field reads its value: nowhere (closed or empty), the edit buffer, or a storage row.
struct TRowRef
{
    enum class Kind { None, Buffer, Row };
    Kind kind = Kind::None;
    int row = -1;
    static TRowRef None() { return {}; }
    static TRowRef Buffer() { return { Kind::Buffer, -1 }; }
    static TRowRef Row(int r) { return { Kind::Row, r }; }
};

// Key -> storage row of a dataset, for the lookup fields of other datasets. It covers the first
// `indexed` entries of the dataset's `all`; rows a progressive read appends are taken in when a
// lookup needs them.
struct TLookupIndex
{
    bool integer = false;
    std::unordered_map<qint64, int> ints;
    QHash<QString, int> texts;
    QStringList keyNames; // the key fields, lower-case
    size_t indexed = 0;
};

// A progressive read in progress: the reader and what the rows still to come need.
struct TRowReading
{
    std::unique_ptr<IDbRowReader> reader;
    int keyColumn = -1; // the key's column, -1 without a key
    // A requery: old key -> bookmark id, for the rows still to come.
    std::unordered_map<qint64, qint64> intIds;
    QHash<QString, qint64> textIds;
    bool intKey = false;
    qint64 awaitedId = -1; // the current record of a requery, until its row comes
    // Keys of the rows posted or deleted while reading: the dataset has them already, and a
    // read on the same connection may meet them again.
    std::unordered_set<qint64> postedInts;
    QSet<QString> postedTexts;
};

struct TDataSetData
{
    explicit TDataSetData(TKDataSet *owner)
        : q(owner)
        , filterSource(this)
    {
        readTimer.setSingleShot(true);
        readTimer.setInterval(0);
        QObject::connect(&readTimer, &QTimer::timeout, q, [this] { readSlice(); });
    }

    TKDataSet *q;
    TKConnection *connection = nullptr; // not owned
    int commandTimeout = 30;
    int tag = 0;
    QString keyFieldName = QStringLiteral("id");
    bool readOnly = false;
    TDataSetState state = TDataSetState::dsInactive;

    // Fields in order; the dataset owns them.
    std::vector<std::unique_ptr<TKField>> fields;
    QHash<QString, TKField *> fieldByName; // lower-case name

    // Rows: storage rows are never moved; `all` is the dataset's order of live rows and
    // `visible` the rows passing the filter, in the same order.
    std::vector<TColumnMeta> meta;
    std::vector<TColumnStore> columns; // per data column
    std::vector<TColumnStore> calc; // per calculated field
    std::vector<quint64> calcDone; // bit per storage row
    std::vector<qint64> rowIds; // bookmark id per storage row
    std::vector<int> all;
    std::vector<int> visible;
    int storageRows = 0;
    // Storage rows inserted through this dataset: the data fields (by field index) whose values
    // the database got from us; the others may hold the database's defaults, unknown here.
    std::unordered_map<int, std::vector<bool>> insertedKnown;
    qint64 nextRowId = 1;
    mutable std::vector<int> posOfRow; // storage row -> record index, -1 when not visible
    mutable bool posDirty = true;
    mutable std::unordered_map<qint64, int> rowOfId;
    mutable bool idMapDirty = true;

    int cur = -1; // record index, -1 when empty
    bool bof = true;
    bool eof = true;

    // Editing: the values of every field of the record being edited, by field index.
    std::vector<QVariant> buffer;
    std::vector<bool> assigned;
    bool modified = false;
    bool appending = false;
    int insertAll = 0; // position in `all` of a new record
    int insertVisible = 0; // position in `visible`

    // Calculation context: OnCalcFields runs for this storage row, or for the buffer.
    int calcRow = -1;
    bool calcBuffer = false;
    TDataSetState calcSavedState = TDataSetState::dsInactive;
    // Changes whenever fields are added, removed or rebound (lookup fields re-resolve).
    int generation = 0;

    // Client filter.
    QString filterText;
    bool filtered = false;
    std::unique_ptr<TKFilterExpression> filter; // in force while filtered
    TFilterSourceAdapter filterSource;

    // Links and controls.
    QList<TKDataLink *> links; // not owned
    int disableCount = 0;
    bool pendingChange = false;
    TDataSetState stateAtDisable = TDataSetState::dsInactive;

    // Lookup fields of other datasets that read this one (not owned), and this dataset's
    // indexes for them (by lower-case key field list).
    QList<TKField *> lookupClients;
    mutable QHash<QString, std::shared_ptr<TLookupIndex>> lookupIndexes;
    int dataVersion = 0; // changes whenever the rows change (lookup caches follow it)

    // The last read of the rows from the database: its number among all reads (0: never read),
    // the table posting writes (lower-case, empty for none) and the program's writes to it then.
    quint64 readSerial = 0;
    QString readTable;
    quint64 tableWritesAtRead = 0;

    // Progressive reading.
    bool progressive = true;
    int readBlockRows = 200;
    std::unique_ptr<TRowReading> reading; // null when every row is read
    QTimer readTimer; // the next block from the event loop
    bool inFetch = false;
    bool readFailed = false;

    // --- helpers ---
    bool active() const { return state != TDataSetState::dsInactive; }
    bool editing() const
    {
        return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    }
    int recordCount() const { return int(visible.size()); }
    int currentRow() const
    {
        return cur >= 0 && cur < int(visible.size()) ? visible[size_t(cur)] : -1;
    }
    QString name() const { return q->objectName(); }

    TRowRef currentRef() const;
    TRowRef refAt(int recIndex) const;
    int recIndexOfRow(int storageRow) const;
    int rowOfBookmark(qint64 id) const;

    // Field values.
    QVariant value(const TKField *f, TRowRef ref) const;
    bool isNull(const TKField *f, TRowRef ref) const;
    QString displayText(const TKField *f, TRowRef ref) const;
    QString asString(const TKField *f, TRowRef ref) const;
    double number(const TKField *f, TRowRef ref) const; // filter numbers
    void ensureCalc(int storageRow) const;
    void calcBufferFields();
    int lookupRow(const TKField *f, TRowRef ref) const; // storage row in the lookup dataset
    std::shared_ptr<TLookupIndex> indexFor(const std::vector<TKField *> &keys) const;
    // Takes the rows appended since into the index.
    void extendIndex(TLookupIndex &index) const;
    // The storage row of a key the index lacks: reads on until the key comes or every row is
    // read; -1 without it.
    int readUntilKey(TLookupIndex &index, qint64 intKey, const QString &textKey) const;
    void dropLookupIndexes()
    {
        lookupIndexes.clear();
        ++dataVersion;
    }
    // Where the value of a field at a row is stored: the column store (of this dataset or, for
    // a lookup field, of the lookup dataset; f, ref and owner follow), or null when the value is
    // in the edit buffer (ref stays Buffer) or absent (ref becomes None).
    const TColumnStore *storeOf(const TKField *&f, TRowRef &ref, const TDataSetData *&owner) const;
    void dropCalc();
    void dropCalcRow(int storageRow);

    // Events and notifications.
    void fire(const TKDataSet::TNotify &event)
    {
        if (event)
            event(*q);
    }
    enum class TNote {
        Active,
        DataSet,
        Scrolled,
        Record,
        Layout,
        Editing,
        RowInserting,
        RowInserted,
        RowRemoving,
        RowRemoved,
        RowChanged,
        UpdateData,
        RowsAppending,
        RowsAppended,
        Reading
    };
    void notify(TNote note, int arg = -1, TKField *field = nullptr, int last = -1);

    // Structure.
    void rebuildFieldIndex();
    void checkDeclaredFields(const std::vector<TColumnMeta> &columns) const;
    void bindFields(std::vector<TColumnMeta> &columns);
    void adjustColumns(std::vector<TColumnMeta> &columns) const;
    void resolveLookups();
    bool resolveLookupField(TKField *f, bool raise);
    TKField *addField(const QString &name, TFieldKind kind, TFieldType type, int size);
    // whole: every row at once (no reader returned).
    std::unique_ptr<IDbRowReader> startRead(TQueryResult &result, bool whole);
    std::unique_ptr<IDbRowReader> readFirstBlock(TQueryResult &result);
    void installRows(TQueryResult &&result, bool keepIds, std::unique_ptr<IDbRowReader> reader);
    enum class TAdopt { Install, Quiet, Announce };
    void adoptRows(TAdopt mode);
    // Reads one block into the storage and adopts it; false once the read has ended (a failure
    // is reported here, once).
    bool fetchBlock(int maxRows, const QDeadlineTimer &deadline, TAdopt mode);
    // Reads until there are `records` visible records (-1: every row) or the read ends.
    void readUntil(int records, TAdopt mode = TAdopt::Announce);
    void readSlice();
    void stopReading(bool announce);
    void notePosted(int storageRow);
    void noteRead();
    // After a write of the dataset to the database: the connection counts it, and rows current
    // before stay current (the write is in them).
    void noteWrite();
    void applyFilter(std::unique_ptr<TKFilterExpression> expression);
    std::unique_ptr<TKFilterExpression> compileFilter(const QString &text) const;
    void clearRows();

    // Cursor.
    void moveTo(int recIndex, bool fireEvents = true);
    void checkActive() const;
    void checkBrowse();

    // Posting (DataSetPost.cpp).
    void postToDatabase();
    void deleteFromDatabase(int storageRow);
    void writeBufferToRow(int storageRow);
    int appendBufferRow();
};

// Matching of a stored value with a value given by the program (locate, lookup).
bool MatchValue(const TDataSetData *d, const TKField *f, int storageRow, const QVariant &value,
    TLocateOptions options);
// [name] or [schema].[name] for SQL texts; raises EDataSetError for a name that cannot be so.
QString BracketSqlName(const QString &name);
// The value converted to the field's type; raises EDataSetError naming the field.
QVariant CoerceToFieldType(const TKField *f, const QVariant &value);
