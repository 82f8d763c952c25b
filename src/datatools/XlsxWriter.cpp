/*
 * Writes an .xlsx workbook with one sheet through libxlsxwriter and turns program texts, dates and
 * display formats into what a sheet accepts. The order of calls is Open, then Format, SetColumn
 * and the Write methods, then Commit. Until Commit the data belongs to a temporary file beside the
 * target, and Commit renames it to the chosen name; Discard drops an unfinished book. Errors leave
 * as exceptions through Fail. The workbook, sheet, format cache and temporary name are shared
 * state that Commit and Discard reset together.
 */
#include "XlsxWriter.h"

#include "Exceptions.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace {

// The Russian words for the library's errors a user can meet; the others keep its own text.
QString ErrorText(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("недостаточно памяти");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("файл не удалось создать (нет прав на запись в папку?)");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("не удалось записать или прочитать временный файл");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
        return QStringLiteral("ошибка записи файла (нет места на диске?)");
    default:
        return QString::fromUtf8(lxw_strerror(error));
    }
}

lxw_format_alignments HAlignOf(TXlsxCellFormat::THAlign align)
{
    switch (align) {
    case TXlsxCellFormat::THAlign::Left:
        return LXW_ALIGN_LEFT;
    case TXlsxCellFormat::THAlign::Center:
        return LXW_ALIGN_CENTER;
    case TXlsxCellFormat::THAlign::Right:
        return LXW_ALIGN_RIGHT;
    case TXlsxCellFormat::THAlign::General:
        // General sets no alignment, so the sheet aligns by the kind of value.
        break;
    }
    return LXW_ALIGN_NONE;
}

bool IsFormatLiteralSafe(QChar c)
{
    // A double quote cannot stand inside a quoted part of a number format.
    return c != u'"' && c != u'\\' && c.unicode() >= 0x20;
}

// Appends literal text of a display format as a quoted part of a number format.
bool AppendQuoted(QString &out, QStringView text)
{
    // An empty literal adds nothing, not even a pair of quotes, and counts as success.
    if (text.isEmpty())
        return true;
    // The whole text is checked before anything is appended, so a refusal leaves out unchanged.
    for (const QChar c : text) {
        if (!IsFormatLiteralSafe(c))
            return false;
    }
    out += u'"';
    out += text;
    out += u'"';
    return true;
}

// The quoted literal of a display format starting at i ('...' or "..."); i moves past it.
bool TakeQuoted(const QString &format, qsizetype &i, QString &out)
{
    const QChar quote = format.at(i);
    // The literal ends at the next quote of the same kind, so '"' marks may enclose an apostrophe.
    // With no closing quote i stays where it is, and the callers give up on the whole format.
    const qsizetype end = format.indexOf(quote, i + 1);
    if (end < 0)
        return false;
    const bool ok = AppendQuoted(out, QStringView(format).mid(i + 1, end - i - 1));
    i = end + 1;
    return ok;
}

// Counts the equal characters from i on, letter case aside: "DDdd" gives 4. The index must lie
// inside the string, and the result is at least 1.
qsizetype RunLength(const QString &format, qsizetype i)
{
    const QChar c = format.at(i).toLower();
    qsizetype n = 1;
    while (i + n < format.size() && format.at(i + n).toLower() == c)
        ++n;
    return n;
}

} // namespace

// ---- formats ----------------------------------------------------------------------------------

QString TXlsxCellFormat::Key() const
{
    // Equal keys must mean equal looks, because Format shares one library format per key; a new
    // property of the format has to be added here as well. The number format goes in last, so a
    // "|" or a "%1" within it cannot disturb the other parts.
    return QStringLiteral("%1|%2%3|%4|%5%6|%7|%8")
        .arg(FontSize)
        .arg(int(Bold))
        .arg(int(Italic))
        .arg(int(HAlign))
        .arg(int(VCenter))
        .arg(int(Wrap))
        .arg(int(Border))
        .arg(NumberFormat);
}

// ---- the writer -------------------------------------------------------------------------------

