#pragma once
// The delimited text file a CSV export writes, and the parameters that describe it.
//
// One line per record (CR LF), one field per exported column joined by the separator; an
// optional first line of column names. With quoting on, text values (and every value of a list,
// and every header entry) are put in double quotes with inner quotes doubled; any field that
// holds the separator, a double quote or a line break is quoted that way in every case, so that
// the file reads back into the same values. The file is UTF-8 with a byte-order mark, or
// Windows-1251; it appears under its name only when written whole.

#include "ExpColumns.h"

#include <QByteArray>
#include <QString>

enum TCsvEncoding : int { ceUtf8Bom = 0, ceWindows1251 = 1 };

struct TCsvExportParams
{
    bool RestoreParameters = true;
    int Divider = 0; // 0 ";", 1 ",", 2 tab
    bool Headers = true;
    bool Quoted = true;
    int Encoding = ceUtf8Bom;
    TExpColumns Items; // the whole column list, in list order
};

// The separator of a choice; ';' for a choice out of range.
QChar CsvSeparator(int divider);
// A field as it goes into the file.
QString CsvField(const QString &text, bool quote, QChar separator);

// As LoadExcelExportParams, with "Divider", "Headers", "Quoted", "Encoding" and items of a tick.
void LoadCsvExportParams(TExpParamSection &section, TExpParamOrigin origin, bool allowRestoreFlag,
    TCsvExportParams &params);
void SaveCsvExportParams(
    TExpParamSection &section, TExpParamOrigin origin, const TCsvExportParams &params);

class TCsvFileExport
{
public:
    TCsvFileExport(TExpSource &source, const TCsvExportParams &params);

    // Writes the records of the mode (in mode "all" every record there is now; count is the
    // number the progress window expects) under the progress window, whose cancel button stops
    // the run. The number of data lines written, or -1 when cancelled (no file is left under
    // the name). Raises on failure, also leaving no file.
    int Run(const QString &fileName, TExpSendMode mode, int count);
    // Characters that Windows-1251 has not and that were written as '?'.
    int Unencodable() const { return m_unencodable; }

private:
    void Encode(const QString &text, QByteArray &out);

    TExpSource &m_source;
    TCsvExportParams m_params;
    int m_unencodable = 0;
};
