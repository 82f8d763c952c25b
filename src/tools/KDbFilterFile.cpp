/*
 * Reads, checks and writes filter files without changing any filter. Read splits the bytes into
 * sections and entries and keeps the line number of each, so that Validate, run afterwards on one
 * section, can still name the line it refuses. Validate matches each key to an item of the filter
 * by the item's object name and checks the value by the kind that keyKinds gives it. Write is the
 * counterpart of Read, with escape and unescape as the matching pair for values. Errors leave as
 * EKDbFilterError, those tied to a line through refuse.
 */
#include "KDbFilterFile.h"

#include "Exceptions.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDataSet.h"
#include "KDbFilter.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace KDFFile {

namespace {

// Never returns, and the attribute tells the compiler so: callers go on after a refuse as if the
// condition were met and need no return or else.
[[noreturn]] void refuse(const QString &fileName, int line, const QString &reason)
{
    throw EKDbFilterError(
        QStringLiteral("Файл фильтра \"%1\", строка %2: %3").arg(fileName).arg(line).arg(reason));
}

// Latin letters, digits, underscores and dots, with no digit or dot in front:
// KDbFilter_PRICE_Value_1 passes, 1_Active does not. Validate relies on the underscores to split a
// key into item name and suffix.
bool plainKey(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    return re.match(key).hasMatch();
}

// Unlike a key, a section name may begin with a digit or a dot. Blanks and brackets inside it are
// refused.
bool plainSection(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.]+$"));
    return re.match(name).hasMatch();
}

// Works from left to right, two characters per escape, so a doubled backslash followed by n gives
// a backslash and the letter n, not a line break. A lone backslash at the end or an unknown letter
// sets ok to false; the value returned then is only the part before it and must not be used.
QString unescape(const QString &text, bool &ok)
{
    QString value;
    ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then passes over
        // it, so it is not read a second time as plain text.
        if (++i >= text.size()) {
            ok = false;
            return value;
        }
        switch (text.at(i).unicode()) {
        case '\\':
            value += QLatin1Char('\\');
            break;
        case 'n':
            value += QLatin1Char('\n');
            break;
        case 'r':
            value += QLatin1Char('\r');
            break;
        case 's':
            value += QLatin1Char(' ');
            break;
        default:
            ok = false;
            return value;
        }
    }
    return value;
}

// The inverse of unescape. Only the first and the last blank are escaped, which is enough because
// trimming stops at the backslash: two blanks, a and one blank become \s, a blank, a and \s. A
// value of one blank becomes a single \s.
QString escape(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            text += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            text += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            text += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1))
            text += QStringLiteral("\\s"); // a blank at an end would be trimmed when read
        else
            text += c;
    }
    return text;
}

// The kinds of values in a filter's section.
enum class TKind { FieldName, ItemClass, Bool, Int, Int64, Float, Date, Mode, Days, Text };

// Tells checkValue how to test the value of one key. The mode count is an exclusive upper bound:
// with 2, only 0 and 1 pass.
struct TKeyKind
{
    TKind kind;
    int modes = 0; // Mode: the number of modes
};

