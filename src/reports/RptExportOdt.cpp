// The ODF text document of a prepared report: one empty anchor paragraph per page (each after
// a page break), holding that page's items as frames and shapes placed from the page's corner,
// so that the document keeps the report's layout page for page.

#include "RptExport.h"
#include "RptExpr.h"
#include "RptZip.h"

#include <QBuffer>
#include <QDateTime>
#include <QSet>
#include <QXmlStreamWriter>
#include <cmath>

namespace {

// ODF readers match elements and attributes by these URIs, not by prefix, so each string has to
// stay exactly as the standard spells it. The prefixes themselves are bound in start() and, for
// the manifest, in manifestXml().
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString kXlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString kMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString kDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

// A length as ODF writes it: two decimals and a point whatever the system's locale, so 210 gives
// "210.00mm". Anything below 0.005 in size prints as zero, which is why box() sets a lower limit
// of its own.
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// An "#rrggbb" string, black when no colour is set. The alpha is dropped here, so a caller that
// must leave out a fully transparent colour has to test for that first, as the fills below do.
QString color(const QColor &c)
{
    return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("#000000");
}

// Builds one ODF package in memory. The constructor fixes the page range, contentXml() walks the
// pages and collects their pictures on the way, and Bytes() packs the result together with the
// styles, metadata and manifest. Items refer to styles only by generated names, so
// automaticStyles() and contentXml() have to agree on them. The picture lists and the z counter
// are never reset: make a new object for each export.
class TOdt
{
public:
    TOdt(const TRptDocument &doc, const TRptExportOptions &options)
        : m_doc(doc)
        , m_options(options)
    {
        // The range is settled once for all the parts. When it is empty, m_last is below m_first
        // and the page loop writes no page.
        RptExportRange(doc, options, m_first, m_last);
    }

