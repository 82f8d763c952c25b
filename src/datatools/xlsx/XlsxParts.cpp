/*
 * Reads the XML parts of an .xlsx workbook (relationships, workbook, styles, shared strings, a
 * sheet) from a pull reader into compact stores. The results meet in ParseXlsxSheet: the styles
 * give a value kind per style index and the shared strings a text reference per string index, so
 * both must be read before the cells. Texts lie in a pool and a text cell holds just an offset and
 * a length, so the shared strings belong in the pool of the sheet that uses them. TSheetReader
 * insists on ascending rows and columns, because the row index and the binary search in Find
 * depend on that order. Elements of no interest are skipped whole.
 */
#include "XlsxParts.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Prepares input for an error message: at most 200 bytes are taken, so a huge value cannot flood
// the text. The cut may fall inside a character, which then shows as a replacement sign.
QString Utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(std::min<size_t>(s.size(), 200)));
}

// The result is a view into the caller's text, valid only as long as that text. Only the four XML
// white space characters are cut, so a no-break space stays.
std::string_view Trimmed(std::string_view s)
{
    while (!s.empty()
        && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (
        !s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A non-negative decimal integer that fits the bound; false otherwise.
bool ParseIndex(std::string_view s, qint64 bound, qint64 &value)
{
    s = Trimmed(s);
    // 18 digits at most reach 999999999999999999, which fits qint64, so the loop below cannot
    // overflow and needs no check per digit. Leading zeros count towards the 18.
    if (s.empty() || s.size() > 18)
        return false;
    qint64 v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > bound)
        return false;
    // Written only on success: a caller's default survives a failed parse.
    value = v;
    return true;
}

// Reads the whole text as a number with a decimal point, whatever the locale. Unlike ParseIndex it
// may have written value before returning false ("12x" stores 12 and fails on the rest), so value
// may be used only after true.
bool ParseDouble(std::string_view s, double &value)
{
    s = Trimmed(s);
    // std::from_chars takes a leading minus but no plus.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end must be reached, or "12x" would pass as 12. std::from_chars also accepts "inf" and
    // "nan", which isfinite turns away.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// The two spellings of true in an XML Schema boolean; the comparison is exact, so surrounding
// spaces must be trimmed before the call.
bool IsTrue(std::string_view s)
{
    return s == "1" || s == "true";
}

// Characters (code points) of UTF-8 text.
qint64 CharCount(std::string_view s)
{
    qint64 n = 0;
    for (const char c : s)
        n += (uchar(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The text of the current element (after its StartElement), appended to out; nested elements
// are skipped.
void ReadElementText(TXlsxXml &xml, std::string &out)
{
    const int depth = xml.Depth();
    xml.SetWantText(true);
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::Text) {
            out += xml.TextValue();
        } else if (t == TXlsxXml::StartElement) {
            xml.SkipElement();
            // Text is asked for again after the skip, so that what follows a nested element is
            // still appended whatever the skip left set.
            xml.SetWantText(true);
        } else if (t == TXlsxXml::EndElement) {
            // Depth has already dropped when an EndElement is reported, so a value below the
            // starting depth means the end of the element itself. The other reading loops here
            // find their end in the same way.
            if (xml.Depth() < depth)
                break;
        } else {
            break;
        }
    }
    xml.SetWantText(false);
}

// The text of a rich or plain string (an sst "si" or a cell's "is"): its own "t" and the "t" of
// its runs; phonetic runs are not part of the text.
void ReadStringItem(TXlsxXml &xml, std::string &out)
{
    // Text is appended to out, so the caller clears it first. Two runs "Ab" and "cd" give "Abcd".
    // The depth test admits just the direct children of the item, and a phonetic run falls to the
    // last branch, where it is skipped together with its own "t".
    const int depth = xml.Depth();
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::EndElement) {
            if (xml.Depth() < depth)
                return;
            continue;
        }
        if (t != TXlsxXml::StartElement)
            return;
        if (xml.Depth() == depth + 1 && xml.Is("t")) {
            ReadElementText(xml, out);
        } else if (xml.Depth() == depth + 1 && xml.Is("r")) {
            // a run: its "t", not its properties
            const int run = xml.Depth();
            for (;;) {
                const TXlsxXml::TToken u = xml.Next();
                // ReadElementText and SkipElement consume the end tags of the run's children, so
                // this end is that of the run itself.
                if (u == TXlsxXml::EndElement && xml.Depth() < run)
                    break;
                if (u == TXlsxXml::EndDocument)
                    return;
                if (u == TXlsxXml::StartElement) {
                    if (xml.Is("t"))
                        ReadElementText(xml, out);
                    else
                        xml.SkipElement();
                }
            }
        } else {
            xml.SkipElement();
        }
    }
}

// Root element check: the part must be what its name says.
void ExpectRoot(TXlsxXml &xml, std::string_view name)
{
    const TXlsxXml::TToken t = xml.Next();
    if (t != TXlsxXml::StartElement || !xml.Is(name))
        xml.Fail(QStringLiteral("ожидался элемент «%1»").arg(Utf8(name)));
}

} // namespace

// ---- stores ------------------------------------------------------------------------------------

TXlsxTextRef TXlsxTextPool::Add(std::string_view text, qint64 maxBytes)
{
    // An empty text takes no space; its zero length is what Get and the callers test, and its
    // offset means nothing.
    if (text.empty())
        return {};
    // All limits are checked before anything changes, so a refused text leaves the pool as it was.
    // The shift by 20 turns bytes into megabytes for the message.
    if (m_bytes + qint64(text.size()) > maxBytes
        || m_bytes + qint64(text.size()) > qint64(std::numeric_limits<quint32>::max()))
        throw EXlsxLimitError(QStringLiteral("текста в ячейках больше %1 МБ").arg(maxBytes >> 20));
    if (text.size() > kBlockSize)
        throw EXlsxLimitError(QStringLiteral("текст одной ячейки длиннее %1 байт").arg(kBlockSize));
    // A text is kept in one piece: when it does not fit the rest of the block, that rest stays
    // unused and a new block begins. The copy below needs a block to exist, so an empty pool has
    // to start with m_used at kBlockSize.
    if (m_used + text.size() > kBlockSize) {
        m_blocks.push_back(std::make_unique<char[]>(kBlockSize));
        m_used = 0;
    }
    std::memcpy(m_blocks.back().get() + m_used, text.data(), text.size());
    // The offset counts whole blocks, unused ends included: a text at byte 10 of the second block
    // gets kBlockSize + 10. Get splits it again by division and remainder.
    const TXlsxTextRef ref { quint32((m_blocks.size() - 1) * kBlockSize + m_used),
        quint32(text.size()) };
    m_used += quint32(text.size());
    m_bytes += qint64(text.size());
    return ref;
}

// The view points into a block. Blocks stay where they are when the pool grows, since only the
// pointers to them move, so views remain valid while the pool lives.
std::string_view TXlsxTextPool::Get(TXlsxTextRef ref) const
{
    if (ref.Length == 0)
        return {};
    return std::string_view(
        m_blocks[ref.Offset / kBlockSize].get() + ref.Offset % kBlockSize, ref.Length);
}

void TXlsxCellStore::Add(const TXlsxCell &cell)
{
    // The low bits of m_count are the place within a block. When they are zero there is no block
    // yet or the last one is full. Stored cells do not move as others are added, so pointers to
    // them stay good.
    if ((m_count & kMask) == 0)
        m_blocks.push_back(std::make_unique<TXlsxCell[]>(size_t(kBlockCells)));
    m_blocks.back()[size_t(m_count & kMask)] = cell;
    ++m_count;
}

// Makes the table Find needs, in one pass over the cells, which must lie in ascending row order.
// Call it after the last cell is added, since cells added later are not covered.
void TXlsxSheetData::BuildRowIndex()
{
    RowStarts.clear();
    if (Cells.Count() == 0)
        return;
    // One entry per row and one more for the end, so the cells of row r run from its entry up to
    // the next. With cells in rows 3, 3 and 5 the table is 0, 2, 2, 3: row 4 starts and ends at 2
    // and is empty.
    RowStarts.assign(size_t(LastRow - FirstRow + 2), 0);
    qint64 i = 0;
    for (int row = FirstRow; row <= LastRow; ++row) {
        RowStarts[size_t(row - FirstRow)] = quint32(i);
        while (i < Cells.Count() && Cells.At(i).Row == quint32(row))
            ++i;
    }
    RowStarts.back() = quint32(Cells.Count());
}

// Looks up the row's range in RowStarts and searches it by halves for the column. Null means an
// empty cell, a place outside the used range, or a sheet whose index is empty.
const TXlsxCell *TXlsxSheetData::Find(int row, int column) const
{
    if (row < FirstRow || row > LastRow || column < FirstColumn || column > LastColumn
        || RowStarts.empty())
        return nullptr;
    // The half-open range of the row's cells. The loop ends at the first cell whose column is not
    // less than the wanted one, which may be the end of the row.
    qint64 lo = RowStarts[size_t(row - FirstRow)];
    qint64 hi = RowStarts[size_t(row - FirstRow + 1)];
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (Cells.At(mid).Column < quint32(column))
            lo = mid + 1;
        else
            hi = mid;
    }
    // The end is tested before the cell is read: past it lies the first cell of a later row, or no
    // cell at all.
    if (lo < RowStarts[size_t(row - FirstRow + 1)] && Cells.At(lo).Column == quint32(column))
        return &Cells.At(lo);
    return nullptr;
}

