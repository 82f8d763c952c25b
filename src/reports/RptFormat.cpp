/*
 * Turns a TRptReport into template XML, optionally packed behind a small binary header, and builds
 * the report again from either form. Writing goes from WriteReportTemplate through
 * ReportTemplateXml to TWriter, which leaves out attributes equal to the defaults; reading goes
 * from ReadReportTemplate, through inflateBounded for packed data, to TReader, which fills
 * default-made structures and throws ERptFormatError at the first thing it does not accept. The
 * two sides share the key functions and the order of elements, so a change to one needs the
 * matching change to the other. Reading does not compile the expressions it stores:
 * CheckReportExpressions is a separate pass over a finished report.
 */
#include "RptFormat.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <zlib.h>

namespace {

// These four bytes tell a packed template from plain XML, whose first character after a byte order
// mark and blanks is "<".
const char kMagic[] = "KRPZ";
// 4 + 1 + 4 bytes, so the zlib stream starts at offset 9. WriteReportTemplate and inflateBounded
// both rely on this offset.
constexpr int kHeaderSize = 9; // magic, format byte, length
// Stored in byte 4; inflateBounded refuses any other value, so a different packing needs a new
// number here and a branch there.
constexpr quint8 kCompressionFormat = 1;
const QString kRoot = QStringLiteral("KadrixReport");

// ---- writing -----------------------------------------------------------------------------------

QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString colorText(const QColor &c)
{
    // An invalid colour is a value of its own and gets the word "none", which the colour overload
    // of take() turns back into an invalid QColor.
    if (!c.isValid())
        return QStringLiteral("none");
    // The alpha is written only when it is not full: opaque red is "#ff0000", half-transparent red
    // "#80ff0000" with the alpha first. The reader accepts just these two lengths.
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// The key is used in both directions: the writer stores it and takeEnum() compares the attribute
// with it. Changing a key makes templates already stored with the old one fail to load.
QString hAlignKey(TRptHAlign a)
{
    switch (a) {
    case TRptHAlign::Left:
        return QStringLiteral("left");
    case TRptHAlign::Center:
        return QStringLiteral("center");
    case TRptHAlign::Right:
        return QStringLiteral("right");
    case TRptHAlign::Justify:
        return QStringLiteral("justify");
    }
    // Reached only for a value outside the enumeration; each named value returns from the switch.
    return QString();
}

QString vAlignKey(TRptVAlign a)
{
    switch (a) {
    case TRptVAlign::Top:
        return QStringLiteral("top");
    case TRptVAlign::Center:
        return QStringLiteral("center");
    case TRptVAlign::Bottom:
        return QStringLiteral("bottom");
    }
    return QString();
}

// A new type needs its key here and also an entry in the list that readParameter() passes to
// takeEnum(), or it can be written but not read back.
QString paramTypeKey(TRptParamType t)
{
    switch (t) {
    case TRptParamType::Text:
        return QStringLiteral("text");
    case TRptParamType::Integer:
        return QStringLiteral("integer");
    case TRptParamType::Number:
        return QStringLiteral("number");
    case TRptParamType::Date:
        return QStringLiteral("date");
    case TRptParamType::Boolean:
        return QStringLiteral("boolean");
    }
    return QString();
}

// The element name carries the kind of the object, as no attribute does. readBand() holds the
// reverse mapping, where "Rectangle" gives Frame.
QString objectElement(TRptObjectKind kind)
{
    switch (kind) {
    case TRptObjectKind::Text:
        return QStringLiteral("Text");
    case TRptObjectKind::Line:
        return QStringLiteral("Line");
    case TRptObjectKind::Frame:
        return QStringLiteral("Rectangle");
    case TRptObjectKind::Picture:
        return QStringLiteral("Picture");
    }
    return QString();
}

// Writes a report as XML into a byte array owned by the caller. An attribute equal to the default
// of its structure is left out, and the reader gets it back by starting from the same default;
// changing a default in these structures therefore also changes what already stored templates
// mean.
class TWriter
{
public:
    explicit TWriter(QByteArray *out)
        : w(out)
    {
        // The added line breaks and indents fall between elements, where nextChild() skips white
        // space; the text inside Content and Description is not touched.
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(1);
    }

    // With the default left at its empty value, an empty text writes no attribute at all, and the
    // reader then keeps whatever the structure starts with.
    void text(const char *name, const QString &value, const QString &def = QString())
    {
        if (value != def)
            w.writeAttribute(QLatin1String(name), value);
    }
    void flag(const char *name, bool value, bool def)
    {
        if (value != def)
            w.writeAttribute(
                QLatin1String(name), value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void num(const char *name, double value, double def)
    {
        // An exact comparison is enough, because number() loses nothing: a value that differs from
        // the default in its last bit is still written and read back.
        if (value != def)
            w.writeAttribute(QLatin1String(name), number(value));
    }
    void color(const char *name, const QColor &value, const QColor &def)
    {
        if (value != def)
            w.writeAttribute(QLatin1String(name), colorText(value));
    }

    void report(const TRptReport &r)
    {
        const TRptReport def;
        w.writeStartDocument();
        w.writeStartElement(kRoot);
        // Written even though it rarely changes, because readRoot() refuses a template without a
        // version.
        w.writeAttribute(QStringLiteral("version"), QString::number(kRptFormatVersion));
        flag("titleBeforeHeader", r.TitleBeforeHeader, def.TitleBeforeHeader);
        if (!r.Description.isEmpty())
            w.writeTextElement(QStringLiteral("Description"), r.Description);
        page(r.Page);
        for (const TRptParameter &p : r.Parameters) {
            w.writeStartElement(QStringLiteral("Parameter"));
            w.writeAttribute(QStringLiteral("name"), p.Name);
            text("caption", p.Caption);
            // Text is the type that goes unwritten, so a newly made TRptParameter has to start as
            // Text for such a parameter to come back unchanged.
            text("type", paramTypeKey(p.Type), paramTypeKey(TRptParamType::Text));
            text("default", p.Default);
            w.writeEndElement();
        }
        for (const TRptVariable &v : r.Variables) {
            w.writeStartElement(QStringLiteral("Variable"));
            w.writeAttribute(QStringLiteral("name"), v.Name);
            w.writeAttribute(QStringLiteral("expression"), v.Expression);
            w.writeEndElement();
        }
        // The Has flags decide what is written, not the contents of the band. On reading, the
        // place of a band comes from its "kind" attribute, so Kind inside r.Title must really be
        // ReportTitle, and likewise for the others.
        if (r.HasTitle)
            band(r.Title);
        if (r.HasPageHeader)
            band(r.PageHeader);
        if (r.HasColumnHeader)
            band(r.ColumnHeader);
        for (const TRptDataBand &d : r.Data)
            data(d);
        if (r.HasSummary)
            band(r.Summary);
        if (r.HasPageFooter)
            band(r.PageFooter);
        w.writeEndElement();
        w.writeEndDocument();
    }

    void page(const TRptPageSetup &p)
    {
        const TRptPageSetup def;
        // A page equal to the default gives no element at all, and readRoot() then leaves
        // report.Page as it was made.
        if (p == def)
            return;
        w.writeStartElement(QStringLiteral("Page"));
        text("paper", p.Paper, def.Paper);
        num("width", p.Width, def.Width);
        num("height", p.Height, def.Height);
        flag("landscape", p.Landscape, def.Landscape);
        num("left", p.MarginLeft, def.MarginLeft);
        num("top", p.MarginTop, def.MarginTop);
        num("right", p.MarginRight, def.MarginRight);
        num("bottom", p.MarginBottom, def.MarginBottom);
        w.writeEndElement();
    }

    void band(const TRptBand &b)
    {
        // The defaults come from a plain TRptBand, whatever the kind, just as readBand() starts
        // from one before it knows the kind.
        const TRptBand def;
        w.writeStartElement(QStringLiteral("Band"));
        w.writeAttribute(QStringLiteral("kind"), BandKindKey(b.Kind));
        w.writeAttribute(QStringLiteral("name"), b.Name);
        num("height", b.Height, def.Height);
        flag("canGrow", b.CanGrow, def.CanGrow);
        flag("canShrink", b.CanShrink, def.CanShrink);
        flag("printOnFirstPage", b.PrintOnFirstPage, def.PrintOnFirstPage);
        flag("printOnLastPage", b.PrintOnLastPage, def.PrintOnLastPage);
        flag("reprintOnNewPage", b.ReprintOnNewPage, def.ReprintOnNewPage);
        flag("startNewPage", b.StartNewPage, def.StartNewPage);
        for (const TRptObject &o : b.Objects)
            object(o);
        // Children go through the same method, so a chain of child bands becomes nested Band
        // elements. readBand() accepts only the kind Child at this place.
        for (const TRptBand &child : b.Children)
            band(child);
        w.writeEndElement();
    }

    void font(const TRptFont &f)
    {
        const TRptFont def;
        if (f == def)
            return;
        w.writeStartElement(QStringLiteral("Font"));
        text("family", f.Family, def.Family);
        num("size", f.Size, def.Size);
        flag("bold", f.Bold, def.Bold);
        flag("italic", f.Italic, def.Italic);
        flag("underline", f.Underline, def.Underline);
        flag("strikeOut", f.StrikeOut, def.StrikeOut);
        w.writeEndElement();
    }

    void border(const TRptFrame &f)
    {
        const TRptFrame def;
        if (f == def)
            return;
        w.writeStartElement(QStringLiteral("Border"));
        // The letters have to be added in the order L, T, R, B, since readBorder() matches them in
        // that order: a frame on the left and at the bottom gives "LB", while "BL" would be
        // refused.
        QString sides;
        if (f.Left)
            sides += u'L';
        if (f.Top)
            sides += u'T';
        if (f.Right)
            sides += u'R';
        if (f.Bottom)
            sides += u'B';
        text("sides", sides);
        num("width", f.Width, def.Width);
        color("color", f.Color, def.Color);
        w.writeEndElement();
    }

    void object(const TRptObject &o)
    {
        const TRptObject def;
        w.writeStartElement(objectElement(o.Kind));
        w.writeAttribute(QStringLiteral("name"), o.Name);
        num("left", o.Left, def.Left);
        num("top", o.Top, def.Top);
        num("width", o.Width, def.Width);
        num("height", o.Height, def.Height);
        text("printIf", o.PrintIf);
        text("halign", hAlignKey(o.HAlign), hAlignKey(def.HAlign));
        text("valign", vAlignKey(o.VAlign), vAlignKey(def.VAlign));
        flag("wordWrap", o.WordWrap, def.WordWrap);
        flag("canGrow", o.CanGrow, def.CanGrow);
        flag("canShrink", o.CanShrink, def.CanShrink);
        flag("stretchToBand", o.StretchToBand, def.StretchToBand);
        text("format", o.Format);
        flag("hideZeros", o.HideZeros, def.HideZeros);
        num("padding", o.Padding, def.Padding);
        color("color", o.TextColor, def.TextColor);
        color("fill", o.Fill, def.Fill);
        text("expression", o.ImageExpression);
        flag("keepAspect", o.KeepAspect, def.KeepAspect);
        font(o.Font);
        border(o.Frame);
        // Content and Image are child elements rather than attributes. An empty one is left out,
        // and the reader then keeps the empty value of a new object.
        if (!o.Text.isEmpty())
            w.writeTextElement(QStringLiteral("Content"), o.Text);
        // Base64 turns 3 bytes into 4 characters, so an image takes about a third more room here
        // than in memory. It goes out without line breaks, which readImage() needs.
        if (!o.Image.isEmpty())
            w.writeTextElement(QStringLiteral("Image"), QString::fromLatin1(o.Image.toBase64()));
        w.writeEndElement();
    }

    // The order of the parts matters: readData() wants the header before the groups, the groups
    // before the band of rows, and the footer and the detail data after it. Moving a block here
    // produces templates that no longer load.
    void data(const TRptDataBand &d)
    {
        const TRptDataBand def;
        w.writeStartElement(QStringLiteral("Data"));
        text("dataset", d.DataSet);
        // The other range is stored by leaving the attribute out; the reader also accepts it
        // spelled "all".
        text("range", d.Range == TRptRange::Current ? QStringLiteral("current") : QString());
        text("filter", d.Filter);
        flag("sortByGroups", d.SortByGroups, def.SortByGroups);
        text("detailKey", d.DetailKey);
        text("masterKey", d.MasterKey);
        flag("printIfEmpty", d.PrintIfEmpty, def.PrintIfEmpty);
        for (const TRptSortKey &k : d.Sort) {
            w.writeStartElement(QStringLiteral("Sort"));
            w.writeAttribute(QStringLiteral("expression"), k.Expression);
            flag("descending", k.Descending, false);
            w.writeEndElement();
        }
        if (d.HasHeader)
            band(d.Header);
        for (const TRptGroup &g : d.Groups) {
            const TRptGroup gdef;
            w.writeStartElement(QStringLiteral("Group"));
            w.writeAttribute(QStringLiteral("condition"), g.Condition);
            flag("outline", g.Outline, gdef.Outline);
            // The header is written unconditionally and first, because readGroup() refuses a group
            // without a header or with the footer ahead of it.
            band(g.Header);
            if (g.HasFooter)
                band(g.Footer);
            w.writeEndElement();
        }
        band(d.Band);
        if (d.HasFooter)
            band(d.Footer);
        // Detail data repeat the whole structure inside their master. The reader limits this
        // nesting by kRptMaxDataDepth; the writer does not count it.
        for (const TRptDataBand &detail : d.Details)
            data(detail);
        w.writeEndElement();
    }

private:
    QXmlStreamWriter w;
};

// ---- reading -----------------------------------------------------------------------------------

const QRegularExpression &nameRule()
{
    // A Latin letter or underscore, then up to 63 letters, digits or underscores: "Band_1" passes,
    // "1Band" and an empty name do not. The expression is compiled once and shared by all readers.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return rule;
}

// Reads one document by recursive descent: each read method takes the attributes of the current
// start element, refuses leftovers, then loops over nextChild() until its own end tag is consumed.
// The names and counters gather over the whole document and are not reset, so each document needs
// a new reader.
class TReader
{
public:
    TReader(const QByteArray &xml, const QString &name)
        : r(xml)
        , m_name(name)
    { }

    TRptReport Read()
    {
        TRptReport report;
        bool rootSeen = false;
        // readRoot() consumes everything up to the end tag of the root, so this loop itself sees
        // just what stands before and after it.
        while (!r.atEnd()) {
            const QXmlStreamReader::TokenType token = r.readNext();
            switch (token) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                // A DTD comes before the root, so refusing it here stops the read before an entity
                // it declares could be expanded. There is no break because fail() does not return.
                fail(QStringLiteral("шаблон содержит объявление DTD или сущности; такие шаблоны "
                                    "не принимаются"));
            case QXmlStreamReader::StartElement:
                if (rootSeen || r.name() != kRoot)
                    fail(QStringLiteral("это не шаблон отчета (корневой элемент <%1>)")
                             .arg(r.name().toString()));
                rootSeen = true;
                readRoot(report);
                break;
            case QXmlStreamReader::Invalid:
                // After an error atEnd() becomes true, so the loop ends by itself and the error is
                // reported below, with its position.
                break;
            default:
                break;
            }
        }
        if (r.hasError())
            xmlError();
        if (!rootSeen)
            fail(QStringLiteral("нет элемента <%1>").arg(kRoot));
        return report;
    }

private:
    using TAttrs = QHash<QString, QString>;

    // Throws, and the callers count on it: cases that end with fail(), xmlError(), badValue() or
    // unknownElement() have no break, and the code after such a call may take the checked
    // condition as given.
    [[noreturn]] void fail(const QString &reason) const
    {
        throw ERptFormatError(QStringLiteral("Шаблон отчета \"%1\": %2").arg(m_name, reason));
    }
    [[noreturn]] void xmlError() const
    {
        QString what;
        switch (r.error()) {
        case QXmlStreamReader::PrematureEndOfDocumentError:
            what = QStringLiteral("документ не закончен");
            break;
        case QXmlStreamReader::UnexpectedElementError:
            what = QStringLiteral("элемент не на своем месте");
            break;
        case QXmlStreamReader::NotWellFormedError:
        default:
            what = QStringLiteral("нарушена разметка XML");
            break;
        }
        // The position is where the parser stopped, which for an unclosed element can be well past
        // the place where it was opened.
        fail(QStringLiteral("%1 (строка %2, позиция %3)")
                 .arg(what)
                 .arg(r.lineNumber())
                 .arg(r.columnNumber()));
    }
    // To be called while the reader stands on the start tag in question, since the name and line
    // are taken from the current token.
    [[noreturn]] void unknownElement() const
    {
        fail(QStringLiteral("неизвестный элемент <%1> (строка %2)")
                 .arg(r.name().toString())
                 .arg(r.lineNumber()));
    }

    // The attributes of the current element, each to be taken once by its reader.
    TAttrs attributes()
    {
        TAttrs attrs;
        // The length is tested on the view, before the value is copied into the table. Values come
        // out with their character references already resolved, so the limit counts the resolved
        // characters.
        for (const QXmlStreamAttribute &a : r.attributes()) {
            if (a.value().size() > kRptMaxTextLength)
                fail(QStringLiteral("значение атрибута %1 длиннее %2 знаков")
                         .arg(a.name().toString())
                         .arg(kRptMaxTextLength));
            attrs.insert(a.name().toString(), a.value().toString());
        }
        return attrs;
    }
    // Call it after the last take() of an element: what is still in the table then is an attribute
    // nobody asked for. A misspelled "heigth" is thus an error instead of a silently ignored
    // setting. When several are left, the message names whichever the hash yields first.
    void noneLeft(const TAttrs &attrs, const QString &element) const
    {
        if (!attrs.isEmpty())
            fail(QStringLiteral("неизвестный атрибут %1 элемента <%2> (строка %3)")
                     .arg(attrs.constBegin().key(), element)
                     .arg(r.lineNumber()));
    }
    // The quoted value is cut to 100 characters, because an attribute may be as long as
    // kRptMaxTextLength.
    [[noreturn]] void badValue(const QString &attr, const QString &value) const
    {
        fail(QStringLiteral("неверное значение атрибута %1: \"%2\" (строка %3)")
                 .arg(attr, value.left(100))
                 .arg(r.lineNumber()));
    }

    // The overloads of take() share one rule: a missing attribute leaves out as it was, which is
    // how the defaults come back, and a present one is removed from the table so that noneLeft()
    // does not see it. Here a present but empty attribute does replace the default.
    void take(TAttrs &a, const char *name, QString &out)
    {
        const QString key = QLatin1String(name);
        if (a.contains(key))
            out = a.take(key);
    }
    void take(TAttrs &a, const char *name, bool &out)
    {
        const QString key = QLatin1String(name);
        if (!a.contains(key))
            return;
        const QString v = a.take(key);
        // The writer produces "1" and "0"; "true" and "false" are accepted as well, in lower case
        // only.
        if (v == QLatin1String("1") || v == QLatin1String("true"))
            out = true;
        else if (v == QLatin1String("0") || v == QLatin1String("false"))
            out = false;
        else
            badValue(key, v);
    }
    void take(TAttrs &a, const char *name, double &out, double min, double max)
    {
        const QString key = QLatin1String(name);
        if (!a.contains(key))
            return;
        const QString v = a.take(key);
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !(d >= min && d <= max))
            badValue(key, v);
        out = d;
    }
    void take(TAttrs &a, const char *name, QColor &out)
    {
        const QString key = QLatin1String(name);
        if (!a.contains(key))
            return;
        const QString v = a.take(key);
        if (v == QLatin1String("none")) {
            out = QColor();
            return;
        }
        // The form is checked first because QColor::fromString() also understands colour names and
        // other lengths, which would let "red" or "#f00" into a template.
        static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
        if (!hex.match(v).hasMatch())
            badValue(key, v);
        out = QColor::fromString(v);
    }
    // Tries the given values and takes the one whose key equals the attribute, case included. As
    // keyOf is the function the writer uses, both sides agree on the spelling; a value missing
    // from the list is refused even if it has a key.
    template <class Enum, class KeyOf>
    void takeEnum(
        TAttrs &a, const char *name, Enum &out, std::initializer_list<Enum> values, KeyOf keyOf)
    {
        const QString key = QLatin1String(name);
        if (!a.contains(key))
            return;
        const QString v = a.take(key);
        for (Enum e : values) {
            if (keyOf(e) == v) {
                out = e;
                return;
            }
        }
        badValue(key, v);
    }
    // A name of a band or an object: required, an identifier, not used before.
    QString takeName(TAttrs &a, const QString &element)
    {
        // For a missing attribute take() returns an empty string, which the name rule refuses, so
        // a missing name needs no test of its own.
        const QString name = a.take(QStringLiteral("name"));
        if (!nameRule().match(name).hasMatch())
            fail(QStringLiteral("неверное имя \"%1\" элемента <%2> (строка %3)")
                     .arg(name.left(100), element)
                     .arg(r.lineNumber()));
        // Bands and objects share one set, and upper-casing makes names differing only in case
        // equal: a band "Total1" and an object "TOTAL1" cannot both stand in a template.
        if (m_names.contains(name.toUpper()))
            fail(QStringLiteral("имя \"%1\" встречается дважды (строка %2)")
                     .arg(name)
                     .arg(r.lineNumber()));
        m_names.insert(name.toUpper());
        return name;
    }

    // Moves to the next child of the current element. True means the reader stands on the child's
    // start tag, and the caller must read that child through its end tag before calling again;
    // false means the end tag of the current element has been consumed. A method that stops
    // halfway would make its parent mistake the child's end tag for its own.
    bool nextChild()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = r.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
                // Counts the open elements: the root is 1, a Band in it 2, a Text in that 3, its
                // Content 4. The limit also bounds the recursion of readBand(), which has no level
                // of its own.
                if (++m_depth > kRptMaxXmlDepth)
                    fail(QStringLiteral("слишком глубокая вложенность элементов (больше %1)")
                             .arg(kRptMaxXmlDepth));
                return true;
            case QXmlStreamReader::EndElement:
                --m_depth;
                return false;
            case QXmlStreamReader::Characters:
                // White space is the indentation between elements and is skipped; any other text
                // between elements is refused. Comments and processing instructions reach the
                // default case and are ignored.
                if (!r.isWhitespace())
                    fail(QStringLiteral("текст вне элемента (строка %1)").arg(r.lineNumber()));
                break;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("шаблон содержит ссылку на сущность; такие шаблоны не "
                                    "принимаются"));
            case QXmlStreamReader::Invalid:
                xmlError();
            case QXmlStreamReader::EndDocument:
                fail(QStringLiteral("документ не закончен"));
            default:
                break;
            }
        }
    }

    // Reads an element that holds nothing but text, such as Content or Description. Attributes or
    // child elements in it are errors.
    QString elementText()
    {
        const TAttrs attrs = attributes();
        noneLeft(attrs, r.name().toString());
        const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (r.hasError())
            xmlError();
        // readElementText() has already consumed the end tag that nextChild() would have counted.
        // Without this step each Content would leave the depth one too high, and a long but flat
        // template would run into the nesting limit.
        --m_depth;
        if (text.size() > kRptMaxTextLength)
            fail(QStringLiteral("текст длиннее %1 знаков (строка %2)")
                     .arg(kRptMaxTextLength)
                     .arg(r.lineNumber()));
        return text;
    }

    // Finishes an element that may have no children. The call is needed even though nothing is
    // read: it consumes the end tag, which the parent's loop would otherwise take for its own and
    // stop early.
    void empty(const QString &element)
    {
        if (nextChild())
            unknownElement();
        Q_UNUSED(element);
    }

    void readRoot(TRptReport &report)
    {
        // The start tag of the root was read by Read(), not by nextChild(), so it is counted here
        // to match the decrement at its end tag.
        ++m_depth;
        TAttrs a = attributes();
        const QString versionText = a.take(QStringLiteral("version"));
        bool ok = false;
        // A missing version gives an empty text, which toInt() refuses, so it fails like "abc" or
        // "0" does.
        const int version = versionText.toInt(&ok);
        if (!ok || version < 1)
            fail(QStringLiteral("неверная версия формата \"%1\"").arg(versionText));
        // Tested before the other attributes and elements, so a newer template gets this message
        // rather than a complaint about the first attribute this program does not know.
        if (version > kRptFormatVersion)
            fail(QStringLiteral("шаблон записан более новой версией программы (версия формата "
                                "%1, эта программа читает версии до %2)")
                     .arg(version)
                     .arg(kRptFormatVersion));
        take(a, "titleBeforeHeader", report.TitleBeforeHeader);
        noneLeft(a, kRoot);
        while (nextChild()) {
            // The name is a view into the reader and holds only until the next token is read, so
            // it is compared before a child is entered. The loops of the other read methods follow
            // the same rule.
            const QStringView n = r.name();
            if (n == QLatin1String("Description")) {
                report.Description = elementText();
            } else if (n == QLatin1String("Page")) {
                readPage(report.Page);
            } else if (n == QLatin1String("Parameter")) {
                readParameter(report);
            } else if (n == QLatin1String("Variable")) {
                readVariable(report);
            } else if (n == QLatin1String("Band")) {
                TRptBand band = readBand();
                placeTopBand(report, std::move(band));
            } else if (n == QLatin1String("Data")) {
                // Top-level data are level 1; readData() passes level + 1 to the details inside
                // it.
                report.Data << readData(1);
            } else {
                unknownElement();
            }
        }
    }

    // Puts a band directly under the root into its slot by its kind, wherever it stood among the
    // other elements. The kinds not listed, such as group or data bands, belong inside a Data
    // element and are refused here.
    void placeTopBand(TRptReport &report, TRptBand &&band)
    {
        const auto place = [this, &band](bool &has, TRptBand &slot) {
            // A second band of the same kind is an error; otherwise it would silently replace the
            // first one, together with its objects.
            if (has)
                fail(QStringLiteral("бэнд \"%1\" повторяется").arg(BandKindName(band.Kind)));
            has = true;
            slot = std::move(band);
        };
        switch (band.Kind) {
        case TRptBandKind::ReportTitle:
            place(report.HasTitle, report.Title);
            break;
        case TRptBandKind::PageHeader:
            place(report.HasPageHeader, report.PageHeader);
            break;
        case TRptBandKind::ColumnHeader:
            place(report.HasColumnHeader, report.ColumnHeader);
            break;
        case TRptBandKind::ReportSummary:
            place(report.HasSummary, report.Summary);
            break;
        case TRptBandKind::PageFooter:
            place(report.HasPageFooter, report.PageFooter);
            break;
        default:
            fail(QStringLiteral("бэнд \"%1\" вне бэнда данных").arg(BandKindName(band.Kind)));
        }
    }

    void readPage(TRptPageSetup &p)
    {
        TAttrs a = attributes();
        // The paper is a plain string, so the key function returns the string itself and the list
        // serves as the set of permitted names.
        takeEnum(a, "paper", p.Paper,
            { QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5"),
                QStringLiteral("Letter"), QStringLiteral("Legal"), QStringLiteral("Custom") },
            [](const QString &s) { return s; });
        take(a, "width", p.Width, 30, 2000);
        take(a, "height", p.Height, 30, 2000);
        take(a, "landscape", p.Landscape);
        take(a, "left", p.MarginLeft, 0, 500);
        take(a, "top", p.MarginTop, 0, 500);
        take(a, "right", p.MarginRight, 0, 500);
        take(a, "bottom", p.MarginBottom, 0, 500);
        noneLeft(a, QStringLiteral("Page"));
        // The ranges above test each value alone, and margins that pass separately can still use
        // up the sheet together. Hence this test once all attributes are in.
        if (p.PrintableWidth() < 10 || p.PrintableHeight() < 10)
            fail(QStringLiteral("поля страницы не оставляют места для печати"));
        empty(QStringLiteral("Page"));
    }

    void readParameter(TRptReport &report)
    {
        TAttrs a = attributes();
        TRptParameter p;
        p.Name = a.take(QStringLiteral("name"));
        if (!nameRule().match(p.Name).hasMatch())
            fail(QStringLiteral("неверное имя параметра \"%1\"").arg(p.Name.left(100)));
        take(a, "caption", p.Caption);
        takeEnum(a, "type", p.Type,
            { TRptParamType::Text, TRptParamType::Integer, TRptParamType::Number,
                TRptParamType::Date, TRptParamType::Boolean },
            paramTypeKey);
        take(a, "default", p.Default);
        noneLeft(a, QStringLiteral("Parameter"));
        // Tested before adding, so 64 parameters are accepted and the 65th is refused.
        if (report.Parameters.size() >= 64)
            fail(QStringLiteral("слишком много параметров"));
        report.Parameters << p;
        empty(QStringLiteral("Parameter"));
    }

    void readVariable(TRptReport &report)
    {
        TAttrs a = attributes();
        TRptVariable v;
        v.Name = a.take(QStringLiteral("name"));
        if (!nameRule().match(v.Name).hasMatch())
            fail(QStringLiteral("неверное имя переменной \"%1\"").arg(v.Name.left(100)));
        // The expression is stored as text and not compiled here. A missing one leaves the default
        // of a new TRptVariable in place.
        take(a, "expression", v.Expression);
        noneLeft(a, QStringLiteral("Variable"));
        if (report.Variables.size() >= 256)
            fail(QStringLiteral("слишком много переменных"));
        report.Variables << v;
        empty(QStringLiteral("Variable"));
    }

    TRptBand readBand()
    {
        // Counts the bands of the whole document, including headers, footers, group bands and
        // children, not those of one level.
        if (++m_bands > kRptMaxBands)
            fail(QStringLiteral("больше %1 бэндов").arg(kRptMaxBands));
        TAttrs a = attributes();
        TRptBand b;
        const QString kind = a.take(QStringLiteral("kind"));
        if (!BandKindFromKey(kind, b.Kind))
            fail(QStringLiteral("неизвестный вид бэнда \"%1\" (строка %2)")
                     .arg(kind.left(100))
                     .arg(r.lineNumber()));
        b.Name = takeName(a, QStringLiteral("Band"));
        take(a, "height", b.Height, 0, 2000);
        take(a, "canGrow", b.CanGrow);
        take(a, "canShrink", b.CanShrink);
        take(a, "printOnFirstPage", b.PrintOnFirstPage);
        take(a, "printOnLastPage", b.PrintOnLastPage);
        take(a, "reprintOnNewPage", b.ReprintOnNewPage);
        take(a, "startNewPage", b.StartNewPage);
        noneLeft(a, QStringLiteral("Band"));
        while (nextChild()) {
            const QStringView n = r.name();
            if (n == QLatin1String("Band")) {
                TRptBand child = readBand();
                // Tested after the child has been read in full, so an error inside the child is
                // reported before its wrong kind.
                if (child.Kind != TRptBandKind::Child)
                    fail(QStringLiteral("в бэнде \"%1\" может быть только дочерний бэнд")
                             .arg(b.Name));
                b.Children << child;
                continue;
            }
            TRptObject o;
            if (n == QLatin1String("Text"))
                o.Kind = TRptObjectKind::Text;
            else if (n == QLatin1String("Line"))
                o.Kind = TRptObjectKind::Line;
            else if (n == QLatin1String("Rectangle"))
                o.Kind = TRptObjectKind::Frame;
            else if (n == QLatin1String("Picture"))
                o.Kind = TRptObjectKind::Picture;
            else
                unknownElement();
            readObject(o);
            b.Objects << o;
        }
        return b;
    }

    void readObject(TRptObject &o)
    {
        if (++m_objects > kRptMaxObjects)
            fail(QStringLiteral("больше %1 объектов").arg(kRptMaxObjects));
        // Copied into a string because the messages below need it as one, and a view from the
        // reader would not outlast the next token.
        const QString element = r.name().toString();
        TAttrs a = attributes();
        o.Name = takeName(a, element);
        // Position and size may be negative, down to -2000, unlike the height of a band, which
        // starts at 0.
        take(a, "left", o.Left, -2000, 2000);
        take(a, "top", o.Top, -2000, 2000);
        take(a, "width", o.Width, -2000, 2000);
        take(a, "height", o.Height, -2000, 2000);
        take(a, "printIf", o.PrintIf);
        takeEnum(a, "halign", o.HAlign,
            { TRptHAlign::Left, TRptHAlign::Center, TRptHAlign::Right, TRptHAlign::Justify },
            hAlignKey);
        takeEnum(a, "valign", o.VAlign, { TRptVAlign::Top, TRptVAlign::Center, TRptVAlign::Bottom },
            vAlignKey);
        take(a, "wordWrap", o.WordWrap);
        take(a, "canGrow", o.CanGrow);
        take(a, "canShrink", o.CanShrink);
        take(a, "stretchToBand", o.StretchToBand);
        take(a, "format", o.Format);
        take(a, "hideZeros", o.HideZeros);
        take(a, "padding", o.Padding, 0, 100);
        take(a, "color", o.TextColor);
        take(a, "fill", o.Fill);
        take(a, "expression", o.ImageExpression);
        take(a, "keepAspect", o.KeepAspect);
        noneLeft(a, element);
        while (nextChild()) {
            const QStringView n = r.name();
            if (n == QLatin1String("Font")) {
                readFont(o.Font);
            } else if (n == QLatin1String("Border")) {
                readBorder(o.Frame);
            } else if (n == QLatin1String("Content")) {
                // If Content stands twice in one object, the later text replaces the earlier one;
                // Image behaves the same way.
                o.Text = elementText();
            } else if (n == QLatin1String("Image")) {
                readImage(o.Image);
            } else {
                unknownElement();
            }
        }
    }

    void readFont(TRptFont &f)
    {
        TAttrs a = attributes();
        take(a, "family", f.Family);
        take(a, "size", f.Size, 1, 400);
        take(a, "bold", f.Bold);
        take(a, "italic", f.Italic);
        take(a, "underline", f.Underline);
        take(a, "strikeOut", f.StrikeOut);
        noneLeft(a, QStringLiteral("Font"));
        // Font families have their own limit, tighter than the general one for attribute values.
        if (f.Family.size() > 100)
            badValue(QStringLiteral("family"), f.Family);
        empty(QStringLiteral("Font"));
    }

    void readBorder(TRptFrame &f)
    {
        TAttrs a = attributes();
        // Without the attribute the sides keep their defaults. A present but empty one also
        // matches the rule below and switches all four off.
        if (a.contains(QStringLiteral("sides"))) {
            const QString sides = a.take(QStringLiteral("sides"));
            static const QRegularExpression rule(QStringLiteral("^L?T?R?B?$"));
            if (!rule.match(sides).hasMatch())
                badValue(QStringLiteral("sides"), sides);
            // The rule has already fixed the letters and their order, so looking for each letter
            // is enough: "LB" sets Left and Bottom and clears Top and Right.
            f.Left = sides.contains(u'L');
            f.Top = sides.contains(u'T');
            f.Right = sides.contains(u'R');
            f.Bottom = sides.contains(u'B');
        }
        take(a, "width", f.Width, 0, 20);
        take(a, "color", f.Color);
        noneLeft(a, QStringLiteral("Border"));
        empty(QStringLiteral("Border"));
    }

    void readImage(QByteArray &image)
    {
        const TAttrs attrs = attributes();
        noneLeft(attrs, QStringLiteral("Image"));
        // elementText() is not used here because its limit is meant for ordinary texts and not for
        // images. Its other duties are repeated instead: refusing attributes, lowering the depth
        // and reporting errors.
        const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        --m_depth;
        if (r.hasError())
            xmlError();
        // Bounds the text before it is decoded. Base64 needs 4 characters for 3 bytes, and the 8
        // extra cover the division rounding down and the padding: a limit of 302 bytes would give
        // 302 / 3 * 4 + 8 = 408 characters, while 302 bytes encode to 404.
        if (text.size() > kRptMaxImageBytes / 3 * 4 + 8)
            fail(QStringLiteral("рисунок больше %1 МБ").arg(kRptMaxImageBytes / 1024 / 1024));
        // Decoding stops at the first character outside the alphabet instead of skipping it, so a
        // damaged image is an error rather than a different picture. Line breaks inside the text
        // are refused too.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("рисунок записан неверно (строка %1)").arg(r.lineNumber()));
        image = *decoded;
    }

    // Reads one Data element and its details. The order is checked while reading: an optional
    // header, then groups, then exactly one band of rows, then an optional footer and the detail
    // data, while Sort may stand anywhere.
    TRptDataBand readData(int level)
    {
        if (level > kRptMaxDataDepth)
            fail(QStringLiteral("вложенность бэндов данных больше %1").arg(kRptMaxDataDepth));
        TAttrs a = attributes();
        TRptDataBand d;
        take(a, "dataset", d.DataSet);
        QString range;
        take(a, "range", range);
        // "current" is the one value that changes the range; a missing, empty or "all" attribute
        // leaves the default of a new TRptDataBand.
        if (range == QLatin1String("current"))
            d.Range = TRptRange::Current;
        else if (!range.isEmpty() && range != QLatin1String("all"))
            badValue(QStringLiteral("range"), range);
        take(a, "filter", d.Filter);
        take(a, "sortByGroups", d.SortByGroups);
        take(a, "detailKey", d.DetailKey);
        take(a, "masterKey", d.MasterKey);
        take(a, "printIfEmpty", d.PrintIfEmpty);
        noneLeft(a, QStringLiteral("Data"));
        // Set once the band of rows has been read, and it splits the element in two: header and
        // groups must come while it is false, footer and details while it is true.
        bool bandSeen = false;
        while (nextChild()) {
            const QStringView n = r.name();
            if (n == QLatin1String("Sort")) {
                TAttrs s = attributes();
                TRptSortKey key;
                take(s, "expression", key.Expression);
                take(s, "descending", key.Descending);
                noneLeft(s, QStringLiteral("Sort"));
                // Sort keys are held to the same number as groups.
                if (d.Sort.size() >= kRptMaxGroups)
                    fail(QStringLiteral("слишком много ключей сортировки"));
                d.Sort << key;
                empty(QStringLiteral("Sort"));
            } else if (n == QLatin1String("Group")) {
                if (bandSeen)
                    fail(QStringLiteral("группа после бэнда данных (строка %1)")
                             .arg(r.lineNumber()));
                if (d.Groups.size() >= kRptMaxGroups)
                    fail(QStringLiteral("больше %1 групп").arg(kRptMaxGroups));
                d.Groups << readGroup();
            } else if (n == QLatin1String("Band")) {
                TRptBand band = readBand();
                switch (band.Kind) {
                case TRptBandKind::DataHeader:
                    // Refuses a second header as well as one standing after a group or after the
                    // rows.
                    if (d.HasHeader || bandSeen || !d.Groups.isEmpty())
                        fail(QStringLiteral("заголовок данных не на своем месте"));
                    d.HasHeader = true;
                    d.Header = std::move(band);
                    break;
                case TRptBandKind::Data:
                    if (bandSeen)
                        fail(QStringLiteral("два бэнда строк в одном бэнде данных"));
                    bandSeen = true;
                    d.Band = std::move(band);
                    break;
                case TRptBandKind::DataFooter:
                    if (d.HasFooter || !bandSeen)
                        fail(QStringLiteral("подвал данных не на своем месте"));
                    d.HasFooter = true;
                    d.Footer = std::move(band);
                    break;
                default:
                    fail(QStringLiteral("бэнд \"%1\" не может быть частью бэнда данных")
                             .arg(BandKindName(band.Kind)));
                }
            } else if (n == QLatin1String("Data")) {
                if (!bandSeen)
                    fail(QStringLiteral("подчиненные данные до бэнда строк"));
                // The limit is tested on entry to the call, so details one level too deep fail
                // before anything in them is read.
                d.Details << readData(level + 1);
            } else {
                unknownElement();
            }
        }
        if (!bandSeen)
            fail(QStringLiteral("бэнд данных без бэнда строк"));
        // Details need both keys or neither; one alone cannot link them to the master's rows. Data
        // at level 1 have no master and are not tested.
        if (level > 1 && (d.DetailKey.isEmpty() != d.MasterKey.isEmpty()))
            fail(QStringLiteral("у подчиненных данных \"%1\" задан только один ключ связи")
                     .arg(d.Band.Name));
        return d;
    }

    TRptGroup readGroup()
    {
        TAttrs a = attributes();
        TRptGroup g;
        take(a, "condition", g.Condition);
        take(a, "outline", g.Outline);
        noneLeft(a, QStringLiteral("Group"));
        bool header = false;
        // Cleared explicitly because the flag does two jobs below: it records that a footer was
        // read and it refuses a second one.
        g.HasFooter = false;
        while (nextChild()) {
            if (r.name() != QLatin1String("Band"))
                unknownElement();
            TRptBand band = readBand();
            // The two flags enforce the order: a header passes once, a footer passes once and only
            // after the header. A second header or an early footer ends in the last branch, as
            // does a band of any other kind.
            if (band.Kind == TRptBandKind::GroupHeader && !header) {
                header = true;
                g.Header = std::move(band);
            } else if (band.Kind == TRptBandKind::GroupFooter && header && !g.HasFooter) {
                g.HasFooter = true;
                g.Footer = std::move(band);
            } else {
                fail(QStringLiteral("бэнд \"%1\" не на своем месте в группе")
                         .arg(BandKindName(band.Kind)));
            }
        }
        if (!header)
            fail(QStringLiteral("группа без заголовка"));
        // Tested at the end because a group has no name of its own, and the message uses the name
        // of its header.
        if (g.Condition.trimmed().isEmpty())
            fail(QStringLiteral("у группы \"%1\" нет условия").arg(g.Header.Name));
        return g;
    }

    QXmlStreamReader r;
    QString m_name;
    // The names of bands and objects seen so far, in upper case, for the test in takeName().
    QSet<QString> m_names;
    // The number of elements open at the moment. Whatever consumes a start or end tag without
    // nextChild() has to adjust it by hand, as readRoot(), elementText() and readImage() do.
    int m_depth = 0;
    // This and the next counter run over the whole document, so the limits hold for a template and
    // not for one band.
    int m_bands = 0;
    int m_objects = 0;
};

