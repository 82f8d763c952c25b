/*
 * Holds a query result in memory by column and lets callers walk, filter, edit and search it. Open
 * and Requery read a first block, bind its columns to fields and fill `all` (the live storage
 * rows) and `visible` (those passing the filter); cur is a position in `visible`. Remaining rows
 * arrive through fetchBlock and adoptRows, driven by a timer or by a call that needs them. Edits
 * stay in a buffer until Post writes the database first and the rows second. Links hear of changes
 * through notify; generation and dataVersion tell lookup fields that their caches are stale.
 */
#include "KDataSet.h"

#include "DataSetData.h"
#include "DbLog.h"
#include "DisplayFormat.h"
#include "KConnection.h"
#include "KDataLink.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "FormWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Breaks a semicolon list into trimmed names and drops empty ones: " ID ; ;Name;" gives "ID" and
// "Name". Key fields, search fields and sort fields pass through here, so a stray semicolon does
// not count as a field.
QStringList splitNames(const QString &list)
{
    QStringList r;
    for (const QString &s : list.split(u';', Qt::SkipEmptyParts)) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            r.append(t);
    }
    return r;
}

void appendKeyText(QString &out, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        out += QChar(1);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            out += v.toBool() ? QLatin1String("N1") : QLatin1String("N0");
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            out += u'N' + QString::number(v.toDouble(), 'g', 17);
            break;
        case QMetaType::QDate:
            out += u'D' + QString::number(v.toDate().toJulianDay());
            break;
        case QMetaType::QDateTime:
            out += u'T' + QString::number(DateTimeToStored(v.toDateTime()));
            break;
        case QMetaType::QTime:
            out += u'H' + QString::number(v.toTime().msecsSinceStartOfDay());
            break;
        case QMetaType::QByteArray:
            out += u'B' + QString::fromLatin1(v.toByteArray().toHex());
            break;
        default:
            out += u'S' + v.toString();
            break;
        }
    }
    // The closing mark keeps the parts of a composite key apart. Without it the text pairs ("x",
    // "ySz") and ("xSy", "z") would both read SxSySz and find each other's rows.
    out += QChar(0x1F);
}

// Restores the state after OnCalcFields, also when it raises.
struct TCalcScope
{
    TCalcScope(TDataSetData *data, int row, bool buffer)
        : d(data)
        , savedState(data->state)
        , savedRow(data->calcRow)
        , savedBuffer(data->calcBuffer)
    {
        // During the handler state says dsCalcFields, so the state before it is kept here as well:
        // RecNo needs it to tell that the record being calculated is a new one.
        d->calcSavedState = d->state;
        d->state = TDataSetState::dsCalcFields;
        d->calcRow = row;
        d->calcBuffer = buffer;
    }
    ~TCalcScope()
    {
        d->state = savedState;
        d->calcRow = savedRow;
        d->calcBuffer = savedBuffer;
    }
    TDataSetData *d;
    TDataSetState savedState;
    int savedRow;
    bool savedBuffer;
};

} // namespace

// --- the filter's view of the rows ---

int TFilterSourceAdapter::FilterFieldIndex(const QString &name) const
{
    // The number is a position in `fields`, which bindFields may rearrange. A filter must
    // therefore be compiled again once fields were rebound, as Requery does after installRows.
    const TKField *f = d->fieldByName.value(name.trimmed().toLower());
    return f ? f->Index() : -1;
}

TFilterValueKind TFilterSourceAdapter::FilterFieldKind(int field) const
{
    const TFieldType t = d->fields[size_t(field)]->DataType();
    if (IsNumericFieldType(t))
        return TFilterValueKind::Number;
    if (t == TFieldType::ftBoolean)
        return TFilterValueKind::Boolean;
    if (IsDateTimeFieldType(t))
        return TFilterValueKind::DateTime;
    return TFilterValueKind::Text;
}

bool TFilterSourceAdapter::FilterIsNull(int field, int row) const
{
    return d->isNull(d->fields[size_t(field)].get(), TRowRef::Row(row));
}

double TFilterSourceAdapter::FilterNumber(int field, int row) const
{
    return d->number(d->fields[size_t(field)].get(), TRowRef::Row(row));
}

// Text fields are compared by their plain string; other types by their display text, so a filter
// treating them as text sees what a grid shows, including the display format.
QString TFilterSourceAdapter::FilterText(int field, int row) const
{
    const TKField *f = d->fields[size_t(field)].get();
    if (IsTextFieldType(f->DataType()))
        return d->asString(f, TRowRef::Row(row));
    return d->displayText(f, TRowRef::Row(row));
}

// --- value access ---

TRowRef TDataSetData::currentRef() const
{
    // The order matters. A handler calculating a stored row must read that row even while another
    // record is being edited, so calcRow comes first; then the edit buffer; then the current row.
    // An empty dataset gives None, which reads as null.
    if (calcRow >= 0)
        return TRowRef::Row(calcRow);
    if (calcBuffer || editing())
        return TRowRef::Buffer();
    const int r = currentRow();
    return r >= 0 ? TRowRef::Row(r) : TRowRef::None();
}

TRowRef TDataSetData::refAt(int recIndex) const
{
    if (!active() || recIndex < 0 || recIndex >= recordCount())
        return TRowRef::None();
    // The record under edit is read from the buffer, so a grid painting by index shows values not
    // yet posted. A new record has no index before it is posted and is not reached this way.
    if (state == TDataSetState::dsEdit && recIndex == cur)
        return TRowRef::Buffer();
    return TRowRef::Row(visible[size_t(recIndex)]);
}

int TDataSetData::recIndexOfRow(int storageRow) const
{
    if (storageRow < 0 || storageRow >= storageRows)
        return -1;
    // The inverse of `visible`, rebuilt on the first question after a change. With visible = {2,
    // 0, 5} it holds 0 for row 2, 1 for row 0 and 2 for row 5; filtered-out and deleted rows keep
    // -1. Whoever changes `visible` must set posDirty.
    if (posDirty) {
        posOfRow.assign(size_t(storageRows), -1);
        for (size_t i = 0; i < visible.size(); ++i)
            posOfRow[size_t(visible[i])] = int(i);
        posDirty = false;
    }
    return posOfRow[size_t(storageRow)];
}

int TDataSetData::rowOfBookmark(qint64 id) const
{
    // Built from `all`, which deleted rows have left, so the id of a deleted row gives -1 although
    // its storage row still exists.
    if (idMapDirty) {
        rowOfId.clear();
        rowOfId.reserve(all.size());
        for (const int r : all)
            rowOfId.emplace(rowIds[size_t(r)], r);
        idMapDirty = false;
    }
    const auto it = rowOfId.find(id);
    return it == rowOfId.end() ? -1 : it->second;
}

// Finds the column behind a field so that numbers and text can be read without a QVariant. It
// follows lookup fields into the lookup dataset and changes all three arguments on the way: f, ref
// and owner then name the real field, its row and its dataset. After a null return callers must go
// on with owner->value(f, ref), not with their own dataset; a lookup without a match sets ref to
// None.
const TColumnStore *TDataSetData::storeOf(
    const TKField *&f, TRowRef &ref, const TDataSetData *&owner) const
{
    owner = this;
    if (ref.kind != TRowRef::Kind::Row)
        return nullptr;
    switch (f->m_kind) {
    case TFieldKind::fkData:
        return f->m_column >= 0 ? &columns[size_t(f->m_column)] : nullptr;
    case TFieldKind::fkCalculated:
        if (f->m_column < 0 || f->m_column >= int(calc.size()))
            return nullptr;
        ensureCalc(ref.row);
        return &calc[size_t(f->m_column)];
    case TFieldKind::fkLookup: {
        const int lr = lookupRow(f, ref);
        if (lr < 0) {
            ref = TRowRef::None();
            return nullptr;
        }
        const TDataSetData *ld = f->m_lookupDataSet->d.get();
        f = f->m_lookupResult;
        ref = TRowRef::Row(lr);
        return ld->storeOf(f, ref, owner);
    }
    }
    return nullptr;
}

// The general read, for any kind of reference. Data and calculated fields come from the buffer
// while a record is edited. Lookup fields have no buffered value: their row is found from the keys
// of the same reference, so changing a key in the buffer changes the looked-up value at once.
QVariant TDataSetData::value(const TKField *f, TRowRef ref) const
{
    if (ref.kind == TRowRef::Kind::None)
        return QVariant();
    switch (f->m_kind) {
    case TFieldKind::fkData:
        if (ref.kind == TRowRef::Kind::Buffer)
            return buffer[size_t(f->m_index)];
        if (f->m_column < 0)
            return QVariant();
        return columns[size_t(f->m_column)].Value(ref.row);
    case TFieldKind::fkCalculated:
        if (ref.kind == TRowRef::Kind::Buffer)
            return buffer[size_t(f->m_index)];
        if (f->m_column < 0 || f->m_column >= int(calc.size()))
            return QVariant();
        ensureCalc(ref.row);
        return calc[size_t(f->m_column)].Value(ref.row);
    case TFieldKind::fkLookup: {
        const int lr = lookupRow(f, ref);
        if (lr < 0)
            return QVariant();
        return f->m_lookupDataSet->d->value(f->m_lookupResult, TRowRef::Row(lr));
    }
    }
    return QVariant();
}

bool TDataSetData::isNull(const TKField *f, TRowRef ref) const
{
    const TDataSetData *owner = nullptr;
    if (const TColumnStore *c = storeOf(f, ref, owner))
        return c->IsNull(ref.row);
    if (ref.kind == TRowRef::Kind::None)
        return true;
    // storeOf may have moved f and ref into a lookup dataset, hence owner and not this object.
    const QVariant v = owner->value(f, ref);
    return !v.isValid() || v.isNull();
}

double TDataSetData::number(const TKField *f, TRowRef ref) const
{
    const TDataSetData *owner = nullptr;
    if (const TColumnStore *store = storeOf(f, ref, owner)) {
        const TColumnStore &c = *store;
        if (c.IsNull(ref.row))
            return 0;
        switch (c.Kind()) {
        case TStoreKind::Int:
            // Stored dates and times go through the same conversion as the filter's numbers, here
            // and in the QVariant branch below, so a value compares alike whether it comes from a
            // column or from the buffer. Nulls give 0; callers that must tell them apart ask
            // isNull first, as displayText does.
            return StoredToFilterNumber(c.Type(), c.Int(ref.row));
        case TStoreKind::Float:
            return c.Float(ref.row);
        case TStoreKind::Bytes:
            break;
        }
    }
    if (ref.kind == TRowRef::Kind::None)
        return 0;
    const QVariant v = owner->value(f, ref);
    switch (v.typeId()) {
    case QMetaType::QDate:
        return StoredToFilterNumber(TFieldType::ftDate, DateToStored(v.toDate()));
    case QMetaType::QTime:
        return StoredToFilterNumber(TFieldType::ftTime, TimeToStored(v.toTime()));
    case QMetaType::QDateTime:
        return StoredToFilterNumber(TFieldType::ftDateTime, DateTimeToStored(v.toDateTime()));
    default:
        return v.toDouble();
    }
}