// ---- relationships, workbook
// ---------------------------------------------------------------------

std::string_view XlsxRelationshipKind(std::string_view type)
{
    const size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

std::vector<TXlsxRelationship> ParseXlsxRelationships(TXlsxXml &xml)
{
    ExpectRoot(xml, "Relationships");
    std::vector<TXlsxRelationship> list;
    std::string mode;
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::EndDocument)
            break;
        if (t != TXlsxXml::StartElement)
            continue;
        if (xml.Depth() == 2 && xml.Is("Relationship")) {
            if (list.size() >= 10000)
                xml.FailLimit(QStringLiteral("связей больше 10000"));
            TXlsxRelationship r;
            xml.Attribute("Id", r.Id);
            xml.Attribute("Type", r.Type);
            xml.Attribute("Target", r.Target);
            // mode is shared by all relationships, so the result of Attribute is tested first;
            // otherwise an absent TargetMode could take over the value of an earlier relationship.
            r.External = xml.Attribute("TargetMode", mode) && mode == "External";
            list.push_back(std::move(r));
        }
        // Consumes the element to its end tag, whether it was used or not, so nested elements do
        // not come up in this loop.
        xml.SkipElement();
    }
    return list;
}

TXlsxWorkbookInfo ParseXlsxWorkbook(TXlsxXml &xml, const TXlsxLimits &limits)
{
    ExpectRoot(xml, "workbook");
    TXlsxWorkbookInfo info;
    std::string value;
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::EndDocument)
            break;
        if (t != TXlsxXml::StartElement)
            continue;
        if (xml.Depth() == 2 && xml.Is("workbookPr")) {
            info.Date1904 = xml.Attribute("date1904", value) && IsTrue(value);
            xml.SkipElement();
        } else if (xml.Depth() == 2 && xml.Is("sheets")) {
            // Not skipped, so that the children come up in this same loop. Other elements at depth
            // 2 are skipped whole, so a "sheet" at depth 3 can only belong to "sheets".
            continue; // its sheets are read at depth 3
        } else if (xml.Depth() == 3 && xml.Is("sheet")) {
            if (int(info.Sheets.size()) >= limits.MaxEntries)
                xml.FailLimit(QStringLiteral("листов больше %1").arg(limits.MaxEntries));
            // Sheets keep the order of the file. The relationship id is what leads to the part of
            // the sheet, through the list from ParseXlsxRelationships.
            TXlsxWorkbookInfo::TSheet sheet;
            xml.Attribute("name", sheet.Name);
            xml.Attribute("id", sheet.RelationshipId);
            info.Sheets.push_back(std::move(sheet));
            xml.SkipElement();
        } else {
            xml.SkipElement();
        }
    }
    return info;
}