// The suffixes that may follow the item's object name in a key, each with the kind of its value:
// five common to all items, then those of the item's class. A suffix missing here makes Validate
// treat the key as not belonging to the item, so a new stored property needs an entry here and in
// allSuffixes.
QHash<QString, TKeyKind> keyKinds(TKDFItem *item)
{
    QHash<QString, TKeyKind> kinds = {
        { QStringLiteral("FieldName"), { TKind::FieldName } },
        { QStringLiteral("ItemClass"), { TKind::ItemClass } },
        { QStringLiteral("Active"), { TKind::Bool } },
        { QStringLiteral("Inverted"), { TKind::Bool } },
        { QStringLiteral("LogicalOperator"), { TKind::Mode, 2 } },
    };
    const auto values = [&kinds](TKind kind) {
        kinds.insert(QStringLiteral("Value_1"), { kind });
        kinds.insert(QStringLiteral("Value_2"), { kind });
    };
    const auto mode = [&kinds](int count) {
        kinds.insert(QStringLiteral("CompareMode"), { TKind::Mode, count });
    };
    // The mode counts come from the last accepted enumerator of each class. A mode added after it
    // would be refused in files until the bound here is moved.
    const int numberModes = emnBetween + 1;
    // The first matching class wins, and qobject_cast also accepts derived classes, so a class
    // derived from another one in this chain has to be tested before its base. For this item
    // CompareMode is a logical value, not a mode number.
    if (qobject_cast<TKDFNullItem *>(item)) {
        kinds.insert(QStringLiteral("CompareMode"), { TKind::Bool });
    } else if (qobject_cast<TKDFBooleanItem *>(item)) {
        mode(embFalse + 1);
    } else if (qobject_cast<TKDFIntegerItem *>(item)) {
        values(TKind::Int);
        mode(numberModes);
    } else if (qobject_cast<TKDFInt64Item *>(item)) {
        values(TKind::Int64);
        mode(numberModes);
    } else if (qobject_cast<TKDFFloatItem *>(item)) {
        values(TKind::Float);
        mode(numberModes);
    } else if (qobject_cast<TKDFDateItem *>(item)) {
        values(TKind::Date);
        mode(kDateEqModeCount);
        kinds.insert(QStringLiteral("AnniversaryDays"), { TKind::Days });
    } else if (qobject_cast<TKDFStringItem *>(item)) {
        mode(emsBegin + 1);
        kinds.insert(QStringLiteral("Value_1"), { TKind::Text });
        kinds.insert(QStringLiteral("CaseSensitive"), { TKind::Bool });
    } else if (qobject_cast<TKDFTextItem *>(item)) {
        mode(emtBegin + 1);
        kinds.insert(QStringLiteral("Value_1"), { TKind::Text });
    } else if (qobject_cast<TKDFStringListItem *>(item) || qobject_cast<TKDFListLinkItem *>(item)) {
        // A key list: its pieces become integers before they are used anywhere.
        kinds.insert(QStringLiteral("Value_1"), { TKind::Text });
    } else if (qobject_cast<TKDFComboLinkItem *>(item) || qobject_cast<TKDFProcLinkItem *>(item)) {
        kinds.insert(QStringLiteral("Value_1"), { TKind::Int });
    } else if (qobject_cast<TKDFComboDateItem *>(item)) {
        // This item holds a key and a date condition side by side, hence its own key names instead
        // of Value_1 and CompareMode.
        kinds.insert(QStringLiteral("KeyValue_1"), { TKind::Int });
        kinds.insert(QStringLiteral("DateValue_1"), { TKind::Date });
        kinds.insert(QStringLiteral("DateValue_2"), { TKind::Date });
        kinds.insert(QStringLiteral("DateCompareMode"), { TKind::Mode, kDateEqModeCount });
        kinds.insert(QStringLiteral("AnniversaryDays"), { TKind::Days });
    }
    return kinds;
}

// Every suffix that keyKinds can give, whatever the class. Validate needs it for items that are
// not declared, where no object is at hand to ask for its class; a suffix left out here makes such
// a key an unknown parameter.
const QStringList &allSuffixes()
{
    static const QStringList suffixes = { QStringLiteral("FieldName"), QStringLiteral("ItemClass"),
        QStringLiteral("Active"), QStringLiteral("Inverted"), QStringLiteral("LogicalOperator"),
        QStringLiteral("CompareMode"), QStringLiteral("Value_1"), QStringLiteral("Value_2"),
        QStringLiteral("CaseSensitive"), QStringLiteral("KeyValue_1"),
        QStringLiteral("DateValue_1"), QStringLiteral("DateValue_2"),
        QStringLiteral("DateCompareMode"), QStringLiteral("AnniversaryDays") };
    return suffixes;
}

// With wide set, the 64-bit range and hexadecimal after 0x are accepted; otherwise only decimal
// numbers that fit an int. So 0x10 gives 16 when wide and fails when not, and 3000000000 passes
// only when wide. The value counts only when the answer is true.
bool readInt(const QString &text, qint64 &value, bool wide)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (wide && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        value = t.mid(2).toLongLong(&ok, 16);
    else if (wide)
        value = t.toLongLong(&ok);
    else
        value = t.toInt(&ok);
    return ok;
}

