/*
 * Stores grouping parameters in an INI file and restores them against the current dataset. Saving
 * writes numbered keys without gaps, and loading counts upwards until a key is missing, so the two
 * depend on the same numbering. Entries that no longer fit the dataset are dropped on loading,
 * which means the result can be incomplete and IsComplete is worth testing.
 */
#include "GroupParams.h"

#include "Exceptions.h"
#include "KDataSet.h"
#include "KField.h"
#include "StatCalc.h"

#include <QSettings>
#include <algorithm>

namespace {

const QString kGroupKey = QStringLiteral("GroupField_%1");
const QString kFunctionKey = QStringLiteral("FunctionField_%1");

} // namespace

QString GroupingSectionName(const QString &windowClass, const QString &objectName)
{
    // For example, "TFormMain" and "edList" give "GROUPING_TFORMMAIN.EDLIST".
    return QStringLiteral("GROUPING_%1.%2").arg(windowClass, objectName).toUpper();
}

TGroupingParams LoadGroupingParams(
    const QString &iniFile, const QString &section, const TKDataSet &dataSet)
{
    TGroupingParams params;
    QSettings settings(iniFile, QSettings::IniFormat);
    settings.beginGroup(section);
    for (int n = 1;; ++n) {
        const QString key = kGroupKey.arg(n);
        if (!settings.contains(key))
            break;
        const TKField *field = dataSet.FindField(settings.value(key).toString().trimmed());
        // An unusable entry is skipped without ending the loop, so the numbers after it are still
        // read.
        if (!field || !IsGroupFieldKind(StatFieldKind(field->DataType())))
            continue;
        // A field may be grouped by only once, so a repeated name is dropped and its first
        // position counts. Result columns below have no such check, since one field can carry
        // several functions.
        const bool listed = std::any_of(params.GroupFields.cbegin(), params.GroupFields.cend(),
            [field](const TGroupingParams::TGroupField &g) {
                return g.FieldName.compare(field->FieldName(), Qt::CaseInsensitive) == 0;
            });
        if (!listed)
            params.GroupFields.append({ field->FieldName(), field->DisplayLabel() });
    }
    for (int n = 1;; ++n) {
        const QString key = kFunctionKey.arg(n);
        if (!settings.contains(key))
            break;
        const QStringList words = settings.value(key).toString().split(u';');
        // "PRICE;SUM" splits into two words and is accepted; "PRICE" gives one and "PRICE;SUM;X"
        // three, and both are skipped.
        if (words.size() != 2)
            continue;
        const TKField *field = dataSet.FindField(words.at(0).trimmed());
        if (!field || !IsResultFieldKind(StatFieldKind(field->DataType())))
            continue;
        // The name is taken from the dataset's field, so the file's spelling does not carry over.
        params.ResultColumns.append({ field->FieldName(), field->DisplayLabel(),
            GroupFunctionOfKey(words.at(1).trimmed()) });
    }
    return params;
}

void SaveGroupingParams(
    const QString &iniFile, const QString &section, const TGroupingParams &params)
{
    QSettings settings(iniFile, QSettings::IniFormat);
    // Removing the section first clears old higher numbers. If three group fields were stored and
    // two are saved now, a leftover GroupField_3 would otherwise be loaded again. The section name
    // must not be empty, because QSettings would then remove every key in the file.
    settings.remove(section);
    settings.beginGroup(section);
    for (int i = 0; i < params.GroupFields.size(); ++i)
        settings.setValue(kGroupKey.arg(i + 1), params.GroupFields.at(i).FieldName);
    for (int i = 0; i < params.ResultColumns.size(); ++i) {
        const TGroupingParams::TResultColumn &c = params.ResultColumns.at(i);
        settings.setValue(
            kFunctionKey.arg(i + 1), QString(c.FieldName + u';' + GroupFunctionKey(c.Function)));
    }
    settings.endGroup();
    // setValue only changes the settings in memory; sync writes them out, so the status has to be
    // read after it to show a write failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw ESystemError(
            QStringLiteral("Ошибка сохранения параметров группировки в файле \"%1\"!")
                .arg(iniFile));
}
