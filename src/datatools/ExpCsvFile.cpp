/*
 * Turns the ticked columns and chosen records of a source into a separated text file, and keeps
 * the settings for that in a parameter section. Run builds each line as a QString through
 * AppendField, Encode appends its bytes to a buffer, and the buffer goes to a QSaveFile in blocks,
 * so the target name changes hands only at the final commit. The source has to be bound to the
 * ticked columns before any value is read, and the reading lies between BeginRun and EndRun.
 * Loading fills a copy of the parameters first, so a load that throws leaves the caller's set as
 * it was.
 */
#include "ExpCsvFile.h"

#include "AppHelpers.h"
#include "Exceptions.h"
#include "FormProgress.h"

#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// The progress window is redrawn (and the cancel button looked at) about this often.
constexpr int kProgressSteps = 200;
// The file is written in blocks of about this size.
constexpr qsizetype kWriteBlock = 1 << 20;

const QString kProgressText = QStringLiteral("Экcпорт данных. Подождите пожалуйста...");

// Unicode -> byte of the upper half of Windows-1251.
const QHash<char16_t, char> &Windows1251Table()
{
    // Built on the first call and kept until the program ends; later calls just return it.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        QStringDecoder decoder("windows-1251");
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = char(b);
            const QString s = decoder(QByteArray(1, byte));
            // A byte with no character gets no entry, so a character missing from the table
            // reaches the '?' branch of Encode.
            if (s.size() == 1 && s.at(0) != QChar::ReplacementCharacter)
                t.insert(s.at(0).unicode(), byte);
        }
        return t;
    }();
    return table;
}