// The reason a value is refused, or empty.
QString checkValue(const TKeyKind &kind, const QString &value, TKDFItem *item)
{
    const QString t = value.trimmed();
    qint64 number = 0;
    // The item is used only by the FieldName and ItemClass cases, which is why Validate may pass
    // null when it checks the filter's own options.
    switch (kind.kind) {
    case TKind::FieldName:
        if (t.compare(item->FieldName(), Qt::CaseInsensitive) != 0)
            return QStringLiteral("неизвестное поле \"%1\"").arg(value);
        return QString();
    case TKind::ItemClass: {
        const QString own = QString::fromLatin1(item->metaObject()->className());
        // Class names are compared exactly, while field names above ignore case. The list is asked
        // first to tell a name that is no item class at all from a known class that is not this
        // item's.
        if (!ItemClassNames().contains(t))
            return QStringLiteral("неизвестный класс элемента фильтра \"%1\"").arg(value);
        if (t != own)
            return QStringLiteral("класс \"%1\" не совпадает с классом \"%2\" элемента поля \"%3\"")
                .arg(t, own, item->FieldName());
        return QString();
    }
    case TKind::Bool:
        // Only the lower-case words are accepted, or any whole number in the int range: 0, 1 and 5
        // pass, True does not.
        if (t == QLatin1String("true") || t == QLatin1String("false") || readInt(t, number, false))
            return QString();
        return QStringLiteral("значение \"%1\" не является логическим").arg(value);
    case TKind::Int:
        return readInt(t, number, false)
            ? QString()
            : QStringLiteral("значение \"%1\" не является целым числом").arg(value);
    case TKind::Int64:
        return readInt(t, number, true)
            ? QString()
            : QStringLiteral("значение \"%1\" не является целым числом").arg(value);
    case TKind::Float: {
        bool ok = false;
        const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok && qIsFinite(d) ? QString()
                                  : QStringLiteral("значение \"%1\" не является числом").arg(value);
    }
    case TKind::Date: {
        // Either notation will do, and the day must exist: 2023-02-30 fails in both.
        const QDate iso = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        const QDate ru = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        return iso.isValid() || ru.isValid()
            ? QString()
            : QStringLiteral("значение \"%1\" не является датой").arg(value);
    }
    case TKind::Mode:
        if (!readInt(t, number, false))
            return QStringLiteral("значение \"%1\" не является целым числом").arg(value);
        if (number < 0 || number >= kind.modes)
            return QStringLiteral("режим %1 вне допустимых значений (от 0 до %2)")
                .arg(number)
                .arg(kind.modes - 1);
        return QString();
    case TKind::Days:
        // The number is read first; when that fails, the day test is skipped and never sees a
        // meaningless value.
        if (!readInt(t, number, false) || !IsAnniversaryDays(int(number)))
            return QStringLiteral("число дней \"%1\" не равно 7, 30 или 90").arg(value);
        return QString();
    case TKind::Text:
        return QString();
    }
    // Each case above returns, so this is reached only by a value outside the enumeration.
    return QString();
}

} // namespace

// The spelling must equal what className() returns, because checkValue compares the two. A new
// item class needs its name here, and a branch in keyKinds if it stores more than the common keys.
const QStringList &ItemClassNames()
{
    static const QStringList names = { QStringLiteral("TKDFNullItem"),
        QStringLiteral("TKDFBooleanItem"), QStringLiteral("TKDFIntegerItem"),
        QStringLiteral("TKDFInt64Item"), QStringLiteral("TKDFFloatItem"),
        QStringLiteral("TKDFDateItem"), QStringLiteral("TKDFStringItem"),
        QStringLiteral("TKDFTextItem"), QStringLiteral("TKDFStringListItem"),
        QStringLiteral("TKDFComboLinkItem"), QStringLiteral("TKDFComboDateItem"),
        QStringLiteral("TKDFListLinkItem"), QStringLiteral("TKDFProcLinkItem") };
    return names;
}

