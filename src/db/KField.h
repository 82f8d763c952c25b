#pragma once
// A field of a dataset: one column of its rows (data field), a value taken from another dataset
// by key (lookup field) or a value filled by the dataset's OnCalcFields (calculated field).
// Fields belong to their dataset.
//
// Values are those of the current record; while the dataset is in edit or insert state, those of
// the record being edited. Reading a null value gives 0, "", false or an invalid date.
// Assigning needs edit or insert state (or, for calculated fields, OnCalcFields); a failed
// conversion or a wrong state raises EDataSetError with a Russian message.

#include "DbTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TKDataSet;
struct TDataSetData;
struct TLookupIndex;

class TKField
{
public:
    TKField(const TKField &) = delete;
    TKField &operator=(const TKField &) = delete;

    TKDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    TFieldKind FieldKind() const { return m_kind; }
    TFieldType DataType() const { return m_type; }
    // Declared size of sized text types (characters); 0 otherwise or when unlimited.
    int Size() const { return m_size; }
    // Position in the dataset's field list.
    int Index() const;
    bool IsBlob() const { return IsBlobFieldType(m_type); }
    // "table.column" of a data field read from a table column; empty for expressions and
    // client-side fields.
    QString Origin() const;

    // --- value of the current record ---
    bool IsNull() const;
    void Clear();
    QVariant AsVariant() const; // null QVariant for null; typed otherwise (qint64, double, ...)
    void SetAsVariant(const QVariant &value);
    QVariant Value() const { return AsVariant(); }
    void SetValue(const QVariant &value) { SetAsVariant(value); }
    // The value as read from the database while the record is edited; the value otherwise.
    QVariant OldValue() const;

    int AsInteger() const;
    void SetAsInteger(int value);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 value);
    double AsFloat() const;
    void SetAsFloat(double value);
    // Booleans read as the DisplayValues texts ("Да"/"Нет"), floats with the Russian decimal
    // comma, dates as dd.mm.yyyy (date-times with hh:nn:ss unless midnight), BLOBs as their
    // bytes in UTF-8. Assigning "" clears a field that is not a text field.
    QString AsString() const;
    void SetAsString(const QString &value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &value);
    QDate AsDate() const;
    void SetAsDate(const QDate &value);
    QTime AsTime() const;
    void SetAsTime(const QTime &value);
    QByteArray AsBytes() const; // BLOB bytes; text as UTF-8
    void SetAsBytes(const QByteArray &value);

    // BLOBs through devices and files; failures raise EDataSetError naming the file.
    void LoadFromStream(QIODevice &device);
    void SaveToStream(QIODevice &device) const;
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;

    // The text a grid shows: DisplayFormat applied (dates, times and numbers), Boolean fields
    // through DisplayValues; empty for null.
    QString DisplayText() const;

    // --- values of any record, by record index (RecNo() - 1), for grids; the record being
    // edited shows its edited values. No cursor movement, no events. ---
    bool IsNullAt(int recIndex) const;
    QVariant ValueAt(int recIndex) const;
    QString DisplayTextAt(int recIndex) const;
    // AsString of that record.
    QString AsStringAt(int recIndex) const;

    // --- presentation ---
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &value);
    // Delphi notation: "dd.mm.yyyy", "dd.mm.yyyy hh:nn:ss", "#,##0.00".
    const QString &DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &value);
    const QString &EditMask() const { return m_editMask; }
    void SetEditMask(const QString &value) { m_editMask = value; }
    // "true text;false text" of Boolean fields; empty means "Да;Нет".
    const QString &DisplayValues() const { return m_displayValues; }
    void SetDisplayValues(const QString &value);
    bool Required() const { return m_required; }
    // From the column's NOT NULL without a default, unless the program set it.
    void SetRequired(bool value)
    {
        m_required = value;
        m_requiredSet = true;
    }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);
    // Horizontal alignment; numbers default to the right, everything else to the left.
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment value);
    // Width of a grid column in characters.
    int DisplayWidth() const;
    void SetDisplayWidth(int value) { m_displayWidth = value; }
    int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }

    // --- lookup fields (set while the dataset is closed) ---
    // Values of KeyFields ("a;b") of this dataset are looked up in LookupKeyFields of
    // LookupDataSet (not owned; must be open for values to appear) and give LookupResultField.
    // Assigning a lookup field sets the key fields from the lookup row whose result equals the
    // value (null clears them).
    TKDataSet *LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TKDataSet *value);
    const QString &KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &value);
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString &value);
    const QString &LookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString &value);
    bool Lookup() const { return m_kind == TFieldKind::fkLookup; }
    bool Calculated() const { return m_kind == TFieldKind::fkCalculated; }

    // Raised after the value of the current record was assigned.
    std::function<void(TKField &)> OnChange;

private:
    friend class TKDataSet;
    friend struct TDataSetData;
    friend bool MatchValue(const TDataSetData *d, const TKField *f, int storageRow,
        const QVariant &value, TLocateOptions options);
    TKField(TKDataSet *dataSet, const QString &name, TFieldKind kind, TFieldType type, int size);

    void SetValueChecked(const QVariant &value);
    void ClearLookupBinding();

    TKDataSet *m_dataSet;
    QString m_fieldName;
    TFieldKind m_kind;
    TFieldType m_type;
    int m_size;
    int m_index = -1;
    // Storage column of data fields (in the row store) and calculated fields (in the calc store).
    int m_column = -1;
    bool m_declared = false; // added by the program; kept over close and open
    bool m_typeFixed = false; // the declared type wins over the column's type
    bool m_expression = false;
    QString m_originTable;
    QString m_originColumn;

    QString m_displayLabel;
    QString m_displayFormat;
    QString m_editMask;
    QString m_displayValues;
    QString m_trueText;
    QString m_falseText;
    bool m_required = false;
    bool m_requiredSet = false;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_alignmentSet = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_displayWidth = 0;
    int m_tag = 0;

    TKDataSet *m_lookupDataSet = nullptr; // not owned
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    // Resolved at open: key fields here, key and result fields there.
    std::vector<TKField *> m_lookupKeys;
    std::vector<TKField *> m_lookupTargetKeys;
    TKField *m_lookupResult = nullptr;
    int m_lookupGeneration = -1; // of the lookup dataset's fields when resolved
    std::shared_ptr<TLookupIndex> m_lookupCache; // the lookup dataset's index of the keys
    int m_lookupCacheVersion = -1;
    int m_ownGeneration = -1;
};