// ---- styles ------------------------------------------------------------------------------------

TXlsxValueKind XlsxBuiltInFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54)
        || id == 57 || id == 58)
        return TXlsxValueKind::Date;
    if (id == 22)
        return TXlsxValueKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55
        || id == 56)
        return TXlsxValueKind::Time;
    return TXlsxValueKind::Number;
}

// Decides from the letters of a format code whether it shows a date, a time or both, after leaving
// out quoted, escaped and bracketed parts. "dd.mm.yyyy hh:mm" gives DateTime, "mm:ss" Time, "mmm
// yy" Date and "#,##0.00" Number. An unclosed quote or bracket ends the scan, and what was seen up
// to there decides.
TXlsxValueKind XlsxFormatKind(std::string_view code)
{
    bool date = false;
    bool time = false;
    bool month = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break; // the first section decides
        if (c == '"') {
            const size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                break;
            // Moves to the closing quote, and the loop steps past it, so the letters of a literal
            // such as "days" do not count as a date.
            i = close;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is shown as it is
            continue;
        }
        if (c == '[') {
            const size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                break;
            const std::string_view inner = code.substr(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time; anything else is a colour, condition or locale
            if (!inner.empty() && std::all_of(inner.begin(), inner.end(), [](char k) {
                    return k == 'h' || k == 'H' || k == 'm' || k == 'M' || k == 's' || k == 'S';
                }))
                time = true;
            i = close;
            continue;
        }
        switch (c) {
        case 'd':
        case 'D':
        case 'y':
        case 'Y':
            date = true;
            break;
        case 'h':
        case 'H':
        case 's':
        case 'S':
            time = true;
            break;
        case 'm':
        case 'M':
            // Remembered only, because the meaning of "m" depends on letters that may come later.
            month = true;
            break;
        case 'A':
        case 'a':
            // The M of the marker will also set month on a later step; that changes nothing, as
            // time is set by then.
            if (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm"
                || code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p")
                time = true;
            break;
        case 'G':
        case 'g':
            if (code.substr(i, 7) == "General" || code.substr(i, 7) == "general")
                i += 6;
            break;
        // The exponent of a code such as "0.00E+00" says nothing about dates.
        case 'E':
        case 'e':
            break;
        default:
            break;
        }
    }
    // "m" is the month beside a date and the minute beside a time
    if (month && !time)
        date = true;
    if (date && time)
        return TXlsxValueKind::DateTime;
    if (date)
        return TXlsxValueKind::Date;
    if (time)
        return TXlsxValueKind::Time;
    return TXlsxValueKind::Number;
}

// The result is indexed by a cell's "s" attribute, which is the position of an "xf" within
// "cellXfs". Formats and ids are gathered first and joined after the loop, so the order of the two
// lists in the file does not matter.
std::vector<TXlsxValueKind> ParseXlsxStyles(TXlsxXml &xml, const TXlsxLimits &limits)
{
    ExpectRoot(xml, "styleSheet");
    constexpr size_t kMaxFormats = 65536;
    std::vector<std::pair<qint64, TXlsxValueKind>> custom;
    std::vector<qint64> xfFormats;
    std::string value;
    std::string code;
    Q_UNUSED(limits)
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::EndDocument)
            break;
        if (t != TXlsxXml::StartElement)
            continue;
        // Entered rather than skipped, so that their children appear at depth 3.
        if (xml.Depth() == 2 && (xml.Is("numFmts") || xml.Is("cellXfs")))
            continue;
        if (xml.Depth() == 3 && xml.Is("numFmt")) {
            if (custom.size() >= kMaxFormats)
                xml.FailLimit(QStringLiteral("форматов чисел больше %1").arg(kMaxFormats));
            qint64 id = 0;
            if (xml.Attribute("numFmtId", value) && ParseIndex(value, 1 << 20, id)) {
                code.clear();
                xml.Attribute("formatCode", code);
                custom.emplace_back(id, XlsxFormatKind(code));
            }
        } else if (xml.Depth() == 3 && xml.Is("xf")) {
            // only the cell formats of "cellXfs" are at this depth under it; the cell style
            // formats ("cellStyleXfs") are skipped with their parent
            if (xfFormats.size() >= kMaxFormats)
                xml.FailLimit(QStringLiteral("форматов ячеек больше %1").arg(kMaxFormats));
            qint64 id = 0;
            // A missing or unreadable id still gets an entry, as format 0 (a number); leaving it
            // out would shift the style index of all the formats after it.
            if (!xml.Attribute("numFmtId", value) || !ParseIndex(value, 1 << 20, id))
                id = 0;
            xfFormats.push_back(id);
        }
        xml.SkipElement();
    }
    std::vector<TXlsxValueKind> kinds;
    kinds.reserve(xfFormats.size());
    for (const qint64 id : xfFormats) {
        // A code from the file takes precedence over the built-in meaning of the same id, and the
        // first of several codes for one id wins. The cast is sound because ParseIndex held the id
        // to 1 << 20.
        TXlsxValueKind kind = XlsxBuiltInFormatKind(int(id));
        for (const auto &[customId, customKind] : custom) {
            if (customId == id) {
                kind = customKind;
                break;
            }
        }
        kinds.push_back(kind);
    }
    return kinds;
}

