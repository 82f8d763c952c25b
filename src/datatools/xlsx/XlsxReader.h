#pragma once
// The reader of Excel workbooks (.xlsx, .xlsm): the first sheet of a workbook, cell by cell, as
// the values a spreadsheet program holds — shared, inline and rich strings, numbers, Booleans,
// error values, the cached values of formulas, dates by the cell's number format in the 1900
// and the 1904 date systems — with the used range and the column widths.
//
// A workbook is outside input. Every read keeps within fixed limits (TXlsxLimits): the entries
// of the archive, the unpacked size of each part, the rows and columns of a sheet, the cells,
// the shared strings and the text kept; a file beyond them, or one that is damaged or not a
// workbook at all, raises EXlsxError with a Russian message that names the file and what is
// wrong with it. Nothing of the archive is ever written to disk.

#include "Exceptions.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QIODevice;

KADRIX_DECLARE_EXCEPTION(EXlsxError, EKadrixException)
// The workbook is beyond the limits of the reader (too large, too many cells).
KADRIX_DECLARE_EXCEPTION(EXlsxLimitError, EXlsxError)

struct TXlsxLimits
{
    int MaxEntries = 10000; // entries in the archive
    qint64 MaxSheetBytes = qint64(256) << 20; // the sheet's XML, unpacked
    qint64 MaxStringsBytes = qint64(128) << 20; // the shared-string table's XML, unpacked
    qint64 MaxPartBytes = qint64(16) << 20; // any other part, unpacked
    int MaxRows = 1048576; // the rows and columns of a sheet
    int MaxColumns = 16384;
    qint64 MaxCells = qint64(1) << 22; // cells that hold a value
    qint64 MaxSharedStrings = qint64(1) << 22;
    qint64 MaxTextBytes = qint64(64) << 20; // UTF-8 of every text kept
    int MaxCellChars = 32767; // one cell's text
    int MaxDepth = 64; // nesting of XML elements
    int MaxTokenBytes = 4 << 20; // one tag or one run of text
};

// What a cell holds. Dates, times and date-times are numbers whose number format shows a date,
// a time or both.
enum class TXlsxValueKind : quint8 { Empty, Number, Text, Boolean, Error, Date, Time, DateTime };

struct TXlsxSheetData;

class TXlsxSheet
{
public:
    TXlsxSheet();
    explicit TXlsxSheet(std::unique_ptr<TXlsxSheetData> data);
    ~TXlsxSheet();
    TXlsxSheet(TXlsxSheet &&) noexcept;
    TXlsxSheet &operator=(TXlsxSheet &&) noexcept;

    QString Name() const;
    bool Date1904() const;

    // The used range: the rows and columns between the first and the last cell that holds a
    // value (1-based sheet numbers); all 0 for a sheet without values.
    bool IsEmpty() const;
    int FirstRow() const;
    int LastRow() const;
    int FirstColumn() const;
    int LastColumn() const;
    qint64 CellCount() const;

    // Of the cell at the sheet's row and column (1-based); empty outside the used range.
    TXlsxValueKind Kind(int row, int column) const;
    // The value as text: strings as they are; numbers with up to 15 significant digits and the
    // decimal comma; dates as dd.mm.yyyy, with hh:mm:ss when the value has a time of day, times
    // of day alone as hh:mm:ss (29.02.1900 of the 1900 system included); Booleans as TRUE or
    // FALSE; error values as written (#N/A, #DIV/0!, ...).
    QString Text(int row, int column) const;
    // Numbers, dates as their serial numbers, Booleans as 0 or 1; 0 for everything else.
    double Number(int row, int column) const;

    // The column's width in characters of the standard font, as the sheet gives it (its
    // default width when it gives none).
    double ColumnWidth(int column) const;

    // The bytes the sheet holds in memory.
    qint64 MemoryBytes() const;

private:
    std::unique_ptr<TXlsxSheetData> d;
};

// Called now and then while the sheet's rows are read: the row reached and the expected last
// row (from the sheet's own dimension, else estimated from the part read so far).
using TXlsxProgress = std::function<void(int row, int expectedRows)>;

// The first sheet of the workbook. Raises EXlsxError.
TXlsxSheet ReadXlsxFirstSheet(const QString &fileName, const TXlsxLimits &limits = TXlsxLimits(),
    const TXlsxProgress &progress = TXlsxProgress());
// The same from an open, seekable device; displayName stands for the file in messages.
TXlsxSheet ReadXlsxFirstSheet(QIODevice &device, const QString &displayName,
    const TXlsxLimits &limits = TXlsxLimits(), const TXlsxProgress &progress = TXlsxProgress());

// The text of a date serial number as Text gives it; empty when the number is no date
// (XlsxSerialIsDate).
QString XlsxSerialDateText(double serial, bool date1904, TXlsxValueKind kind);
// Serial numbers of dates run from 0 to 31.12.9999 (2958465 in the 1900 system; the 1904 system
// ends earlier still, which the text shows).
bool XlsxSerialIsDate(double serial);