QString TDataSetData::asString(const TKField *f, TRowRef ref) const
{
    const TDataSetData *owner = nullptr;
    if (const TColumnStore *store = storeOf(f, ref, owner)) {
        const TColumnStore &c = *store;
        if (c.IsNull(ref.row))
            return QString();
        // Text columns and integers are turned into strings straight from the column. Blobs,
        // floats, dates and booleans go on to the QVariant path, where each gets its default
        // format.
        if (c.Kind() == TStoreKind::Bytes && c.Type() != TFieldType::ftBlob
            && c.Type() != TFieldType::ftGraphic)
            return c.Text(ref.row);
        if (c.Kind() == TStoreKind::Int && IsIntegerFieldType(c.Type()))
            return QString::number(c.Int(ref.row));
    }
    if (ref.kind == TRowRef::Kind::None)
        return QString();
    const QVariant v = owner->value(f, ref);
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Bool: {
        const bool b = v.toBool();
        // "Да" and "Нет" stand in only when the field has neither texts nor display values. With
        // display values set, an empty text for true or false is shown as empty. For a stored row
        // of a lookup field, f is by now the result field in the lookup dataset, so its texts
        // apply.
        if (b)
            return f->m_trueText.isEmpty() && f->m_displayValues.isEmpty() ? QStringLiteral("Да")
                                                                           : f->m_trueText;
        return f->m_falseText.isEmpty() && f->m_displayValues.isEmpty() ? QStringLiteral("Нет")
                                                                        : f->m_falseText;
    }
    case QMetaType::Double:
        return FormatFloatDelphi(QString(), v.toDouble());
    case QMetaType::QDate:
        return FormatDateDelphi(QStringLiteral("dd.mm.yyyy"), v.toDate());
    case QMetaType::QTime:
        // The formatter takes a date with the time, so a bare time is put on 30.12.1899, day zero
        // of Delphi's TDateTime.
        return FormatDateTimeDelphi(
            QStringLiteral("hh:nn:ss"), QDateTime(QDate(1899, 12, 30), v.toTime()));
    case QMetaType::QDateTime:
        return FormatDateTimeDelphi(QString(), v.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// The text for showing, as opposed to asString's plain one. Blobs give a fixed placeholder, so
// their content is not read for painting. Without a display format asString answers, except for
// currency, which has a default format of its own.
QString TDataSetData::displayText(const TKField *f, TRowRef ref) const
{
    const TFieldType t = f->m_type;
    const QString &fmt = f->m_displayFormat;
    if (t == TFieldType::ftBlob || t == TFieldType::ftGraphic)
        return isNull(f, ref)
            ? QString()
            : (t == TFieldType::ftGraphic ? QStringLiteral("(GRAPHIC)") : QStringLiteral("(BLOB)"));
    if (fmt.isEmpty() && t != TFieldType::ftCurrency)
        return asString(f, ref);
    // Checked before formatting because number() gives 0 for a null, which would otherwise be
    // shown as a real zero.
    if (isNull(f, ref))
        return QString();
    if (IsNumericFieldType(t)) {
        const QString effective = fmt.isEmpty() ? QStringLiteral("#,##0.00 р.") : fmt;
        return FormatFloatDelphi(effective, number(f, ref));
    }
    const QVariant v = value(f, ref);
    switch (t) {
    case TFieldType::ftDate:
        return FormatDateDelphi(fmt, v.toDate());
    case TFieldType::ftTime:
        return FormatDateTimeDelphi(fmt, QDateTime(QDate(1899, 12, 30), v.toTime()));
    case TFieldType::ftDateTime:
        return FormatDateTimeDelphi(fmt, v.toDateTime());
    default:
        return asString(f, ref);
    }
}

void TDataSetData::ensureCalc(int storageRow) const
{
    if (!q->OnCalcFields || calc.empty() || storageRow < 0 || storageRow >= storageRows)
        return;
    // One bit per storage row: row 70 is bit 6 of word 1 (70 / 64 = 1, 70 & 63 = 6). A set bit
    // means that the row's calculated cells may be read as they are.
    quint64 &word = const_cast<TDataSetData *>(this)->calcDone[size_t(storageRow) >> 6];
    const quint64 bit = quint64(1) << (storageRow & 63);
    if (word & bit)
        return;
    // Set before the handler runs. The handler may read calculated fields of this very row, which
    // comes back to ensureCalc; with the bit still clear that would call the handler again without
    // end.
    word |= bit;
    auto *self = const_cast<TDataSetData *>(this);
    // Cells are cleared first, so a field the handler leaves alone, or does not reach because it
    // raises, is null rather than a value from an earlier calculation.
    for (TColumnStore &c : self->calc)
        c.SetNull(storageRow);
    TCalcScope scope(self, storageRow, false);
    try {
        q->OnCalcFields(*q);
    } catch (const std::exception &e) {
        // a row being displayed must not take the grid down with it
        qCWarning(lcDb) << "OnCalcFields of" << q->objectName() << "failed:" << e.what();
    }
}

// Calculates the calculated fields of the record in the edit buffer. The first check stops
// recursion when the handler itself assigns or reads fields. Unlike ensureCalc it lets an error of
// the handler through, so that an insert can be cancelled.
void TDataSetData::calcBufferFields()
{
    if (calcBuffer || calcRow >= 0)
        return;
    bool any = false;
    for (const auto &f : fields) {
        if (f->m_kind == TFieldKind::fkCalculated) {
            buffer[size_t(f->m_index)] = QVariant();
            any = true;
        }
    }
    if (!any || !q->OnCalcFields)
        return;
    TCalcScope scope(this, -1, true);
    q->OnCalcFields(*q);
}

void TDataSetData::dropCalc()
{
    // Only the marks are cleared; the cells are calculated again when they are next read, so
    // dropping everything costs little even with many rows.
    std::fill(calcDone.begin(), calcDone.end(), 0);
}

void TDataSetData::dropCalcRow(int storageRow)
{
    if (storageRow >= 0 && size_t(storageRow >> 6) < calcDone.size())
        calcDone[size_t(storageRow) >> 6] &= ~(quint64(1) << (storageRow & 63));
}

// Resolves the fields a lookup field reads; false when they are not all there. Raises when
// `raise` and something is missing (at open, where it is a configuration error).
bool TDataSetData::resolveLookupField(TKField *f, bool raise)
{
    TDataSetData *d = this;
    f->ClearLookupBinding();
    const QString ds = d->name();
    for (const QString &k : splitNames(f->m_keyFields)) {
        TKField *kf = d->fieldByName.value(k.toLower());
        if (!kf) {
            if (raise)
                throw EDataSetError(QStringLiteral("Поле подстановки '%1': ключевое поле '%2' не "
                                                   "найдено в наборе данных '%3'.")
                                        .arg(f->m_fieldName, k, ds));
            return false;
        }
        // Key fields and target fields are paired by position: "Dept;Post" with "ID;Code" looks
        // for ID = Dept and Code = Post. The counts are compared further down.
        f->m_lookupKeys.push_back(kf);
    }
    if (f->m_lookupKeys.empty()) {
        if (raise)
            throw EDataSetError(QStringLiteral("Поле подстановки '%1': не заданы ключевые поля.")
                                    .arg(f->m_fieldName));
        return false;
    }
    TKDataSet *lds = f->m_lookupDataSet;
    if (!lds) {
        if (raise)
            throw EDataSetError(QStringLiteral("Поле подстановки '%1': не задан набор данных "
                                               "справочника.")
                                    .arg(f->m_fieldName));
        return false;
    }
    // Not an error even when raise is set: the lookup dataset may be opened after this one.
    // lookupRow tries again on the first read that finds it open.
    if (!lds->Active())
        return false; // resolved when it opens
    TDataSetData *ld = lds->d.get();
    const QStringList targets = splitNames(f->m_lookupKeyFields);
    if (targets.size() != int(f->m_lookupKeys.size())) {
        if (raise)
            throw EDataSetError(QStringLiteral("Поле подстановки '%1': число ключевых полей "
                                               "справочника не совпадает с числом ключевых полей.")
                                    .arg(f->m_fieldName));
        return false;
    }
    for (const QString &k : targets) {
        TKField *tf = ld->fieldByName.value(k.toLower());
        if (!tf) {
            if (raise)
                throw EDataSetError(QStringLiteral("Поле подстановки '%1': поле '%2' не найдено "
                                                   "в наборе данных '%3'.")
                                        .arg(f->m_fieldName, k, ld->name()));
            f->ClearLookupBinding();
            return false;
        }
        f->m_lookupTargetKeys.push_back(tf);
    }
    TKField *rf = ld->fieldByName.value(f->m_lookupResultField.trimmed().toLower());
    if (!rf) {
        if (raise)
            throw EDataSetError(QStringLiteral("Поле подстановки '%1': поле '%2' не найдено в "
                                               "наборе данных '%3'.")
                                    .arg(f->m_fieldName, f->m_lookupResultField, ld->name()));
        f->ClearLookupBinding();
        return false;
    }
    // The result field and both generation stamps are set last, once every name was found, because
    // lookupRow takes them as the sign of a complete binding.
    f->m_lookupResult = rf;
    f->m_lookupGeneration = ld->generation;
    f->m_ownGeneration = d->generation;
    return true;
}

void TDataSetData::resolveLookups()
{
    for (const auto &f : fields)
        if (f->m_kind == TFieldKind::fkLookup)
            resolveLookupField(f.get(), false);
}

// Lookup reads come per painted cell, so a lookup field never scans the lookup dataset: it keeps
// two things. Its binding (the key and result fields of the lookup dataset, as pointers) is
// stamped with the generation of both datasets' field lists; when fields are added, removed or
// rebound on either side the stamp no longer matches and the binding is resolved again on the
// next read. Its cache is the lookup dataset's index of those keys (key -> first storage row with
// it), shared by every field that looks up by the same key fields and stamped with the lookup
// dataset's dataVersion. Every change of the lookup dataset's rows (open, requery, close, a post,
// a delete) drops its indexes and moves dataVersion, so a stale index is noticed on the next read
// and rebuilt once for all its readers; a client holding the old one keeps it alive only until
// then. Rows a progressive read appends change no row before them: the index takes them in when
// a key is not found, and reads on until the key comes, so that a lookup waits only as long as
// its row takes to arrive (a key that is nowhere waits for the whole read, once). Close, requery
// and destruction of the lookup dataset also clear its clients' bindings outright: a requery may
// replace the very fields the pointers name.
int TDataSetData::lookupRow(const TKField *cf, TRowRef ref) const
{
    auto *f = const_cast<TKField *>(cf);
    TKDataSet *lds = f->m_lookupDataSet;
    if (!lds || !lds->d->active())
        return -1;
    TDataSetData *ld = lds->d.get();
    if (!f->m_lookupResult || f->m_lookupGeneration != ld->generation
        || f->m_ownGeneration != generation) {
        if (!const_cast<TDataSetData *>(this)->resolveLookupField(f, false))
            return -1;
    }
    if (!f->m_lookupCache || f->m_lookupCacheVersion != ld->dataVersion) {
        f->m_lookupCache = ld->indexFor(f->m_lookupTargetKeys);
        f->m_lookupCacheVersion = ld->dataVersion;
    }
    TLookupIndex *index = f->m_lookupCache.get();
    // The integer index serves a single integer or boolean key. A null key has no match here, and
    // rows with a null key are not in that index either; in the text index below a null part
    // matches a null part.
    if (index->integer) {
        const TKField *k = f->m_lookupKeys.front();
        if (isNull(k, ref))
            return -1;
        qint64 key = 0;
        if (ref.kind == TRowRef::Kind::Row && k->m_kind == TFieldKind::fkData && k->m_column >= 0
            && columns[size_t(k->m_column)].Kind() == TStoreKind::Int) {
            // Lookups run per painted cell, so the usual case, an integer column of a stored row,
            // is read without building a QVariant.
            key = columns[size_t(k->m_column)].Int(ref.row);
        } else {
            const QVariant v = value(k, ref);
            bool ok = false;
            key = v.toLongLong(&ok);
            if (!ok) {
                // For a key that does not read as an integer, a whole number is still accepted:
                // the text "7.0" gives 7, while "7.5" has a fraction and finds nothing.
                const double dv = v.toDouble(&ok);
                if (!ok || dv != std::floor(dv))
                    return -1;
                key = qint64(dv);
            }
        }
        const auto it = index->ints.find(key);
        return it != index->ints.end() ? it->second : ld->readUntilKey(*index, key, QString());
    }
    QString key;
    for (const TKField *k : f->m_lookupKeys)
        appendKeyText(key, value(k, ref));
    const auto it = index->texts.constFind(key);
    return it != index->texts.constEnd() ? it.value() : ld->readUntilKey(*index, 0, key);
}

// Returns the shared index for these key fields, named by their lower-case names in order: ID and
// Code give "id;code;". An index already there first takes in the rows read since its last use; a
// new one is filled from all rows so far.
std::shared_ptr<TLookupIndex> TDataSetData::indexFor(const std::vector<TKField *> &keys) const
{
    QString name;
    for (const TKField *k : keys)
        name += k->m_fieldName.toLower() + u';';
    auto it = lookupIndexes.find(name);
    if (it != lookupIndexes.end()) {
        extendIndex(*it.value());
        return it.value();
    }
    auto index = std::make_shared<TLookupIndex>();
    const TKField *single = keys.size() == 1 ? keys.front() : nullptr;
    // The integer form reads the column directly, so it needs one data field bound to a column.
    // Calculated and lookup keys, other types and composite keys use the text form.
    index->integer = single && single->m_kind == TFieldKind::fkData && single->m_column >= 0
        && (IsIntegerFieldType(single->m_type) || single->m_type == TFieldType::ftBoolean);
    for (const TKField *k : keys)
        index->keyNames << k->m_fieldName.toLower();
    if (index->integer)
        index->ints.reserve(all.size());
    else
        index->texts.reserve(qsizetype(all.size()));
    extendIndex(*index);
    lookupIndexes.insert(name, index);
    return index;
}

void TDataSetData::extendIndex(TLookupIndex &index) const
{
    // `indexed` is a position in `all`, not a storage row. With 300 rows in `all` and 200 indexed,
    // positions 200 to 299 are taken in. That holds only while rows are added at the end, so
    // inserting or deleting elsewhere must drop the index, as Post and Delete do.
    if (index.indexed >= all.size())
        return;
    std::vector<const TKField *> keys;
    for (const QString &name : std::as_const(index.keyNames)) {
        const TKField *k = fieldByName.value(name);
        if (!k)
            return; // the fields changed: the index is built again on the next read
        keys.push_back(k);
    }
    if (index.integer) {
        const TColumnStore &c = columns[size_t(keys.front()->m_column)];
        for (size_t i = index.indexed; i < all.size(); ++i) {
            const int r = all[i];
            if (!c.IsNull(r))
                index.ints.emplace(c.Int(r), r); // the first row of a key wins
        }
    } else {
        for (size_t i = index.indexed; i < all.size(); ++i) {
            const int r = all[i];
            QString key;
            for (const TKField *k : keys)
                appendKeyText(key, value(k, TRowRef::Row(r)));
            // As in the integer form, the first row of a key stays; a later duplicate must not
            // replace it, or a lookup would change its answer while rows are still arriving.
            if (!index.texts.contains(key))
                index.texts.insert(key, r);
        }
    }
    index.indexed = all.size();
}

// --- notifications ---

void TDataSetData::notify(TNote note, int arg, TKField *field, int last)
{
    // While controls are disabled only Active gets through. Other notes are folded into
    // pendingChange for EnableControls to report once; UpdateData is dropped without a trace,
    // since it announces a coming post and not a change.
    if (note != TNote::Active && disableCount > 0) {
        if (note != TNote::UpdateData)
            pendingChange = true;
        return;
    }
    // A link may leave, join or be destroyed while another is being told. The loop therefore walks
    // a copy and asks the live list before each call; a destroyed link has removed itself there
    // and is skipped.
    const QList<TKDataLink *> copy = links;
    for (TKDataLink *link : copy) {
        if (!links.contains(link))
            continue;
        switch (note) {
        case TNote::Active:
            link->ActiveChanged();
            break;
        case TNote::DataSet:
            link->DataSetChanged();
            break;
        case TNote::Scrolled:
            link->DataSetScrolled();
            break;
        case TNote::Record:
            link->RecordChanged(field);
            break;
        case TNote::Layout:
            link->LayoutChanged();
            break;
        case TNote::Editing:
            link->EditingChanged();
            break;
        case TNote::RowInserting:
            link->RowAboutToBeInserted(arg);
            break;
        case TNote::RowInserted:
            link->RowInserted(arg);
            break;
        case TNote::RowRemoving:
            link->RowAboutToBeRemoved(arg);
            break;
        case TNote::RowRemoved:
            link->RowRemoved(arg);
            break;
        case TNote::RowChanged:
            link->RowChanged(arg);
            break;
        case TNote::UpdateData:
            link->UpdateData();
            break;
        case TNote::RowsAppending:
            link->RowsAboutToBeAppended(arg, last);
            break;
        case TNote::RowsAppended:
            link->RowsAppended(arg, last);
            break;
        case TNote::Reading:
            link->ReadingChanged();
            break;
        }
    }
}

// --- structure ---

void TDataSetData::rebuildFieldIndex()
{
    // Renumbers the fields after any change of the list. m_index addresses the edit buffer;
    // m_column of a calculated field addresses `calc`, not `columns`, and installRows creates
    // `calc` in the same order. The new generation makes lookup bindings on both sides resolve
    // again.
    fieldByName.clear();
    int calcIndex = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        TKField *f = fields[i].get();
        f->m_index = int(i);
        fieldByName.insert(f->m_fieldName.toLower(), f);
        if (f->m_kind == TFieldKind::fkCalculated)
            f->m_column = calcIndex++;
    }
    ++generation;
}

// A field declared with a fixed type imposes it on the result column of the same name, so values
// are stored as the field expects. Its size replaces the column's only when it is above 0.
void TDataSetData::adjustColumns(std::vector<TColumnMeta> &cols) const
{
    for (TColumnMeta &m : cols) {
        const TKField *f = fieldByName.value(m.name.toLower());
        if (f && f->m_kind == TFieldKind::fkData && f->m_typeFixed) {
            m.type = f->m_type;
            if (f->m_size > 0)
                m.size = f->m_size;
        }
    }
}

void TDataSetData::checkDeclaredFields(const std::vector<TColumnMeta> &cols) const
{
    // Data fields added in code must be in the result, compared without case. Fields that came
    // from an earlier result are not checked: bindFields drops those that are gone.
    for (const auto &f : fields) {
        if (f->m_kind != TFieldKind::fkData || !f->m_declared)
            continue;
        const bool found = std::any_of(cols.begin(), cols.end(), [&](const TColumnMeta &m) {
            return m.name.compare(f->m_fieldName, Qt::CaseInsensitive) == 0;
        });
        if (!found)
            throw EDataSetError(
                QStringLiteral("%1: Поле '%2' не найдено.").arg(name(), f->m_fieldName));
    }
}

// Matches the field list to a new result. Fields found again by name keep their object, so
// pointers held by callers and their settings survive a requery; missing ones are created, and
// data fields without a column are destroyed at the end, which ends any pointer to them.
void TDataSetData::bindFields(std::vector<TColumnMeta> &cols)
{
    std::vector<std::unique_ptr<TKField>> old = std::move(fields);
    fields.clear();
    QSet<QString> used;
    for (size_t c = 0; c < cols.size(); ++c) {
        TColumnMeta &m = cols[c];
        QString fname = m.name;
        if (used.contains(fname.toLower())) {
            // the same column name twice (a join): name_1, name_2, ...
            for (int k = 1;; ++k) {
                // Suffixes start at 1 and skip names already used: three columns ID become ID,
                // ID_1 and ID_2.
                const QString candidate = m.name + u'_' + QString::number(k);
                if (!used.contains(candidate.toLower())) {
                    fname = candidate;
                    break;
                }
            }
        }
        used.insert(fname.toLower());
        std::unique_ptr<TKField> f;
        for (auto &o : old) {
            if (o && o->m_kind == TFieldKind::fkData
                && o->m_fieldName.compare(fname, Qt::CaseInsensitive) == 0) {
                f = std::move(o);
                break;
            }
        }
        const bool fresh = !f;
        if (fresh) {
            // A new field takes everything from the column. It is read-only when the column has no
            // origin in a table, as an expression has none. A field that exists keeps its own
            // read-only setting, and its type too when that is fixed.
            f.reset(new TKField(q, fname, TFieldKind::fkData, m.type, m.size));
            f->m_readOnly = m.originColumn.isEmpty();
        } else if (!f->m_typeFixed) {
            f->m_type = m.type;
            f->m_size = m.size;
            if (!f->m_alignmentSet)
                f->m_alignment = IsNumericFieldType(m.type) ? Qt::AlignRight : Qt::AlignLeft;
        } else if (f->m_size == 0) {
            f->m_size = m.size;
        }
        // Unless set by hand, a field is required when the column refuses null or is the primary
        // key and the database has no default to fill in. Post checks this before it writes.
        if (!f->m_requiredSet)
            f->m_required = (m.notNull || m.primaryKey) && !m.hasDefault;
        f->m_column = int(c);
        f->m_originTable = m.originTable;
        f->m_originColumn = m.originColumn;
        f->m_expression = m.originColumn.isEmpty();
        fields.push_back(std::move(f));
    }
    // lookup and calculated fields keep their order after the data fields; data fields no longer
    // in the result go (declared ones were checked before)
    for (auto &o : old) {
        if (o && o->m_kind != TFieldKind::fkData)
            fields.push_back(std::move(o));
    }
    // What is left in `old` is about to be destroyed. Lookup datasets keep plain pointers to their
    // client fields, so these must be taken off the lists first.
    for (auto &o : old) {
        if (o && o->m_lookupDataSet)
            o->m_lookupDataSet->d->lookupClients.removeAll(o.get());
    }
    old.clear();
    rebuildFieldIndex();
}

// Checks the preconditions, translates the SQL and starts the query. With `whole` the rows are all
// in `result` on return and the pointer is null; otherwise the caller gets a reader and fetches
// the rows from it.
std::unique_ptr<IDbRowReader> TDataSetData::startRead(TQueryResult &result, bool whole)
{
    if (!connection)
        throw EDataSetError(QStringLiteral("Для набора данных '%1' не задано соединение с базой "
                                           "данных.")
                                .arg(name()));
    if (!connection->Connected())
        throw EDbError(
            QStringLiteral("Соединение с базой данных не открыто (набор данных '%1').").arg(name()),
            TDbErrorKind::ConnectionFailed);
    const QString sql = q->SelectSql();
    if (sql.trimmed().isEmpty())
        throw EDataSetError(
            QStringLiteral("Не задан текст запроса набора данных '%1'.").arg(name()));
    // The callback holds this object, so `result` must not be used for a query after the dataset
    // is gone.
    result.adjustColumns = [this](std::vector<TColumnMeta> &cols) { adjustColumns(cols); };
    IDbDriver &driver = connection->Driver();
    std::vector<TDbValue> values;
    for (const QVariant &v : q->SelectParams())
        values.push_back(TDbValue::FromVariant(v, driver.Backend()));
    const QString text = TranslateSql(sql, driver.Backend());
    if (whole) {
        // every row now, on the connection itself
        driver.Query(text, values, commandTimeout, result);
        return nullptr;
    }
    return driver.OpenReader(text, values, commandTimeout, result);
}

namespace {
// The first block: the rows of a screen and a margin, or what this time reads.
constexpr int kFirstBlockMs = 50;
// A block read from the event loop: short enough for the window to stay responsive.
constexpr int kSliceMs = 25;
// A wait for rows shows the wait window after this.
constexpr int kWaitWindowMs = 400;
} // namespace

// Reads at most readBlockRows rows or for 50 ms. A null reader means that the result is complete
// already because progressive reading is off. Nothing of the dataset's own rows is touched yet, so
// a query that fails leaves them in place.
std::unique_ptr<IDbRowReader> TDataSetData::readFirstBlock(TQueryResult &result)
{
    std::unique_ptr<IDbRowReader> reader = startRead(result, !progressive);
    if (!reader)
        return nullptr;
    reader->Fetch(result.store, readBlockRows, QDeadlineTimer(kFirstBlockMs));
    // Column types are taken over once more at the end of the data, because the type of an
    // expression column may be decided by its values.
    if (reader->AtEnd())
        result.columns = reader->Columns();
    result.rows = result.store.empty() ? 0 : result.store.front().Rows();
    return reader;
}

// A bookmark is a row id, not a position: windows keep the current record and their selections
// across a refresh, while other users add and remove rows, so a row number would land on someone
// else. Ids come from nextRowId, which only grows for the dataset's life, so an id is never given
// to a second row, not even after a close and open. On a requery (keepIds) a new row whose key
// field value was there before takes over that row's id (each old id once, so duplicate keys
// cannot share one); new rows get fresh ids and the ids of rows that are gone stop resolving
// (BookmarkValid is false). Without a key column in the result, or on a plain open, every row is
// new; rows still to come from a progressive read get their old ids as they arrive. The id -> row
// map is rebuilt lazily (idMapDirty) on the first lookup of a bookmark.
void TDataSetData::installRows(
    TQueryResult &&result, bool keepIds, std::unique_ptr<IDbRowReader> reader)
{
    // First of all, while the old rows are still untouched: a missing declared field raises here
    // without having replaced anything.
    checkDeclaredFields(result.columns);
    noteRead();
    auto r = std::make_unique<TRowReading>();
    // Old key -> bookmark id, so that bookmarks survive a requery.
    const TKField *oldKey = keepIds ? fieldByName.value(keyFieldName.toLower()) : nullptr;
    // Only a data field bound to a column can carry ids over; with any other key field every row
    // gets a new id.
    if (oldKey && (oldKey->m_kind != TFieldKind::fkData || oldKey->m_column < 0))
        oldKey = nullptr;
    r->intKey = oldKey && columns[size_t(oldKey->m_column)].Kind() == TStoreKind::Int;
    if (oldKey) {
        const TColumnStore &c = columns[size_t(oldKey->m_column)];
        // Goes through `all`, not `visible`, so rows hidden by the filter keep their bookmarks as
        // well. It must run before the columns are replaced below. Rows with a null key cannot be
        // recognised again and are left out.
        for (const int row : all) {
            if (c.IsNull(row))
                continue;
            if (r->intKey)
                r->intIds.emplace(c.Int(row), rowIds[size_t(row)]);
            else
                r->textIds.insert(c.Text(row), rowIds[size_t(row)]);
        }
    }

    meta = std::move(result.columns);
    columns = std::move(result.store);
    insertedKnown.clear();
    bindFields(meta);

    // bindFields may have destroyed the field oldKey points to. From here on oldKey may only be
    // tested for null; the key field of the new result is found again by name.
    const TKField *newKey = fieldByName.value(keyFieldName.toLower());
    if (newKey && newKey->m_kind == TFieldKind::fkData && newKey->m_column >= 0)
        r->keyColumn = newKey->m_column;
    if (!oldKey) {
        r->intIds.clear();
        r->textIds.clear();
    }
    // adoptRows starts at storageRows, so 0 makes it take in the whole block just read. nextRowId
    // is deliberately not among the values reset here.
    storageRows = 0;
    rowIds.clear();
    all.clear();
    calc.clear();
    for (const auto &f : fields)
        if (f->m_kind == TFieldKind::fkCalculated)
            calc.emplace_back(f->m_type);
    calcDone.clear();
    reading = std::move(r);
    reading->reader = std::move(reader);
    // Install leaves `visible` alone: the filter is not compiled for the new fields yet, so the
    // caller must follow with applyFilter. The reading record is needed during the call, for its
    // map of old ids, and goes afterwards when no rows are left to come.
    adoptRows(TAdopt::Install);
    if (!reading->reader || reading->reader->AtEnd())
        reading.reset();
    readFailed = false;
    posDirty = true;
    idMapDirty = true;
    dropLookupIndexes();
}

// The storage rows from storageRows on were just read: each gets its bookmark id (an old one
// after a requery), its place at the end of `all` and, passing the filter, of `visible`. A row
// posted while reading is here already and is not taken twice.
void TDataSetData::adoptRows(TAdopt mode)
{
    const int from = storageRows;
    const int to = columns.empty() ? storageRows : columns.front().Rows();
    if (to <= from)
        return;
    // The row count, the calculated cells and their marks must cover the new rows before the
    // filter below looks at them: a filter on a calculated field comes to ensureCalc, which
    // ignores rows from storageRows on.
    storageRows = to;
    rowIds.resize(size_t(to));
    for (TColumnStore &c : calc)
        for (int row = from; row < to; ++row)
            c.AppendNull();
    // Rounds up to whole words of 64 marks: 130 rows need (130 + 63) / 64 = 3. Marks of earlier
    // rows are kept and the new ones are 0, not yet calculated.
    calcDone.resize(size_t(to + 63) / 64, 0);
    TRowReading *r = reading.get();
    const TColumnStore *kc = r && r->keyColumn >= 0 ? &columns[size_t(r->keyColumn)] : nullptr;
    const bool posted = r && (!r->postedInts.empty() || !r->postedTexts.isEmpty());
    const bool mapped = r && (!r->intIds.empty() || !r->textIds.isEmpty());
    const bool filtering = mode != TAdopt::Install && filtered && filter;
    std::vector<int> shown;
    for (int row = from; row < to; ++row) {
        qint64 id = -1;
        bool skip = false;
        if (kc && (posted || mapped) && !kc->IsNull(row)) {
            // Two questions about the key: was a row with it posted or deleted here while reading,
            // and did it have an id before the requery. An old id is taken out of the map when
            // used, so a second row with the same key gets a new one.
            if (kc->Kind() == TStoreKind::Int) {
                const qint64 key = kc->Int(row);
                skip = posted && r->postedInts.count(key) > 0;
                if (!skip && mapped && r->intKey) {
                    const auto it = r->intIds.find(key);
                    if (it != r->intIds.end()) {
                        id = it->second;
                        r->intIds.erase(it);
                    }
                }
            } else {
                const QString key = kc->Text(row);
                skip = posted && r->postedTexts.contains(key);
                if (!skip && mapped && !r->intKey) {
                    const auto it = r->textIds.find(key);
                    if (it != r->textIds.end()) {
                        id = it.value();
                        r->textIds.erase(it);
                    }
                }
            }
        }
        // Skipped rows get an id too, because rowIds is addressed by storage row and must have no
        // gaps.
        rowIds[size_t(row)] = id >= 0 ? id : nextRowId++;
        if (skip)
            continue; // a dead storage row, like a deleted one
        // The row Requery is waiting for has come, so its wait loop can end.
        if (r && id >= 0 && id == r->awaitedId)
            r->awaitedId = -1;
        all.push_back(row);
        if (mode != TAdopt::Install && (!filtering || filter->Matches(row)))
            shown.push_back(row);
    }
    posDirty = true;
    idMapDirty = true;
    // the lookup indexes take the appended rows in when a lookup needs them
    if (mode == TAdopt::Install || shown.empty())
        return;
    // Positions in `visible`: with 40 visible records and 3 new ones passing the filter, links
    // hear of 40 to 42, once before the rows go in and once after.
    const int first = int(visible.size());
    const int last = first + int(shown.size()) - 1;
    const bool announce = mode == TAdopt::Announce;
    if (announce)
        notify(TNote::RowsAppending, first, nullptr, last);
    visible.insert(visible.end(), shown.begin(), shown.end());
    if (announce)
        notify(TNote::RowsAppended, first, nullptr, last);
    // Only while browsing: during an insert into an empty dataset cur stays at -1 and Post sets
    // it.
    if (cur < 0 && state == TDataSetState::dsBrowse) {
        // the first visible record arrived
        cur = 0;
        bof = true;
        eof = false;
        if (announce)
            notify(TNote::Scrolled);
    }
}

// Reads one block and takes it in; true means that there is more to read. A call made from inside
// a running Fetch reads nothing, since the columns are being filled at that moment. A failed read
// is not raised: it goes to HandleExcept and sets readFailed, so callers that need a complete
// result must ask for that.
bool TDataSetData::fetchBlock(int maxRows, const QDeadlineTimer &deadline, TAdopt mode)
{
    if (!reading || inFetch)
        return reading != nullptr;
    IDbRowReader &reader = *reading->reader;
    std::exception_ptr error;
    inFetch = true;
    try {
        reader.Fetch(columns, maxRows, deadline);
    } catch (...) {
        error = std::current_exception();
    }
    inFetch = false;
    if (reader.AtEnd() && !error) {
        // expression columns decided by their values
        const std::vector<TColumnMeta> &final = reader.Columns();
        for (size_t c = 0; c < final.size() && c < meta.size(); ++c)
            meta[c].type = final[c].type;
        for (const auto &f : fields)
            if (f->m_kind == TFieldKind::fkData && f->m_column >= 0 && !f->m_typeFixed
                && f->m_type == TFieldType::ftUnknown)
                f->m_type = columns[size_t(f->m_column)].Type();
    }
    // Before the read is stopped and before an error is reported: rows that arrived ahead of a
    // failure are kept, and taking them in needs the maps that stopReading throws away.
    adoptRows(mode);
    if (!error && !reader.AtEnd())
        return true;
    stopReading(mode == TAdopt::Announce);
    if (error) {
        readFailed = true;
        qCDebug(lcDb) << "reading" << name() << "failed after" << storageRows << "rows";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            HandleExcept(e, q,
                QStringLiteral("Ошибка загрузки данных из базы данных: объект '%1'!").arg(name()));
        }
    }
    return false;
}

