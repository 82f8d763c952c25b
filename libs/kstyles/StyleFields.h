#pragma once
// The fields of the style record by name: the theme file and the editor walk the same tables.

#include "AppStyleRecord.h"

#include <QString>
#include <span>

namespace KStyles {

// Every text this library gives to Qt is on the heap: the program frees the library after each
// call, and the characters of a QStringLiteral would go with it while a copy of the string lives
// on.
inline QString libText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct FlagField
{
    const char *key;
    bool TAppStyleRecord::*member;
    const char *caption;
};

struct ColorField
{
    const char *key;
    int32_t &(*get)(TAppStyleRecord &record);
    const char *caption;
};

struct FontField
{
    const char *key;
    TFontRecord TAppStyleRecord::*member;
    const char *caption;
};

std::span<const FlagField> flagFields();
std::span<const ColorField> colorFields();
std::span<const FontField> fontFields();

struct SystemColor
{
    int index;
    const char *key; // in the theme file
    const char *caption; // in the editor
};
std::span<const SystemColor> systemColors();

// "#RRGGBB", a system colour key, or "0x%08X" for any other value; parsing accepts the three
// and no other text.
QString styleColorToText(int32_t color);
bool styleColorFromText(const QString &text, int32_t &color);

struct Charset
{
    int code;
    const char *caption;
};
std::span<const Charset> charsets();
QString charsetCaption(int code);

// "полужирный курсив ..." of the style bits; empty for a regular font.
QString fontStyleCaption(uint8_t style);

} // namespace KStyles