// Unpacks a compressed template into a buffer of the size its header declares. The data must
// unpack to exactly that size: more, less or a broken stream raises ERptFormatError with the
// template's name.
QByteArray inflateBounded(const QByteArray &data, const QString &name)
{
    // Returns the exception instead of throwing it, so each place below shows its own throw.
    const auto failed = [&name](const QString &reason) {
        return ERptFormatError(QStringLiteral("Шаблон отчета \"%1\": %2").arg(name, reason));
    };
    const uchar *header = reinterpret_cast<const uchar *>(data.constData());
    // The size is tested first, so byte 4 is read only when the whole header is there.
    if (data.size() < kHeaderSize || header[4] != kCompressionFormat)
        throw failed(QStringLiteral("неизвестный способ сжатия"));
    // The length is stored with the highest byte first, independent of the machine: the bytes 0,
    // 0, 4, 0 give 1024.
    const quint32 declared = (quint32(header[5]) << 24) | (quint32(header[6]) << 16)
        | (quint32(header[7]) << 8) | quint32(header[8]);
    // Tested before the buffer is made, so the length in the header cannot ask for more memory
    // than the limit.
    if (declared > quint32(kRptMaxXmlBytes))
        throw failed(
            QStringLiteral("распакованный шаблон больше %1 МБ").arg(kRptMaxXmlBytes / 1024 / 1024));
    // Zeroed fields make zlib use its own allocation functions; inflateInit() reads them, so they
    // have to be set before the call.
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        throw failed(QStringLiteral("не удалось начать распаковку"));
    QByteArray out;
    // At least one byte, so that zlib has some room even for a declared length of 0. An empty
    // stream can then end properly, and a non-empty one is caught by the size tests below.
    out.resize(qMax<qsizetype>(declared, 1));
    // The cast is there because zlib declares the input pointer without const; inflate() only
    // reads through it.
    stream.next_in = const_cast<Bytef *>(header + kHeaderSize);
    stream.avail_in = uInt(data.size() - kHeaderSize);
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_FINISH asks for everything in one call: Z_STREAM_END means the stream is complete and its
    // checksum matched, Z_BUF_ERROR that the input or the room ran out first.
    int rc = inflate(&stream, Z_FINISH);
    // Noted before the second call below can add to total_out, as it is the number of bytes that
    // really lie in out.
    const qint64 produced = qint64(stream.total_out);
    // More output than declared: the stream is not done when the buffer is full.
    if (rc == Z_BUF_ERROR && stream.avail_out == 0) {
        // One spare byte outside the result tells whether the stream has more to give. With 1000
        // bytes declared and 1500 packed, the first call stops at 1000 and this one brings
        // total_out to 1001, so the template is refused.
        Bytef probe[1];
        stream.next_out = probe;
        stream.avail_out = 1;
        rc = inflate(&stream, Z_FINISH);
        // The zlib state is released before the throw that may follow; the other branch does the
        // same ahead of its own test.
        inflateEnd(&stream);
        if (rc != Z_STREAM_END || stream.total_out > declared)
            throw failed(QStringLiteral("распакованный шаблон больше заявленного размера"));
    } else {
        inflateEnd(&stream);
    }
    // Catches broken or cut data and also a stream that ends early: 900 bytes produced against
    // 1000 declared is refused although the stream itself is complete.
    if (rc != Z_STREAM_END || produced != qint64(declared))
        throw failed(QStringLiteral("сжатые данные повреждены"));
    // Changes the size only for a declared length of 0, where the buffer was made one byte long.
    out.resize(qsizetype(produced));
    return out;
}