// Takes the whole file into memory and walks it line by line, leaving at the first line it
// refuses, so the caller gets either all sections or an exception. An empty file gives an empty
// list.
QList<TSection> Read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKDbFilterError(
            QStringLiteral("Не удалось открыть файл фильтра \"%1\"!").arg(fileName));
    const QByteArray data = file.readAll();
    QList<TSection> sections;
    QSet<QString> names;
    QSet<QString> keys; // of the current section
    int lineNo = 0;
    qsizetype start = 0;
    while (start < data.size()) {
        ++lineNo;
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) {
            // Every line the program writes ends with a line break: a file cut short is not
            // taken for a whole one.
            refuse(fileName, lineNo, QStringLiteral("файл обрывается на середине строки"));
        }
        QByteArray raw = data.mid(start, end - start);
        start = end + 1;
        // Files with CR LF line ends read the same as those with LF. A carriage return anywhere
        // else is caught by the control character test below.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A fresh decoder for each line keeps the state of one line out of the next. Its error
        // flag is asked only after the text has been converted.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder.decode(raw);
        bool binary = decoder.hasError();
        for (const QChar c : line) {
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                binary = true;
        }
        if (binary)
            refuse(fileName, lineNo, QStringLiteral("строка содержит недопустимые символы"));
        const QString text = line.trimmed();
        // A comment mark counts only at the start of a line; in K=1;2 the value is 1;2.
        if (text.isEmpty() || text.startsWith(QLatin1Char(';'))
            || text.startsWith(QLatin1Char('#')))
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            if (!text.endsWith(QLatin1Char(']')))
                refuse(fileName, lineNo, QStringLiteral("заголовок раздела не закрыт"));
            const QString name = text.mid(1, text.size() - 2).trimmed();
            if (!plainSection(name))
                refuse(fileName, lineNo,
                    QStringLiteral("недопустимое имя раздела \"%1\"").arg(name.left(80)));
            // Names are compared with regard to case. With repeats refused, a name stands for one
            // section at most.
            if (names.contains(name))
                refuse(fileName, lineNo, QStringLiteral("раздел \"%1\" повторяется").arg(name));
            names.insert(name);
            // A key may recur in another section; only a repeat within one section is refused.
            keys.clear();
            sections << TSection { name, lineNo, {} };
            continue;
        }
        // The first equals sign separates, so K=a=b gives the key K and the value a=b.
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            refuse(fileName, lineNo,
                QStringLiteral("строка не является ни заголовком раздела, ни парой "
                               "\"параметр=значение\""));
        // Also guards sections.last() below, which needs a section to exist.
        if (sections.isEmpty())
            refuse(fileName, lineNo, QStringLiteral("параметр вне раздела"));
        const QString key = text.left(eq).trimmed();
        if (!plainKey(key))
            refuse(fileName, lineNo,
                QStringLiteral("недопустимое имя параметра \"%1\"").arg(key.left(80)));
        if (keys.contains(key))
            refuse(fileName, lineNo, QStringLiteral("параметр \"%1\" повторяется").arg(key));
        keys.insert(key);
        bool ok = false;
        // Trimming has to come before unescaping: blanks around the value are dropped while those
        // written as \s are still escaped, and so survive.
        const QString value = unescape(text.mid(eq + 1).trimmed(), ok);
        if (!ok)
            refuse(fileName, lineNo, QStringLiteral("недопустимая последовательность \"\\\""));
        sections.last().entries << TEntry { key, value, lineNo };
    }
    return sections;
}

// Only values are escaped; section names and keys go out as they are and have to be of the form
// Read accepts. Comment lines are not part of a TSection, so a file that is read and written back
// loses them. Each line ends with a line break, which Read insists on.
void Write(const QString &fileName, const QList<TSection> &sections)
{
    QByteArray data;
    for (const TSection &section : sections) {
        if (!data.isEmpty())
            data += '\n';
        data += '[' + section.name.toUtf8() + "]\n";
        for (const TEntry &entry : section.entries)
            data += entry.key.toUtf8() + '=' + escape(entry.value).toUtf8() + '\n';
    }
    QSaveFile file(fileName);
    // The order matters: commit() runs only after every byte has been accepted, and without it
    // QSaveFile drops its temporary file and leaves the target alone.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EKDbFilterError(
            QStringLiteral("Не удалось записать файл фильтра \"%1\"!").arg(fileName));
}

