/*
 * Pull parser that turns the bytes of one workbook part into start, end and text tokens without
 * building a tree. Fill draws bytes from the source into m_buffer; Next looks at the byte at m_pos
 * and hands over to ReadMarkup or ReadText, which move m_pos past what they took. The names of
 * open elements sit on m_stack, against which end tags are checked. m_name and the attributes are
 * views into m_buffer, so a caller must use them before it calls Next again. Malformed or
 * oversized input ends in an exception from Fail or FailLimit.
 */
#include "XlsxXml.h"

#include <algorithm>
#include <cstring>

namespace {

// Free room that Fill insists on before it reads; as it is also the first size of the buffer, the
// first read needs no growth.
constexpr size_t kReadChunk = 256 * 1024;
// What ReadMarkup answers for markup that is no token (comments, processing instructions).
constexpr int kNoToken = -1;

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Characters that end a name.
bool EndsName(char c)
{
    return IsSpace(c) || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'' || c == '<'
        || c == '&' || c == '?';
}

// Prefixes are dropped, not resolved: "x:row" and "row" both give "row". The result is a view of
// the argument and lives no longer than it.
std::string_view LocalPart(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Relies on AppendDecoded having refused surrogates and codes above 0x10FFFF. Continuation bytes
// carry six bits each: for U+0416, 0x416 >> 6 is 0x10 and the low bits are 0x16, which gives D0
// 96.
void AppendUtf8(std::string &out, char32_t code)
{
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
}

} // namespace

// Gives at most what is left; once the bytes are used up it returns 0, which Fill takes as the end
// of the part.
qint64 TXlsxMemorySource::Read(char *buffer, qint64 maxSize)
{
    const size_t n = std::min(size_t(maxSize), m_bytes.size() - m_pos);
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return qint64(n);
}

TXlsxXml::TXlsxXml(IXlsxByteSource &source, const QString &partName, const TXlsxLimits &limits)
    : m_source(source)
    , m_partName(partName)
    , m_limits(limits)
{
    m_buffer.resize(kReadChunk);
}

// Always throws, so the code after a failed check needs no return. The reported offset is that of
// m_pos within the whole part: for a faulty start tag it is the tag's "<", not the faulty byte.
void TXlsxXml::Fail(const QString &what) const
{
    throw EXlsxError(QStringLiteral("часть «%1»: %2 (байт %3)")
                         .arg(m_partName, what)
                         .arg(m_consumed + qint64(m_pos)));
}

// EXlsxLimitError derives from EXlsxError, so one handler catches both, while a caller can still
// tell "too large" from "damaged".
void TXlsxXml::FailLimit(const QString &what) const
{
    throw EXlsxLimitError(QStringLiteral("часть «%1»: %2").arg(m_partName, what));
}

// m_consumed gains what m_pos loses, so the offset in messages stays right. Pointers and views
// into the buffer are wrong afterwards; offsets counted from m_pos still hold.
void TXlsxXml::Compact()
{
    if (m_pos == 0)
        return;
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_consumed += qint64(m_pos);
    m_pos = 0;
}

// Makes one read, which may bring fewer bytes than asked for, so callers loop. It can shift or
// reallocate the buffer, after which pointers into it must be taken again.
bool TXlsxXml::Fill()
{
    if (m_eof)
        return false;
    // Keep what is unread; drop what is done when that makes room.
    if (m_pos > 0 && m_end + kReadChunk > m_buffer.size())
        Compact();
    if (m_end + kReadChunk > m_buffer.size()) {
        // One token spans more than the buffer holds.
        if (m_end - m_pos > size_t(m_limits.MaxTokenBytes))
            FailLimit(QStringLiteral("элемент длиннее %1 байт").arg(m_limits.MaxTokenBytes));
        // A full 256 KiB buffer of unread bytes becomes 512 KiB, which leaves one whole chunk free
        // for the read below.
        m_buffer.resize(std::max(m_buffer.size() * 2, m_end + kReadChunk));
    }
    const qint64 n = m_source.Read(m_buffer.data() + m_end, qint64(m_buffer.size() - m_end));
    // The end is remembered, so the source is not asked again.
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_end += size_t(n);
    return true;
}

// False means that the part ended first; the bytes that did arrive stay unread and can still be
// examined, as Next and ReadMarkup do.
bool TXlsxXml::EnsureAvailable(size_t count)
{
    while (m_end - m_pos < count) {
        if (!Fill())
            return false;
    }
    return true;
}

// The result counts from m_pos, so it outlives a Compact inside Fill; begin is fetched anew in
// each round for the same reason.
size_t TXlsxXml::FindAhead(size_t from, std::string_view what, const char *construct)
{
    for (;;) {
        const char *begin = m_buffer.data() + m_pos;
        const size_t avail = m_end - m_pos;
        // With 10 bytes at hand and a 3-byte mark, starts 0 to 7 are ruled out and from becomes 8,
        // so a mark split between two reads is still found.
        if (avail >= from + what.size()) {
            const std::string_view hay(begin, avail);
            const size_t at = hay.find(what, from);
            if (at != std::string_view::npos)
                return at;
            // the next search starts where a match could still begin
            from = avail - what.size() + 1;
        }
        if (avail > size_t(m_limits.MaxTokenBytes))
            FailLimit(QStringLiteral("%1 длиннее %2 байт")
                          .arg(QString::fromLatin1(construct))
                          .arg(m_limits.MaxTokenBytes));
        if (!Fill())
            Fail(QStringLiteral("часть обрывается внутри: %1").arg(QString::fromLatin1(construct)));
    }
}

void TXlsxXml::AppendDecoded(std::string_view raw, std::string &out) const
{
    // Without "&" or CR the bytes are already final and are copied in one go.
    if (!std::memchr(raw.data(), '&', raw.size()) && !std::memchr(raw.data(), '\r', raw.size())) {
        out.append(raw.data(), raw.size());
        return;
    }
    size_t i = 0;
    while (i < raw.size()) {
        const size_t amp = raw.find('&', i);
        const size_t stop = amp == std::string_view::npos ? raw.size() : amp;
        // line ends are normalised as XML wants: CR LF and a lone CR become LF
        for (size_t k = i; k < stop; ++k) {
            const char c = raw[k];
            if (c != '\r') {
                out += c;
            } else {
                out += '\n';
                if (k + 1 < stop && raw[k + 1] == '\n')
                    ++k;
            }
        }
        if (amp == std::string_view::npos)
            break;
        // Allows up to 11 characters between "&" and ";", enough for "#x10FFFF", so that a stray
        // "&" is not paired with a distant ";".
        const size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos || semi - amp > 12)
            Fail(QStringLiteral("неоконченная ссылка на символ"));
        const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            // "#x41" leaves the digits "41", 4 * 16 + 1 = 65, the letter A; "#65" reaches it in
            // decimal. Only a lower-case x marks hexadecimal.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty())
                Fail(QStringLiteral("пустая ссылка на символ"));
            char32_t code = 0;
            for (const char c : digits) {
                int v = -1;
                if (c >= '0' && c <= '9')
                    v = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    v = c - 'A' + 10;
                if (v < 0)
                    Fail(QStringLiteral("неверная ссылка на символ"));
                code = code * (hex ? 16 : 10) + char32_t(v);
                // Tested after each digit, so the next multiplication by 16 cannot overflow 32
                // bits however long the number is.
                if (code > 0x10FFFF)
                    Fail(QStringLiteral("ссылка на символ вне Юникода"));
            }
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
                Fail(QStringLiteral("ссылка на недопустимый символ"));
            // References bypass the line-end step above, so "&#13;" yields a real CR and not LF.
            AppendUtf8(out, code);
        } else {
            // Only a document type declaration could define it, and those are refused.
            Fail(QStringLiteral("ссылка на необъявленную сущность «&%1;»")
                     .arg(QString::fromUtf8(ref.data(), qsizetype(ref.size()))));
        }
        i = semi + 1;
    }
}