// ---- expressions of a template -----------------------------------------------------------------

void checkExpression(const QString &text, const QString &where, const QString &name)
{
    // A blank text means the setting is not used, so it passes without being compiled.
    if (text.trimmed().isEmpty())
        return;
    // This resolver takes any name, so the check covers the form, the functions and the number of
    // arguments. A field missing from the dataset is not noticed here.
    TRptSyntaxResolver resolver;
    try {
        TRptExpression::Compile(text, resolver);
    } catch (const ERptError &e) {
        // The error changes its type and gains the template and the place, so callers of the check
        // need to handle ERptFormatError alone.
        throw ERptFormatError(
            QStringLiteral("Шаблон отчета \"%1\", %2: %3").arg(name, where, e.message()));
    }
}

// For texts with expressions in square brackets, unlike checkExpression(), where the whole text is
// one expression: "Page [Page]" belongs here, and an unclosed "[Page" raises an error.
void checkText(const QString &text, const QString &where, const QString &name)
{
    TRptSyntaxResolver resolver;
    try {
        TRptTextTemplate::Compile(text, resolver);
    } catch (const ERptError &e) {
        throw ERptFormatError(
            QStringLiteral("Шаблон отчета \"%1\", %2: %3").arg(name, where, e.message()));
    }
}

void checkBand(const TRptBand &band, const QString &name)
{
    // The three texts are checked for each object whatever its kind; the ones a kind does not use
    // are normally empty and pass.
    for (const TRptObject &o : band.Objects) {
        const QString where = QStringLiteral("объект \"%1\"").arg(o.Name);
        checkText(o.Text, where, name);
        checkExpression(o.PrintIf, where, name);
        checkExpression(o.ImageExpression, where, name);
    }
    for (const TRptBand &child : band.Children)
        checkBand(child, name);
}

} // namespace