// ---- shared strings ----------------------------------------------------------------------------

void DecodeXlsxEscapes(std::string &text)
{
    if (text.find("_x") == std::string::npos)
        return;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // "_xHHHH_" is one UTF-16 code unit
    const auto unitAt = [&](size_t i) -> int {
        if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
            return -1;
        int v = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
            const int h = hex(text[k]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    };
    std::string out;
    // An escape of 7 bytes becomes at most 3 and a pair of 14 becomes 4, so the result is not
    // longer than the source.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const int unit = unitAt(i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        char32_t code = char32_t(unit);
        size_t next = i + 7;
        // Characters above U+FFFF come as two escapes. D83D and DE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = unitAt(next);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                next += 7;
            } else {
                // A high half without its low half becomes the replacement character. Only its own
                // 7 bytes are used up, so what follows is decoded for itself.
                code = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        // UTF-8 by hand, with one to four bytes by the size of the code: U+041B gives 0xC0 | 0x10
        // and 0x80 | 0x1B, that is D0 9B.
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        i = next;
    }
    text.swap(out);
}

namespace {
// Checks a text before it is kept: at most MaxCellChars characters.
void CheckCellText(TXlsxXml &xml, const std::string &text, const TXlsxLimits &limits)
{
    // A text has at least as many bytes as characters, so the characters are counted only when the
    // byte length exceeds the limit.
    if (text.size() > size_t(limits.MaxCellChars) && CharCount(text) > limits.MaxCellChars)
        xml.FailLimit(QStringLiteral("текст длиннее %1 знаков").arg(limits.MaxCellChars));
}
} // namespace

// A string's position in the list is the index that cells of type "s" refer to. The references
// hold offsets into the given pool and mean nothing in another one.
std::vector<TXlsxTextRef> ParseXlsxSharedStrings(
    TXlsxXml &xml, TXlsxTextPool &pool, const TXlsxLimits &limits)
{
    ExpectRoot(xml, "sst");
    std::vector<TXlsxTextRef> list;
    std::string text;
    for (;;) {
        const TXlsxXml::TToken t = xml.Next();
        if (t == TXlsxXml::EndDocument)
            break;
        if (t != TXlsxXml::StartElement)
            continue;
        if (xml.Depth() == 2 && xml.Is("si")) {
            if (qint64(list.size()) >= limits.MaxSharedStrings)
                xml.FailLimit(
                    QStringLiteral("в таблице строк больше %1 строк").arg(limits.MaxSharedStrings));
            text.clear();
            ReadStringItem(xml, text);
            // Decoded before the check, because an escape of 7 bytes counts as a single character
            // of the cell.
            DecodeXlsxEscapes(text);
            CheckCellText(xml, text, limits);
            // An empty string is listed too, with a zero length, so that the strings after it keep
            // their numbers.
            list.push_back(pool.Add(text, limits.MaxTextBytes));
        } else {
            xml.SkipElement();
        }
    }
    return list;
}