namespace {
// A wait for rows that takes long holds the busy counter and shows the wait window, unless one
// is up already (the reconnect's, say): that one is left as it is.
class TRowsWait
{
public:
    TRowsWait() { m_clock.start(); }
    ~TRowsWait()
    {
        if (m_shown) {
            CloseWaitWindow();
            StopWait();
        }
    }
    // Called between blocks. The window appears once a wait has lasted 400 ms, so short waits do
    // not flicker. The destructor closes only a window this object opened.
    void Tick()
    {
        // windows only in a program that has them
        if (!m_shown && !WaitForm() && m_clock.elapsed() >= kWaitWindowMs
            && QCoreApplication::instance()
            && QCoreApplication::instance()->inherits("QApplication")) {
            m_shown = true;
            StartWait();
            ShowWaitWindow(QStringLiteral("Загрузка данных. Подождите пожалуйста..."));
        }
    }

private:
    QElapsedTimer m_clock;
    bool m_shown = false;
};
} // namespace

// Reads on until at least `records` visible records are loaded, or to the end when the number is
// negative. It may stop with fewer when the data ends, fails or is already being fetched, so
// callers must check recordCount() again.
void TDataSetData::readUntil(int records, TAdopt mode)
{
    if (!reading || inFetch)
        return;
    TRowsWait wait;
    QPointer<TKDataSet> alive(q);
    while (reading && (records < 0 || recordCount() < records)) {
        // With 100 records loaded and blocks of 200, a request for 500 asks for 400 rows and one
        // for 150 asks for 200. A filter may hide some of what comes, which is why this is a loop.
        const int need = records < 0 ? 0 : std::max(readBlockRows, records - recordCount());
        fetchBlock(need, QDeadlineTimer(kSliceMs * 4), mode);
        if (!reading)
            break;
        wait.Tick(); // may process events
        if (!alive)
            return;
    }
}

