#pragma once
// A workbook of one sheet, written with libxlsxwriter into a private temporary file beside the
// chosen one. The chosen name gets the workbook only when everything was written (Commit); a
// cancelled or failed export (Discard, or the writer destroyed uncommitted) leaves no file there
// and an existing file of that name untouched.
//
// In constant-memory mode only the current row is held in memory, so rows go in strictly
// ascending order. Texts are cut to the cell limit (CellTextLimit) and their line breaks become
// the sheet's line feed; they are always written as text, never as formulas. Failures raise
// ESystemError with a Russian text naming the file.

#include <QHash>
#include <QString>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// How a cell (or a whole column) is drawn.
struct TXlsxCellFormat
{
    enum class THAlign { General, Left, Center, Right };
    enum class TBorder { None, Thin, Medium };
    double FontSize = 11;
    bool Bold = false;
    bool Italic = false;
    THAlign HAlign = THAlign::General;
    bool VCenter = false;
    bool Wrap = false;
    TBorder Border = TBorder::None;
    QString NumberFormat; // empty: general
    // The key of the format cache.
    QString Key() const;
};

class TXlsxWriter
{
public:
    // The limits of a sheet.
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;
    static constexpr int CellTextLimit = 32767;
    static constexpr int SheetNameLimit = 31;
    static constexpr double MaxColumnWidth = 255;

    explicit TXlsxWriter(const QString &fileName);
    ~TXlsxWriter(); // discards an uncommitted workbook
    TXlsxWriter(const TXlsxWriter &) = delete;
    TXlsxWriter &operator=(const TXlsxWriter &) = delete;

    QString FileName() const { return m_fileName; }

    // Creates the temporary file and the workbook with its sheet; the name must be a valid sheet
    // name (ExcelSheetName gives one).
    void Open(const QString &sheetName, bool constantMemory = true);
    bool IsOpen() const { return m_workbook != nullptr; }

    // The format object for a description, made once per workbook; owned by the workbook.
    lxw_format *Format(const TXlsxCellFormat &format);

    void SetColumn(int column, double width, lxw_format *format);
    void SetLandscape(bool landscape);

    // Texts: true when the text was cut to CellTextLimit.
    bool WriteText(int row, int column, const QString &text, lxw_format *format);
    void WriteNumber(int row, int column, double value, lxw_format *format);
    void WriteBoolean(int row, int column, bool value, lxw_format *format);
    // An empty cell that still shows its format (borders).
    void WriteBlank(int row, int column, lxw_format *format);

    // Writes the workbook out and gives it the chosen name (replacing a file of that name).
    void Commit();
    // Drops the workbook and the temporary file.
    void Discard();

private:
    void Check(int error, const char *what) const;
    [[noreturn]] void Fail(const QString &reason) const;

    QString m_fileName;
    QString m_tempName;
    lxw_workbook *m_workbook = nullptr; // owned; freed by Commit or Discard
    lxw_worksheet *m_sheet = nullptr; // owned by the workbook
    QHash<QString, lxw_format *> m_formats; // owned by the workbook
    QByteArray m_buffer; // UTF-8 of the text being written
};

// A sheet name from any text: the characters " ' * ? : removed, / and \ made '-', [ and ]
// made ( and ), the rest after 31 characters dropped, trimmed; "Лист1" when nothing is left.
QString ExcelSheetName(const QString &name);

// A text that fits one cell: line breaks (CR LF, CR) as LF, cut to the cell limit without
// splitting a character; cut is set when something was dropped.
QString ExcelCellText(const QString &text, bool *cut = nullptr);

// The sheet's day number of a date (days since 30.12.1899); -1 for dates the sheet cannot
// hold as dates (before 01.03.1900, where its calendar is wrong, or after 31.12.9999).
double ExcelDateSerial(int year, int month, int day);

// The sheet's number format of a date or time display format in the program's notation
// ("dd.mm.yyyy hh:nn"); empty when the format has parts the sheet would not take.
QString ExcelDateFormat(const QString &displayFormat);
// The sheet's number format of a number display format ("#,##0.00"); empty when the format has
// parts the sheet would not take.
QString ExcelNumberFormat(const QString &displayFormat);
