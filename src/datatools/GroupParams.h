#pragma once
// The grouping parameters a user confirmed, remembered per window and record editor in the
// program's settings file: section "GROUPING_<window class>.<editor object name>" (upper-cased),
// keys "GroupField_<n>" = field name and "FunctionField_<n>" = field name ";" function key, each
// numbered from 1 in list order. The section is written anew whole on every save.

#include <QList>
#include <QString>

class TKDataSet;

struct TGroupingParams
{
    struct TGroupField
    {
        QString FieldName;
        QString DisplayName;
    };
    struct TResultColumn
    {
        QString FieldName;
        QString DisplayName;
        int Function = 0; // TGroupFunction
    };
    QList<TGroupField> GroupFields;
    QList<TResultColumn> ResultColumns;

    bool IsComplete() const { return !GroupFields.isEmpty() && !ResultColumns.isEmpty(); }
};

QString GroupingSectionName(const QString &windowClass, const QString &objectName);

// Group fields are read from number 1 up to the first missing key, skipping names the dataset
// lacks or cannot group by; then the result columns likewise, skipping values that are not two
// ';'-separated words or name a field that is missing or not a number; an unknown function key
// reads as SUM. Display names come from the dataset's fields.
TGroupingParams LoadGroupingParams(
    const QString &iniFile, const QString &section, const TKDataSet &dataSet);
// Raises ESystemError when the file cannot be written.
void SaveGroupingParams(
    const QString &iniFile, const QString &section, const TGroupingParams &params);
