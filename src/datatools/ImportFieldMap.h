#pragma once
// The field map of the import wizard: for each data or lookup field of the dataset, whether it
// is imported, whether it is the key that decides if a row is present already, and where its
// value comes from (a source column by its caption, else a constant text). Kept in the tool
// settings file for each window and saved to and loaded from map files (".imp").

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;
class TKDataSet;

// The constant that clears a field.
inline const QString kImportNullText = QStringLiteral("<NULL>");

struct TImportFieldRow
{
    bool Checked = false;
    bool Key = false;
    QString Caption; // the field's display name
    QString FieldName;
    QString TypeName; // "String", "Integer", "DateTime", ...
    QString Source; // a source column's caption, or empty
    QString Constant;
};

struct TImportFieldMap
{
    bool FirstRowNames = true;
    QList<TImportFieldRow> Rows;

    // The row of the field (by name, ignoring case); -1 when none.
    int IndexOf(const QString &fieldName) const;
    // The row with the key mark; -1 when none.
    int KeyIndex() const;

    // The state under the group of the settings (the group is emptied first).
    void Save(QSettings &settings, const QString &group) const;
    // True when the group holds a map.
    static bool Stored(QSettings &settings, const QString &group);
    // Takes over what the group says for the fields of this map: the check box, the key mark,
    // the constant, and the source when a column of that caption (ignoring case) is among the
    // columns (else the source is cleared). Fields the group does not name keep their values;
    // the group's key mark, when it names a field of the map, replaces the map's.
    void Apply(QSettings &settings, const QString &group, const QStringList &columns);
};

// The initial map of the dataset's data and lookup fields, in field order: ticked when required
// and not the key field; the key mark on the key field; the source the column whose caption is
// the field name (else its display name), ignoring case; the constant the owner value for the
// owner field, empty for the key field, "<NULL>" otherwise.
TImportFieldMap InitialFieldMap(const TKDataSet *dataSet, const QString &keyField,
    const QString &ownerField, int ownerValue, const QStringList &columns);

// The data-access layer's name of a field type: "String", "Integer", "DateTime", ...
QString ImportTypeName(int fieldType);

// The column among the captions that the caption names: the same text, else the same ignoring
// case; -1 when none.
int FindSourceColumn(const QStringList &columns, const QString &caption);
