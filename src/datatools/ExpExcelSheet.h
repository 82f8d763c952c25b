#pragma once
// The sheet an Excel export writes, and the parameters that describe it.
//
// Layout (rows from 1, texts in column A; C = 2 with an attribution, else 0; N = 1 when the notes
// are not blank; D = 1 with the creation-time line): the attribution in row 1, the title in row
// C + 1, the notes in row C + 2, the creation time in row C + N + D + 1, the header of the ticked
// columns in row H = C + N + D + 3 and one row per record below it, bordered. Numbers, dates and
// Booleans are typed cells, everything else text.

#include "ExpColumns.h"

#include <QString>
#include <vector>

// The parameters of an Excel export as the dialog edits them and the parameter sections keep them.
struct TExcelExportParams
{
    bool RestoreParameters = true;
    QString Title;
    QString Notes;
    bool ShowCreateTime = false;
    QString SheetName;
    int PageOrientation = 0; // 0 not set, 1 portrait, 2 landscape
    int BaseFontSize = 8; // 1..100
    TExpColumns Items; // the whole column list, in list order
};

// Loads the section into the parameters as the dialog does: from the settings file the
// RestoreParameters flag first and the rest only when it is then set, from a chosen file
// everything; the title only from a chosen file or into a blank title, the notes only into blank
// notes; the items reorder and change the rows they name. Nothing happens when the settings file
// has no section; a chosen file without one, or one that cannot be used, raises.
void LoadExcelExportParams(TExpParamSection &section, TExpParamOrigin origin, bool allowRestoreFlag,
    TExcelExportParams &params);
// Erases the section and writes it anew ("RestoreParameters" only into the settings file; a
// chosen file keeps nothing else); raises when the file cannot be written.
void SaveExcelExportParams(
    TExpParamSection &section, TExpParamOrigin origin, const TExcelExportParams &params);

class TExcelSheetExport
{
public:
    enum class TResult { Written, Cancelled };

    // The source's columns must be those the parameters' items were built from.
    TExcelSheetExport(TExpSource &source, const TExcelExportParams &params,
        const QString &attribution, bool listSource);

    // The sheet's number of rows (the sheet program's own unless made smaller).
    void SetRowLimit(int rows) { m_rowLimit = rows; }
    // Row number (from 1) of the header.
    int HeaderRow() const;
    // How many records fit below the header.
    int MaxDataRows() const { return qMax(0, m_rowLimit - HeaderRow()); }
    int ExportedColumnCount() const { return int(m_exported.size()); }

    // Writes the rows into the file under the progress window, whose cancel button stops the
    // run before the file gets its name. Raises on failure (no file is left under the name).
    TResult Run(const QString &fileName, const std::vector<int> &rows);
    // Texts cut to the cell limit during the last run.
    int CutTexts() const { return m_cutTexts; }

    // The column width written for a row of the list.
    double SheetColumnWidth(const TExpColumn &column) const;

private:
    TExpSource &m_source;
    TExcelExportParams m_params;
    TExpColumns m_exported;
    QString m_attribution;
    bool m_listSource;
    int m_rowLimit;
    int m_cutTexts = 0;
};
