#pragma once
// Record snapshots: a copy of every field of a dataset's current record, taken at one moment,
// that stays valid while the dataset moves on or changes. The record editor keeps one before and
// one after an edit to log what changed, and a copy buffer of them to clone records; registers
// read single values out of them.
//
// A snapshot owns its entries; whoever creates one frees it. The field pointers inside are valid
// only as long as the dataset's fields exist (a destroyed dataset leaves the snapshot without a
// dataset, and its fields are then never touched).

#include "KDataSet.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class TKField;

struct TFieldData
{
    TKField *Field = nullptr; // not owned; null for a missing entry
    QString FieldName; // the field's name when the snapshot was taken
    bool IsNull = true;
    QVariant Value; // invalid when IsNull
};

struct TRecordData
{
    QPointer<TKDataSet> DataSet; // not owned; null for an empty snapshot
    std::vector<TFieldData> Fields; // one per field, in the dataset's field order
};

using TRecordDataPtr = std::unique_ptr<TRecordData>;
// Snapshots in the order they were taken; an entry taken from no dataset is null.
using TCopyBuffer = std::vector<TRecordDataPtr>;

// Selection flags of RecordDataText and ChangedFieldsText: an entry is marked when rdfAll is set
// or when it meets one of the criteria whose flag is set.
enum TRecordDataFlag : int {
    rdfAll = 0x01,
    rdfRequired = 0x02,
    rdfVisible = 0x04,
    rdfHidden = 0x08,
    rdfIndex = 0x10, // the dataset's key field or a field of a table's index field list
    rdfNamedId = 0x20, // named "id", letter case ignored
    rdfTagZero = 0x40,
    rdfTagged = 0x80,
    rdfTag255 = 0x100,
};

// A snapshot of the current record (lookup and calculated fields included); null for no dataset.
TRecordDataPtr CreateRecordData(TKDataSet *dataSet);
void FreeRecordData(TRecordDataPtr &data);
void AddToCopyBuffer(TKDataSet *dataSet, TCopyBuffer &buffer);
// Writes the data fields named in the list (separated by line breaks, commas or semicolons,
// blanks around names ignored, letter case too) from every snapshot of the buffer that was taken
// from this very dataset into its current record, which must be in edit or insert state.
void PasteFromCopyBuffer(TKDataSet *dataSet, const TCopyBuffer &buffer, const QString &fieldList);
// Frees every snapshot, the last first, and empties the buffer.
void ClearCopyBuffer(TCopyBuffer &buffer);

// "<NULL>" for null; "{DATA [XXXXXXXX]}" with the CRC-32 of the bytes of a BLOB or memo value;
// otherwise the value as text. Empty for no snapshot or an index out of range.
QString EntryValueText(const TRecordData *data, int index);
// name="value text"; empty for no snapshot or an index out of range.
QString FieldEntryText(const TRecordData *data, int index);
// A copy of the first entry with the name (letter case ignored); a null entry when none.
TFieldData FindFieldData(const TRecordData *data, const QString &name);
// -1 for null.
int FieldAsInteger(const TRecordData *data, const QString &name);
// "NULL" or the integer value.
QString FieldAsSqlText(const TRecordData *data, const QString &name);
// -1 for null; a date or date-time counts in days since 30.12.1899 with the time as fraction.
double FieldAsFloat(const TRecordData *data, const QString &name);
// An invalid value for null or for a value that is not a date.
QDateTime FieldAsDateTime(const TRecordData *data, const QString &name);

// The entry texts of the marked entries, joined by ", " (lookup fields never).
QString RecordDataText(const TRecordData *data, int flags);
// The entries of data that are marked or whose value text differs from the entry at the same
// position in other (lookup and calculated fields never); empty unless both snapshots have a
// dataset and the same non-zero number of entries. Value texts that differ only in the case of
// the Latin letters A–Z are equal.
QString ChangedFieldsText(const TRecordData *data, const TRecordData *other, int flags);
// Whether a data field named in the list ("*": any; separated by line breaks, commas or
// semicolons, names taken as written) has a different value text in other; false unless both
// snapshots have a dataset and the same non-zero number of entries.
bool AnyFieldChanged(const TRecordData *data, const TRecordData *other, const QString &fieldList);

// Value texts compared as the snapshots compare them: only A–Z and a–z are taken as equal.
bool SameValueText(const QString &a, const QString &b);
