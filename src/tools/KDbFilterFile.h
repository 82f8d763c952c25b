#pragma once
// Filter files (".flt"): the sections of one or more filters in the key format of the settings
// file ("наборы фильтров"), which the user saves and loads. A filter file comes from outside
// the program: it is read by a strict reader of its own (sections, "key=value" lines, blank and
// comment lines) that refuses anything else with the file and the line, and a filter's section
// is checked against the filter's own items before any of it is taken. It is written whole
// through a temporary file, so a failed write leaves the old file as it was.

#include <QList>
#include <QString>

class TKDbFilter;

namespace KDFFile {

struct TEntry
{
    QString key;
    QString value;
    int line = 0;
};

struct TSection
{
    QString name;
    int line = 0;
    QList<TEntry> entries;
};

// The sections in file order; EKDbFilterError "Файл фильтра \"%1\", строка %2: ..." for a file
// that cannot be read, holds bytes that are not text, or a line that is not of the format.
QList<TSection> Read(const QString &fileName);
// Values keep backslashes, line breaks and surrounding blanks through "\\", "\n", "\r", "\s".
void Write(const QString &fileName, const QList<TSection> &sections);

// Every key of the section belongs to an item of the filter (or to an item the window no
// longer declares, whose field is still a column of the dataset), names the item's own field
// and class, and holds a value of its kind and range; EKDbFilterError naming the line otherwise.
void Validate(const QString &fileName, const TSection &section, TKDbFilter &filter);

// The names of the item classes.
const QStringList &ItemClassNames();

} // namespace KDFFile
