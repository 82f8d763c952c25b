/*
 * Sends a range of a prepared document's pages to a printer in one job. Each page first sets the
 * paper through SetPrinterPage and is then drawn by RenderRptPage at the printer's resolution.
 * Failures and cancelling leave as exceptions.
 */
#include "RptPrint.h"

#include "Exceptions.h"
#include "RptExpr.h"
#include "RptRender.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

void SetPrinterPage(QPrinter &printer, const TRptDocPage &page)
{
    // QPageSize takes the upright size and the layout does the turning, so a 297 x 210 sheet
    // becomes 210 x 297 plus Landscape.
    const bool landscape = page.Width > page.Height;
    const QSizeF portrait
        = landscape ? QSizeF(page.Height, page.Width) : QSizeF(page.Width, page.Height);
    const QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

void PrintRptDocument(const TRptDocument &doc, QPrinter &printer, int first, int last,
    const std::function<bool(int page)> &onPage)
{
    first = qMax(0, first);
    // Pages 0..99 of a three-page document become 0..2; an empty document gives last = -1 and
    // raises the error below.
    last = qMin(last, doc.PageCount() - 1);
    if (first > last)
        throw ERptError(QStringLiteral("В отчете нет страниц для печати!"));
    if (printer.docName().isEmpty())
        printer.setDocName(doc.Name);
    SetPrinterPage(printer, doc.Pages[size_t(first)]);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ERptError(QStringLiteral("Не удалось начать печать на принтере \"%1\"!")
                            .arg(printer.printerName()));
    for (int p = first; p <= last; ++p) {
        if (onPage && !onPage(p)) {
            printer.abort();
            painter.end();
            throw EAbort(QStringLiteral("Печать прервана"));
        }
        if (p > first) {
            // The layout must be set before newPage, which starts the sheet that uses it.
            SetPrinterPage(printer, doc.Pages[size_t(p)]);
            printer.newPage();
        }
        const double dpi = printer.resolution();
        RenderRptPage(painter, doc, p, dpi, dpi);
    }
    painter.end();
}
