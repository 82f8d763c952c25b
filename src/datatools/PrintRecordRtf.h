#pragma once
// Rich text of a text document as RTF that every word processor reads: the fonts in a font table,
// each paragraph with its alignment, each run of text with its font, size, bold, italic,
// underline, strike-out and colour. Every character beyond ASCII is written as an RTF Unicode
// escape (\uN) followed by its Windows-1251 byte, or "?", for readers without Unicode.

#include <QByteArray>

class QTextDocument;

QByteArray DocumentToRtf(const QTextDocument &document);
