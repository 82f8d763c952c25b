#pragma once
// The file dialogs of the report windows: the program's own (the same on every desktop, in
// Russian), starting in a given folder with a given file name; and the file name a report's
// title makes.

#include <QString>

class QWidget;

// The existing file chosen to open; empty when cancelled.
QString RptOpenFileName(
    QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// The file chosen to write, with the filter's extension when none was typed; the dialog asks
// before replacing a file. Empty when cancelled.
QString RptSaveFileName(QWidget *parent, const QString &caption, const QString &folder,
    const QString &fileName, const QString &filter, const QString &extension);
// A report title as a file name: the characters no file name may hold become "_".
QString RptFileNameOf(const QString &title);

// The template files of the program: their filter and extension.
QString RptTemplateFilter();
inline constexpr char kRptTemplateExtension[] = "krt";
// Prepared reports.
QString RptDocumentFilter();
inline constexpr char kRptDocumentExtension[] = "krd";
