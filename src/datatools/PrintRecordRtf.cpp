/*
 * Turns a text document into RTF bytes, block by block and fragment by fragment. The body is built
 * first, because formatting a run is what registers its font and colour; the header with both
 * tables is then put in front of it. The numbers written into the body are positions in those
 * tables, so entries may be appended but not reordered or removed.
 */
#include "PrintRecordRtf.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Keeps a reference to the document, which must outlive the writer; DocumentToRtf uses the writer
// as a temporary within one expression.
class TRtfWriter
{
public:
    explicit TRtfWriter(const QTextDocument &document)
        : m_document(document)
        , m_fallback("windows-1251", QStringConverter::Flag::Stateless)
    { }

    QByteArray Write()
    {
        QByteArray body;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            // These two words drop the alignment and character format of the paragraph before, so
            // each block states its own in full.
            body += "\\pard\\plain";
            body += AlignmentWord(block.blockFormat().alignment());
            // The paragraph mark carries the block's font, so that an empty line keeps its height.
            body += RunFormat(block.charFormat());
            body += ' ';
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                // The braces confine the run's format, so bold or colour does not leak into the
                // next fragment.
                body += '{';
                body += RunFormat(fragment.charFormat());
                // The space ends the last control word and is not shown; without it, \fs20 before
                // the text "5" would read as \fs205.
                body += ' ';
                body += Escaped(fragment.text());
                body += '}';
            }
            // The mark separates paragraphs: three blocks give two marks, and no empty paragraph
            // is added at the end.
            if (block.next().isValid())
                body += "\\par";
            body += '\n';
        }

        QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i)
            rtf += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset204 " + Escaped(m_fonts.at(i))
                + ";}";
        rtf += "}\n";
        if (!m_colors.isEmpty()) {
            rtf += "{\\colortbl ;";
            for (const QColor &c : std::as_const(m_colors))
                rtf += "\\red" + QByteArray::number(c.red()) + "\\green"
                    + QByteArray::number(c.green()) + "\\blue" + QByteArray::number(c.blue()) + ';';
            rtf += "}\n";
        }
        rtf += "\\viewkind4\n";
        rtf += body;
        rtf += "}\n";
        return rtf;
    }

private:
    static QByteArray AlignmentWord(Qt::Alignment alignment)
    {
        switch (alignment & Qt::AlignHorizontal_Mask) {
        case Qt::AlignHCenter:
            return "\\qc";
        case Qt::AlignRight:
            return "\\qr";
        case Qt::AlignJustify:
            return "\\qj";
        default:
            return "\\ql";
        }
    }

    QByteArray RunFormat(const QTextCharFormat &format)
    {
        // Attributes the run does not set itself come from the document's default font.
        const QFont font = format.font().resolve(m_document.defaultFont());
        QByteArray words = "\\f" + QByteArray::number(FontIndex(font.family()));
        qreal points = font.pointSizeF();
        // A font sized in pixels reports -1 here and is written as 10 points.
        if (points <= 0)
            points = 10;
        // RTF counts font sizes in half-points: 10.5 points become \fs21.
        words += "\\fs" + QByteArray::number(qRound(points * 2));
        if (font.weight() > QFont::Medium)
            words += "\\b";
        if (font.italic())
            words += "\\i";
        if (font.underline())
            words += "\\ul";
        if (font.strikeOut())
            words += "\\strike";
        // Without a foreground of its own the run gets no colour word and keeps the reader's
        // default.
        if (format.hasProperty(QTextFormat::ForegroundBrush)
            && format.foreground().style() != Qt::NoBrush)
            words += "\\cf" + QByteArray::number(ColorIndex(format.foreground().color()));
        return words;
    }

    int FontIndex(const QString &family)
    {
        int index = int(m_fonts.indexOf(family));
        if (index < 0) {
            index = int(m_fonts.size());
            m_fonts.append(family);
        }
        return index;
    }

    // Colour 0 of the table is the reader's own (the leading ";"), so indices start at 1.
    int ColorIndex(const QColor &color)
    {
        // Compared as plain RGB, so colours that differ only in transparency share one entry.
        const QColor rgb = color.toRgb();
        for (int i = 0; i < m_colors.size(); ++i) {
            if (m_colors.at(i).rgb() == rgb.rgb())
                return i + 1;
        }
        m_colors.append(rgb);
        return int(m_colors.size());
    }

    QByteArray Escaped(const QString &text)
    {
        QByteArray out;
        out.reserve(text.size() * 2);
        for (QChar c : text) {
            const char16_t u = c.unicode();
            switch (u) {
            case u'\\':
                out += "\\\\";
                continue;
            case u'{':
                out += "\\{";
                continue;
            case u'}':
                out += "\\}";
                continue;
            case u'\t':
                out += "\\tab ";
                continue;
            case QChar::LineSeparator:
            case u'\n':
                out += "\\line ";
                continue;
            case QChar::Nbsp:
                out += "\\~";
                continue;
            // This character marks an embedded object such as an image, which has no text to
            // write.
            case QChar::ObjectReplacementCharacter:
                continue;
            default:
                break;
            }
            // Tab and line feed were handled above; other control characters are dropped.
            if (u < 0x20)
                continue;
            if (u < 0x80) {
                out += char(u);
                continue;
            }
            // RTF numbers are signed 16-bit; code units above 32767 are written negative.
            out += "\\u" + QByteArray::number(u > 32767 ? int(u) - 65536 : int(u));
            out += Fallback(c);
        }
        return out;
    }

    QByteArray Fallback(QChar c)
    {
        if (c.isSurrogate())
            return "?";
        const QByteArray byte = m_fallback.encode(QString(c));
        if (m_fallback.hasError() || byte.size() != 1) {
            // Clears the error, which would otherwise mark the following characters as failed too.
            m_fallback.resetState();
            return "?";
        }
        return "\\'" + byte.toHex();
    }

    const QTextDocument &m_document;
    QStringEncoder m_fallback;
    QStringList m_fonts;
    QList<QColor> m_colors;
};

} // namespace

QByteArray DocumentToRtf(const QTextDocument &document)
{
    return TRtfWriter(document).Write();
}