// Alternates between taking new rows into the index and looking for the key, one block at a time,
// and returns the storage row or -1. Rows go in as Announce, so grids on the lookup dataset grow
// while another dataset's lookup waits.
int TDataSetData::readUntilKey(TLookupIndex &index, qint64 intKey, const QString &textKey) const
{
    auto *self = const_cast<TDataSetData *>(this);
    const auto find = [&] {
        if (index.integer) {
            const auto it = index.ints.find(intKey);
            return it == index.ints.end() ? -1 : it->second;
        }
        return index.texts.value(textKey, -1);
    };
    TRowsWait wait;
    // Events handled during the wait may close or destroy this dataset. `alive` must be tested
    // before dataVersion, which is a member and gone with the object; a moved version means that
    // the index is out of date.
    QPointer<TKDataSet> alive(q);
    const int version = dataVersion;
    for (;;) {
        extendIndex(index);
        const int row = find();
        if (row >= 0 || !reading || inFetch)
            return row;
        self->fetchBlock(readBlockRows, QDeadlineTimer(kSliceMs * 4), TAdopt::Announce);
        wait.Tick(); // may process events
        // closed, requeried or changed meanwhile: the index no longer holds
        if (!alive || dataVersion != version)
            return -1;
    }
}

// The background read: one slice of 25 ms, then back to the event loop. The timer is started again
// only while rows remain, so it ends by itself.
void TDataSetData::readSlice()
{
    if (!reading || inFetch)
        return;
    if (fetchBlock(0, QDeadlineTimer(kSliceMs), TAdopt::Announce))
        readTimer.start();
}

void TDataSetData::stopReading(bool announce)
{
    readTimer.stop();
    if (!reading)
        return;
    // The reader goes before the note is sent, so a link asking Reading() from ReadingChanged gets
    // false.
    reading.reset();
    if (announce)
        notify(TNote::Reading);
}

// Remembers the key of a row written or deleted while the read goes on. The reader may still
// deliver that row as it was or as it is now, and adoptRows leaves out rows with these keys.
// Without a key column, or with a null key, nothing can be recognised.
void TDataSetData::notePosted(int storageRow)
{
    if (!reading || reading->keyColumn < 0 || storageRow < 0)
        return;
    const TColumnStore &kc = columns[size_t(reading->keyColumn)];
    if (kc.IsNull(storageRow))
        return;
    if (kc.Kind() == TStoreKind::Int)
        reading->postedInts.insert(kc.Int(storageRow));
    else
        reading->postedTexts.insert(kc.Text(storageRow));
}

// Blank text gives null, which means that every row passes. A text that cannot be parsed raises,
// so callers compile first and change their own state only afterwards.
std::unique_ptr<TKFilterExpression> TDataSetData::compileFilter(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return nullptr;
    return TKFilterExpression::Parse(text, filterSource);
}

