#pragma once
// The outputs of a prepared report: PDF (fonts embedded), HTML, an ODF text document, plain
// text, CSV, an Excel workbook, and PNG or JPEG pictures of the pages. Every file is written
// whole or not at all (a temporary file renamed at the end) and readable by its owner only: a
// report holds personal data.

#include "RptDocument.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

enum class TRptExportFormat : int { Pdf, Html, Odt, Text, Csv, Xlsx, Png, Jpeg };

struct TRptExportFormatInfo
{
    TRptExportFormat Format;
    QString Caption; // "Документ PDF"
    QString Extension; // "pdf"
    QString Filter; // "Документ PDF (*.pdf)"
};

const QList<TRptExportFormatInfo> &RptExportFormats();
const TRptExportFormatInfo &RptExportFormatInfo(TRptExportFormat format);

struct TRptExportOptions
{
    QString Title; // the document's title (PDF, HTML, ODT); empty: the report's name
    QString Subject; // PDF; empty: the title
    int FirstPage = 0; // 0-based, inclusive
    int LastPage = -1; // -1: the last page
    int ImageDpi = 150; // PNG and JPEG
    int JpegQuality = 90;
    // Called before each page with its index; false stops the export (nothing is written).
    std::function<bool(int page)> OnPage;
};

// Writes the document; the files written (several for pictures of several pages: "name_1.png",
// "name_2.png", ...). Raises ERptError with a Russian message; EAbort when OnPage stopped it.
QStringList ExportRptDocument(const TRptDocument &doc, TRptExportFormat format,
    const QString &fileName, const TRptExportOptions &options = TRptExportOptions());

// The pages in the option's range: first and last index (last < first when there is none).
void RptExportRange(
    const TRptDocument &doc, const TRptExportOptions &options, int &first, int &last);

// ---- parts of the exports, for the formats' own files ----

// The ODF text document as bytes.
QByteArray RptOdtBytes(const TRptDocument &doc, const TRptExportOptions &options);
// Writes the workbook to the file (the caller renames it into place).
void RptWriteXlsx(
    const TRptDocument &doc, const TRptExportOptions &options, const QString &fileName);
// Rows of texts as the spreadsheet outputs see them: items of one page whose tops are within
// half a millimetre share a row, left to right.
struct TRptTableCell
{
    double X = 0;
    double W = 0;
    const TRptItem *Item = nullptr;
};
struct TRptTableRow
{
    int Page = 0;
    double Y = 0;
    double H = 0;
    QList<TRptTableCell> Cells;
};
QList<TRptTableRow> RptTableRows(const TRptDocument &doc, int first, int last);
