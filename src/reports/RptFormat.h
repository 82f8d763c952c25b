#pragma once
// The stored form of report templates.
//
// A template is an XML document (UTF-8) with the root element <KadrixReport version="1">; each
// struct of RptTemplate.h is one element, each of its members that differs from the default one
// attribute (texts of some length as child elements). Stored compressed by default: the bytes
// "KRPZ", a format byte (1), the XML's length (4 bytes, big-endian) and the XML as one zlib
// stream. Reading takes both forms.
//
// A template is outside input, so reading is strict and bounded: the stored size, the unpacked
// size and the element nesting have limits; a DTD (and so any entity declaration) is refused;
// an unknown element or attribute, a malformed value, a repeated or malformed name, a version
// newer than this program's, or too many bands, objects or nested data bands each refuse the
// whole template with a message that names it. Older versions are read and brought up to date.

#include "RptExpr.h"
#include "RptTemplate.h"

#include <QByteArray>
#include <QString>

KADRIX_DECLARE_EXCEPTION(ERptFormatError, ERptError)

inline constexpr int kRptFormatVersion = 1;
inline constexpr qint64 kRptMaxStoredBytes = 16 * 1024 * 1024;
inline constexpr qint64 kRptMaxXmlBytes = 32 * 1024 * 1024;
inline constexpr int kRptMaxXmlDepth = 40;
inline constexpr int kRptMaxBands = 2000;
inline constexpr int kRptMaxObjects = 20000;
inline constexpr int kRptMaxDataDepth = 8;
inline constexpr int kRptMaxGroups = 16;
inline constexpr int kRptMaxTextLength = 65536;
inline constexpr int kRptMaxImageBytes = 8 * 1024 * 1024;

// The template as XML.
QByteArray ReportTemplateXml(const TRptReport &report);
// The stored form: compressed (the default) or the plain XML.
QByteArray WriteReportTemplate(const TRptReport &report, bool compressed = true);
// Reads either form; raises ERptFormatError "Шаблон отчета \"<name>\": <reason>".
TRptReport ReadReportTemplate(const QByteArray &data, const QString &templateName);
bool IsCompressedReportTemplate(const QByteArray &data);

// Checks the form of every expression of the template (texts, conditions, filters, keys,
// variables, parameter defaults) without datasets; raises ERptFormatError naming the template and
// the object, band or item whose expression is wrong.
void CheckReportExpressions(const TRptReport &report, const QString &templateName);