// ---- the sheet ---------------------------------------------------------------------------------

namespace {

// "AB12" into its column and row; false when it is no cell reference.
enum class TRefResult { Ok, Invalid, Beyond };
// The letters are digits from 1 to 26 in base 26: "AB12" gives 1 * 26 + 2 = 28 and row 12. The
// limits are tested after each digit, so a long reference cannot overflow. row and column are
// written only for Ok; "A", "12", "A0" and "$A$1" are Invalid.
TRefResult ParseCellRef(std::string_view ref, const TXlsxLimits &limits, int &row, int &column)
{
    size_t i = 0;
    qint64 col = 0;
    while (
        i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        col = col * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (col > limits.MaxColumns)
            return TRefResult::Beyond;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return TRefResult::Invalid;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9')
            return TRefResult::Invalid;
        r = r * 10 + (ref[i] - '0');
        if (r > limits.MaxRows)
            return TRefResult::Beyond;
    }
    if (r == 0)
        return TRefResult::Invalid;
    row = int(r);
    column = int(col);
    return TRefResult::Ok;
}

// Walks one worksheet part and fills the sheet data, each method consuming its element up to the
// end tag. m_row and m_column carry the position from one element to the next, so an object serves
// for a single Read.
class TSheetReader
{
public:
    // The arguments are kept as references, the two callbacks included, so they must all outlive
    // the reader.
    TSheetReader(TXlsxXml &xml, TXlsxSheetData &sheet, const std::vector<TXlsxTextRef> &strings,
        const std::vector<TXlsxValueKind> &formats, const TXlsxLimits &limits,
        const TXlsxProgress &progress, const std::function<double()> &fractionRead)
        : m_xml(xml)
        , m_sheet(sheet)
        , m_strings(strings)
        , m_formats(formats)
        , m_limits(limits)
        , m_progress(progress)
        , m_fraction(fractionRead)
    { }

    // Widths and the size hint stand before the cells in a worksheet, so one forward pass has them
    // in time. Whatever comes after "sheetData" is neither read nor checked.
    void Read()
    {
        const TXlsxXml::TToken t = m_xml.Next();
        if (t != TXlsxXml::StartElement)
            m_xml.Fail(QStringLiteral("ожидался элемент «worksheet»"));
        if (m_xml.Is("chartsheet") || m_xml.Is("dialogsheet"))
            throw EXlsxError(QStringLiteral("первый лист книги — не таблица с данными"));
        if (!m_xml.Is("worksheet"))
            m_xml.Fail(QStringLiteral("ожидался элемент «worksheet»"));
        for (;;) {
            const TXlsxXml::TToken u = m_xml.Next();
            if (u == TXlsxXml::EndDocument)
                return;
            if (u != TXlsxXml::StartElement)
                continue;
            if (m_xml.Depth() != 2) {
                m_xml.SkipElement();
            } else if (m_xml.Is("dimension")) {
                ReadDimension();
            } else if (m_xml.Is("sheetFormatPr")) {
                double width = 0;
                if (m_xml.Attribute("defaultColWidth", m_value) && ParseDouble(m_value, width)
                    && width >= 0 && width <= 255)
                    m_sheet.DefaultWidth = width;
                m_xml.SkipElement();
            } else if (m_xml.Is("cols")) {
                ReadColumns();
            } else if (m_xml.Is("sheetData")) {
                ReadSheetData();
                // what follows the cells (merges, print settings, drawings) is not needed
                return;
            } else {
                m_xml.SkipElement();
            }
        }
    }

private:
    // Takes the row of the last corner: "A1:F200" gives 200, and a single "F200" does too. When
    // the reference is missing or unusable the hint stays 0 and ExpectedRows has to estimate.
    void ReadDimension()
    {
        if (m_xml.Attribute("ref", m_value)) {
            const size_t colon = m_value.find(':');
            const std::string_view last = colon == std::string::npos
                ? std::string_view(m_value)
                : std::string_view(m_value).substr(colon + 1);
            int row = 0;
            int column = 0;
            // only a hint for the progress: a wrong one is no damage
            if (ParseCellRef(last, m_limits, row, column) == TRefResult::Ok)
                m_expectedRows = row;
        }
        m_xml.SkipElement();
    }

    // Collects column widths as ranges, numbered from 1 and inclusive at both ends, in the order
    // of the file. An entry with a missing or impossible value is passed over without an error,
    // since it affects only how the sheet looks.
    void ReadColumns()
    {
        const int depth = m_xml.Depth();
        for (;;) {
            const TXlsxXml::TToken t = m_xml.Next();
            if (t == TXlsxXml::EndDocument || (t == TXlsxXml::EndElement && m_xml.Depth() < depth))
                return;
            if (t != TXlsxXml::StartElement)
                continue;
            if (m_xml.Is("col")) {
                qint64 first = 0;
                qint64 last = 0;
                double width = 0;
                if (m_xml.Attribute("min", m_value)
                    && ParseIndex(m_value, m_limits.MaxColumns, first)
                    && m_xml.Attribute("max", m_value)
                    && ParseIndex(m_value, m_limits.MaxColumns, last)
                    && m_xml.Attribute("width", m_value) && ParseDouble(m_value, width)
                    && first >= 1 && last >= first && width >= 0 && width <= 255) {
                    if (m_sheet.Widths.size() >= size_t(m_limits.MaxColumns))
                        m_xml.FailLimit(
                            QStringLiteral("описаний столбцов больше %1").arg(m_limits.MaxColumns));
                    m_sheet.Widths.push_back({ int(first), int(last), width });
                }
            }
            m_xml.SkipElement();
        }
    }