    QByteArray Bytes()
    {
        // The content has to be made before anything else is packed: writing it fills m_pictures,
        // which the picture loop and manifestXml() read afterwards. It is also where a stopped
        // export throws, so in that case the package is not even begun.
        const QByteArray content = contentXml();
        TRptZipWriter zip;
        // ODF asks for this entry to be the first in the archive and stored uncompressed, so that
        // the file's type can be told from its opening bytes. Keep it ahead of the other Add
        // calls, and keep its text equal to the media type of "/" in the manifest.
        zip.Add(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", false);
        zip.Add(QStringLiteral("content.xml"), content);
        zip.Add(QStringLiteral("styles.xml"), stylesXml());
        zip.Add(QStringLiteral("meta.xml"), metaXml());
        for (const auto &[name, bytes] : m_pictures)
            zip.Add(name, bytes, false);
        zip.Add(QStringLiteral("META-INF/manifest.xml"), manifestXml());
        return zip.Finish();
    }

private:
    QString title() const { return m_options.Title.isEmpty() ? m_doc.Name : m_options.Title; }

    // Opens a part's root element and leaves it open: the caller closes it with its last
    // writeEndElement. More attributes for the root can be added only before the caller writes the
    // first child.
    void start(QXmlStreamWriter &w, const QString &root)
    {
        w.writeStartDocument();
        // Namespaces declared before the root element are attached to it, so everything inside
        // shares these prefixes. Without them the writer would make up prefixes of its own where
        // each namespace is used.
        w.writeNamespace(kOffice, QStringLiteral("office"));
        w.writeNamespace(kStyle, QStringLiteral("style"));
        w.writeNamespace(kText, QStringLiteral("text"));
        w.writeNamespace(kDraw, QStringLiteral("draw"));
        w.writeNamespace(kFo, QStringLiteral("fo"));
        w.writeNamespace(kSvg, QStringLiteral("svg"));
        w.writeNamespace(kXlink, QStringLiteral("xlink"));
        w.writeNamespace(kMeta, QStringLiteral("meta"));
        w.writeNamespace(kDc, QStringLiteral("dc"));
        w.writeStartElement(kOffice, root);
        w.writeAttribute(kOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    }

    // Declares the font of each style in the document, including styles that the exported pages
    // don't use. The declared name is the family itself, which is what the "T" styles put in their
    // font-name, so the two must stay the same.
    void fontFaces(QXmlStreamWriter &w)
    {
        QSet<QString> families;
        for (int i = 0; i < m_doc.StyleCount(); ++i)
            families.insert(m_doc.Style(i).Font.Family);
        // The set removes repeated families but has no dependable order; sorting makes the same
        // document give the same list each time.
        QStringList sorted(families.begin(), families.end());
        sorted.sort();
        w.writeStartElement(kOffice, QStringLiteral("font-face-decls"));
        for (const QString &family : sorted) {
            w.writeStartElement(kStyle, QStringLiteral("font-face"));
            w.writeAttribute(kStyle, QStringLiteral("name"), family);
            // The quotes keep a family name with spaces, such as 'Times New Roman', in one piece.
            w.writeAttribute(kSvg, QStringLiteral("font-family"), u'\'' + family + u'\'');
            w.writeEndElement();
        }
        w.writeEndElement();
    }

    // Placement from the page's corner, in front of the text, not moving with it.
    void placement(QXmlStreamWriter &w)
    {
        w.writeAttribute(kStyle, QStringLiteral("wrap"), QStringLiteral("run-through"));
        w.writeAttribute(kStyle, QStringLiteral("run-through"), QStringLiteral("foreground"));
        // "from-top" and "from-left" make the reader take the position from the svg:x and svg:y
        // that box() writes, and "page" measures them from the edge of the sheet. The items'
        // coordinates can therefore be written as they are, wherever the anchor paragraph lies.
        w.writeAttribute(kStyle, QStringLiteral("vertical-pos"), QStringLiteral("from-top"));
        w.writeAttribute(kStyle, QStringLiteral("vertical-rel"), QStringLiteral("page"));
        w.writeAttribute(kStyle, QStringLiteral("horizontal-pos"), QStringLiteral("from-left"));
        w.writeAttribute(kStyle, QStringLiteral("horizontal-rel"), QStringLiteral("page"));
        w.writeAttribute(kStyle, QStringLiteral("flow-with-text"), QStringLiteral("false"));
    }

    // Writes four styles for each document style, named by its index: style 3 gives T3 for the
    // paragraph, F3 for the text frame around it, G3 for a rectangle or sloping line and L3 for a
    // straight line drawn as a bar. contentXml() builds the same names from item.Style, so a
    // prefix changed here must be changed there too.
    void automaticStyles(QXmlStreamWriter &w)
    {
        w.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
        // "Pf" is the anchor paragraph of the first exported page and has no break; "Pg" is that
        // of each later page, and its break is what starts the new page.
        for (const char *name : { "Pf", "Pg" }) {
            w.writeStartElement(kStyle, QStringLiteral("style"));
            w.writeAttribute(kStyle, QStringLiteral("name"), QLatin1String(name));
            w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("paragraph"));
            w.writeStartElement(kStyle, QStringLiteral("paragraph-properties"));
            if (QLatin1String(name) == QLatin1String("Pg"))
                w.writeAttribute(kFo, QStringLiteral("break-before"), QStringLiteral("page"));
            w.writeAttribute(kFo, QStringLiteral("margin-top"), QStringLiteral("0mm"));
            w.writeAttribute(kFo, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
            w.writeEndElement();
            w.writeStartElement(kStyle, QStringLiteral("text-properties"));
            // The anchor paragraph has no text of its own, but still takes up one line; the tiny
            // font and zero margins keep that line from using noticeable room on the page.
            w.writeAttribute(kFo, QStringLiteral("font-size"), QStringLiteral("1pt"));
            w.writeEndElement();
            w.writeEndElement();
        }
        // Both tables are indexed by the number of the enum value, so their order must follow the
        // enums HAlign and VAlign. Reordering either side would change alignments without a
        // compile error.
        static const char *const aligns[] = { "start", "center", "end", "justify" };
        static const char *const valigns[] = { "top", "middle", "bottom" };
        for (int i = 0; i < m_doc.StyleCount(); ++i) {
            const TRptDocStyle &s = m_doc.Style(i);
            // the text
            w.writeStartElement(kStyle, QStringLiteral("style"));
            w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("T%1").arg(i));
            w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("paragraph"));
            w.writeStartElement(kStyle, QStringLiteral("paragraph-properties"));
            w.writeAttribute(
                kFo, QStringLiteral("text-align"), QLatin1String(aligns[int(s.HAlign)]));
            w.writeAttribute(kFo, QStringLiteral("margin-top"), QStringLiteral("0mm"));
            w.writeAttribute(kFo, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
            w.writeEndElement();
            w.writeStartElement(kStyle, QStringLiteral("text-properties"));
            w.writeAttribute(kStyle, QStringLiteral("font-name"), s.Font.Family);
            w.writeAttribute(kFo, QStringLiteral("font-size"),
                QString::number(s.Font.Size) + QStringLiteral("pt"));
            w.writeAttribute(kFo, QStringLiteral("color"), color(s.TextColor));
            if (s.Font.Bold)
                w.writeAttribute(kFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
            if (s.Font.Italic)
                w.writeAttribute(kFo, QStringLiteral("font-style"), QStringLiteral("italic"));
            if (s.Font.Underline)
                w.writeAttribute(
                    kStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
            if (s.Font.StrikeOut)
                w.writeAttribute(
                    kStyle, QStringLiteral("text-line-through-style"), QStringLiteral("solid"));
            w.writeEndElement();
            w.writeEndElement();
            // its box
            w.writeStartElement(kStyle, QStringLiteral("style"));
            w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("F%1").arg(i));
            w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("graphic"));
            w.writeStartElement(kStyle, QStringLiteral("graphic-properties"));
            placement(w);
            w.writeAttribute(kFo, QStringLiteral("padding"), mm(s.Padding));
            // One border text serves all four sides, for example "0.20mm solid #000000" for a
            // width of 0.2 in black. Each side then takes it or "none" on its own, so a frame with
            // only a bottom line is possible.
            const QString border
                = QStringLiteral("%1 solid %2").arg(mm(s.Frame.Width), color(s.Frame.Color));
            w.writeAttribute(
                kFo, QStringLiteral("border-left"), s.Frame.Left ? border : QStringLiteral("none"));
            w.writeAttribute(
                kFo, QStringLiteral("border-top"), s.Frame.Top ? border : QStringLiteral("none"));
            w.writeAttribute(kFo, QStringLiteral("border-right"),
                s.Frame.Right ? border : QStringLiteral("none"));
            w.writeAttribute(kFo, QStringLiteral("border-bottom"),
                s.Frame.Bottom ? border : QStringLiteral("none"));
            // The alpha test matters because color() drops the alpha: without it a fully
            // transparent fill would come out as a solid block. The fill is given both as a
            // drawing fill and as a background colour, the two ways ODF has of colouring a frame,
            // and the two must agree.
            if (s.Fill.isValid() && s.Fill.alpha() > 0) {
                w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("solid"));
                w.writeAttribute(kDraw, QStringLiteral("fill-color"), color(s.Fill));
                w.writeAttribute(kFo, QStringLiteral("background-color"), color(s.Fill));
            } else {
                w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("none"));
                w.writeAttribute(
                    kFo, QStringLiteral("background-color"), QStringLiteral("transparent"));
            }
            w.writeAttribute(kDraw, QStringLiteral("textarea-vertical-align"),
                QLatin1String(valigns[int(s.VAlign)]));
            w.writeEndElement();
            w.writeEndElement();
            // a shape of its lines
            w.writeStartElement(kStyle, QStringLiteral("style"));
            w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("G%1").arg(i));
            w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("graphic"));
            w.writeStartElement(kStyle, QStringLiteral("graphic-properties"));
            placement(w);
            // A drawn shape has one stroke for its whole outline, so unlike in the "F" style the
            // sides can't be switched separately here.
            if (s.Frame.Any()) {
                w.writeAttribute(kDraw, QStringLiteral("stroke"), QStringLiteral("solid"));
                w.writeAttribute(kSvg, QStringLiteral("stroke-width"), mm(s.Frame.Width));
                w.writeAttribute(kSvg, QStringLiteral("stroke-color"), color(s.Frame.Color));
            } else {
                w.writeAttribute(kDraw, QStringLiteral("stroke"), QStringLiteral("none"));
            }
            if (s.Fill.isValid() && s.Fill.alpha() > 0) {
                w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("solid"));
                w.writeAttribute(kDraw, QStringLiteral("fill-color"), color(s.Fill));
            } else {
                w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("none"));
            }
            w.writeEndElement();
            w.writeEndElement();
            // a line: drawn as a thin filled bar
            w.writeStartElement(kStyle, QStringLiteral("style"));
            w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("L%1").arg(i));
            w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("graphic"));
            w.writeStartElement(kStyle, QStringLiteral("graphic-properties"));
            placement(w);
            // The line's colour is the bar's fill and its thickness is the bar's height or width,
            // set for each item in contentXml(). A stroke would make the bar thicker than the
            // line's width.
            w.writeAttribute(kDraw, QStringLiteral("stroke"), QStringLiteral("none"));
            w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("solid"));
            w.writeAttribute(kDraw, QStringLiteral("fill-color"), color(s.Frame.Color));
            w.writeEndElement();
            w.writeEndElement();
        }
        // All pictures share this one style: it depends on no document style, and a picture gets
        // neither border nor fill.
        w.writeStartElement(kStyle, QStringLiteral("style"));
        w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("Img"));
        w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("graphic"));
        w.writeStartElement(kStyle, QStringLiteral("graphic-properties"));
        placement(w);
        w.writeAttribute(kDraw, QStringLiteral("stroke"), QStringLiteral("none"));
        w.writeAttribute(kDraw, QStringLiteral("fill"), QStringLiteral("none"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }

    // Writes the anchor, position, size and stacking order of an element as attributes. Call it
    // straight after the element's start and before any child or text, because the writer can add
    // attributes only while the start tag is still open.
    void box(QXmlStreamWriter &w, double x, double y, double width, double height)
    {
        w.writeAttribute(kText, QStringLiteral("anchor-type"), QStringLiteral("paragraph"));
        w.writeAttribute(kSvg, QStringLiteral("x"), mm(x));
        w.writeAttribute(kSvg, QStringLiteral("y"), mm(y));
        // A zero or negative size is raised to 0.01, the smallest step that mm() still prints as
        // more than zero.
        w.writeAttribute(kSvg, QStringLiteral("width"), mm(qMax(0.01, width)));
        w.writeAttribute(kSvg, QStringLiteral("height"), mm(qMax(0.01, height)));
        // The counter runs on through the whole document, so an item written later lies above the
        // earlier ones, which keeps the report's drawing order where items overlap.
        w.writeAttribute(kDraw, QStringLiteral("z-index"), QString::number(m_z++));
    }

    // The text with its line breaks, tabs and runs of spaces as ODF writes them.
    static void text(QXmlStreamWriter &w, const QString &value)
    {
        // ODF readers treat white space in a paragraph much as HTML does: line ends and tabs count
        // as spaces, a run of spaces shrinks to one and leading spaces vanish. What must survive
        // is therefore written as elements, while ordinary characters gather in run. An empty
        // value gives one empty line and writes nothing.
        const QStringList lines = value.split(u'\n');
        for (int l = 0; l < lines.size(); ++l) {
            if (l > 0)
                w.writeEmptyElement(kText, QStringLiteral("line-break"));
            const QString &line = lines.at(l);
            QString run;
            int i = 0;
            while (i < line.size()) {
                const QChar c = line.at(i);
                if (c == u'\t') {
                    // The text gathered so far has to go out before the element, or the tab would
                    // land in front of it.
                    w.writeCharacters(run);
                    run.clear();
                    w.writeEmptyElement(kText, QStringLiteral("tab"));
                    ++i;
                } else if (c == u' '
                    && (i == 0 || (i + 1 < line.size() && line.at(i + 1) == u' '))) {
                    // Reached for a space that opens the line or is followed by another one; a
                    // single space between words stays plain text. For "a  b" the loop counts 2
                    // and moves past both, and the output is "a", an "s" element with c="2", then
                    // "b".
                    int n = 0;
                    while (i < line.size() && line.at(i) == u' ') {
                        ++n;
                        ++i;
                    }
                    w.writeCharacters(run);
                    run.clear();
                    w.writeEmptyElement(kText, QStringLiteral("s"));
                    // The attribute belongs to the empty element just written: the writer keeps
                    // its tag open until the next piece of output.
                    w.writeAttribute(kText, QStringLiteral("c"), QString::number(n));
                } else {
                    run += c;
                    ++i;
                }
            }
            w.writeCharacters(run);
        }
    }

    // Gives the path of a picture inside the package, storing its bytes on first use. Later calls
    // for the same index find the name in m_pictureNames, so a logo repeated on a hundred pages is
    // packed once.
    QString pictureName(int image)
    {
        const auto it = m_pictureNames.constFind(image);
        if (it != m_pictureNames.constEnd())
            return *it;
        // The original bytes are kept when they begin with the JPEG or PNG signature, which avoids
        // a second loss of quality and needless encoding. Other formats are encoded anew as PNG
        // from the decoded image.
        QByteArray bytes = m_doc.ImageData(image);
        QString extension = QStringLiteral("png");
        if (bytes.startsWith("\xFF\xD8")) {
            extension = QStringLiteral("jpg");
        } else if (!bytes.startsWith("\x89PNG")) {
            // Opening the buffer for writing doesn't empty the array, so the old bytes go first;
            // otherwise a shorter PNG would be followed by their tail.
            bytes.clear();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            m_doc.Image(image).save(&buffer, "PNG");
        }
        // Image 0 held as a JPEG becomes "Pictures/image1.jpg". The index keeps names unique, and
        // manifestXml() later reads the media type from the extension.
        const QString name = QStringLiteral("Pictures/image%1.%2").arg(image + 1).arg(extension);
        m_pictures.push_back({ name, bytes });
        m_pictureNames.insert(image, name);
        return name;
    }

    // Writes the pages and, through pictureName(), gathers the pictures they use. The fonts and
    // automatic styles come before the body, in the order the ODF schema sets.
    QByteArray contentXml()
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        start(w, QStringLiteral("document-content"));
        fontFaces(w);
        automaticStyles(w);
        w.writeStartElement(kOffice, QStringLiteral("body"));
        w.writeStartElement(kOffice, QStringLiteral("text"));
        for (int p = m_first; p <= m_last; ++p) {
            // The callback gets the page's index in the document, not its place in the range:
            // exporting pages 2 to 4 passes 2, 3 and 4. A refusal leaves by exception, and the
            // part written so far is dropped with the local buffer.
            if (m_options.OnPage && !m_options.OnPage(p))
                throw EAbort(QStringLiteral("Экспорт прерван"));
            const TRptDocPage &page = m_doc.Pages[size_t(p)];
            // This paragraph stays open around all the page's items, which makes it their anchor
            // and ties them to this page.
            w.writeStartElement(kText, QStringLiteral("p"));
            w.writeAttribute(kText, QStringLiteral("style-name"),
                p == m_first ? QStringLiteral("Pf") : QStringLiteral("Pg"));
            for (const TRptItem &item : page.Items) {
                const TRptDocStyle &s = m_doc.Style(item.Style);
                switch (item.Kind) {
                case TRptItemKind::Text:
                    // A text takes two styles: "F" gives the frame its border, fill and place, and
                    // "T" gives the paragraph inside it the font and alignment. Line ends in the
                    // text become breaks within that one paragraph.
                    w.writeStartElement(kDraw, QStringLiteral("frame"));
                    w.writeAttribute(
                        kDraw, QStringLiteral("style-name"), QStringLiteral("F%1").arg(item.Style));
                    box(w, item.X, item.Y, item.W, item.H);
                    w.writeStartElement(kDraw, QStringLiteral("text-box"));
                    w.writeStartElement(kText, QStringLiteral("p"));
                    w.writeAttribute(
                        kText, QStringLiteral("style-name"), QStringLiteral("T%1").arg(item.Style));
                    text(w, item.Text);
                    w.writeEndElement();
                    w.writeEndElement();
                    w.writeEndElement();
                    break;
                case TRptItemKind::Rect:
                    w.writeStartElement(kDraw, QStringLiteral("rect"));
                    w.writeAttribute(
                        kDraw, QStringLiteral("style-name"), QStringLiteral("G%1").arg(item.Style));
                    box(w, item.X, item.Y, item.W, item.H);
                    w.writeEndElement();
                    break;
                case TRptItemKind::Line: {
                    // For a line, W and H are the offsets from its start to its end and may be
                    // negative, hence the absolute values and minimums below.
                    const double width = s.Frame.Width;
                    if (std::fabs(item.H) < 0.01 || std::fabs(item.W) < 0.01) {
                        const double x = qMin(item.X, item.X + item.W);
                        const double y = qMin(item.Y, item.Y + item.H);
                        w.writeStartElement(kDraw, QStringLiteral("rect"));
                        w.writeAttribute(kDraw, QStringLiteral("style-name"),
                            QStringLiteral("L%1").arg(item.Style));
                        // The bar is centred on the line, half its width to each side. A
                        // horizontal line at X 10, Y 20 with W 50 and width 0.2 becomes a box at
                        // 10, 19.9 of 50 by 0.2. A vertical one at Y 50 with H -30 starts at y 20
                        // and is 30 high. A line with no length either way takes the first branch.
                        if (std::fabs(item.H) < 0.01)
                            box(w, x, y - width / 2, std::fabs(item.W), width);
                        else
                            box(w, x - width / 2, y, width, std::fabs(item.H));
                        w.writeEndElement();
                    } else {
                        // A sloping line is given by its two end points, so negative offsets need
                        // no turning round. It has no x, y, width or height, so the anchor and
                        // z-index that box() would add are written by hand, from the same counter.
                        w.writeStartElement(kDraw, QStringLiteral("line"));
                        w.writeAttribute(kDraw, QStringLiteral("style-name"),
                            QStringLiteral("G%1").arg(item.Style));
                        w.writeAttribute(
                            kText, QStringLiteral("anchor-type"), QStringLiteral("paragraph"));
                        w.writeAttribute(kSvg, QStringLiteral("x1"), mm(item.X));
                        w.writeAttribute(kSvg, QStringLiteral("y1"), mm(item.Y));
                        w.writeAttribute(kSvg, QStringLiteral("x2"), mm(item.X + item.W));
                        w.writeAttribute(kSvg, QStringLiteral("y2"), mm(item.Y + item.H));
                        w.writeAttribute(kDraw, QStringLiteral("z-index"), QString::number(m_z++));
                        w.writeEndElement();
                    }
                    break;
                }
                case TRptItemKind::Image:
                    // The index is tested first, so a negative one never reaches the document. The
                    // break leaves only the switch: the page goes on with its next item, and no
                    // z-index is used up.
                    if (item.Image < 0 || m_doc.Image(item.Image).isNull())
                        break;
                    w.writeStartElement(kDraw, QStringLiteral("frame"));
                    w.writeAttribute(kDraw, QStringLiteral("style-name"), QStringLiteral("Img"));
                    box(w, item.X, item.Y, item.W, item.H);
                    w.writeStartElement(kDraw, QStringLiteral("image"));
                    // The link is a path within the package and must match the zip entry's name.
                    // This call is also what registers the picture for Bytes() and the manifest.
                    w.writeAttribute(kXlink, QStringLiteral("href"), pictureName(item.Image));
                    w.writeAttribute(kXlink, QStringLiteral("type"), QStringLiteral("simple"));
                    w.writeAttribute(kXlink, QStringLiteral("show"), QStringLiteral("embed"));
                    w.writeAttribute(kXlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
                    w.writeEndElement();
                    w.writeEndElement();
                    break;
                }
            }
            w.writeEndElement();
        }
        // Closes the text, the body and then the root that start() left open.
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    // Holds what applies to the document as a whole: the default language and the sheet. The fonts
    // are declared again because each XML part of the package is read on its own.
    QByteArray stylesXml()
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        start(w, QStringLiteral("document-styles"));
        fontFaces(w);
        // The sheet's size comes from the first exported page, and the single layout below serves
        // the whole document. With an empty range there is no page to index, so a default one
        // supplies the size.
        const TRptDocPage page = m_first <= m_last ? m_doc.Pages[size_t(m_first)] : TRptDocPage();
        w.writeStartElement(kOffice, QStringLiteral("styles"));
        w.writeStartElement(kStyle, QStringLiteral("default-style"));
        w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("paragraph"));
        w.writeStartElement(kStyle, QStringLiteral("text-properties"));
        w.writeAttribute(kFo, QStringLiteral("language"), QStringLiteral("ru"));
        w.writeAttribute(kFo, QStringLiteral("country"), QStringLiteral("RU"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
        w.writeStartElement(kStyle, QStringLiteral("page-layout"));
        w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("pm1"));
        w.writeStartElement(kStyle, QStringLiteral("page-layout-properties"));
        w.writeAttribute(kFo, QStringLiteral("page-width"), mm(page.Width));
        w.writeAttribute(kFo, QStringLiteral("page-height"), mm(page.Height));
        // Worked out from the size: 297 by 210 is landscape, and a square sheet counts as
        // portrait.
        w.writeAttribute(kStyle, QStringLiteral("print-orientation"),
            page.Width > page.Height ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        // With no margins the text area covers the whole sheet, in keeping with items placed from
        // its corner.
        for (const char *side : { "margin-top", "margin-bottom", "margin-left", "margin-right" })
            w.writeAttribute(kFo, QLatin1String(side), QStringLiteral("0mm"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(kOffice, QStringLiteral("master-styles"));
        w.writeStartElement(kStyle, QStringLiteral("master-page"));
        // "Pf" and "Pg" name no master page, so their pages take this one, the only one defined.
        // Its layout name must match the "pm1" above.
        w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("Standard"));
        w.writeAttribute(kStyle, QStringLiteral("page-layout-name"), QStringLiteral("pm1"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    QByteArray metaXml()
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        start(w, QStringLiteral("document-meta"));
        w.writeStartElement(kOffice, QStringLiteral("meta"));
        w.writeTextElement(kMeta, QStringLiteral("generator"), QStringLiteral("Кадрикс"));
        w.writeTextElement(kDc, QStringLiteral("title"), title());
        // Local time to the second, without an offset from UTC.
        w.writeTextElement(kMeta, QStringLiteral("creation-date"),
            QDateTime::currentDateTime().toString(Qt::ISODate));
        w.writeStartElement(kMeta, QStringLiteral("document-statistic"));
        // Both ends of the range count, so pages 2 to 4 give 3.
        w.writeAttribute(
            kMeta, QStringLiteral("page-count"), QString::number(m_last - m_first + 1));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    // Lists the package's files with their media types, and has to run after contentXml(), when
    // the pictures are known. As ODF allows, the "mimetype" entry and the manifest itself are not
    // listed. A new part added in Bytes() needs an entry here as well.
    QByteArray manifestXml()
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        // The manifest has a vocabulary of its own, so it binds this one namespace instead of
        // calling start().
        w.writeNamespace(kManifest, QStringLiteral("manifest"));
        w.writeStartElement(kManifest, QStringLiteral("manifest"));
        w.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.2"));
        const auto entry = [&w](const QString &path, const QString &type) {
            w.writeStartElement(kManifest, QStringLiteral("file-entry"));
            w.writeAttribute(kManifest, QStringLiteral("full-path"), path);
            // The path "/" stands for the package as a whole, and only that entry carries the ODF
            // version.
            if (path == QLatin1String("/"))
                w.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.2"));
            w.writeAttribute(kManifest, QStringLiteral("media-type"), type);
            w.writeEndElement();
        };
        entry(QStringLiteral("/"), QStringLiteral("application/vnd.oasis.opendocument.text"));
        entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
        // pictureName() gives only the extensions "jpg" and "png", so whatever is not JPEG here is
        // PNG.
        for (const auto &[name, bytes] : m_pictures)
            entry(name,
                name.endsWith(QLatin1String(".jpg")) ? QStringLiteral("image/jpeg")
                                                     : QStringLiteral("image/png"));
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    // Document and options are held by reference, not copied: both must outlive the object.
    const TRptDocument &m_doc;
    const TRptExportOptions &m_options;
    // Page indexes, both inclusive; the starting values describe an empty range.
    int m_first = 0;
    int m_last = -1;
    // The next free z-index, shared by box() and the sloping lines.
    int m_z = 0;
    // Entry name and bytes of each picture in order of first use; the archive and the manifest
    // both follow this order.
    std::vector<std::pair<QString, QByteArray>> m_pictures;
    // From the image's index in the document to its entry name in m_pictures.
    QHash<int, QString> m_pictureNames;
};

} // namespace

// The builder lives only for this one expression, so the references it keeps stay valid
// throughout. Nothing is written to disk here, and an EAbort from a stopped export passes on to
// the caller.
QByteArray RptOdtBytes(const TRptDocument &doc, const TRptExportOptions &options)
{
    return TOdt(doc, options).Bytes();
}
