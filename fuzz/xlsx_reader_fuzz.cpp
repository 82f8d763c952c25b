// libFuzzer target over the workbook reader. The first byte of an input says what the rest is:
// a whole workbook file, or the XML of one part handed straight to its parser, so that mutations
// reach the XML scanner and the part parsers and are not all stopped by the archive's checksums.
// Whatever the input, the reader may only answer with a sheet or with EXlsxError; anything else
// (another exception, a crash, a sanitizer report, a hang) is a finding.

#include "XlsxParts.h"
#include "XlsxReader.h"
#include "XlsxXml.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The reader's own limits, with the unpacked sizes made smaller so that each input stays quick.
TXlsxLimits FuzzLimits()
{
    TXlsxLimits limits;
    limits.MaxSheetBytes = 16 << 20;
    limits.MaxStringsBytes = 8 << 20;
    limits.MaxPartBytes = 4 << 20;
    limits.MaxCells = 1 << 18;
    limits.MaxSharedStrings = 1 << 16;
    limits.MaxTextBytes = 8 << 20;
    return limits;
}

// Every cell's text and kind, so that the accessors run over what was read.
size_t TouchSheet(const TXlsxSheet &sheet)
{
    size_t sum = 0;
    if (sheet.IsEmpty())
        return sum;
    const int lastRow = std::min(sheet.LastRow(), sheet.FirstRow() + 200);
    const int lastColumn = std::min(sheet.LastColumn(), sheet.FirstColumn() + 50);
    for (int r = sheet.FirstRow(); r <= lastRow; ++r) {
        for (int c = sheet.FirstColumn(); c <= lastColumn; ++c) {
            sum += size_t(sheet.Text(r, c).size()) + size_t(sheet.Kind(r, c));
            sum += size_t(sheet.Number(r, c) != 0);
        }
        sum += size_t(sheet.ColumnWidth(r));
    }
    return sum;
}

void ReadPart(int mode, std::string_view bytes, const TXlsxLimits &limits)
{
    TXlsxMemorySource source(bytes);
    TXlsxXml xml(source, QStringLiteral("fuzz.xml"), limits);
    switch (mode) {
    case 1: {
        TXlsxSheetData data;
        data.Date1904 = bytes.size() % 2 == 1;
        const std::vector<TXlsxTextRef> strings = { data.Pool.Add("а", limits.MaxTextBytes),
            data.Pool.Add("bb", limits.MaxTextBytes), TXlsxTextRef() };
        const std::vector<TXlsxValueKind> formats = { TXlsxValueKind::Number, TXlsxValueKind::Date,
            TXlsxValueKind::Time, TXlsxValueKind::DateTime };
        ParseXlsxSheet(
            xml, data, strings, formats, limits, [](int, int) {}, [] { return 0.5; });
        TouchSheet(TXlsxSheet(std::make_unique<TXlsxSheetData>(std::move(data))));
        break;
    }
    case 2: {
        TXlsxTextPool pool;
        for (const TXlsxTextRef &ref : ParseXlsxSharedStrings(xml, pool, limits))
            (void)pool.Get(ref);
        break;
    }
    case 3:
        ParseXlsxStyles(xml, limits);
        break;
    case 4:
        ParseXlsxWorkbook(xml, limits);
        break;
    default:
        ParseXlsxRelationships(xml);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const TXlsxLimits limits = FuzzLimits();
    const int mode = data[0] % 6;
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    try {
        if (mode == 0) {
            QBuffer buffer;
            buffer.setData(bytes.data(), qsizetype(bytes.size()));
            buffer.open(QIODevice::ReadOnly);
            TouchSheet(ReadXlsxFirstSheet(buffer, QStringLiteral("fuzz.xlsx"), limits));
        } else {
            ReadPart(mode, bytes, limits);
        }
    } catch (const EXlsxError &) {
        // a refusal is an answer
    }
    return 0;
}