    void ReadSheetData()
    {
        const int depth = m_xml.Depth();
        for (;;) {
            const TXlsxXml::TToken t = m_xml.Next();
            if (t == TXlsxXml::EndDocument || (t == TXlsxXml::EndElement && m_xml.Depth() < depth))
                return;
            if (t != TXlsxXml::StartElement)
                continue;
            if (m_xml.Is("row"))
                ReadRow();
            else
                m_xml.SkipElement();
        }
    }

    // Settles the row number, reports progress and reads the cells. Numbers must rise strictly,
    // which BuildRowIndex relies on; a row without a number follows the one before, so after row 5
    // it is row 6.
    void ReadRow()
    {
        qint64 number = 0;
        if (m_xml.Attribute("r", m_value)) {
            if (!ParseIndex(m_value, std::numeric_limits<int>::max(), number) || number == 0)
                m_xml.Fail(QStringLiteral("неверный номер строки «%1»").arg(Utf8(m_value)));
            if (number <= m_row)
                m_xml.Fail(QStringLiteral("строки листа идут не по порядку (%1 после %2)")
                               .arg(number)
                               .arg(m_row));
        } else {
            number = qint64(m_row) + 1;
        }
        // Tested while the number is still 64 bits wide, before it is narrowed to int.
        if (number > m_limits.MaxRows)
            m_xml.FailLimit(QStringLiteral("строка %1 за пределами листа (строк не больше %2)")
                                .arg(number)
                                .arg(m_limits.MaxRows));
        m_row = int(number);
        // Columns start afresh in each row, both for the order check and for cells without a
        // reference.
        m_column = 0;
        // The first row is reported, then the next one at least 4096 further on: after row 1 that
        // is row 4097 or later. The distance is in row numbers, so gaps count as well.
        if (m_progress && (m_row - m_reported >= 4096 || m_reported == 0)) {
            m_reported = m_row;
            m_progress(m_row, ExpectedRows());
        }
        const int depth = m_xml.Depth();
        for (;;) {
            const TXlsxXml::TToken t = m_xml.Next();
            if (t == TXlsxXml::EndDocument || (t == TXlsxXml::EndElement && m_xml.Depth() < depth))
                return;
            if (t != TXlsxXml::StartElement)
                continue;
            if (m_xml.Is("c"))
                ReadCell();
            else
                m_xml.SkipElement();
        }
    }

    // The hint serves until the rows pass it. After that the total is projected from the share
    // already read: row 5000 at 0.25 gives 20000. Up to one percent the share is too small to
    // project from, and the current row is returned.
    int ExpectedRows() const
    {
        if (m_expectedRows >= m_row)
            return m_expectedRows;
        const double fraction = m_fraction ? m_fraction() : 0;
        if (fraction > 0.01 && fraction < 1)
            return int(std::min<double>(m_limits.MaxRows, std::ceil(m_row / fraction)));
        return m_row;
    }