TXlsxWriter::TXlsxWriter(const QString &fileName)
    : m_fileName(QFileInfo(fileName).absoluteFilePath())
{ }

TXlsxWriter::~TXlsxWriter()
{
    // After a successful Commit there is nothing left to drop; otherwise the unfinished book and
    // its temporary file go.
    Discard();
}

void TXlsxWriter::Fail(const QString &reason) const
{
    // This always throws, and the callers count on it: the code after a Fail call runs on the
    // assumption that the check passed.
    throw ESystemError(
        QStringLiteral("Ошибка записи книги в файл \"%1\": %2.").arg(m_fileName, reason));
}

void TXlsxWriter::Check(int error, const char *what) const
{
    if (error == LXW_NO_ERROR)
        return;
    Fail(QStringLiteral("%1 (%2)").arg(ErrorText(lxw_error(error)), QString::fromLatin1(what)));
}

void TXlsxWriter::Open(const QString &sheetName, bool constantMemory)
{
    // A book left open by an earlier call is dropped first, so the writer can be opened again.
    Discard();
    const QFileInfo target(m_fileName);
    if (!target.dir().exists())
        Fail(QStringLiteral("папка \"%1\" не существует")
                 .arg(QDir::toNativeSeparators(target.path())));
    if (target.isDir())
        Fail(QStringLiteral("это имя папки"));
    // Created private (0600); the library writes into it, and the chosen name is given to it
    // only at the end.
    QTemporaryFile temp(target.dir().filePath(QStringLiteral(".kadrix-XXXXXX.xlsx")));
    // The file must outlive this object, because the library writes it by name and Commit renames
    // it. It lies in the target's own folder since rename() works only within one file system.
    temp.setAutoRemove(false);
    if (!temp.open())
        Fail(temp.errorString());
    // From here on the name is remembered, so a later failure can still remove the file.
    m_tempName = temp.fileName();
    temp.close();

    lxw_workbook_options options {};
    // In this mode the library writes a row out once a later one begins, so cells must come row by
    // row from the top; in exchange, memory does not grow with the number of rows.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_TRUE; // big exports pass the 4 GB of plain zip entries
    const QByteArray path = QFile::encodeName(m_tempName);
    m_workbook = workbook_new_opt(path.constData(), &options);
    if (!m_workbook) {
        QFile::remove(m_tempName);
        m_tempName.clear();
        Fail(ErrorText(LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    const QByteArray name = sheetName.toUtf8();
    // A failure from here on leaves the workbook and the temporary file to Discard, which the
    // destructor or the next Open runs.
    Check(workbook_validate_sheet_name(m_workbook, name.constData()), "sheet name");
    m_sheet = workbook_add_worksheet(m_workbook, name.constData());
    if (!m_sheet)
        Fail(ErrorText(LXW_ERROR_MEMORY_MALLOC_FAILED));
}

lxw_format *TXlsxWriter::Format(const TXlsxCellFormat &format)
{
    // Cells with the same look share one format object. The workbook owns it, so a returned
    // pointer is good only until Commit or Discard.
    const QString key = format.Key();
    if (lxw_format *found = m_formats.value(key))
        return found;
    lxw_format *f = workbook_add_format(m_workbook);
    if (!f)
        Fail(ErrorText(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_font_size(f, format.FontSize);
    if (format.Bold)
        format_set_bold(f);
    if (format.Italic)
        format_set_italic(f);
    if (format.HAlign != TXlsxCellFormat::THAlign::General)
        format_set_align(f, uint8_t(HAlignOf(format.HAlign)));
    // The library keeps horizontal and vertical alignment apart, so this second call does not undo
    // the first.
    if (format.VCenter)
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (format.Wrap)
        format_set_text_wrap(f);
    if (format.Border == TXlsxCellFormat::TBorder::Thin)
        format_set_border(f, LXW_BORDER_THIN);
    else if (format.Border == TXlsxCellFormat::TBorder::Medium)
        format_set_border(f, LXW_BORDER_MEDIUM);
    if (!format.NumberFormat.isEmpty())
        format_set_num_format(f, format.NumberFormat.toUtf8().constData());
    m_formats.insert(key, f);
    return f;
}

void TXlsxWriter::SetColumn(int column, double width, lxw_format *format)
{
    // A width that is not finite becomes 10, a negative one 0, and a large one stops at
    // MaxColumnWidth.
    const double w = std::isfinite(width) ? qBound(0.0, width, MaxColumnWidth) : 10.0;
    Check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), w, format), "column");
}

void TXlsxWriter::SetLandscape(bool landscape)
{
    if (landscape)
        worksheet_set_landscape(m_sheet);
    else
        worksheet_set_portrait(m_sheet);
}

// Returns true when the text was too long for a cell and its end was left out; the cell is written
// in either case.
bool TXlsxWriter::WriteText(int row, int column, const QString &text, lxw_format *format)
{
    bool cut = false;
    m_buffer = ExcelCellText(text, &cut).toUtf8();
    Check(worksheet_write_string(
              m_sheet, lxw_row_t(row), lxw_col_t(column), m_buffer.constData(), format),
        "text");
    return cut;
}

void TXlsxWriter::WriteNumber(int row, int column, double value, lxw_format *format)
{
    // A value the sheet cannot hold as a number would make the file unreadable.
    if (!std::isfinite(value)) {
        // The cell then holds a text such as "inf" or "nan" in the same format.
        WriteText(row, column, QString::number(value), format);
        return;
    }
    Check(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, format),
        "number");
}

void TXlsxWriter::WriteBoolean(int row, int column, bool value, lxw_format *format)
{
    Check(
        worksheet_write_boolean(m_sheet, lxw_row_t(row), lxw_col_t(column), value ? 1 : 0, format),
        "boolean");
}

void TXlsxWriter::WriteBlank(int row, int column, lxw_format *format)
{
    // The library skips a blank cell without a format, so this has an effect only when one is
    // given, for instance to carry a border.
    Check(worksheet_write_blank(m_sheet, lxw_row_t(row), lxw_col_t(column), format), "blank");
}

void TXlsxWriter::Commit()
{
    // This also stops a second Commit, since the first one cleared the pointer.
    if (!m_workbook)
        Fail(QStringLiteral("книга не создана"));
    // The members are cleared before the close, so a throw further down leaves no workbook that
    // Discard would free a second time. The cached formats died with the workbook and must go too.
    lxw_workbook *workbook = m_workbook;
    m_workbook = nullptr; // closing frees it, whatever the outcome
    m_sheet = nullptr;
    m_formats.clear();
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) {
        QFile::remove(m_tempName);
        m_tempName.clear();
        Fail(ErrorText(error));
    }
    // rename() replaces a file of that name in one step.
    if (std::rename(
            QFile::encodeName(m_tempName).constData(), QFile::encodeName(m_fileName).constData())
        != 0) {
        // errno is saved at once, because the calls that build the message may change it.
        const int code = errno;
        const QString reason = code == ENAMETOOLONG ? QStringLiteral("слишком длинное имя файла")
                                                    : QString::fromLocal8Bit(std::strerror(code));
        QFile::remove(m_tempName);
        m_tempName.clear();
        Fail(reason);
    }
    // With the name cleared, a later Discard has no file to remove.
    m_tempName.clear();
}

