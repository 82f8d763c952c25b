/*
 * Builds the field map of an import and moves it to and from QSettings. InitialFieldMap proposes a
 * row for each data or lookup field, and Apply then lays a stored state over those rows without
 * adding any. Save writes the layout that Stored and Apply read, so the three must change
 * together. Field names are matched ignoring case throughout, and sources are kept as captions,
 * not as column numbers, so they are looked up again in each new source.
 */
#include "ImportFieldMap.h"

#include "DbTypes.h"
#include "KDataSet.h"
#include "KField.h"

#include <QSettings>

namespace {
const QString kFirstRowKey = QStringLiteral("FirstRowNames");
const QString kKeyKey = QStringLiteral("KeyField");
const QString kFieldsGroup = QStringLiteral("Fields");
} // namespace

int TImportFieldMap::IndexOf(const QString &fieldName) const
{
    for (qsizetype i = 0; i < Rows.size(); ++i) {
        if (Rows.at(i).FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int TImportFieldMap::KeyIndex() const
{
    for (qsizetype i = 0; i < Rows.size(); ++i) {
        if (Rows.at(i).Key)
            return int(i);
    }
    return -1;
}

void TImportFieldMap::Save(QSettings &settings, const QString &group) const
{
    // Without this, subgroups of fields that are no longer in the map would survive and be read
    // back by Apply.
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(kFirstRowKey, FirstRowNames);
    const int key = KeyIndex();
    // Written even when no row has the mark, as an empty name.
    settings.setValue(kKeyKey, key >= 0 ? Rows.at(key).FieldName : QString());
    settings.beginGroup(kFieldsGroup);
    for (const TImportFieldRow &row : Rows) {
        settings.beginGroup(row.FieldName);
        settings.setValue(QStringLiteral("Checked"), row.Checked);
        settings.setValue(QStringLiteral("Source"), row.Source);
        settings.setValue(QStringLiteral("Constant"), row.Constant);
        settings.endGroup();
    }
    settings.endGroup();
    settings.endGroup();
}

bool TImportFieldMap::Stored(QSettings &settings, const QString &group)
{
    settings.beginGroup(group);
    // Save writes this entry for every map, even one with no rows, so its presence is enough to
    // tell that a map is there.
    const bool stored = settings.contains(kFirstRowKey);
    settings.endGroup();
    return stored;
}

void TImportFieldMap::Apply(QSettings &settings, const QString &group, const QStringList &columns)
{
    settings.beginGroup(group);
    FirstRowNames = settings.value(kFirstRowKey, FirstRowNames).toBool();
    const int key = IndexOf(settings.value(kKeyKey).toString());
    if (settings.contains(kKeyKey)) {
        // The old marks go first, so that at most one row carries the mark afterwards.
        for (TImportFieldRow &row : Rows)
            row.Key = false;
        if (key >= 0)
            Rows[key].Key = true;
    }
    settings.beginGroup(kFieldsGroup);
    const QStringList stored = settings.childGroups();
    for (const QString &name : stored) {
        const int index = IndexOf(name);
        // This test comes before beginGroup, so skipping the field leaves the group nesting
        // balanced.
        if (index < 0)
            continue; // a field this dataset does not have
        TImportFieldRow &row = Rows[index];
        settings.beginGroup(name);
        row.Checked = settings.value(QStringLiteral("Checked"), row.Checked).toBool();
        row.Constant = settings.value(QStringLiteral("Constant"), row.Constant).toString();
        // The stored caption is replaced by the column's own spelling: "NAME" in the settings
        // becomes "Name" if that is the caption in the source.
        const int column
            = FindSourceColumn(columns, settings.value(QStringLiteral("Source")).toString());
        row.Source = column >= 0 ? columns.at(column) : QString();
        settings.endGroup();
    }
    settings.endGroup();
    settings.endGroup();
}

QString ImportTypeName(int fieldType)
{
    QString name = FieldTypeName(TFieldType(fieldType));
    // For example, "ftInteger" becomes "Integer"; a name without the prefix is returned as it is.
    if (name.startsWith(QLatin1String("ft")))
        name.remove(0, 2);
    return name;
}

int FindSourceColumn(const QStringList &columns, const QString &caption)
{
    if (caption.isEmpty())
        return -1;
    // The exact pass runs over all the columns first: for "Name" among "name" and "Name" it gives
    // 1, where the second pass alone would give 0.
    const qsizetype exact = columns.indexOf(caption);
    if (exact >= 0)
        return int(exact);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(caption, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

TImportFieldMap InitialFieldMap(const TKDataSet *dataSet, const QString &keyField,
    const QString &ownerField, int ownerValue, const QStringList &columns)
{
    TImportFieldMap map;
    if (!dataSet)
        return map;
    for (const TKField *f : dataSet->Fields()) {
        // Fields of other kinds, such as calculated ones, get no row, and so Apply passes over
        // them too.
        if (f->FieldKind() != TFieldKind::fkData && f->FieldKind() != TFieldKind::fkLookup)
            continue;
        TImportFieldRow row;
        const bool isKey = f->FieldName().compare(keyField, Qt::CaseInsensitive) == 0;
        const bool isOwner
            = !ownerField.isEmpty() && f->FieldName().compare(ownerField, Qt::CaseInsensitive) == 0;
        row.Checked = f->Required() && !isKey;
        row.Key = isKey;
        row.Caption = f->DisplayLabel();
        row.FieldName = f->FieldName();
        row.TypeName = ImportTypeName(int(f->DataType()));
        // by the field name, as the columns' captions name the fields; else by the display name
        int column = -1;
        // All columns are tried by field name before any is tried by display name. With columns
        // "Name" and "CODE", a field "Code" displayed as "Name" takes "CODE", and the second loop
        // doesn't run.
        for (qsizetype i = 0; i < columns.size() && column < 0; ++i) {
            if (columns.at(i).compare(f->FieldName(), Qt::CaseInsensitive) == 0)
                column = int(i);
        }
        for (qsizetype i = 0; i < columns.size() && column < 0; ++i) {
            if (columns.at(i).compare(f->DisplayLabel(), Qt::CaseInsensitive) == 0)
                column = int(i);
        }
        row.Source = column >= 0 ? columns.at(column) : QString();
        // The owner test comes first, so an owner field that is also the key still gets the owner
        // value.
        if (isOwner)
            row.Constant = QString::number(ownerValue);
        else if (!isKey)
            row.Constant = kImportNullText;
        map.Rows << row;
    }
    return map;
}