    // Finds the place and the value kind of a cell, gathers its value and inline text, and leaves
    // the decision to Store. A cell without a reference stands right after the one before it.
    void ReadCell()
    {
        int column = 0;
        if (m_xml.Attribute("r", m_value)) {
            int row = 0;
            switch (ParseCellRef(m_value, m_limits, row, column)) {
            case TRefResult::Ok:
                break;
            // This case and the next have no break: they rely on FailLimit and Fail not returning.
            case TRefResult::Beyond:
                m_xml.FailLimit(QStringLiteral(
                    "ячейка «%1» за пределами листа (не больше %2 столбцов и %3 строк)")
                                    .arg(Utf8(m_value))
                                    .arg(m_limits.MaxColumns)
                                    .arg(m_limits.MaxRows));
            case TRefResult::Invalid:
                m_xml.Fail(QStringLiteral("неверная ссылка на ячейку «%1»").arg(Utf8(m_value)));
            }
            if (row != m_row)
                m_xml.Fail(QStringLiteral("ячейка «%1» не в своей строке %2")
                               .arg(Utf8(m_value))
                               .arg(m_row));
            // Equal columns are refused as well, so a place holds one cell at most and the search
            // in Find has one answer.
            if (column <= m_column)
                m_xml.Fail(QStringLiteral("ячейки строки %1 идут не по порядку").arg(m_row));
        } else {
            column = m_column + 1;
            if (column > m_limits.MaxColumns)
                m_xml.FailLimit(QStringLiteral("в строке %1 больше %2 столбцов")
                                    .arg(m_row)
                                    .arg(m_limits.MaxColumns));
        }
        if (m_row == 0)
            m_xml.Fail(QStringLiteral("ячейка вне строки"));
        m_column = column;

        // type is a view of m_type, which has a string of its own because m_value is overwritten
        // by the next attribute read. It stays empty when the cell names no type.
        std::string_view type;
        m_type.clear();
        if (m_xml.Attribute("t", m_type))
            type = m_type;
        TXlsxValueKind format = TXlsxValueKind::Number;
        qint64 style = 0;
        // A style that is unreadable or outside the list leaves the cell a plain number.
        if (m_xml.Attribute("s", m_value) && ParseIndex(m_value, 1 << 20, style)
            && size_t(style) < m_formats.size())
            format = m_formats[size_t(style)];

        // The flags tell an absent element from an empty one: a boolean cell without "v" is simply
        // empty, while one with an empty "v" is an error.
        bool hasValue = false;
        bool hasInline = false;
        // The two strings are reused from cell to cell and the readers append to them, so they
        // must be emptied here.
        m_v.clear();
        m_inline.clear();
        const int depth = m_xml.Depth();
        for (;;) {
            const TXlsxXml::TToken t = m_xml.Next();
            if (t == TXlsxXml::EndDocument || (t == TXlsxXml::EndElement && m_xml.Depth() < depth))
                break;
            if (t != TXlsxXml::StartElement)
                continue;
            if (m_xml.Is("v")) {
                hasValue = true;
                ReadElementText(m_xml, m_v);
            } else if (m_xml.Is("is")) {
                hasInline = true;
                ReadStringItem(m_xml, m_inline);
            } else {
                m_xml.SkipElement(); // the formula text and the rest
            }
        }
        Store(type, format, hasValue, hasInline);
    }