// Rebuilds `visible` from `all`, keeping its order. cur is not touched and may now point to
// another record or past the end: the caller has to place it again and send the note.
void TDataSetData::applyFilter(std::unique_ptr<TKFilterExpression> expression)
{
    filter = std::move(expression);
    if (filtered && filter) {
        visible.clear();
        visible.reserve(all.size());
        for (const int r : all)
            if (filter->Matches(r))
                visible.push_back(r);
    } else {
        visible = all;
    }
    posDirty = true;
    dropCalc();
}

// Forgets the rows and all that is derived from them, silently: state and notes are up to the
// caller. The fields stay, and so does nextRowId, so bookmarks from before a close do not hit rows
// read later.
void TDataSetData::clearRows()
{
    stopReading(false);
    readFailed = false;
    meta.clear();
    columns.clear();
    calc.clear();
    calcDone.clear();
    rowIds.clear();
    all.clear();
    visible.clear();
    posOfRow.clear();
    rowOfId.clear();
    storageRows = 0;
    insertedKnown.clear();
    posDirty = true;
    idMapDirty = true;
    buffer.clear();
    assigned.clear();
    modified = false;
    cur = -1;
    bof = eof = true;
    filter.reset();
    dropLookupIndexes();
}

// --- cursor ---

void TDataSetData::checkActive() const
{
    if (!active())
        throw EDataSetError(QStringLiteral("Набор данных '%1' закрыт.").arg(name()));
}

// Ends an edit before the cursor moves: a changed record is posted, an untouched one cancelled.
// Navigation can thus write to the database and raise; since callers do this first, the cursor has
// not moved when it does.
void TDataSetData::checkBrowse()
{
    if (editing()) {
        if (modified)
            q->Post();
        else
            q->Cancel();
    }
}

// Brings the index into range and moves there. Staying on the same record fires nothing. bof and
// eof are left to the callers, because their meaning depends on how the move was asked for.
void TDataSetData::moveTo(int recIndex, bool fireEvents)
{
    const int n = recordCount();
    if (n == 0) {
        cur = -1;
        return;
    }
    recIndex = std::clamp(recIndex, 0, n - 1);
    if (recIndex == cur)
        return;
    if (fireEvents)
        fire(q->BeforeScroll);
    cur = recIndex;
    notify(TNote::Scrolled);
    if (fireEvents)
        fire(q->AfterScroll);
}

// --- TKDataSet ---

TKDataSet::TKDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<TDataSetData>(this))
{ }

TKDataSet::~TKDataSet()
{
    // no events: the owner may be half destroyed
    d->state = TDataSetState::dsInactive;
    d->clearRows();
    // Lookup fields of other datasets point here with plain pointers and would otherwise read a
    // destroyed object. The loop after this one does the reverse, taking this dataset's own fields
    // off the lists of the datasets they look up in.
    for (TKField *client : std::as_const(d->lookupClients)) {
        client->m_lookupDataSet = nullptr;
        client->ClearLookupBinding();
    }
    d->lookupClients.clear();
    for (const auto &f : d->fields)
        if (f->m_lookupDataSet)
            f->m_lookupDataSet->d->lookupClients.removeAll(f.get());
    // The list is copied and emptied and each link loses its pointer before it is called, so a
    // link that reacts to ActiveChanged finds no dataset and cannot reach into this one.
    const QList<TKDataLink *> links = d->links;
    d->links.clear();
    for (TKDataLink *link : links) {
        link->m_dataSet = nullptr;
        link->ActiveChanged();
    }
    if (d->connection)
        d->connection->DetachDataSet(this);
}

TKConnection *TKDataSet::Connection() const
{
    return d->connection;
}

void TKDataSet::SetConnection(TKConnection *connection)
{
    if (d->connection == connection)
        return;
    // the read belongs to the connection; the rows read so far stay, known to be incomplete
    if (d->reading)
        d->readFailed = true;
    d->stopReading(true);
    if (d->connection)
        d->connection->DetachDataSet(this);
    d->connection = connection;
    if (connection)
        connection->AttachDataSet(this);
}

int TKDataSet::CommandTimeout() const
{
    return d->commandTimeout;
}

void TKDataSet::SetCommandTimeout(int seconds)
{
    // Negative values become 0, which Execute takes as no limit.
    d->commandTimeout = qMax(0, seconds);
}

int TKDataSet::Tag() const
{
    return d->tag;
}

void TKDataSet::SetTag(int value)
{
    d->tag = value;
}

QString TKDataSet::KeyFieldName() const
{
    return d->keyFieldName;
}

void TKDataSet::SetKeyFieldName(const QString &name)
{
    d->keyFieldName = name.trimmed();
}

void TKDataSet::CheckInactive(const char *operation) const
{
    if (d->active())
        throw EDataSetError(QStringLiteral("Набор данных '%1' открыт: операция \"%2\" невозможна.")
                                .arg(d->name(), QString::fromLatin1(operation)));
}

void TKDataSet::Open()
{
    if (d->active())
        return;
    // Fired outside the try block: a handler that raises here stops the opening while the state is
    // still unchanged.
    d->fire(BeforeOpen);
    d->state = TDataSetState::dsOpening;
    try {
        TQueryResult result;
        std::unique_ptr<IDbRowReader> reader = d->readFirstBlock(result);
        d->installRows(std::move(result), false, std::move(reader));
        // Here a wrong key or result field is reported as an error. A later rebinding, from a read
        // or a requery, fails quietly and the field is then null.
        for (const auto &f : d->fields)
            if (f->m_kind == TFieldKind::fkLookup)
                d->resolveLookupField(f.get(), true);
        d->state = TDataSetState::dsBrowse;
        d->applyFilter(d->filtered ? d->compileFilter(d->filterText) : nullptr);
        // empty means empty: the first visible record, or the end, before Open returns
        d->readUntil(1, TDataSetData::TAdopt::Quiet);
    } catch (...) {
        d->clearRows();
        d->state = TDataSetState::dsInactive;
        throw;
    }
    // Set after the read loop, which may have gone through several blocks before a row passed the
    // filter. On an empty result Bof and Eof are both true.
    d->cur = d->recordCount() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->recordCount() == 0;
    qCDebug(lcDb) << "opened" << objectName() << d->storageRows << "rows"
                  << (d->reading ? "so far" : "");
    // Started only when the rows and the cursor are in place, since a slice adds rows and sends
    // notes to the links.
    if (d->reading)
        d->readTimer.start();
    d->notify(TDataSetData::TNote::Active);
    d->fire(AfterOpen);
    d->fire(AfterScroll);
}

void TKDataSet::Close()
{
    if (!d->active())
        return;
    // An open edit is thrown away without being posted and without the cancel events. Callers
    // wanting to keep it must post before closing.
    if (d->editing()) {
        d->state = TDataSetState::dsBrowse;
        d->buffer.clear();
        d->modified = false;
    }
    d->fire(BeforeClose);
    d->clearRows();
    d->state = TDataSetState::dsInactive;
    // The clients' cached indexes and field pointers belong to the rows just dropped; they are
    // resolved again when this dataset is open once more.
    for (TKField *client : std::as_const(d->lookupClients))
        client->ClearLookupBinding();
    d->notify(TDataSetData::TNote::Active);
    d->fire(AfterClose);
}

bool TKDataSet::Active() const
{
    return d->active();
}

void TKDataSet::SetActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

// Runs the query again and keeps the place. A pending edit is posted or cancelled first, then the
// new first block is read beside the old rows, and only when that worked is the running read
// stopped and the rows exchanged. The current record is found again by its bookmark, which
// installRows carries over through the key field.
void TKDataSet::Requery()
{
    d->checkActive();
    d->checkBrowse();
    const TBookmark before = GetBookmark();
    TQueryResult result;
    // a failure leaves the rows as they were (a read in progress goes on)
    std::unique_ptr<IDbRowReader> reader = d->readFirstBlock(result);
    d->stopReading(false);
    d->installRows(std::move(result), true, std::move(reader));
    // The old current row was not in the first block. Its id is noted so that adoptRows can report
    // its arrival to the loop further down.
    if (d->reading && before.IsValid() && d->rowOfBookmark(before.id) < 0)
        d->reading->awaitedId = before.id;
    d->resolveLookups();
    try {
        d->applyFilter(d->filtered ? d->compileFilter(d->filterText) : nullptr);
    } catch (...) {
        // The filter text may name a field the new result lacks. The rows are already exchanged,
        // so the dataset is left consistent, unfiltered and on its first record, before the error
        // goes on.
        d->filtered = false;
        d->applyFilter(nullptr);
        d->cur = d->recordCount() > 0 ? 0 : -1;
        d->notify(TDataSetData::TNote::DataSet);
        throw;
    }
    // the current record again: read on until its row has come (the whole result when it is
    // gone), with the wait window when that takes long
    TRowsWait wait;
    while (d->reading && before.IsValid() && d->reading->awaitedId >= 0) {
        d->fetchBlock(d->readBlockRows, QDeadlineTimer(kSliceMs * 4), TDataSetData::TAdopt::Quiet);
        wait.Tick();
    }
    // When the old record did not come back, at least the first visible one must be there before
    // the cursor is placed; Quiet, because the links get a single DataSet note afterwards.
    d->readUntil(1, TDataSetData::TAdopt::Quiet);
    const int idx = RecIndexOf(before);
    d->cur = idx >= 0 ? idx : (d->recordCount() > 0 ? 0 : -1);
    d->bof = d->cur <= 0;
    d->eof = d->recordCount() == 0;
    for (TKField *client : std::as_const(d->lookupClients))
        client->ClearLookupBinding();
    if (d->reading)
        d->readTimer.start();
    d->notify(TDataSetData::TNote::DataSet);
    d->notify(TDataSetData::TNote::Reading);
    d->fire(AfterScroll);
}

bool TKDataSet::IsEmpty() const
{
    // With a filter the first blocks may hold no visible record, so it reads until one appears or
    // the data ends. A new record being entered counts as not empty, though it is not among the
    // rows yet.
    if (d->active() && d->recordCount() == 0)
        d->readUntil(1);
    return !d->active() || (d->recordCount() == 0 && d->state != TDataSetState::dsInsert);
}

// The exact number needs every row, so this call waits for the rest of a progressive read.
// LoadedRecordCount answers at once with what has arrived.
int TKDataSet::RecordCount() const
{
    if (!d->active())
        return 0;
    d->readUntil(-1);
    return d->recordCount();
}

bool TKDataSet::Progressive() const
{
    return d->progressive;
}

void TKDataSet::SetProgressive(bool value)
{
    d->progressive = value;
}

int TKDataSet::ReadBlockRows() const
{
    return d->readBlockRows;
}

void TKDataSet::SetReadBlockRows(int rows)
{
    // At least 1: readUntil and readUntilKey ask for blocks of this size and have to get further
    // with each one.
    d->readBlockRows = qMax(1, rows);
}

bool TKDataSet::Reading() const
{
    return d->reading != nullptr;
}

int TKDataSet::LoadedRecordCount() const
{
    return d->active() ? d->recordCount() : 0;
}

void TKDataSet::ReadAll()
{
    d->readUntil(-1);
}

bool TKDataSet::ReadFailed() const
{
    return d->readFailed;
}

quint64 TKDataSet::ReadSerial() const
{
    return d->readSerial;
}

// True when no dataset on this connection has written to the table since these rows were read,
// apart from this dataset's own writes (see noteWrite). It tells nothing about writes made
// elsewhere. A failed read or an unknown table gives false.
bool TKDataSet::RowsCurrent() const
{
    return d->active() && !d->readFailed && d->readSerial > 0 && !d->readTable.isEmpty()
        && d->connection && d->connection->TableWrites(d->readTable) == d->tableWritesAtRead;
}

// The counter is shared by all datasets, so a serial names one read of one dataset and a later
// read has a higher number. The table's write count is kept beside it for RowsCurrent.
void TDataSetData::noteRead()
{
    static quint64 reads = 0;
    readSerial = ++reads;
    readTable = q->UpdateTableName().toLower();
    tableWritesAtRead = connection && !readTable.isEmpty() ? connection->TableWrites(readTable) : 0;
}

