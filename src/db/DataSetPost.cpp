// Writing a dataset's changes to its table: INSERT, UPDATE guarded by the values read, DELETE by
// key and guarded by the values read. Values always go as bound parameters.

#include "DataSetData.h"
#include "DbLog.h"
#include "KConnection.h"
#include "SqlDialect.h"

namespace {

// The narrow literal holds UTF-8 bytes, so both places that raise it, the update and the delete,
// convert it with QString::fromUtf8.
const char *const kRecordChanged = "Запись была изменена или удалена другим пользователем. "
                                   "Обновите данные и повторите изменение.";

// Fields and columns run in parallel: the value of fields[i] goes to columns[i], so both must grow
// together. The pointers are borrowed from the dataset's field list and stay valid only while
// those fields exist. A target returned by targetOf has a non-null key, which is also one of the
// entries in fields.
struct TTarget
{
    QString table; // as written into the SQL text
    std::vector<const TKField *> fields; // data fields that belong to the table
    std::vector<QString> columns; // their column names there, quoted
    const TKField *key = nullptr;
    QString keyColumn;
};

// The table and the columns that posting writes.
TTarget targetOf(const TDataSetData *d, const QString &updateTable)
{
    if (updateTable.trimmed().isEmpty())
        throw EDataSetError(
            QStringLiteral("Набор данных '%1' открыт только для чтения.").arg(d->name()));
    TTarget t;
    // Only the last part of a dotted name is matched against the field origins, without its
    // brackets or quotes: "main.[Orders]" gives "[Orders]" and then "Orders".
    QString last = updateTable.section(u'.', -1).trimmed();
    if ((last.startsWith(u'[') && last.endsWith(u']'))
        || (last.startsWith(u'"') && last.endsWith(u'"')))
        last = last.mid(1, last.size() - 2);
    QString originName;
    // An origin reads table.column, and section(0, -2) is everything before the last dot:
    // "Orders.Id" gives "Orders". The first data field whose table matches decides, and its
    // spelling is kept for quoting.
    for (const auto &f : d->fields) {
        if (f->FieldKind() == TFieldKind::fkData && !f->Origin().isEmpty()
            && f->Origin().section(u'.', 0, -2).compare(last, Qt::CaseInsensitive) == 0) {
            originName = f->Origin().section(u'.', 0, -2);
            break;
        }
    }
    // When no origin matches the table name, the fields cannot be sorted by table. Each data field
    // that has an origin is then taken as a column of the target, under its own field name.
    const bool byOrigin = !originName.isEmpty();
    // The exact catalog name when the columns say which table they are from.
    t.table = byOrigin && !updateTable.contains(u'.') ? QuoteIdentifier(originName)
                                                      : BracketSqlName(updateTable);
    for (const auto &f : d->fields) {
        if (f->FieldKind() != TFieldKind::fkData)
            continue;
        const QString origin = f->Origin();
        if (origin.isEmpty())
            continue; // an expression of the query
        QString column;
        if (byOrigin) {
            if (origin.section(u'.', 0, -2).compare(originName, Qt::CaseInsensitive) != 0)
                continue; // a column of another table of the query
            column = origin.section(u'.', -1);
        } else {
            column = f->FieldName();
        }
        t.fields.push_back(f.get());
        t.columns.push_back(QuoteIdentifier(column));
        // The key is looked for by field name, and only among the fields that passed the tests
        // above, so a key column of another joined table does not count.
        if (f->FieldName().compare(d->keyFieldName, Qt::CaseInsensitive) == 0) {
            t.key = f.get();
            t.keyColumn = t.columns.back();
        }
    }
    // Failing here, before any SQL is built, lets the callers use t.key without a test.
    if (!t.key)
        throw EDataSetError(QStringLiteral("В наборе данных '%1' нет ключевого поля '%2': "
                                           "изменения не могут быть сохранены.")
                                .arg(d->name(), d->keyFieldName));
    return t;
}

// A stored value as a parameter, exactly as read (microseconds of PostgreSQL time stamps kept).
TDbValue storedParam(const TColumnStore &c, int row, TDbBackend backend)
{
    if (c.IsNull(row))
        return TDbValue::Null();
    const bool sqlite = backend == TDbBackend::SQLite;
    switch (c.Kind()) {
    // Dates and times are kept as integers, so the store kind alone is not enough: the field type
    // decides whether the number goes out as ISO text or as a plain integer.
    case TStoreKind::Int:
        switch (c.Type()) {
        case TFieldType::ftDate:
            return TDbValue::Text(StoredDateToIso(c.Int(row)));
        case TFieldType::ftTime:
            return TDbValue::Text(StoredTimeToIso(c.Int(row), sqlite));
        case TFieldType::ftDateTime:
            return TDbValue::Text(StoredDateTimeToIso(c.Int(row), sqlite));
        default:
            return TDbValue::Int(c.Int(row));
        }
    case TStoreKind::Float:
        return TDbValue::Float(c.Float(row));
    case TStoreKind::Bytes: {
        const std::string_view b = c.Bytes(row);
        // The bytes are copied, so the parameter does not depend on the column storage afterwards.
        // Text goes out as the stored bytes, without a conversion through QString.
        const QByteArray bytes(b.data(), qsizetype(b.size()));
        if (c.Type() == TFieldType::ftBlob || c.Type() == TFieldType::ftGraphic)
            return TDbValue::Blob(bytes);
        return TDbValue::Text(bytes);
    }
    }
    return TDbValue::Null();
}

// Turns an edited value into a parameter, going by the field's type first and by the variant's own
// type only for what is left. A string put into a BLOB field is thus bound as a BLOB, not as text.
TDbValue bufferParam(const TKField *f, const QVariant &v, TDbBackend backend)
{
    if (!v.isValid() || v.isNull())
        return TDbValue::Null();
    // This test has to stay ahead of the next one: IsTextFieldType is also true for ftBlob and
    // ftGraphic, and would send their bytes through toString.
    if (f->DataType() == TFieldType::ftBlob || f->DataType() == TFieldType::ftGraphic)
        return TDbValue::Blob(
            v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
    if (IsTextFieldType(f->DataType()))
        return TDbValue::Text(v.toString().toUtf8());
    return TDbValue::FromVariant(v, backend);
}

// "column still holds the value read": NULL-safe on both backends; SQLite compares dates by
// their meaning, since the same date may be stored as "2007-03-05" or "2007-03-05 00:00:00".
QString unchangedTest(const QString &column, TFieldType type, TDbBackend backend)
{
    // With a plain "=" a null old value would compare as NULL, the row would never match, and an
    // untouched record would be reported as changed.
    if (backend == TDbBackend::PostgreSQL)
        return column + QStringLiteral(" IS NOT DISTINCT FROM ?");
    switch (type) {
    case TFieldType::ftDate:
        return QStringLiteral("date(") + column + QStringLiteral(") IS date(?)");
    case TFieldType::ftTime:
        return QStringLiteral("time(") + column + QStringLiteral(") IS time(?)");
    case TFieldType::ftDateTime:
        return QStringLiteral("datetime(") + column + QStringLiteral(") IS datetime(?)");
    default:
        return column + QStringLiteral(" IS ?");
    }
}

// Called first by both writing methods, so a lost connection is reported before the target is
// worked out or any SQL is built.
TKConnection &connectionFor(const TDataSetData *d)
{
    if (!d->connection || !d->connection->Connected())
        throw EDbError(QStringLiteral("Нет соединения с базой данных: изменения набора данных "
                                      "'%1' не могут быть сохранены.")
                           .arg(d->name()),
            TDbErrorKind::ConnectionFailed);
    return *d->connection;
}

} // namespace

// Writes the edit buffer to the database only: an INSERT in state dsInsert, otherwise an UPDATE of
// the current row. The column stores are not touched here; writeBufferToRow and appendBufferRow do
// that. The UPDATE takes its old values from the stores, so they must still hold the row as read
// when this runs. Buffer and assigned are indexed by the field's Index(), the stores by m_column.
void TDataSetData::postToDatabase()
{
    TKConnection &conn = connectionFor(this);
    const TDbBackend backend = conn.Backend();
    const TTarget t = targetOf(this, q->UpdateTableName());
    std::vector<TDbValue> params;
    QString sql;

    if (state == TDataSetState::dsInsert) {
        const QVariant &key = buffer[size_t(t.key->Index())];
        if (!key.isValid() || key.isNull())
            throw EDataSetError(QStringLiteral("Не задано значение ключевого поля '%1' новой "
                                               "записи набора данных '%2'.")
                                    .arg(t.key->FieldName(), name()));
        QStringList cols, marks;
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const TKField *f = t.fields[i];
            // A field that was never assigned is left out of the statement rather than sent as
            // NULL, so the database can apply the column's default.
            if (!assigned[size_t(f->Index())])
                continue;
            cols.append(t.columns[i]);
            marks.append(QStringLiteral("?"));
            params.push_back(bufferParam(f, buffer[size_t(f->Index())], backend));
        }
        sql = QStringLiteral("INSERT INTO ") + t.table + QStringLiteral(" (")
            + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + u')';
        conn.ExecuteValues(sql, params, commandTimeout);
        noteWrite();
        return;
    }