// Frees the book without writing it and then removes the temporary file. Each part is reset after
// use, so a repeated call does nothing.
void TXlsxWriter::Discard()
{
    if (m_workbook) {
        lxw_workbook_free(m_workbook);
        m_workbook = nullptr;
        m_sheet = nullptr;
        m_formats.clear();
    }
    if (!m_tempName.isEmpty()) {
        QFile::remove(m_tempName);
        m_tempName.clear();
    }
}

// ---- helpers ----------------------------------------------------------------------------------

QString ExcelSheetName(const QString &name)
{
    // Characters a sheet name may not hold are replaced where a close match exists and dropped
    // otherwise: "A[1/2]*" becomes "A(1-2)".
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'"':
        case u'\'':
        case u'*':
        case u'?':
        case u':':
            break;
        case u'/':
        case u'\\':
            result += u'-';
            break;
        case u'[':
            result += u'(';
            break;
        case u']':
            result += u')';
            break;
        default:
            // Control characters have no place in a sheet's tab.
            if (c.unicode() >= 0x20)
                result += c;
        }
    }
    if (result.size() > TXlsxWriter::SheetNameLimit) {
        qsizetype keep = TXlsxWriter::SheetNameLimit;
        // If the last unit kept is the first half of a surrogate pair, its second half would be
        // cut off, so the whole character goes.
        if (result.at(keep - 1).isHighSurrogate())
            --keep;
        result.truncate(keep);
    }
    // Trimming comes after the cut, which may itself have left a space at the end. A name with
    // nothing left becomes "Лист1".
    result = result.trimmed();
    // The sheet program keeps this name for itself.
    if (result.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        result += u'_';
    return result.isEmpty() ? QStringLiteral("Лист1") : result;
}

