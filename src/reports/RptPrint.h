#pragma once
// Printing a prepared report: each sheet as it is laid out (the printer's own margins are not
// added), on paper of the sheet's size and orientation.

#include "RptDocument.h"

#include <functional>

class QPrinter;

// Pages first..last (0-based, inclusive). onPage is called before each page with its index;
// false stops the job (EAbort). Raises ERptError when the printer cannot be started.
void PrintRptDocument(const TRptDocument &doc, QPrinter &printer, int first, int last,
    const std::function<bool(int page)> &onPage = nullptr);
// The printer's page layout for a sheet of the document.
void SetPrinterPage(QPrinter &printer, const TRptDocPage &page);