// The dataset's own write does not make its rows outdated, as it changes them too. Read at count
// 4, its own post moves both numbers to 5. Had another dataset written first, the table would
// stand at 5 and then 6 while the 4 stays, and the rows remain marked as not current.
void TDataSetData::noteWrite()
{
    const QString table = q->UpdateTableName().toLower();
    if (!connection || table.isEmpty())
        return;
    const bool current = readTable == table && connection->TableWrites(table) == tableWritesAtRead;
    const quint64 writes = connection->NoteTableWrite(table);
    if (current)
        tableWritesAtRead = writes;
}

// Counted from 1; 0 means closed, empty or a new record. Inside OnCalcFields it is the number of
// the row being calculated, not of the cursor, and a row hidden by the filter also gives 0 (-1 +
// 1).
int TKDataSet::RecNo() const
{
    if (!d->active())
        return 0;
    if (d->calcRow >= 0)
        return d->recIndexOfRow(d->calcRow) + 1;
    // a new record has no number yet
    if (d->state == TDataSetState::dsInsert
        || (d->calcBuffer && d->calcSavedState == TDataSetState::dsInsert))
        return 0;
    return d->cur + 1;
}

void TKDataSet::SetRecNo(int value)
{
    d->checkActive();
    d->checkBrowse();
    // Rows up to that number are read first. A number beyond the end then lands on the last
    // record, as moveTo limits it.
    d->readUntil(value);
    d->moveTo(value - 1);
    d->bof = d->eof = d->recordCount() == 0;
}

TDataSetState TKDataSet::State() const
{
    return d->state;
}

bool TKDataSet::Modified() const
{
    return d->editing() && d->modified;
}

bool TKDataSet::CanModify() const
{
    // A query from which no single table can be told has no place to write to, so it is read-only
    // even without the flag.
    return !d->readOnly && !UpdateTableName().trimmed().isEmpty();
}

bool TKDataSet::ReadOnly() const
{
    return d->readOnly;
}

void TKDataSet::SetReadOnly(bool value)
{
    d->readOnly = value;
}

void TKDataSet::First()
{
    d->checkActive();
    d->checkBrowse();
    d->moveTo(0);
    d->bof = true;
    d->eof = d->recordCount() == 0;
}

void TKDataSet::Last()
{
    d->checkActive();
    d->checkBrowse();
    d->readUntil(-1);
    d->moveTo(d->recordCount() - 1);
    d->eof = true;
    d->bof = d->recordCount() == 0;
}

void TKDataSet::Next()
{
    d->checkActive();
    d->checkBrowse();
    // On the last loaded record one more is needed: with cur = 9 of 10 loaded this asks for 11. If
    // none comes, the cursor stays where it is and eof is set, so a loop over !Eof() still handles
    // the last record before it ends.
    if (d->cur >= d->recordCount() - 1)
        d->readUntil(d->cur + 2);
    if (d->cur >= d->recordCount() - 1) {
        d->eof = true;
        return;
    }
    d->moveTo(d->cur + 1);
    d->bof = d->eof = false;
}

void TKDataSet::Prior()
{
    d->checkActive();
    d->checkBrowse();
    if (d->cur <= 0) {
        d->bof = true;
        return;
    }
    d->moveTo(d->cur - 1);
    d->bof = d->eof = false;
}

// Moves by a signed distance and returns how far it really went. From cur = 3 in 10 records,
// MoveBy(20) aims at 23, reads on, stops at 9, sets eof and returns 6.
int TKDataSet::MoveBy(int distance)
{
    d->checkActive();
    d->checkBrowse();
    // Computed in 64 bits, so a huge distance cannot overflow before it is limited to the existing
    // records.
    const qint64 target = qint64(d->cur) + distance;
    if (target >= d->recordCount())
        d->readUntil(int(std::min<qint64>(target + 1, INT_MAX)));
    const int n = d->recordCount();
    if (n == 0)
        return 0;
    const int from = d->cur;
    d->moveTo(int(std::clamp<qint64>(target, 0, n - 1)));
    d->bof = target < 0 || (distance < 0 && d->cur == 0 && target <= 0 && from == 0);
    d->eof = target > n - 1;
    return d->cur - from;
}

bool TKDataSet::Eof() const
{
    return !d->active() || d->eof;
}

bool TKDataSet::Bof() const
{
    return !d->active() || d->bof;
}

int TKDataSet::FieldCount() const
{
    return int(d->fields.size());
}

TKField *TKDataSet::Field(int index) const
{
    if (index < 0 || index >= int(d->fields.size()))
        throw EDataSetError(QStringLiteral("%1: нет поля с номером %2.").arg(d->name()).arg(index));
    return d->fields[size_t(index)].get();
}

QList<TKField *> TKDataSet::Fields() const
{
    QList<TKField *> r;
    r.reserve(qsizetype(d->fields.size()));
    for (const auto &f : d->fields)
        r.append(f.get());
    return r;
}

TKField *TKDataSet::FindField(const QString &name) const
{
    return d->fieldByName.value(name.trimmed().toLower());
}

TKField *TKDataSet::FieldByName(const QString &name) const
{
    TKField *f = FindField(name);
    if (!f)
        throw EDataSetError(QStringLiteral("%1: Поле '%2' не найдено.").arg(d->name(), name));
    return f;
}

TKField *TDataSetData::addField(
    const QString &fieldName, TFieldKind kind, TFieldType type, int size)
{
    // Fields may be added only while closed, because the edit buffer and the bound columns are
    // addressed by field position.
    q->CheckInactive("AddField");
    const QString n = fieldName.trimmed();
    if (n.isEmpty())
        throw EDataSetError(QStringLiteral("%1: не задано имя поля.").arg(name()));
    if (fieldByName.contains(n.toLower()))
        throw EDataSetError(QStringLiteral("%1: поле '%2' уже существует.").arg(name(), n));
    if (kind != TFieldKind::fkData && type == TFieldType::ftUnknown)
        throw EDataSetError(QStringLiteral("%1: не задан тип поля '%2'.").arg(name(), n));
    std::unique_ptr<TKField> f(new TKField(q, n, kind, type, size));
    // Declared means that the result must contain the field, or opening fails. With ftUnknown the
    // type is left open and taken from the column at binding.
    f->m_declared = true;
    f->m_typeFixed = type != TFieldType::ftUnknown;
    TKField *raw = f.get();
    fields.push_back(std::move(f));
    rebuildFieldIndex();
    return raw;
}

TKField *TKDataSet::AddDataField(const QString &name, TFieldType type, int size)
{
    return d->addField(name, TFieldKind::fkData, type, size);
}

TKField *TKDataSet::AddLookupField(const QString &name, TFieldType type, int size,
    const QString &keyFields, TKDataSet *lookupDataSet, const QString &lookupKeyFields,
    const QString &lookupResultField)
{
    TKField *f = d->addField(name, TFieldKind::fkLookup, type, size);
    f->SetKeyFields(keyFields);
    f->SetLookupDataSet(lookupDataSet);
    f->SetLookupKeyFields(lookupKeyFields);
    f->SetLookupResultField(lookupResultField);
    return f;
}

TKField *TKDataSet::AddCalcField(const QString &name, TFieldType type, int size)
{
    return d->addField(name, TFieldKind::fkCalculated, type, size);
}

void TKDataSet::RemoveField(TKField *field)
{
    CheckInactive("RemoveField");
    auto it = std::find_if(
        d->fields.begin(), d->fields.end(), [field](const auto &f) { return f.get() == field; });
    if (it == d->fields.end())
        return;
    // The lookup dataset holds a pointer to this field; it must let go before erase destroys it.
    if (field->m_lookupDataSet)
        field->m_lookupDataSet->d->lookupClients.removeAll(field);
    d->fields.erase(it);
    d->rebuildFieldIndex();
}

void TKDataSet::Edit()
{
    d->checkActive();
    // Already editing, a new record included: nothing to do, so controls may call this before
    // every change.
    if (d->editing())
        return;
    if (!CanModify())
        throw EDataSetError(
            QStringLiteral("Набор данных '%1' открыт только для чтения.").arg(d->name()));
    if (d->recordCount() == 0)
        throw EDataSetError(
            QStringLiteral("В наборе данных '%1' нет записи для редактирования.").arg(d->name()));
    d->fire(BeforeEdit);
    const int row = d->currentRow();
    d->buffer.assign(d->fields.size(), QVariant());
    d->assigned.assign(d->fields.size(), false);
    // The buffer is a copy that Cancel can simply drop; the stored row stays unchanged until Post.
    // Lookup fields are left out, as they are derived from the keys in the buffer.
    for (const auto &f : d->fields) {
        if (f->m_kind == TFieldKind::fkData || f->m_kind == TFieldKind::fkCalculated)
            d->buffer[size_t(f->m_index)] = d->value(f.get(), TRowRef::Row(row));
    }
    d->state = TDataSetState::dsEdit;
    d->modified = false;
    d->notify(TDataSetData::TNote::Editing);
    d->fire(AfterEdit);
}

// Starts a new record that lives only in the buffer. The places it will take in `all` and in
// `visible` are fixed now, and Post puts the row there; until then no row exists and cur stays on
// the old record.
static void beginInsert(TKDataSet *ds, TDataSetData *d, bool append)
{
    d->checkActive();
    d->checkBrowse();
    if (!ds->CanModify())
        throw EDataSetError(
            QStringLiteral("Набор данных '%1' открыт только для чтения.").arg(d->name()));
    d->fire(ds->BeforeInsert);
    if (append || d->cur < 0) {
        d->insertAll = int(d->all.size());
        d->insertVisible = int(d->visible.size());
    } else {
        // An insert goes before the current record, and the two lists need different positions.
        // With all = {0, 1, 2, 3}, visible = {1, 3} and cur = 1, the current row is 3:
        // insertVisible is 1 and insertAll is 3.
        d->insertVisible = d->cur;
        const int row = d->currentRow();
        d->insertAll = int(std::find(d->all.begin(), d->all.end(), row) - d->all.begin());
    }
    d->appending = append;
    d->buffer.assign(d->fields.size(), QVariant());
    d->assigned.assign(d->fields.size(), false);
    d->state = TDataSetState::dsInsert;
    d->modified = false;
    d->notify(TDataSetData::TNote::Editing);
    d->notify(TDataSetData::TNote::Record);
    // If filling in the new record fails, the dataset must not stay in insert state with half a
    // record, so the insert is cancelled and the error goes on.
    try {
        d->fire(ds->OnNewRecord);
        d->calcBufferFields();
    } catch (...) {
        ds->Cancel();
        throw;
    }
    // Values set by OnNewRecord do not count as a change. checkBrowse then cancels a new record
    // nobody touched instead of posting one that holds only defaults.
    d->modified = false;
    d->fire(ds->AfterInsert);
}

void TKDataSet::Insert()
{
    beginInsert(this, d.get(), false);
}

void TKDataSet::Append()
{
    beginInsert(this, d.get(), true);
}

namespace {
// Writes to the database; a failure goes to the error event, which may retry the write, end
// the operation silently (abort) or let the error go on.
void writeWithErrorEvent(
    TKDataSet &ds, const std::function<void()> &write, const TKDataSet::TErrorEvent &event)
{
    // Runs until the write succeeds or an exception leaves. EAbort passes without asking the
    // event; without a handler the default action lets the error go on. A retry calls the whole
    // write again.
    for (;;) {
        try {
            write();
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            TDataAction action = TDataAction::daFail;
            if (event)
                event(ds, e, action);
            if (action == TDataAction::daRetry)
                continue;
            if (action == TDataAction::daAbort)
                throw EAbort(QString());
            throw;
        }
    }
}
} // namespace