// Works in two passes. The first checks each entry against the declared items and collects the
// items it does not find; the second decides about those, since the FieldName entry that settles
// it may stand anywhere in the section.
void Validate(const QString &fileName, const TSection &section, TKDbFilter &filter)
{
    // Items that the window no longer declares: their keys are passed over when their field
    // is still a column of the dataset; the first line of each, for the message.
    QHash<QString, int> unknownItems;
    QHash<QString, QString> unknownFields;
    for (const TEntry &entry : section.entries) {
        // The filter's own options stand in the section without an item name in front.
        if (entry.key == QLatin1String("LoadOnActivate")
            || entry.key == QLatin1String("DialogOnActivate")) {
            const QString reason = checkValue({ TKind::Bool }, entry.value, nullptr);
            if (!reason.isEmpty())
                refuse(fileName, entry.line, reason);
            continue;
        }
        TKDFItem *owner = nullptr;
        QString suffix;
        for (TKDFItem *item : filter.Items()) {
            const QString prefix = item->objectName() + QLatin1Char('_');
            if (!entry.key.startsWith(prefix))
                continue;
            const QString rest = entry.key.mid(prefix.size());
            // The suffix test separates items whose names extend one another. With KDbFilter_A and
            // KDbFilter_A_2, the key KDbFilter_A_2_Active leaves 2_Active for the first, which is
            // no suffix, and Active for the second. Should several items still fit, the longest
            // name wins.
            if (keyKinds(item).contains(rest)
                && (!owner || item->objectName().size() > owner->objectName().size())) {
                owner = item;
                suffix = rest;
            }
        }
        if (owner) {
            const QString reason = checkValue(keyKinds(owner).value(suffix), entry.value, owner);
            if (!reason.isEmpty())
                refuse(fileName, entry.line, reason);
            continue;
        }
        QString itemName;
        for (const QString &known : allSuffixes()) {
            // The underscore in front keeps suffixes with a common ending apart: a key ending in
            // _KeyValue_1 does not end in _Value_1. Keys of a declared item whose class lacks the
            // suffix also get here; that item's FieldName entry was taken above, so no field is
            // noted for it and the second pass refuses the section.
            if (entry.key.endsWith(QLatin1Char('_') + known)) {
                itemName = entry.key.left(entry.key.size() - known.size() - 1);
                suffix = known;
                break;
            }
        }
        // Empty when no suffix fits, and also for a key such as _Active that has nothing before
        // its suffix.
        if (itemName.isEmpty())
            refuse(
                fileName, entry.line, QStringLiteral("неизвестный параметр \"%1\"").arg(entry.key));
        if (!unknownItems.contains(itemName))
            unknownItems.insert(itemName, entry.line);
        if (suffix == QLatin1String("FieldName"))
            unknownFields.insert(itemName, entry.value.trimmed());
        // Of an undeclared item only the class name and the field are checked; its other values
        // are passed over unread.
        if (suffix == QLatin1String("ItemClass")
            && !ItemClassNames().contains(entry.value.trimmed()))
            refuse(fileName, entry.line,
                QStringLiteral("неизвестный класс элемента фильтра \"%1\"").arg(entry.value));
    }
    QList<std::pair<int, QString>> byLine;
    for (auto it = unknownItems.cbegin(); it != unknownItems.cend(); ++it)
        byLine << std::pair(it.value(), it.key());
    // A hash has no fixed order; sorting by line makes the message name the earliest offending
    // item every time.
    std::sort(byLine.begin(), byLine.end());
    for (const auto &[line, name] : byLine) {
        const QString field = unknownFields.value(name);
        // Without a dataset no field can be confirmed, so any undeclared item then refuses the
        // section. The message falls back to the item name when no field was given.
        const bool column
            = !field.isEmpty() && filter.DataSet() && filter.DataSet()->FindField(field) != nullptr;
        if (!column)
            refuse(fileName, line,
                QStringLiteral("неизвестное поле \"%1\"").arg(field.isEmpty() ? name : field));
    }
}

} // namespace KDFFile