// Looks for the characters that would split a field or end its line if written bare. The separator
// counts as chosen: a,b needs quotes with a comma but not with a semicolon.
bool NeedsQuotes(const QString &text, QChar separator)
{
    for (const QChar c : text) {
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Appends to the line instead of returning a string, so that Run can reuse one line buffer. With
// quote off, 5" pipe becomes "5"" pipe" while a plain word goes in unchanged. An empty text gives
// a pair of quotes with quote on and nothing with it off.
void AppendField(QString &line, const QString &text, bool quote, QChar separator)
{
    if (!quote && !NeedsQuotes(text, separator)) {
        line += text;
        return;
    }
    line += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

} // namespace

QChar CsvSeparator(int divider)
{
    switch (divider) {
    case 1:
        return u',';
    case 2:
        return u'\t';
    default:
        return u';';
    }
}

QString CsvField(const QString &text, bool quote, QChar separator)
{
    QString field;
    AppendField(field, text, quote, separator);
    return field;
}

// ---- parameters -------------------------------------------------------------------------------

void LoadCsvExportParams(TExpParamSection &section, TExpParamOrigin origin, bool allowRestoreFlag,
    TCsvExportParams &params)
{
    // In the settings file a missing section is no error and leaves params untouched; in a file
    // the user picked it is reported.
    if (!section.Exists()) {
        if (origin == TExpParamOrigin::ChosenFile)
            throw ESystemError(QStringLiteral("В файле \"%1\" нет параметров экспорта этого окна.")
                                   .arg(section.FileName()));
        return;
    }
    TCsvExportParams p = params;
    if (origin == TExpParamOrigin::SettingsFile) {
        if (allowRestoreFlag)
            p.RestoreParameters = section.BoolValue(QStringLiteral("RestoreParameters"), true);
        // With restoring off, only the flag goes back to the caller; the separator, encoding and
        // columns stored in the section are not applied.
        if (!p.RestoreParameters) {
            params.RestoreParameters = false;
            return;
        }
    }
    p.Divider = section.IntValue(QStringLiteral("Divider"), p.Divider, 0, 2);
    p.Headers = section.BoolValue(QStringLiteral("Headers"), p.Headers);
    p.Quoted = section.BoolValue(QStringLiteral("Quoted"), p.Quoted);
    p.Encoding = section.IntValue(QStringLiteral("Encoding"), p.Encoding, ceUtf8Bom, ceWindows1251);
    // Each item has one value of its own here, the tick, hence the 1 and tail.at(0). It is the
    // value SaveCsvExportParams writes as -1 or 0.
    LoadExpItems(section, p.Items, 1, origin == TExpParamOrigin::SettingsFile,
        [](TExpColumn &row, const QStringList &tail) {
            row.Ticked = ExpTickValue(tail.at(0).trimmed(), row.Ticked);
        });
    params = p;
}

void SaveCsvExportParams(
    TExpParamSection &section, TExpParamOrigin origin, const TCsvExportParams &params)
{
    // Erasing comes before the writes: if 12 items were stored and 10 are written now, Item_10 and
    // Item_11 must not stay behind.
    section.Erase(origin == TExpParamOrigin::ChosenFile);
    if (origin == TExpParamOrigin::SettingsFile)
        section.SetBool(QStringLiteral("RestoreParameters"), params.RestoreParameters);
    section.SetValue(QStringLiteral("Divider"), QString::number(params.Divider));
    section.SetBool(QStringLiteral("Headers"), params.Headers);
    section.SetBool(QStringLiteral("Quoted"), params.Quoted);
    section.SetValue(QStringLiteral("Encoding"), QString::number(params.Encoding));
    // Unticked columns are written too, numbered from 0, so the order of the whole list is kept
    // along with the ticks.
    for (qsizetype i = 0; i < params.Items.size(); ++i) {
        const TExpColumn &row = params.Items.at(i);
        section.SetValue(QStringLiteral("Item_%1").arg(i),
            ExpItemText(row, { row.Ticked ? QStringLiteral("-1") : QStringLiteral("0") }));
    }
    section.Flush();
}

// ---- the file ---------------------------------------------------------------------------------

TCsvFileExport::TCsvFileExport(TExpSource &source, const TCsvExportParams &params)
    : m_source(source)
    , m_params(params)
{ }

// Adds to what out already holds. For Windows-1251 it grows out by one byte per UTF-16 unit, the
// most that can be needed, and cuts the rest off at the end: 5 units with one surrogate pair among
// them add 4 bytes.
void TCsvFileExport::Encode(const QString &text, QByteArray &out)
{
    if (m_params.Encoding != ceWindows1251) {
        out += text.toUtf8();
        return;
    }
    const QHash<char16_t, char> &table = Windows1251Table();
    const qsizetype start = out.size();
    out.resize(start + text.size());
    // Taken after the resize, which may move the buffer.
    char *p = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        const auto it = table.constFind(c);
        if (it != table.constEnd()) {
            *p++ = it.value();
            continue;
        }
        // One question mark for a character outside the code page, also for a surrogate pair.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        *p++ = '?';
        ++m_unencodable;
    }
    out.resize(p - out.constData());
}

int TCsvFileExport::Run(const QString &fileName, TExpSendMode mode, int count)
{
    // Starts again at zero, so Unencodable tells about the latest run alone.
    m_unencodable = 0;
    const TExpColumns exported = TickedColumns(m_params.Items);
    m_source.Bind(exported);
    // Columns whose field is gone are left out of every line.
    std::vector<int> columns;
    // The numbers kept are positions in exported, the numbering that Bound and ReadText take, not
    // the columns' SourceIndex.
    for (int k = 0; k < int(exported.size()); ++k) {
        if (m_source.Bound(k))
            columns.push_back(k);
    }
    const QChar separator = CsvSeparator(m_params.Divider);

    // QSaveFile writes to a temporary file; an existing file of this name stays as it is until
    // commit, and an exception on the way discards the new one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw ESystemError(
            QStringLiteral("Не удалось создать файл \"%1\": %2").arg(fileName, file.errorString()));
    }
    // Exports hold personal data: the file is the user's alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray out;
    out.reserve(kWriteBlock + 4096);
    const auto writeOut = [&] {
        // A short write is treated like a failed one.
        if (file.write(out) != out.size()) {
            throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                   .arg(fileName, file.errorString()));
        }
        out.clear();
    };

    int written = 0;
    bool cancelled = false;
    ShowProgress(kProgressText, count + (m_params.Headers ? 1 : 0), true);
    RunThenAlways(
        [&] {
            if (m_params.Encoding != ceWindows1251)
                out += "\xEF\xBB\xBF";
            QString line;
            if (m_params.Headers) {
                for (size_t i = 0; i < columns.size(); ++i) {
                    if (i > 0)
                        line += separator;
                    const TExpColumn &c = exported.at(columns[i]);
                    AppendField(line, m_source.IsList() ? c.Caption : c.PhysicalName.trimmed(),
                        m_params.Quoted, separator);
                }
                line += QStringLiteral("\r\n");
                Encode(line, out);
                StepProgress();
            }
            m_source.BeginRun();
            const std::vector<int> rows = m_source.Rows(mode, count, -1);
            // 1000 rows give chunks of 5. Fewer than 200 would give 0, which is raised to 1
            // because chunk is a divisor below.
            const int chunk = qMax(1, int(rows.size()) / kProgressSteps);
            QString text;
            bool textLike = false;
            for (const int row : rows) {
                line.clear();
                for (size_t i = 0; i < columns.size(); ++i) {
                    if (i > 0)
                        line += separator;
                    m_source.ReadText(columns[i], row, text, textLike);
                    // A value not reported as text can still come out quoted: 1,5 in a
                    // comma-separated file is.
                    AppendField(line, text, m_params.Quoted && textLike, separator);
                }
                line += QStringLiteral("\r\n");
                Encode(line, out);
                if (out.size() >= kWriteBlock)
                    writeOut();
                if (++written % chunk == 0) {
                    StepProgress(chunk);
                    if (ProgressCancelled()) {
                        cancelled = true;
                        break;
                    }
                }
            }
            m_source.EndRun();
            // Asks once more, since a cancel after the last full chunk has not been seen by the
            // loop.
            if (cancelled || ProgressCancelled()) {
                cancelled = true;
                file.cancelWriting();
                return;
            }
            // The lines since the last full block are still in out, so this has to come before the
            // commit.
            writeOut();
            if (!file.commit()) {
                throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                       .arg(fileName, file.errorString()));
            }
        },
        [this] {
            // Needed when the run throws before its own EndRun; after a normal run it is a second
            // call.
            m_source.EndRun();
            CloseProgress();
        });
    return cancelled ? -1 : written;
}