// Saves the edited or new record, in an order that keeps rows and database alike: controls hand in
// their text, BeforePost may still change values, required fields are checked, the database is
// written, and only then do the rows in memory change. An error before that point leaves the
// dataset editing with its buffer intact.
void TKDataSet::Post(const std::function<void()> &written)
{
    d->checkActive();
    if (!d->editing())
        return;
    d->notify(TDataSetData::TNote::UpdateData);
    d->fire(BeforePost);
    for (const auto &f : d->fields) {
        if (f->m_kind == TFieldKind::fkData && f->m_required) {
            const QVariant &v = d->buffer[size_t(f->m_index)];
            if (!v.isValid() || v.isNull())
                throw EDataSetError(
                    QStringLiteral("Поле '%1' должно иметь значение.").arg(f->DisplayLabel()));
        }
    }
    writeWithErrorEvent(
        *this, [this] { d->postToDatabase(); }, OnPostError);
    // Runs between the database write and the change in memory, as a place for work belonging to
    // the same save. If it raises, the record stays in edit or insert state and the rows are
    // unchanged.
    if (written)
        written();
    const bool inserting = d->state == TDataSetState::dsInsert;
    if (inserting) {
        // Links must hear of the insert before `visible` grows. The new row is appended to
        // storage, but its place among the records comes from the two positions beginInsert worked
        // out; the filter is not asked, so the record stays visible after posting.
        d->notify(TDataSetData::TNote::RowInserting, d->insertVisible);
        const int row = d->appendBufferRow();
        d->insertedKnown[row] = d->assigned;
        d->all.insert(d->all.begin() + d->insertAll, row);
        d->visible.insert(d->visible.begin() + d->insertVisible, row);
        d->cur = d->insertVisible;
        d->posDirty = true;
        d->dropCalc();
        d->notePosted(row);
    } else {
        const int row = d->currentRow();
        d->writeBufferToRow(row);
        // For a row inserted by this dataset it is remembered which fields were given a value. A
        // later edit adds its fields to that set and takes none away.
        if (const auto known = d->insertedKnown.find(row); known != d->insertedKnown.end()) {
            for (size_t i = 0; i < known->second.size() && i < d->assigned.size(); ++i)
                if (d->assigned[i])
                    known->second[i] = true;
        }
        d->dropCalcRow(row);
        d->notePosted(row);
    }
    // State and buffer are settled before the notes go out, so links that read values back get the
    // stored row and see the dataset browsing.
    d->state = TDataSetState::dsBrowse;
    d->buffer.clear();
    d->assigned.clear();
    d->modified = false;
    d->bof = d->eof = false;
    d->dropLookupIndexes();
    d->notify(
        inserting ? TDataSetData::TNote::RowInserted : TDataSetData::TNote::RowChanged, d->cur);
    d->notify(TDataSetData::TNote::Editing);
    d->notify(TDataSetData::TNote::Record);
    if (inserting)
        d->notify(TDataSetData::TNote::Scrolled);
    d->fire(AfterPost);
}

// Dropping the buffer is enough: an edit has not touched its row and a new record was not in the
// lists yet, so the cursor is back on the record it was on.
void TKDataSet::Cancel()
{
    if (!d->editing())
        return;
    d->fire(BeforeCancel);
    d->state = TDataSetState::dsBrowse;
    d->buffer.clear();
    d->assigned.clear();
    d->modified = false;
    d->notify(TDataSetData::TNote::Editing);
    d->notify(TDataSetData::TNote::Record);
    d->fire(AfterCancel);
}

// Deletes the current record. On a new record it only cancels the insert and nothing reaches the
// database; an edit is dropped first, without the cancel events. As in Post, the database comes
// first and `written` runs before the rows change, so a failure leaves the record in place.
void TKDataSet::Delete(const std::function<void()> &written)
{
    d->checkActive();
    if (d->state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (d->state == TDataSetState::dsEdit) {
        d->state = TDataSetState::dsBrowse;
        d->buffer.clear();
        d->assigned.clear();
        d->modified = false;
        d->notify(TDataSetData::TNote::Editing);
    }
    if (d->recordCount() == 0)
        throw EDataSetError(
            QStringLiteral("Набор данных '%1' пуст: нет записи для удаления.").arg(d->name()));
    if (!CanModify())
        throw EDataSetError(
            QStringLiteral("Набор данных '%1' открыт только для чтения.").arg(d->name()));
    d->fire(BeforeDelete);
    d->fire(BeforeScroll);
    const int row = d->currentRow();
    writeWithErrorEvent(
        *this, [this, row] { d->deleteFromDatabase(row); }, OnDeleteError);
    if (written)
        written();
    const int removed = d->cur;
    // If rows are still being read, the deleted one may yet be delivered; its noted key keeps
    // adoptRows from bringing it back.
    d->notePosted(row);
    d->notify(TDataSetData::TNote::RowRemoving, removed);
    d->all.erase(std::find(d->all.begin(), d->all.end(), row));
    d->visible.erase(d->visible.begin() + removed);
    // The cursor moves to the record that followed, which now has the same index. After deleting
    // the last of 5, cur 4 is out of range and becomes 3; after deleting the only one it becomes
    // -1.
    if (d->cur >= d->recordCount())
        d->cur = d->recordCount() - 1;
    d->posDirty = true;
    d->idMapDirty = true;
    d->dropCalc();
    d->dropLookupIndexes();
    d->bof = d->cur <= 0;
    d->eof = d->recordCount() == 0;
    d->notify(TDataSetData::TNote::RowRemoved, removed);
    d->notify(TDataSetData::TNote::Scrolled);
    d->fire(AfterDelete);
    d->fire(AfterScroll);
}

void TKDataSet::CheckBrowseMode()
{
    d->checkActive();
    d->checkBrowse();
}

// Walks the visible records from the first and moves to the first match, reading further rows as
// it goes. A miss therefore reads the entire result; the cursor then stays where it was, though a
// pending edit has been posted or cancelled.
bool TKDataSet::Locate(
    const QString &fieldNames, const QVariantList &values, TLocateOptions options)
{
    d->checkActive();
    d->checkBrowse();
    const QStringList names = splitNames(fieldNames);
    if (names.isEmpty() || names.size() != values.size())
        throw EDataSetError(QStringLiteral("%1: число полей поиска (%2) не совпадает с числом "
                                           "значений (%3).")
                                .arg(d->name())
                                .arg(names.size())
                                .arg(values.size()));
    std::vector<TValueMatcher> matchers;
    for (qsizetype k = 0; k < names.size(); ++k)
        matchers.emplace_back(d.get(), FieldByName(names[k]), values[k], options);
    for (int i = 0;; ++i) {
        if (i >= d->recordCount())
            d->readUntil(i + 1);
        if (i >= d->recordCount())
            break;
        const int row = d->visible[size_t(i)];
        bool ok = true;
        for (size_t k = 0; k < matchers.size() && ok; ++k)
            ok = matchers[k].Matches(row);
        if (ok) {
            d->moveTo(i);
            d->bof = d->eof = false;
            return true;
        }
    }
    return false;
}

// Searches like Locate but moves nothing and leaves a pending edit alone. Only visible rows are
// searched, and stored values are compared, not the edit buffer. One result field gives its value,
// several give a list in the order asked for, and no match gives an invalid QVariant.
QVariant TKDataSet::Lookup(
    const QString &keyFields, const QVariantList &keyValues, const QString &resultFields)
{
    d->checkActive();
    const QStringList names = splitNames(keyFields);
    if (names.isEmpty() || names.size() != keyValues.size())
        throw EDataSetError(QStringLiteral("%1: число ключевых полей (%2) не совпадает с числом "
                                           "значений (%3).")
                                .arg(d->name())
                                .arg(names.size())
                                .arg(keyValues.size()));
    std::vector<TValueMatcher> matchers;
    for (qsizetype k = 0; k < names.size(); ++k)
        matchers.emplace_back(d.get(), FieldByName(names[k]), keyValues[k], TLocateOptions {});
    std::vector<const TKField *> rs;
    for (const QString &n : splitNames(resultFields))
        rs.push_back(FieldByName(n));
    d->readUntil(-1);
    for (const int row : d->visible) {
        bool ok = true;
        for (size_t k = 0; k < matchers.size() && ok; ++k)
            ok = matchers[k].Matches(row);
        if (!ok)
            continue;
        if (rs.size() == 1)
            return d->value(rs.front(), TRowRef::Row(row));
        QVariantList r;
        for (const TKField *f : rs)
            r.append(d->value(f, TRowRef::Row(row)));
        return r;
    }
    return QVariant();
}

TBookmark TKDataSet::GetBookmark() const
{
    const int row = d->active() ? d->currentRow() : -1;
    return row >= 0 ? TBookmark { d->rowIds[size_t(row)] } : TBookmark {};
}

TBookmark TKDataSet::BookmarkAt(int recIndex) const
{
    // A record not loaded yet is read first; an index beyond the end gives an invalid bookmark
    // instead of an error.
    if (d->active() && recIndex >= d->recordCount())
        d->readUntil(recIndex + 1);
    if (!d->active() || recIndex < 0 || recIndex >= d->recordCount())
        return TBookmark {};
    return TBookmark { d->rowIds[size_t(d->visible[size_t(recIndex)])] };
}

bool TKDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    return RecIndexOf(bookmark) >= 0;
}

// -1 covers three cases alike: an invalid bookmark or a closed dataset, a row that is gone, and a
// row that exists but is hidden by the filter.
int TKDataSet::RecIndexOf(const TBookmark &bookmark) const
{
    if (!d->active() || !bookmark.IsValid())
        return -1;
    const int row = d->rowOfBookmark(bookmark.id);
    return row < 0 ? -1 : d->recIndexOfRow(row);
}

void TKDataSet::GotoBookmark(const TBookmark &bookmark)
{
    d->checkActive();
    d->checkBrowse();
    const int idx = RecIndexOf(bookmark);
    if (idx < 0)
        throw EDataSetError(QStringLiteral("%1: запись не найдена.").arg(d->name()));
    d->moveTo(idx);
    d->bof = d->eof = false;
}

// Calls nest: two calls need two of EnableControls. Only the outermost one records the state and
// clears the pending mark, so an inner pair cannot lose a change noted before it.
void TKDataSet::DisableControls()
{
    if (d->disableCount++ == 0) {
        d->stateAtDisable = d->state;
        d->pendingChange = false;
    }
}

void TKDataSet::EnableControls()
{
    if (d->disableCount == 0)
        return;
    // Links get one DataSetChanged for all that happened, or nothing when nothing did. Entering or
    // leaving an edit was swallowed as well, so it is reported separately when the state now
    // differs from that at the first disable.
    if (--d->disableCount > 0 || !d->pendingChange)
        return;
    d->pendingChange = false;
    d->notify(TDataSetData::TNote::DataSet);
    if (d->state != d->stateAtDisable)
        d->notify(TDataSetData::TNote::Editing);
}

bool TKDataSet::ControlsDisabled() const
{
    return d->disableCount > 0;
}

QString TKDataSet::Filter() const
{
    return d->filterText;
}

// Keeps the current record when it is still visible, else goes to the first.
static void refilter(TKDataSet *ds, TDataSetData *d, std::unique_ptr<TKFilterExpression> e)
{
    // The bookmark is taken before applyFilter: afterwards cur may point to another record.
    const TBookmark before = ds->GetBookmark();
    d->applyFilter(std::move(e));
    const int idx = ds->RecIndexOf(before);
    d->cur = idx >= 0 ? idx : (d->recordCount() > 0 ? 0 : -1);
    d->bof = d->cur <= 0;
    d->eof = d->recordCount() == 0;
    d->notify(TDataSetData::TNote::DataSet);
    d->fire(ds->AfterScroll);
}

void TKDataSet::SetFilter(const QString &text)
{
    if (text == d->filterText)
        return;
    // With the filter off, or the dataset closed, the text is only stored. A mistake in it shows
    // up later, when the filter is switched on, the dataset is opened or a Find method uses it.
    if (d->active() && d->filtered) {
        d->checkBrowse();
        std::unique_ptr<TKFilterExpression> e = d->compileFilter(text); // raises: nothing changes
        d->filterText = text;
        refilter(this, d.get(), std::move(e));
        return;
    }
    d->filterText = text;
}

bool TKDataSet::Filtered() const
{
    return d->filtered;
}

void TKDataSet::SetFiltered(bool value)
{
    if (value == d->filtered)
        return;
    if (!d->active()) {
        d->filtered = value;
        return;
    }
    d->checkBrowse();
    std::unique_ptr<TKFilterExpression> e;
    if (value)
        e = d->compileFilter(d->filterText); // raises: stays unfiltered
    d->filtered = value;
    refilter(this, d.get(), std::move(e));
}

// Searches from `start` in steps of 1 or -1. With the filter on, the visible rows have passed it
// already; with it off, the filter text serves as the search condition, so records can be found
// without hiding the others. A blank text matches every record. The cursor stays put when nothing
// is found.
static bool findMatching(TKDataSet *ds, TDataSetData *d, int start, int step)
{
    d->checkActive();
    d->checkBrowse();
    std::unique_ptr<TKFilterExpression> own;
    const TKFilterExpression *e = nullptr;
    if (d->filtered) {
        e = d->filter.get();
    } else {
        own = d->compileFilter(d->filterText);
        e = own.get();
    }
    for (int i = start; i >= 0; i += step) {
        if (i >= d->recordCount() && step > 0)
            d->readUntil(i + 1);
        if (i >= d->recordCount())
            break;
        if (!e || e->Matches(d->visible[size_t(i)])) {
            d->moveTo(i);
            d->bof = d->eof = false;
            return true;
        }
    }
    Q_UNUSED(ds)
    return false;
}