    const int row = currentRow();
    const TColumnStore &keyColumn = columns[size_t(t.key->m_column)];
    // A null key could not find its row, since "key = NULL" is true for no row.
    if (keyColumn.IsNull(row))
        throw EDataSetError(QStringLiteral("Запись набора данных '%1' не может быть сохранена: не "
                                           "задано значение ключевого поля '%2'.")
                                .arg(name(), t.key->FieldName()));
    QStringList sets, tests;
    std::vector<TDbValue> olds;
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const TKField *f = t.fields[i];
        const QVariant &now = buffer[size_t(f->Index())];
        if (!assigned[size_t(f->Index())])
            continue;
        const TColumnStore &c = columns[size_t(f->m_column)];
        // Skipping equal values keeps the column out of both the SET list and the guards.
        if (now == c.Value(row))
            continue; // assigned its own value again
        sets.append(t.columns[i] + QStringLiteral(" = ?"));
        params.push_back(bufferParam(f, now, backend));
        // The old key is already tested by the WHERE clause, so a changed key needs no second
        // test: SET takes the new value and WHERE the stored one.
        if (f != t.key) {
            // Only the columns being changed are guarded. Two workstations that edit different
            // columns of one record therefore do not get in each other's way.
            tests.append(unchangedTest(t.columns[i], f->DataType(), backend));
            olds.push_back(storedParam(c, row, backend));
        }
    }
    if (sets.isEmpty())
        return;
    // Parameters bind by position, so their order must follow the text: new values, key, old
    // values. With Name and Phone changed on SQLite the text is SET Name = ?, Phone = ? WHERE Id =
    // ? AND Name IS ? AND Phone IS ?, and the parameters are new Name, new Phone, stored Id, old
    // Name, old Phone.
    params.push_back(storedParam(keyColumn, row, backend));
    for (TDbValue &v : olds)
        params.push_back(std::move(v));
    sql = QStringLiteral("UPDATE ") + t.table + QStringLiteral(" SET ")
        + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + t.keyColumn
        + QStringLiteral(" = ?");
    for (const QString &test : tests)
        sql += QStringLiteral(" AND ") + test;
    const int changed = conn.ExecuteValues(sql, params, commandTimeout);
    // No row matched: either the key is gone or a guarded column holds another value. Both cases
    // get the same message.
    if (changed == 0)
        throw EDbError(QString::fromUtf8(kRecordChanged), TDbErrorKind::RecordChanged);
    noteWrite();
}

