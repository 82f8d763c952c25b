/*
 * Turns the style record into theme text and back, and moves that text to and from disk. Reading
 * goes through parse, which sorts the lines into sections of raw strings; applyThemeText then
 * looks up the fields of the StyleFields tables and converts their values. Writing walks the same
 * tables, so one table entry makes a field both saved and loaded. The caller fills the record
 * beforehand, because a field without a usable value keeps what it held.
 */
#include "ThemeFile.h"

#include "AppStyleRecord.h"
#include "StyleFields.h"
#include "StylesLibrary.h"
#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

Q_LOGGING_CATEGORY(lcKStyles, "kadrix.kstyles", QtWarningMsg)

namespace KStyles {

namespace {

const QString kViewSection = libText("View");
const QString kColorsSection = libText("Colors");

using Section = QHash<QString, QString>; // lower-case key -> trimmed value

struct PitchName
{
    uint8_t pitch;
    const char *name;
};
constexpr PitchName kPitchNames[] = { { 0, "default" }, { 1, "variable" }, { 2, "fixed" } };

struct StyleBit
{
    uint8_t bit;
    const char *name;
};
constexpr StyleBit kStyleBits[]
    = { { 1, "bold" }, { 2, "italic" }, { 4, "underline" }, { 8, "strikeout" } };

constexpr int kMaxFontSize = 1000;

// Lines before the first section header are dropped. A section that appears twice is merged into
// one, and for a repeated key the last value wins. Trimming each line also removes the carriage
// return of Windows line ends.
QHash<QString, Section> parse(const QString &text)
{
    QHash<QString, Section> sections;
    Section *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // An insertion into sections could move its entries, but it happens only here and
            // replaces the pointer at once.
            current = &sections[line.mid(1, line.size() - 2).trimmed().toLower()];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 without an equals sign and 0 with an empty key. Only the first equals sign
        // splits, so a value may contain more of them.
        if (!current || eq <= 0)
            continue;
        current->insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

// value is written only on success; applyThemeText hands in the record's own field and relies on
// that.
bool readBool(const QString &text, bool &value)
{
    const QString t = text.toLower();
    if (t == u"1" || t == u"true" || t == u"yes") {
        value = true;
        return true;
    }
    if (t == u"0" || t == u"false" || t == u"no") {
        value = false;
        return true;
    }
    return false;
}

// Both bounds are included. Text that is no whole decimal number, or overflows int, fails in toInt
// and value stays unchanged.
bool readInt(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Gathers the bits in a local first, so one unknown word rejects the whole list and the old style
// stays. "bold, italic" gives 1 | 2 = 3; an empty text gives 0, which clears the style.
bool readStyle(const QString &text, uint8_t &style)
{
    uint8_t result = 0;
    const QStringList words
        = text.toLower().split(QRegularExpression(libText("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        bool known = false;
        for (const StyleBit &b : kStyleBits) {
            if (w == QLatin1String(b.name)) {
                result |= b.bit;
                known = true;
            }
        }
        if (!known)
            return false;
    }
    style = result;
    return true;
}

bool readPitch(const QString &text, uint8_t &pitch)
{
    const QString t = text.toLower();
    for (const PitchName &p : kPitchNames) {
        if (t == QLatin1String(p.name) || t == QString::number(p.pitch)) {
            pitch = p.pitch;
            return true;
        }
    }
    return false;
}

void warnDamaged(const QString &section, const QString &key, const QString &value)
{
    qCInfo(lcKStyles) << "theme: unreadable value kept as it was:" << section << key << value;
}

// Works key by key: a damaged value is logged and the remaining keys are still read. section
// serves only the log.
void applyFont(const Section &s, const QString &section, TFontRecord &font)
{
    auto value = [&](const char *key, QString &out) {
        // parse stored the keys in lower case, so the lookup must lower its key too.
        const auto it = s.constFind(QLatin1String(key).toString().toLower());
        if (it == s.constEnd())
            return false;
        out = *it;
        return true;
    };
    QString v;
    if (value("Name", v)) {
        if (!v.isEmpty())
            SetFontRecordName(font, v);
        else
            warnDamaged(section, libText("Name"), v);
    }
    int number = 0;
    if (value("Size", v)) {
        if (readInt(v, 1, kMaxFontSize, number))
            font.Size = number;
        else
            warnDamaged(section, libText("Size"), v);
    }
    if (value("Style", v) && !readStyle(v, font.Style))
        warnDamaged(section, libText("Style"), v);
    if (value("Color", v) && !styleColorFromText(v, font.Color))
        warnDamaged(section, libText("Color"), v);
    if (value("Pitch", v) && !readPitch(v, font.Pitch))
        warnDamaged(section, libText("Pitch"), v);
    if (value("Charset", v)) {
        if (readInt(v, 0, 255, number))
            font.Charset = uint8_t(number);
        else
            warnDamaged(section, libText("Charset"), v);
    }
}

void writeFont(QString &out, const char *section, const TFontRecord &font)
{
    QString name = FontRecordName(font);
    // A line break in the name would end the Name line early, and parse would take the rest as a
    // line of its own.
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList style;
    for (const StyleBit &b : kStyleBits) {
        if (font.Style & b.bit)
            style << QLatin1String(b.name);
    }
    QString pitch = QString::number(font.Pitch);
    for (const PitchName &p : kPitchNames) {
        if (p.pitch == font.Pitch)
            pitch = QLatin1String(p.name);
    }
    out += QLatin1String("\n[") % QLatin1String(section) % QLatin1String("]\n")
        % QLatin1String("Name=") % name % QLatin1Char('\n') % QLatin1String("Size=")
        % QString::number(font.Size) % QLatin1Char('\n') % QLatin1String("Style=")
        % style.join(QLatin1Char(',')) % QLatin1Char('\n') % QLatin1String("Color=")
        % styleColorToText(font.Color) % QLatin1Char('\n') % QLatin1String("Pitch=") % pitch
        % QLatin1Char('\n') % QLatin1String("Charset=") % QString::number(font.Charset)
        % QLatin1Char('\n');
}

} // namespace

// A name of blanks counts as empty. Folder and name are joined without a separator, so
// GetProgramFolder has to end with one.
QString resolveThemeFile(const QString &name)
{
    const QString file = name.trimmed().isEmpty() ? QString::fromLatin1(kThemeFileName) : name;
    if (QFileInfo(file).isRelative())
        return GetProgramFolder() + file;
    return file;
}

QString themeText(const TAppStyleRecord &record)
{
    QString out = libText("; Kadrix: the look of the program's windows\n[View]\n");
    for (const FlagField &f : flagFields())
        out += QLatin1String(f.key) % QLatin1Char('=') % QLatin1Char(record.*f.member ? '1' : '0')
            % QLatin1Char('\n');
    out += libText("\n[Colors]\n");
    // ColorField::get takes a non-const record to return its reference, so the colours are read
    // through a copy.
    TAppStyleRecord copy = record;
    for (const ColorField &f : colorFields())
        out += QLatin1String(f.key) % QLatin1Char('=') % styleColorToText(f.get(copy))
            % QLatin1Char('\n');
    for (const FontField &f : fontFields())
        writeFont(out, f.key, record.*f.member);
    return out;
}

void applyThemeText(const QString &text, TAppStyleRecord &record)
{
    const QHash<QString, Section> sections = parse(text);
    // value returns an empty section when the text has none; no key is found then and the flags
    // stay.
    const Section view = sections.value(kViewSection.toLower());
    for (const FlagField &f : flagFields()) {
        const auto it = view.constFind(QLatin1String(f.key).toString().toLower());
        if (it != view.constEnd() && !readBool(*it, record.*f.member))
            warnDamaged(kViewSection, QLatin1String(f.key), *it);
    }
    const Section colors = sections.value(kColorsSection.toLower());
    for (const ColorField &f : colorFields()) {
        const auto it = colors.constFind(QLatin1String(f.key).toString().toLower());
        if (it != colors.constEnd() && !styleColorFromText(*it, f.get(record)))
            warnDamaged(kColorsSection, QLatin1String(f.key), *it);
    }
    for (const FontField &f : fontFields()) {
        const QString section = QLatin1String(f.key);
        const auto it = sections.constFind(section.toLower());
        if (it != sections.constEnd())
            applyFont(*it, section, record.*f.member);
    }
}

// The record is touched only after the whole file has been read without error.
QString readThemeFile(const QString &path, TAppStyleRecord &record)
{
    QFile file(path);
    if (!file.exists())
        return QString();
    // The folder test comes first: the file is then never opened, so errorString has no cause to
    // give and the message names the folder itself.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return libText("Не удалось прочитать файл темы оформления \"%1\": %2")
            .arg(QDir::toNativeSeparators(path),
                QFileInfo(path).isDir() ? libText("это папка") : file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns what it got and signals no failure, so the device error has to be checked.
    if (file.error() != QFileDevice::NoError)
        return libText("Не удалось прочитать файл темы оформления \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    applyThemeText(QString::fromUtf8(bytes), record);
    return QString();
}

QString writeThemeFile(const QString &path, const TAppStyleRecord &record)
{
    // QSaveFile collects the bytes in a temporary file and replaces the target in commit. If open,
    // write or commit fails, the existing theme file stays as it was.
    QSaveFile file(path);
    const QByteArray bytes = themeText(record).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return libText("Не удалось записать файл темы оформления \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

} // namespace KStyles