    // The reverse of ParseCellRef for the messages, and of use for cells that came without a
    // reference. Column 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A": "AB". The 1 is
    // subtracted because there is no digit zero.
    QString CellName() const
    {
        QString letters;
        for (int c = m_column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(m_row);
    }

    // Turns the gathered texts into one stored cell by the type attribute. Cells that come out
    // empty return early, so they take no room and do not widen the used range.
    void Store(std::string_view type, TXlsxValueKind format, bool hasValue, bool hasInline)
    {
        TXlsxCell cell {};
        cell.Row = quint32(m_row);
        cell.Column = quint16(m_column);
        // Inline text is also accepted when the type is missing, but not against a different type
        // that is stated.
        if (type == "inlineStr" || (hasInline && type.empty())) {
            DecodeXlsxEscapes(m_inline);
            if (m_inline.empty())
                return;
            CheckCellText(m_xml, m_inline, m_limits);
            cell.Kind = TXlsxValueKind::Text;
            const TXlsxTextRef ref = m_sheet.Pool.Add(m_inline, m_limits.MaxTextBytes);
            cell.Text.Offset = ref.Offset;
            cell.Text.Length = ref.Length;
        } else if (!hasValue) {
            return; // a formatted cell without a value is empty
        } else if (type == "s") {
            qint64 index = 0;
            if (!ParseIndex(m_v, std::numeric_limits<qint64>::max() / 2, index)
                || index >= qint64(m_strings.size()))
                m_xml.Fail(
                    QStringLiteral("ячейка %1 ссылается на строку «%2», а в таблице строк их %3")
                        .arg(CellName(), Utf8(m_v))
                        .arg(m_strings.size()));
            // Only the reference is copied, so cells with the same shared string share its bytes.
            // The cell does not say which pool it means, so this must be the one inline texts go
            // to, m_sheet.Pool.
            const TXlsxTextRef ref = m_strings[size_t(index)];
            if (ref.Length == 0)
                return;
            cell.Kind = TXlsxValueKind::Text;
            cell.Text.Offset = ref.Offset;
            cell.Text.Length = ref.Length;
        } else if (type == "b") {
            const std::string_view v = Trimmed(m_v);
            if (v != "0" && v != "1" && v != "true" && v != "false")
                m_xml.Fail(QStringLiteral("ячейка %1: «%2» не логическое значение")
                               .arg(CellName(), Utf8(m_v)));
            cell.Kind = TXlsxValueKind::Boolean;
            cell.Number = IsTrue(v) ? 1 : 0;
        } else if (type == "n" || type.empty()) {
            if (Trimmed(m_v).empty())
                return;
            if (!ParseDouble(m_v, cell.Number))
                m_xml.Fail(QStringLiteral("ячейка %1: «%2» не число").arg(CellName(), Utf8(m_v)));
            cell.Kind = format;
            // a date format over a number that is no date shows the number
            if (format != TXlsxValueKind::Number && !XlsxSerialIsDate(cell.Number))
                cell.Kind = TXlsxValueKind::Number;
        } else if (type == "d") {
            double serial = 0;
            TXlsxValueKind kind = TXlsxValueKind::Date;
            if (!IsoToSerial(Trimmed(m_v), serial, kind))
                m_xml.Fail(QStringLiteral("ячейка %1: «%2» не дата").arg(CellName(), Utf8(m_v)));
            // The cell's own date or time format decides how it is shown; the form of the text
            // counts only where the format is a plain number.
            cell.Kind = format == TXlsxValueKind::Number ? kind : format;
            cell.Number = serial;
        } else {
            // "str" (a formula's text), "e" (an error value) and what other writers invent
            DecodeXlsxEscapes(m_v);
            if (m_v.empty())
                return;
            CheckCellText(m_xml, m_v, m_limits);
            cell.Kind = type == "e" ? TXlsxValueKind::Error : TXlsxValueKind::Text;
            const TXlsxTextRef ref = m_sheet.Pool.Add(m_v, m_limits.MaxTextBytes);
            cell.Text.Offset = ref.Offset;
            cell.Text.Length = ref.Length;
        }
        // The second bound is there because the row index stores cell numbers in 32 bits.
        if (m_sheet.Cells.Count() >= std::min<qint64>(m_limits.MaxCells, 0xFFFFFFFFll))
            m_xml.FailLimit(
                QStringLiteral("заполненных ячеек на листе больше %1").arg(m_limits.MaxCells));
        m_sheet.Cells.Add(cell);
        // The used range covers stored cells only; 0 means none so far. Rows rise, so the current
        // one is the last, but columns must be compared: C2 and A5 give rows 2 to 5 and columns 1
        // to 3.
        if (m_sheet.FirstRow == 0)
            m_sheet.FirstRow = m_row;
        m_sheet.LastRow = m_row;
        if (m_sheet.FirstColumn == 0 || m_column < m_sheet.FirstColumn)
            m_sheet.FirstColumn = m_column;
        if (m_column > m_sheet.LastColumn)
            m_sheet.LastColumn = m_column;
    }

    // An ISO 8601 date, date-time or time ("2024-05-01", "2024-05-01T10:30:00", "10:30:00")
    // into the serial number of the workbook's date system.
    bool IsoToSerial(std::string_view s, double &serial, TXlsxValueKind &kind) const
    {
        const QString text = QString::fromLatin1(s.data(), qsizetype(s.size()));
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        bool hasDate = true;
        bool hasTime = true;
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(text, Qt::ISODate);
            if (d.isValid()) {
                dt = QDateTime(d, QTime(0, 0));
                hasTime = false;
            } else {
                const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
                if (!t.isValid())
                    return false;
                // A bare time is put on the day the system counts from, so its day number is 0 and
                // only the fraction remains: "10:30:00" gives 0.4375.
                dt = QDateTime(m_sheet.Date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), t);
                hasDate = false;
            }
        }
        const QDate base = m_sheet.Date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        // From 30.12.1899, 1 January 1900 is day 2 and becomes 1, and 28 February is day 60 and
        // becomes 59. 1 March is day 61 and stays, so 60 is left for the day that never was.
        qint64 days = base.daysTo(dt.date());
        // the 1900 system counts a 29 February 1900 that never was
        if (!m_sheet.Date1904 && days < 61 && days > 0)
            --days;
        // Days before the start of the date system have no serial number, and Store reports the
        // cell as no date.
        if (days < 0)
            return false;
        // The time is the fraction of a day, in milliseconds of 86400000: "2024-05-01T18:00:00"
        // gives 45413.75 in the 1900 system.
        serial = double(days) + dt.time().msecsSinceStartOfDay() / 86400000.0;
        kind = hasDate && hasTime ? TXlsxValueKind::DateTime
            : hasDate             ? TXlsxValueKind::Date
                                  : TXlsxValueKind::Time;
        return true;
    }

    TXlsxXml &m_xml;
    TXlsxSheetData &m_sheet;
    const std::vector<TXlsxTextRef> &m_strings;
    const std::vector<TXlsxValueKind> &m_formats;
    const TXlsxLimits &m_limits;
    const TXlsxProgress &m_progress;
    const std::function<double()> &m_fraction;
    // The number of the row being read, 0 before the first one. It is kept between rows for the
    // order check and for rows without a number.
    int m_row = 0;
    int m_column = 0;
    int m_reported = 0;
    // The last row by the "dimension" element; 0 when there is no usable hint.
    int m_expectedRows = 0;
    // Holds the attribute read last, so a message that quotes it must be made before another
    // attribute is read into it.
    std::string m_value;
    std::string m_type;
    std::string m_v;
    std::string m_inline;
};

} // namespace

// The sheet must come in without cells, with Date1904 already set from the workbook, as ISO dates
// depend on it, and with the shared strings in its own pool. When reading ends in an exception the
// row index is not built, so the sheet is not fit for Find.
void ParseXlsxSheet(TXlsxXml &xml, TXlsxSheetData &sheet,
    const std::vector<TXlsxTextRef> &sharedStrings, const std::vector<TXlsxValueKind> &formats,
    const TXlsxLimits &limits, const TXlsxProgress &progress,
    const std::function<double()> &fractionRead)
{
    TSheetReader reader(xml, sheet, sharedStrings, formats, limits, progress, fractionRead);
    reader.Read();
    sheet.BuildRowIndex();
}