// The first match in tag order wins. When the attribute is missing, value keeps its old content,
// so a caller that reuses the string must check the result.
bool TXlsxXml::Attribute(std::string_view localName, std::string &value) const
{
    for (const TAttr &a : m_attrs) {
        if (a.name == localName) {
            value.clear();
            if (a.raw.find('&') == std::string_view::npos
                && a.raw.find('\r') == std::string_view::npos)
                value.assign(a.raw.data(), a.raw.size());
            else
                AppendDecoded(a.raw, value);
            return true;
        }
    }
    return false;
}

// A declaration without an encoding is accepted, since XML then defaults to UTF-8.
void TXlsxXml::CheckDeclaration(std::string_view body)
{
    // body: what follows "<?xml" up to "?>"
    const size_t at = body.find("encoding");
    if (at == std::string_view::npos)
        return;
    size_t i = at + 8;
    while (i < body.size() && (IsSpace(body[i]) || body[i] == '='))
        ++i;
    if (i >= body.size() || (body[i] != '"' && body[i] != '\''))
        Fail(QStringLiteral("неверное объявление XML"));
    const char quote = body[i];
    const size_t close = body.find(quote, i + 1);
    if (close == std::string_view::npos)
        Fail(QStringLiteral("неверное объявление XML"));
    std::string enc(body.substr(i + 1, close - i - 1));
    std::transform(enc.begin(), enc.end(), enc.begin(),
        [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (enc != "utf-8" && enc != "utf8")
        Fail(QStringLiteral("кодировка «%1» не поддерживается (книги Excel пишутся в UTF-8)")
                 .arg(QString::fromLatin1(enc.data(), qsizetype(enc.size()))));
}

TXlsxXml::TToken TXlsxXml::Next()
{
    // An empty element such as <c/> yields two tokens: ReadStartTag sets the flag, and the
    // EndElement is made here without reading, with m_name unchanged.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_stack.resize(m_stackStarts.back());
        m_stackStarts.pop_back();
        if (m_stackStarts.empty())
            m_rootClosed = true;
        return EndElement;
    }
    // After the root's end nothing more is read, and further calls keep answering EndDocument.
    if (m_rootClosed)
        return EndDocument;
    if (!m_started) {
        m_started = true;
        // The result is ignored on purpose: a part shorter than four bytes is judged by avail.
        EnsureAvailable(4);
        const char *b = m_buffer.data() + m_pos;
        const size_t avail = m_end - m_pos;
        if (avail >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0)
            m_pos += 3;
        else if (avail >= 2
            && ((uchar(b[0]) == 0xFF && uchar(b[1]) == 0xFE)
                || (uchar(b[0]) == 0xFE && uchar(b[1]) == 0xFF)))
            Fail(
                QStringLiteral("кодировка UTF-16 не поддерживается (книги Excel пишутся в UTF-8)"));
    }
    for (;;) {
        // A regular end is caught above by m_rootClosed, so running out of bytes here means an
        // empty or a truncated part.
        if (m_pos >= m_end && !Fill()) {
            if (!m_rootSeen)
                Fail(QStringLiteral("в части нет данных XML"));
            Fail(QStringLiteral("часть обрывается внутри элемента"));
        }
        if (m_buffer[m_pos] == '<') {
            const int t = ReadMarkup();
            if (t != kNoToken)
                return TToken(t);
            continue;
        }
        if (ReadText())
            return Text;
    }
}

// Answers whether there is a Text token to deliver. Text broken by a comment or a CDATA section
// arrives as several tokens, each replacing m_text, so the caller has to join the pieces.
bool TXlsxXml::ReadText()
{
    const bool collect = m_wantText && !m_stack.empty();
    if (collect)
        m_text.clear();
    for (;;) {
        const char *begin = m_buffer.data() + m_pos;
        const size_t avail = m_end - m_pos;
        const void *lt = std::memchr(begin, '<', avail);
        const size_t len = lt ? size_t(static_cast<const char *>(lt) - begin) : avail;
        if (!collect) {
            // Character data outside the root or where nobody reads it: only the markup counts.
            m_pos += len;
        } else {
            std::string_view chunk(begin, len);
            size_t take = len;
            if (!lt) {
                // an entity reference must not be cut by the end of the buffer
                const size_t amp = chunk.rfind('&');
                // If the buffer ends in "a&am", only "a" is decoded now; "&am" stays unread and is
                // completed to "&amp;" by the next Fill.
                if (amp != std::string_view::npos && chunk.find(';', amp) == std::string_view::npos)
                    take = amp;
                // nor a CR LF pair
                if (take > 0 && chunk[take - 1] == '\r')
                    --take;
            }
            AppendDecoded(chunk.substr(0, take), m_text);
            if (m_text.size() > size_t(m_limits.MaxTokenBytes))
                FailLimit(QStringLiteral("текст длиннее %1 байт").arg(m_limits.MaxTokenBytes));
            m_pos += take;
        }
        // Stops in front of "<", which is left for ReadMarkup.
        if (lt)
            return collect;
        if (!Fill()) {
            if (m_pos < m_end) // a dangling '&' or CR at the very end
                Fail(QStringLiteral("часть обрывается внутри текста"));
            return collect;
        }
    }
}

int TXlsxXml::ReadMarkup()
{
    // Besides the byte that selects the branch, this guarantees that the length m_end - m_pos - 2
    // in ReadEndTag cannot wrap below zero.
    if (!EnsureAvailable(2))
        Fail(QStringLiteral("часть обрывается внутри тега"));
    const char c = m_buffer[m_pos + 1];
    if (c == '/') {
        ReadEndTag();
        return EndElement;
    }
    if (c == '?') {
        ReadProcessingInstruction();
        return kNoToken;
    }
    if (c == '!') {
        // Nine bytes is the length of both "<![CDATA[" and "<!DOCTYPE". Getting fewer is no error
        // yet, as a short comment may end the data.
        EnsureAvailable(9);
        const std::string_view head(m_buffer.data() + m_pos, std::min<size_t>(9, m_end - m_pos));
        if (head.substr(0, 4) == "<!--") {
            ReadComment();
            return kNoToken;
        }
        if (head == "<![CDATA[")
            return ReadCData() ? Text : kNoToken;
        if (head.substr(0, 9) == "<!DOCTYPE")
            Fail(QStringLiteral("объявление типа документа (DTD) в книгах Excel недопустимо"));
        Fail(QStringLiteral("неверная разметка «<!»"));
    }
    ReadStartTag();
    return StartElement;
}

void TXlsxXml::ReadComment()
{
    // The search starts behind "<!--", so the dashes of "<!-->" cannot serve as its end.
    const size_t end = FindAhead(4, "-->", "комментарий");
    m_pos += end + 3;
}

void TXlsxXml::ReadProcessingInstruction()
{
    const size_t end = FindAhead(2, "?>", "инструкция обработки");
    const std::string_view body(m_buffer.data() + m_pos + 2, end - 2);
    // The byte after "xml" is tested so that "xml-stylesheet" passes as an ordinary instruction.
    if (body.substr(0, 3) == "xml" && (body.size() == 3 || IsSpace(body[3]))) {
        // An offset of up to 3 leaves room for the byte order mark that Next skips.
        if (m_rootSeen || m_consumed + qint64(m_pos) > 3)
            Fail(QStringLiteral("объявление XML не в начале части"));
        CheckDeclaration(body.substr(3));
    }
    m_pos += end + 2;
}

// The content is literal: "&amp;" stays five characters, and only line ends are normalised. A
// section nobody wants must still be closed and lie inside an element.
bool TXlsxXml::ReadCData()
{
    const size_t end = FindAhead(9, "]]>", "раздел CDATA");
    if (m_stack.empty())
        Fail(QStringLiteral("раздел CDATA вне корневого элемента"));
    const bool collect = m_wantText;
    m_text.clear();
    if (collect) {
        const std::string_view body(m_buffer.data() + m_pos + 9, end - 9);
        for (size_t k = 0; k < body.size(); ++k) {
            if (body[k] != '\r') {
                m_text += body[k];
            } else {
                m_text += '\n';
                if (k + 1 < body.size() && body[k + 1] == '\n')
                    ++k;
            }
        }
    }
    m_pos += end + 3;
    return collect;
}

void TXlsxXml::ReadEndTag()
{
    const char *b = m_buffer.data() + m_pos;
    const void *gt = std::memchr(b + 2, '>', m_end - m_pos - 2);
    const size_t end
        = gt ? size_t(static_cast<const char *>(gt) - b) : FindAhead(2, ">", "закрывающий тег");
    // Built from m_buffer and not from b, because FindAhead may have moved the bytes.
    std::string_view body(m_buffer.data() + m_pos + 2, end - 2);
    while (!body.empty() && IsSpace(body.back()))
        body.remove_suffix(1);
    if (m_stackStarts.empty())
        Fail(QStringLiteral("закрывающий тег без открывающего"));
    // Names are compared with their prefixes, so </row> does not close <x:row>. For "row", open
    // has 4 bytes and body 3.
    const std::string_view open
        = std::string_view(m_stack).substr(m_stackStarts.back(), std::string_view::npos);
    // open holds the name and its terminating '\0'
    if (open.size() != body.size() + 1 || open.substr(0, body.size()) != body)
        Fail(QStringLiteral("закрывающий тег «%1» не соответствует открытому «%2»")
                 .arg(QString::fromUtf8(body.data(), qsizetype(body.size())),
                     QString::fromUtf8(open.data(), qsizetype(open.size() - 1))));
    // Taken from the buffer, as the copy on the stack is cut off just below.
    m_name = LocalPart(body);
    m_pos += end + 1;
    m_stack.resize(m_stackStarts.back());
    m_stackStarts.pop_back();
    if (m_stackStarts.empty())
        m_rootClosed = true;
}

void TXlsxXml::ReadStartTag()
{
    if (m_rootClosed || (m_rootSeen && m_stackStarts.empty()))
        Fail(QStringLiteral("второй корневой элемент"));
    // One pass over the tag; when the buffer ends inside it, more is read and the pass starts
    // again (the tag never moves within what is kept).
    size_t close = 0;
    // 0 can stand for "incomplete" because even the shortest tag, "<a>", closes at offset 2.
    while ((close = ParseStartTag()) == 0) {
        if (m_end - m_pos > size_t(m_limits.MaxTokenBytes))
            FailLimit(QStringLiteral("тег длиннее %1 байт").arg(m_limits.MaxTokenBytes));
        if (!Fill())
            Fail(QStringLiteral("часть обрывается внутри тега"));
    }
    // Tested before the push: with a limit of 64, 64 elements may be open and a start tag inside
    // the last one fails, an empty element included.
    if (int(m_stackStarts.size()) >= m_limits.MaxDepth)
        FailLimit(QStringLiteral("вложенность элементов глубже %1").arg(m_limits.MaxDepth));
    const char *b = m_buffer.data() + m_pos;
    m_stackStarts.push_back(m_stack.size());
    m_stack.append(b + 1, m_qnameLength);
    m_stack += '\0';
    m_rootSeen = true;
    // In <c r="1"/> close is 9, the ">", and byte 8 is the slash.
    m_pendingEnd = b[close - 1] == '/';
    // The name and the attributes point into the buffer, which stays as it is until the next
    // call reads on.
    m_pos += close + 1;
}

// Returns the offset of the closing ">" or 0 when the buffer ends first. A repeated pass clears
// m_attrs, which avoids duplicates and drops views that Fill may have made stale.
size_t TXlsxXml::ParseStartTag()
{
    const char *b = m_buffer.data() + m_pos;
    const size_t n = m_end - m_pos;
    size_t k = 1;
    while (k < n && !EndsName(b[k]))
        ++k;
    if (k >= n)
        return 0;
    if (k == 1)
        Fail(QStringLiteral("тег без имени"));
    m_qnameLength = k - 1;
    m_name = LocalPart(std::string_view(b + 1, k - 1));
    m_attrs.clear();
    for (;;) {
        while (k < n && IsSpace(b[k]))
            ++k;
        if (k >= n)
            return 0;
        if (b[k] == '>')
            return k;
        if (b[k] == '/') {
            if (k + 1 >= n)
                return 0;
            if (b[k + 1] != '>')
                Fail(QStringLiteral("неверный конец тега"));
            return k + 1;
        }
        const size_t nameStart = k;
        while (k < n && !EndsName(b[k]))
            ++k;
        if (k >= n)
            return 0;
        if (k == nameStart)
            Fail(QStringLiteral("неверный атрибут"));
        const std::string_view attrName(b + nameStart, k - nameStart);
        while (k < n && IsSpace(b[k]))
            ++k;
        if (k >= n)
            return 0;
        if (b[k] != '=')
            Fail(QStringLiteral("атрибут без значения"));
        ++k;
        while (k < n && IsSpace(b[k]))
            ++k;
        if (k >= n)
            return 0;
        if (b[k] != '"' && b[k] != '\'')
            Fail(QStringLiteral("значение атрибута без кавычек"));
        const char q = b[k++];
        // The value runs to the same quote that opened it, so a ">" or the other kind of quote
        // inside does not end the tag.
        const void *closeQuote = std::memchr(b + k, q, n - k);
        if (!closeQuote)
            return 0;
        const size_t valueEnd = size_t(static_cast<const char *>(closeQuote) - b);
        const std::string_view value(b + k, valueEnd - k);
        if (value.find('<') != std::string_view::npos)
            Fail(QStringLiteral("знак «<» в значении атрибута"));
        m_attrs.push_back({ LocalPart(attrName), value });
        k = valueEnd + 1;
        // Refuses a="1"b="2". When the buffer ends right here, the next round returns 0 and the
        // tag is parsed again.
        if (k < n && !IsSpace(b[k]) && b[k] != '>' && b[k] != '/')
            Fail(QStringLiteral("атрибуты не разделены пробелом"));
    }
}

// Meant for use right after the element's StartElement, while it is open; its own EndElement is
// consumed too. The skipped content still goes through Next, so bad nesting or excess depth in it
// raises as usual.
void TXlsxXml::SkipElement()
{
    const int depth = Depth();
    const bool want = m_wantText;
    m_wantText = false;
    while (Depth() >= depth) {
        // Next repeats EndDocument without end, so without this exit a call outside an open
        // element would never return.
        if (Next() == EndDocument)
            break;
    }
    m_wantText = want;
}
