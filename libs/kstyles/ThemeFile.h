#pragma once
// The theme file: UTF-8 text, one "[Section]" per group of fields and "Key=Value" lines.
// [View] holds the flags (1/0), [Colors] the colours, one section per font
// (Name, Size, Style, Color, Pitch, Charset). Lines starting with ';' or '#' are comments.

#include <QString>

struct TAppStyleRecord;

namespace KStyles {

// A bare or relative name is taken in the program folder; an empty one is the default theme.
QString resolveThemeFile(const QString &name);

QString themeText(const TAppStyleRecord &record);
// Every field whose value can be read is set; unknown keys and unreadable values change nothing.
void applyThemeText(const QString &text, TAppStyleRecord &record);

// A missing file leaves the record as it is. Returns the error text, empty on success.
QString readThemeFile(const QString &path, TAppStyleRecord &record);
// Written whole or not at all. Returns the error text, empty on success.
QString writeThemeFile(const QString &path, const TAppStyleRecord &record);

} // namespace KStyles
