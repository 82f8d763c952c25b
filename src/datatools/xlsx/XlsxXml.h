#pragma once
// The XML of a workbook's parts, read as a stream of tokens straight from the bytes of the part.
//
// A small, strict, non-validating scanner made for the shape of SpreadsheetML: elements,
// attributes, text, CDATA, comments and processing instructions; the five predefined entities
// and character references. A document type declaration, any other entity, an encoding other
// than UTF-8, a token longer than the limit, nesting deeper than the limit, a mismatched end tag
// or a premature end raise EXlsxError naming the part. Element and attribute names are matched
// by their local part (the prefix is dropped): the transitional and the strict namespaces use
// the same local names.
//
// Chosen over QXmlStreamReader for speed: on a 100,000 x 31 sheet (111 MB of XML) Qt's reader
// needs 4-6 s to tokenize, several times what the whole read takes with this one.

#include "XlsxReader.h"

#include <string>
#include <string_view>
#include <vector>

// The bytes of one part, in order; Read returns 0 at the end and raises EXlsxError on damage.
class IXlsxByteSource
{
public:
    virtual ~IXlsxByteSource() = default;
    virtual qint64 Read(char *buffer, qint64 maxSize) = 0;
};

// A part held in memory.
class TXlsxMemorySource : public IXlsxByteSource
{
public:
    explicit TXlsxMemorySource(std::string_view bytes)
        : m_bytes(bytes)
    { }
    qint64 Read(char *buffer, qint64 maxSize) override;

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
};

class TXlsxXml
{
public:
    enum TToken { StartElement, EndElement, Text, EndDocument };

    TXlsxXml(IXlsxByteSource &source, const QString &partName, const TXlsxLimits &limits);
    TXlsxXml(const TXlsxXml &) = delete;
    TXlsxXml &operator=(const TXlsxXml &) = delete;

    // The next token. An empty element gives StartElement and then EndElement. Text comes only
    // while WantText is on; otherwise character data is skipped.
    TToken Next();
    void SetWantText(bool want) { m_wantText = want; }

    // Of the current StartElement or EndElement: the name without its prefix.
    std::string_view LocalName() const { return m_name; }
    bool Is(std::string_view localName) const { return m_name == localName; }
    // Elements open around the current token; the root element is at depth 1.
    int Depth() const { return int(m_stackStarts.size()); }
    // The value of the current start tag's attribute with this local name, decoded; false when
    // the tag has none.
    bool Attribute(std::string_view localName, std::string &value) const;
    // Of the current Text token: the decoded characters (UTF-8).
    const std::string &TextValue() const { return m_text; }

    // Skips the rest of the current element (after its StartElement).
    void SkipElement();

    const QString &PartName() const { return m_partName; }
    // Raises EXlsxError naming the part, what went wrong and the byte offset.
    [[noreturn]] void Fail(const QString &what) const;
    // The same as EXlsxLimitError, for what is beyond the limits.
    [[noreturn]] void FailLimit(const QString &what) const;

private:
    struct TAttr
    {
        std::string_view name; // local part
        std::string_view raw; // between the quotes, entities not yet decoded
    };

    bool Fill(); // more bytes after m_end; false at the end of the part
    void Compact();
    bool EnsureAvailable(size_t count);
    int ReadMarkup(); // a TToken, or kNoToken
    void ReadStartTag();
    // The index of the tag's '>' from m_pos, with its name and attributes taken; 0 when the
    // buffer ends first.
    size_t ParseStartTag();
    void ReadEndTag();
    void ReadComment();
    void ReadProcessingInstruction();
    bool ReadCData(); // true when its text was collected
    bool ReadText(); // true when text was collected
    void CheckDeclaration(std::string_view body);
    void AppendDecoded(std::string_view raw, std::string &out) const;
    // Offset of `what` at or after m_pos + from, reading on as needed (within the token limit).
    size_t FindAhead(size_t from, std::string_view what, const char *construct);

    IXlsxByteSource &m_source;
    QString m_partName;
    TXlsxLimits m_limits;
    std::vector<char> m_buffer;
    size_t m_pos = 0; // next byte to read
    size_t m_end = 0; // end of the bytes read
    bool m_eof = false;
    bool m_started = false; // past the byte-order mark and the declaration
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    bool m_wantText = false;
    bool m_pendingEnd = false; // an empty element's EndElement is due
    qint64 m_consumed = 0; // bytes dropped from the front of the buffer so far
    std::string_view m_name;
    size_t m_qnameLength = 0; // of the current start tag's name with its prefix
    std::vector<TAttr> m_attrs;
    std::string m_text;
    std::string m_stack; // open element names, each followed by '\0'
    std::vector<size_t> m_stackStarts;
};