bool TKDataSet::FindFirst()
{
    return findMatching(this, d.get(), 0, 1);
}

bool TKDataSet::FindLast()
{
    // The last record is known only once everything has been read.
    d->readUntil(-1);
    return findMatching(this, d.get(), d->recordCount() - 1, -1);
}

bool TKDataSet::FindNext()
{
    return findMatching(this, d.get(), d->cur + 1, 1);
}

bool TKDataSet::FindPrior()
{
    return findMatching(this, d.get(), d->cur - 1, -1);
}

void TKDataSet::RecalcFields()
{
    if (!d->active())
        return;
    d->dropCalc();
    // The buffer has calculated values of its own, which the marks per row do not cover.
    if (d->editing())
        d->calcBufferFields();
    d->notify(TDataSetData::TNote::DataSet);
}

const QList<TKDataLink *> &TKDataSet::DataLinks() const
{
    return d->links;
}

// --- TKQuery ---

TKQuery::TKQuery(QObject *parent)
    : TKDataSet(parent)
{ }

// A new parameter list closes the dataset, since its rows belong to the old one; the caller opens
// it again. Setting an equal list changes nothing and leaves it open.
void TKQuery::SetParams(const QVariantList &params)
{
    if (params == m_params)
        return;
    if (Active())
        Close();
    m_params = params;
}

void TKQuery::SetSQL(const QString &sql)
{
    if (sql == m_sql)
        return;
    if (Active())
        Close();
    m_sql = sql;
}

void TKQuery::SetUpdateTable(const QString &table)
{
    m_updateTable = table.trimmed();
}

QString TKQuery::UpdateTableName() const
{
    // A table set by hand wins. Otherwise it is worked out from the SQL on each call, and an empty
    // answer makes the dataset read-only through CanModify.
    return m_updateTable.isEmpty() ? SingleTableOf(m_sql) : m_updateTable;
}

int TKQuery::ExecSQL()
{
    if (!Connection())
        throw EDataSetError(QStringLiteral("Для набора данных '%1' не задано соединение с базой "
                                           "данных.")
                                .arg(objectName()));
    return Connection()->Execute(m_sql, CommandTimeout());
}

namespace {

struct TToken
{
    enum Kind { End, Word, Name, Symbol, Literal } kind = End;
    QString text; // words upper-cased; names unquoted
};

// Splits SQL into just what SingleTableOf needs. Literals lose their text and digits outside words
// come out as single symbols. The scanner holds a reference, so the text must outlive it.
class TSqlScanner
{
public:
    explicit TSqlScanner(const QString &text)
        : s(text)
    { }
    TToken next()
    {
        skipBlank();
        TToken t;
        if (i >= s.size())
            return t;
        const QChar c = s[i];
        if (c == u'\'') {
            i = quotedEnd(i, u'\'');
            t.kind = TToken::Literal;
            return t;
        }
        // Quoted names become Name tokens, which isWord does not accept: a column called "FROM" is
        // not taken for the keyword.
        if (c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? u']' : c;
            const qsizetype start = i + 1;
            const qsizetype end = quotedEnd(i, close);
            t.kind = TToken::Name;
            t.text = s.mid(start, qMax<qsizetype>(0, end - start - 1));
            i = end;
            return t;
        }
        if (c.isLetter() || c == u'_') {
            const qsizetype start = i;
            while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_' || s[i] == u'$'))
                ++i;
            t.kind = TToken::Word;
            t.text = s.mid(start, i - start);
            return t;
        }
        t.kind = TToken::Symbol;
        t.text = QString(c);
        ++i;
        return t;
    }

private:
    // Blanks and both kinds of comment may follow each other in any number, so it starts over
    // after each comment. An unclosed block comment ends at the end of the text.
    void skipBlank()
    {
        for (;;) {
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i + 1 < s.size() && s[i] == u'-' && s[i + 1] == u'-') {
                while (i < s.size() && s[i] != u'\n')
                    ++i;
                continue;
            }
            if (i + 1 < s.size() && s[i] == u'/' && s[i + 1] == u'*') {
                i += 2;
                while (i + 1 < s.size() && !(s[i] == u'*' && s[i + 1] == u'/'))
                    ++i;
                i = qMin(s.size(), i + 2);
                continue;
            }
            return;
        }
    }
    // Returns the position after the closing quote. A doubled quote belongs to the content: in
    // 'it''s' the pair at 3 and 4 is jumped over and the result is 7. Square brackets have no such
    // doubling here, and an unclosed quote runs to the end.
    qsizetype quotedEnd(qsizetype from, QChar close) const
    {
        qsizetype j = from + 1;
        while (j < s.size()) {
            if (s[j] == close) {
                if (close != u']' && j + 1 < s.size() && s[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }
    const QString &s;
    qsizetype i = 0;
};

// The comparison ignores case because next() hands words over as they are written.
bool isWord(const TToken &t, const char *w)
{
    return t.kind == TToken::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

} // namespace

// Finds the table a query can be written back to, or an empty string when there is not exactly
// one. SELECT a, (SELECT max(x) FROM t2) FROM dbo.t1 AS p WHERE a > 0 gives dbo.t1. DISTINCT,
// GROUP BY, joins, set operations and a subquery in FROM are refused, as a result row would not
// stand for one row of one table.
QString TKQuery::SingleTableOf(const QString &sql)
{
    TSqlScanner sc(sql);
    TToken t = sc.next();
    if (!isWord(t, "SELECT"))
        return QString();
    // to the FROM of the outer SELECT
    int depth = 0;
    // Only words outside parentheses count, so the FROM of a subquery in the column list is passed
    // over.
    for (t = sc.next(); t.kind != TToken::End; t = sc.next()) {
        if (t.kind == TToken::Symbol && t.text == u"(")
            ++depth;
        else if (t.kind == TToken::Symbol && t.text == u")")
            --depth;
        else if (depth == 0 && isWord(t, "DISTINCT"))
            return QString();
        else if (depth == 0 && isWord(t, "FROM"))
            break;
    }
    if (t.kind == TToken::End)
        return QString();
    // one table name, possibly schema-qualified
    t = sc.next();
    if (t.kind != TToken::Word && t.kind != TToken::Name)
        return QString();
    QString table = t.text;
    t = sc.next();
    while (t.kind == TToken::Symbol && t.text == u".") {
        t = sc.next();
        if (t.kind != TToken::Word && t.kind != TToken::Name)
            return QString();
        table += u'.' + t.text;
        t = sc.next();
    }
    // an alias
    if (isWord(t, "AS"))
        t = sc.next();
    // A word after the table is its alias unless it starts the next clause. Keywords must stay
    // unread here, so that the loop below sees a JOIN and refuses it.
    if ((t.kind == TToken::Word || t.kind == TToken::Name)
        && !(isWord(t, "WHERE") || isWord(t, "ORDER") || isWord(t, "GROUP") || isWord(t, "HAVING")
            || isWord(t, "LIMIT") || isWord(t, "UNION") || isWord(t, "JOIN") || isWord(t, "INNER")
            || isWord(t, "LEFT") || isWord(t, "RIGHT") || isWord(t, "FULL") || isWord(t, "CROSS")
            || isWord(t, "NATURAL") || isWord(t, "OFFSET") || isWord(t, "FOR")
            || isWord(t, "EXCEPT") || isWord(t, "INTERSECT")))
        t = sc.next();
    // the rest must not bring in another table or combine results
    depth = 0;
    // Goes through the rest of the statement. Tables inside parentheses, such as WHERE id IN
    // (SELECT ...), only restrict the rows and are allowed; a comma outside them would add a table
    // to FROM.
    for (;; t = sc.next()) {
        if (t.kind == TToken::End)
            return table;
        if (t.kind == TToken::Symbol && t.text == u"(") {
            ++depth;
            continue;
        }
        if (t.kind == TToken::Symbol && t.text == u")") {
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (t.kind == TToken::Symbol && (t.text == u","))
            return QString();
        if (isWord(t, "JOIN") || isWord(t, "INNER") || isWord(t, "LEFT") || isWord(t, "RIGHT")
            || isWord(t, "FULL") || isWord(t, "CROSS") || isWord(t, "NATURAL") || isWord(t, "UNION")
            || isWord(t, "EXCEPT") || isWord(t, "INTERSECT") || isWord(t, "GROUP"))
            return QString();
        if (isWord(t, "ORDER") || isWord(t, "LIMIT") || isWord(t, "OFFSET"))
            return table; // nothing after these changes the table
    }
}

// --- TKTable ---

TKTable::TKTable(QObject *parent)
    : TKDataSet(parent)
{ }

void TKTable::SetTableName(const QString &name)
{
    if (name == m_tableName)
        return;
    // Unlike TKQuery, which closes itself, a table refuses a new name or order while it is open.
    CheckInactive("TableName");
    m_tableName = name.trimmed();
}

void TKTable::SetIndexFieldNames(const QString &names)
{
    if (names == m_indexFieldNames)
        return;
    CheckInactive("IndexFieldNames");
    m_indexFieldNames = names;
}

// [name], or [schema].[name]; a name with "]" cannot be written so and is refused.
QString BracketSqlName(const QString &name)
{
    QStringList parts;
    for (QString p : name.split(u'.')) {
        p = p.trimmed();
        // Quotes already there are taken off first, so dbo.Staff and [dbo].[Staff] give the same
        // result. The split at dots comes before that, so [a.b] falls into "[a" and "b]" and is
        // refused for its bracket.
        if ((p.startsWith(u'[') && p.endsWith(u']')) || (p.startsWith(u'"') && p.endsWith(u'"')))
            p = p.mid(1, p.size() - 2);
        if (p.isEmpty() || p.contains(u']') || p.contains(u'"'))
            throw EDataSetError(
                QStringLiteral("Недопустимое имя объекта базы данных: \"%1\".").arg(name));
        parts.append(u'[' + p + u']');
    }
    return parts.join(u'.');
}

// Builds the query from the table name and the sort fields, each name bracketed: Staff with
// "Dept;Name" gives SELECT * FROM [Staff] ORDER BY [Dept], [Name]. Without sort fields the order
// is left to the database.
QString TKTable::SelectSql() const
{
    if (m_tableName.isEmpty())
        throw EDataSetError(
            QStringLiteral("Не задано имя таблицы набора данных '%1'.").arg(objectName()));
    QString sql = QStringLiteral("SELECT * FROM ") + BracketSqlName(m_tableName);
    const QStringList order = splitNames(m_indexFieldNames);
    if (!order.isEmpty()) {
        QStringList cols;
        for (const QString &c : order)
            cols.append(BracketSqlName(c));
        sql += QStringLiteral(" ORDER BY ") + cols.join(QStringLiteral(", "));
    }
    return sql;
}

// --- state names ---

QString DataSetStateName(TDataSetState state)
{
    switch (state) {
    case TDataSetState::dsInactive:
        return QStringLiteral("Набор данных закрыт");
    case TDataSetState::dsBrowse:
        return QStringLiteral("Просмотр");
    case TDataSetState::dsEdit:
        return QStringLiteral("Редактирование");
    case TDataSetState::dsInsert:
        return QStringLiteral("Новая запись");
    case TDataSetState::dsSetKey:
    case TDataSetState::dsFilter:
        return QStringLiteral("Фильтр...");
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc:
        return QStringLiteral("Генерация значений...");
    case TDataSetState::dsNewValue:
    case TDataSetState::dsOldValue:
    case TDataSetState::dsCurValue:
        return QStringLiteral("Редактирование...");
    case TDataSetState::dsBlockRead:
        return QStringLiteral("Чтение данных...");
    case TDataSetState::dsOpening:
        return QStringLiteral("Загрузка данных...");
    }
    return QString();
}

// Accepts null, so a status line can be filled without checking for a dataset first.
QString DataSetStateName(const TKDataSet *dataSet)
{
    return dataSet ? DataSetStateName(dataSet->State()) : QStringLiteral("Набор данных не найден");
}