QString ExcelCellText(const QString &text, bool *cut)
{
    QString result = text;
    if (result.contains(u'\r')) {
        // The pairs are replaced before the single marks, or "\r\n" would turn into two line
        // breaks: "a\r\nb\rc" gives "a\nb\nc". It happens ahead of the length check, so the limit
        // applies to the text really written.
        result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        result.replace(u'\r', u'\n');
    }
    bool wasCut = false;
    if (result.size() > TXlsxWriter::CellTextLimit) {
        qsizetype keep = TXlsxWriter::CellTextLimit;
        // As with sheet names, a surrogate pair is not split, so the text may end one unit below
        // the limit.
        if (result.at(keep - 1).isHighSurrogate())
            --keep;
        result.truncate(keep);
        wasCut = true;
    }
    if (cut)
        *cut = wasCut;
    return result;
}

double ExcelDateSerial(int year, int month, int day)
{
    const QDate date(year, month, day);
    // Excel counts a 29 February 1900 that never existed, so its day numbers match this
    // calculation only from 1 March 1900 on. Earlier dates, invalid ones and those after 9999 give
    // -1.
    if (!date.isValid() || date < QDate(1900, 3, 1) || date > QDate(9999, 12, 31))
        return -1;
    // Counting from 30 December 1899 makes 1 March 1900 day 61, as in the sheet.
    return double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

// Walks the format in runs of the same letter and translates each run. "dd/mm/yyyy hh:nn" becomes
// "dd\/mm\/yyyy hh:mm". An empty result means that some part has no counterpart in the sheet's
// notation, so the caller must be ready for it.
QString ExcelDateFormat(const QString &displayFormat)
{
    QString out;
    // True from an hour until the next other date or time part, so that an m can be told to mean
    // minutes. Separators, quoted text, AM/PM marks and fractions leave it as it is, which is why
    // "hh:mm" works across the colon.
    bool afterHour = false;
    for (qsizetype i = 0; i < displayFormat.size();) {
        const QChar c = displayFormat.at(i);
        const QChar lc = c.toLower();
        if (c == u'\'' || c == u'"') {
            if (!TakeQuoted(displayFormat, i, out))
                return QString();
            continue;
        }
        // The day-half marks are tested ahead of the runs; otherwise the "a" would be quoted as
        // text and the "m" taken for a month.
        if (displayFormat.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 5;
            continue;
        }
        if (displayFormat.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 4;
            continue;
        }
        if (displayFormat.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("A/P");
            i += 3;
            continue;
        }
        const qsizetype n = RunLength(displayFormat, i);
        switch (lc.unicode()) {
        case u'd':
            // Five and six letters stand for a whole short and a whole long date, up to four pass
            // through unchanged, and more are refused.
            if (n == 5)
                out += QStringLiteral("dd.mm.yyyy");
            else if (n == 6)
                out += QStringLiteral("d mmmm yyyy\" г.\"");
            else if (n <= 4)
                out += QString(n, u'd');
            else
                return QString();
            afterHour = false;
            break;
        case u'm':
            if (n > 4)
                return QString();
            // After an hour the sheet reads m as minutes, as the program does.
            out += QString(afterHour ? qMin<qsizetype>(n, 2) : n, u'm');
            afterHour = false;
            break;
        case u'y':
            if (n != 2 && n != 4)
                return QString();
            out += QString(n, u'y');
            afterHour = false;
            break;
        case u'h':
            if (n > 2)
                return QString();
            out += QString(n, u'h');
            afterHour = true;
            break;
        case u'n':
            if (n > 2)
                return QString();
            // The sheet has no letter of its own for minutes, so n is written as m.
            out += QString(n, u'm');
            afterHour = false;
            break;
        case u's':
            if (n > 2)
                return QString();
            out += QString(n, u's');
            afterHour = false;
            break;
        case u'z':
            if (n != 1 && n != 3)
                return QString();
            // Fractions of a second are zeros in the sheet's notation: "ss.zzz" becomes "ss.000".
            out += QString(n, u'0');
            break;
        case u'c':
            if (n != 1)
                return QString();
            // A single c is a whole date with time; the format is written out in full.
            out += QStringLiteral("dd.mm.yyyy h:mm:ss");
            afterHour = false;
            break;
        case u't':
            if (n > 2)
                return QString();
            out += n == 1 ? QStringLiteral("h:mm") : QStringLiteral("h:mm:ss");
            afterHour = false;
            break;
        case u'.':
        case u':':
        case u'-':
        case u',':
        case u' ':
            out += QString(n, c);
            break;
        case u'/':
            // The program shows the slash as written; the sheet would show its own separator.
            for (qsizetype k = 0; k < n; ++k)
                out += QStringLiteral("\\/");
            break;
        default:
            // A letter with no meaning here is literal text, and its whole run is quoted together.
            // A backslash or control character cannot be quoted and makes the result empty.
            if (!AppendQuoted(out, QStringView(displayFormat).mid(i, n)))
                return QString();
            break;
        }
        // Quoted parts and AM/PM marks moved i themselves and skipped this step; the others
        // consumed exactly one run.
        i += n;
    }
    return out;
}

QString ExcelNumberFormat(const QString &displayFormat)
{
    QString out;
    qsizetype sections = 1;
    for (qsizetype i = 0; i < displayFormat.size();) {
        const QChar c = displayFormat.at(i);
        if (c == u'\'' || c == u'"') {
            if (!TakeQuoted(displayFormat, i, out))
                return QString();
            continue;
        }
        switch (c.unicode()) {
        case u'0':
        case u'#':
        case u'.':
        case u',':
        case u'%':
        case u' ':
        case u'-':
        case u'+':
            out += c;
            ++i;
            continue;
        case u';':
            // Two semicolons part three sections; a third semicolon would open a fourth, and the
            // format is refused.
            if (++sections > 3)
                return QString();
            out += c;
            ++i;
            continue;
        case u'E':
        case u'e':
            // An E is an exponent only with a sign right after it, as in "0.00E+00"; without one
            // it falls through to the literal text below.
            if (i + 1 < displayFormat.size()
                && (displayFormat.at(i + 1) == u'+' || displayFormat.at(i + 1) == u'-')) {
                out += u'E';
                out += displayFormat.at(i + 1);
                i += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // Anything else is literal text in both notations, up to the next digit place.
        qsizetype n = 1;
        // Points, commas and spaces inside the run are quoted with it, so the point in "руб." is
        // not taken for a decimal one. The run stops at a digit place, a semicolon or a quote,
        // which the loop then handles itself.
        while (i + n < displayFormat.size()
            && !QStringLiteral("0#;'\"").contains(displayFormat.at(i + n)))
            ++n;
        if (!AppendQuoted(out, QStringView(displayFormat).mid(i, n)))
            return QString();
        i += n;
    }
    return out;
}