// Gives the readable form, which is also what gets packed. The writer fills xml through the
// pointer, so the array has to outlive it.
QByteArray ReportTemplateXml(const TRptReport &report)
{
    QByteArray xml;
    TWriter writer(&xml);
    writer.report(report);
    return xml;
}

// Writes the report as it stands, without applying the reader's limits or compiling its
// expressions. Packed output is the header followed by one zlib stream, the layout
// inflateBounded() expects.
QByteArray WriteReportTemplate(const TRptReport &report, bool compressed)
{
    const QByteArray xml = ReportTemplateXml(report);
    if (!compressed)
        return xml;
    // The largest size compress2() may need for this input, so its output fits. The variable has
    // two roles: it passes the room in and comes back holding the length actually used.
    uLongf bound = compressBound(uLong(xml.size()));
    // The contents may start undefined because the header bytes are all set below and the tail
    // that stays unused is cut off at the end.
    QByteArray out(kHeaderSize + qsizetype(bound), Qt::Uninitialized);
    memcpy(out.data(), kMagic, 4);
    uchar *h = reinterpret_cast<uchar *>(out.data());
    h[4] = kCompressionFormat;
    const quint32 size = quint32(xml.size());
    // Highest byte first, as inflateBounded() puts it together: 1000 bytes of XML are stored as 0,
    // 0, 3, 232.
    h[5] = uchar(size >> 24);
    h[6] = uchar(size >> 16);
    h[7] = uchar(size >> 8);
    h[8] = uchar(size);
    if (compress2(h + kHeaderSize, &bound, reinterpret_cast<const Bytef *>(xml.constData()),
            uLong(xml.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        throw ERptFormatError(QStringLiteral("Не удалось сжать шаблон отчета!"));
    // Cuts the buffer from the upper estimate to the real length, which compress2() has put into
    // bound.
    out.resize(kHeaderSize + qsizetype(bound));
    return out;
}

// Looks at the first four bytes only. Data cut off right after them still count as packed and are
// refused later by inflateBounded().
bool IsCompressedReportTemplate(const QByteArray &data)
{
    return data.startsWith(kMagic);
}

TRptReport ReadReportTemplate(const QByteArray &data, const QString &templateName)
{
    // This limit applies to the stored bytes in either form. For packed data the unpacked size has
    // its own limit in inflateBounded().
    if (data.size() > kRptMaxStoredBytes)
        throw ERptFormatError(QStringLiteral("Шаблон отчета \"%1\": больше %2 МБ")
                                  .arg(templateName)
                                  .arg(kRptMaxStoredBytes / 1024 / 1024));
    if (IsCompressedReportTemplate(data)) {
        const QByteArray xml = inflateBounded(data, templateName);
        return TReader(xml, templateName).Read();
    }
    // The view serves just the test for "<", which gives data of another sort a plain message
    // instead of an XML error. The parser gets the unchanged data, as it handles a byte order mark
    // itself.
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    view = view.trimmed();
    if (!view.startsWith("<"))
        throw ERptFormatError(
            QStringLiteral("Шаблон отчета \"%1\": это не шаблон отчета").arg(templateName));
    return TReader(data, templateName).Read();
}

// Compiles the expressions of a report, whether it was read from a template or built in memory,
// and throws ERptFormatError at the first bad one. ReadReportTemplate() does not call it, so a
// template with a malformed expression can still be loaded.
void CheckReportExpressions(const TRptReport &report, const QString &templateName)
{
    // The default of a parameter is an expression too, so a fixed text in it needs its single
    // quotes.
    for (const TRptParameter &p : report.Parameters)
        checkExpression(p.Default, QStringLiteral("параметр \"%1\"").arg(p.Name), templateName);
    for (const TRptVariable &v : report.Variables)
        checkExpression(
            v.Expression, QStringLiteral("переменная \"%1\"").arg(v.Name), templateName);
    for (const TRptBand *band : AllBands(report))
        checkBand(*band, templateName);
    for (const TRptDataBand *d : AllDataBands(report)) {
        // A Data element has no name, so messages about its filter, keys and sorting use the name
        // of its band of rows.
        const QString where = QStringLiteral("бэнд \"%1\"").arg(d->Band.Name);
        checkExpression(d->Filter, where, templateName);
        checkExpression(d->DetailKey, where, templateName);
        checkExpression(d->MasterKey, where, templateName);
        for (const TRptSortKey &key : d->Sort)
            checkExpression(key.Expression, where, templateName);
        // Conditions are reported under the name of the group's header, which tells several groups
        // of the same data apart.
        for (const TRptGroup &g : d->Groups)
            checkExpression(
                g.Condition, QStringLiteral("бэнд \"%1\"").arg(g.Header.Name), templateName);
    }
}