// Deletes the record of one storage row from the table. The row's values in the column stores are
// only read, to form the key and the guards.
void TDataSetData::deleteFromDatabase(int storageRow)
{
    TKConnection &conn = connectionFor(this);
    const TDbBackend backend = conn.Backend();
    const TTarget t = targetOf(this, q->UpdateTableName());
    const TColumnStore &keyColumn = columns[size_t(t.key->m_column)];
    if (keyColumn.IsNull(storageRow))
        throw EDataSetError(QStringLiteral("Запись набора данных '%1' не может быть удалена: не "
                                           "задано значение ключевого поля '%2'.")
                                .arg(name(), t.key->FieldName()));
    const TDbValue key = storedParam(keyColumn, storageRow, backend);
    // The row goes only as it was read: one changed meanwhile by another workstation is kept.
    // Of a row inserted here only the values we wrote are known.
    const auto inserted = insertedKnown.find(storageRow);
    const std::vector<bool> *known = inserted != insertedKnown.end() ? &inserted->second : nullptr;
    std::vector<TDbValue> params { key };
    QString sql = QStringLiteral("DELETE FROM ") + t.table + QStringLiteral(" WHERE ") + t.keyColumn
        + QStringLiteral(" = ?");
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const TKField *f = t.fields[i];
        if (f == t.key)
            continue;
        // For a row found in insertedKnown, a field is tested only if its flag is set. A field
        // beyond the end of the flags counts as unknown, and comparing it could refuse the delete
        // over a default the database filled in.
        if (known && (size_t(f->Index()) >= known->size() || !(*known)[size_t(f->Index())]))
            continue;
        sql += QStringLiteral(" AND ") + unchangedTest(t.columns[i], f->DataType(), backend);
        params.push_back(storedParam(columns[size_t(f->m_column)], storageRow, backend));
    }
    if (conn.ExecuteValues(sql, params, commandTimeout) > 0) {
        noteWrite();
        return;
    }
    // Zero rows deleted has two meanings, told apart by looking for the key alone: if the record
    // is still there, a guard failed and it was changed; if not, the delete counts as done.
    TQueryResult found;
    // The driver is called directly and expects text already translated for the backend, hence the
    // explicit Translate.
    conn.Driver().Query(
        conn.Translate(QStringLiteral("SELECT ") + t.keyColumn + QStringLiteral(" FROM ") + t.table
            + QStringLiteral(" WHERE ") + t.keyColumn + QStringLiteral(" = ?")),
        { key }, commandTimeout, found);
    if (found.rows > 0)
        throw EDbError(QString::fromUtf8(kRecordChanged), TDbErrorKind::RecordChanged);
    // Another workstation deleted it first, which is what was asked.
    qCDebug(lcDb) << "the record to delete was already gone from" << name();
    noteWrite();
}

