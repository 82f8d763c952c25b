#pragma once
// The parts of a workbook the reader understands, each read from its XML, and the compact store
// of a sheet's cells. Internal to the reader (and its fuzz target): the parsers raise EXlsxError
// for damage and EXlsxLimitError for what is beyond the limits, with the part's own wording;
// the reader puts the file's name in front.

#include "XlsxReader.h"
#include "XlsxXml.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One cell that holds a value: 16 bytes, numbers inline, text in the pool.
struct TXlsxCell
{
    quint32 Row;
    quint16 Column;
    TXlsxValueKind Kind;
    quint8 Reserved;
    union {
        double Number;
        struct
        {
            quint32 Offset;
            quint32 Length;
        } Text;
    };
};
static_assert(sizeof(TXlsxCell) == 16, "a cell is 16 bytes");

// A reference to a text in the pool.
struct TXlsxTextRef
{
    quint32 Offset = 0;
    quint32 Length = 0;
};

// UTF-8 texts kept in blocks, so that growing never copies what is there.
class TXlsxTextPool
{
public:
    // Raises EXlsxLimitError past maxBytes in all.
    TXlsxTextRef Add(std::string_view text, qint64 maxBytes);
    std::string_view Get(TXlsxTextRef ref) const;
    qint64 Bytes() const { return m_bytes; }
    qint64 Reserved() const { return qint64(m_blocks.size()) * kBlockSize; }

    static constexpr quint32 kBlockSize = 4u << 20;

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    quint32 m_used = kBlockSize; // in the last block
    qint64 m_bytes = 0;
};

// The cells of a sheet in reading order (rows ascending, columns ascending in a row).
class TXlsxCellStore
{
public:
    void Add(const TXlsxCell &cell);
    qint64 Count() const { return m_count; }
    const TXlsxCell &At(qint64 index) const
    {
        return m_blocks[size_t(index >> kShift)][size_t(index & kMask)];
    }
    qint64 Reserved() const
    {
        return qint64(m_blocks.size()) * kBlockCells * qint64(sizeof(TXlsxCell));
    }

private:
    static constexpr int kShift = 16;
    static constexpr qint64 kBlockCells = qint64(1) << kShift;
    static constexpr qint64 kMask = kBlockCells - 1;
    std::vector<std::unique_ptr<TXlsxCell[]>> m_blocks;
    qint64 m_count = 0;
};

struct TXlsxColumnWidth
{
    int First;
    int Last;
    double Width;
};

struct TXlsxSheetData
{
    QString Name;
    bool Date1904 = false;
    TXlsxTextPool Pool;
    TXlsxCellStore Cells;
    int FirstRow = 0;
    int LastRow = 0;
    int FirstColumn = 0;
    int LastColumn = 0;
    std::vector<TXlsxColumnWidth> Widths;
    double DefaultWidth = 8.43;
    // The index of each row's first cell, from FirstRow to LastRow + 1 (BuildRowIndex).
    std::vector<quint32> RowStarts;

    // Once the cells are read.
    void BuildRowIndex();
    // The cell at the row and column, or null.
    const TXlsxCell *Find(int row, int column) const;
};

// ---- the parts ---------------------------------------------------------------------------------

struct TXlsxRelationship
{
    std::string Id;
    std::string Type; // the URI; matched by its last segment ("worksheet", "styles", ...)
    std::string Target;
    bool External = false;
};
std::vector<TXlsxRelationship> ParseXlsxRelationships(TXlsxXml &xml);
// The last segment of a relationship type ("officeDocument", "worksheet").
std::string_view XlsxRelationshipKind(std::string_view type);

struct TXlsxWorkbookInfo
{
    bool Date1904 = false;
    struct TSheet
    {
        std::string Name;
        std::string RelationshipId;
    };
    std::vector<TSheet> Sheets;
};
TXlsxWorkbookInfo ParseXlsxWorkbook(TXlsxXml &xml, const TXlsxLimits &limits);

// The kind (Number, Date, Time, DateTime) of each cell format, by its index.
std::vector<TXlsxValueKind> ParseXlsxStyles(TXlsxXml &xml, const TXlsxLimits &limits);
// The kind a number format code shows its number as.
TXlsxValueKind XlsxFormatKind(std::string_view formatCode);
TXlsxValueKind XlsxBuiltInFormatKind(int numFmtId);

// The shared strings, each into the pool.
std::vector<TXlsxTextRef> ParseXlsxSharedStrings(
    TXlsxXml &xml, TXlsxTextPool &pool, const TXlsxLimits &limits);

// The sheet's cells, widths and used range into sheet. fractionRead (may be empty) tells how
// much of the part has been read, for the progress estimate.
void ParseXlsxSheet(TXlsxXml &xml, TXlsxSheetData &sheet,
    const std::vector<TXlsxTextRef> &sharedStrings, const std::vector<TXlsxValueKind> &formats,
    const TXlsxLimits &limits, const TXlsxProgress &progress,
    const std::function<double()> &fractionRead);

// Undoes the _xHHHH_ escapes of spreadsheet strings in place.
void DecodeXlsxEscapes(std::string &text);