// Copies the buffer into an existing storage row. Only assigned data fields are written, so the
// others keep their stored values.
void TDataSetData::writeBufferToRow(int storageRow)
{
    for (const auto &f : fields) {
        if (f->FieldKind() != TFieldKind::fkData || !assigned[size_t(f->Index())])
            continue;
        columns[size_t(f->m_column)].SetValue(storageRow, buffer[size_t(f->Index())]);
    }
}

// Adds the buffer as a new storage row and returns its index. Each store, in columns and in calc,
// must grow by exactly one value, or the row numbers would no longer agree between columns. Unlike
// writeBufferToRow it does not look at assigned.
int TDataSetData::appendBufferRow()
{
    // Maps each store back to its field; a store without a data field gets an empty value so that
    // it still grows.
    std::vector<const TKField *> byColumn(columns.size(), nullptr);
    for (const auto &f : fields)
        if (f->FieldKind() == TFieldKind::fkData && f->m_column >= 0)
            byColumn[size_t(f->m_column)] = f.get();
    for (size_t c = 0; c < columns.size(); ++c) {
        const TKField *f = byColumn[c];
        columns[c].AppendValue(f ? buffer[size_t(f->Index())] : QVariant());
    }
    for (TColumnStore &c : calc)
        c.AppendNull();
    const int row = storageRows++;
    // One bit per row in 64-bit words, rounded up: 64 rows need (64 + 63) / 64 = 1 word, 65 rows
    // need 2. A newly added word starts at zero, so its rows count as not calculated.
    calcDone.resize(size_t(storageRows + 63) / 64, 0);
    const qint64 id = nextRowId++;
    rowIds.push_back(id);
    // The map is extended only while it is current; a dirty one is left as it is.
    if (!idMapDirty)
        rowOfId.emplace(id, row);
    posDirty = true;
    return row;
}
