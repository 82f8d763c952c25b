/*
 * Compares the version number kept in the database with the program's own and, when the user
 * agrees, runs SQL script files to create or update the schema. CheckDbVersion drives the process:
 * ReadDbVersion supplies the number, RunScript finds each file, ExecScriptFile feeds it through
 * SplitScript, and ExecScriptStatement executes and logs one statement at a time. A bool travels
 * back along that chain, and false stops the statements and scripts that remain. StoreDbVersion
 * writes the new number after the last script. The script methods report standard exceptions and
 * answer false, so CheckDbVersion decides what a failure means.
 */
#include "DbVersion.h"

#include "AppHelpers.h"
#include "DbLog.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <limits>

namespace {

const QString kReadError = QStringLiteral("Ошибка чтения версии базы данных!");
const QString kUpdateError = QStringLiteral("Ошибка обновления базы данных!");
const QString kStoreError = QStringLiteral("Ошибка сохранения версии базы данных!");
const QString kCheckError = QStringLiteral("Ошибка проверки версии базы данных!");
// Asked both when the user declines an update and when one fails; Yes keeps the connection
// although the schema does not match the program.
const QString kUpdateFailedQuestion
    = QStringLiteral("Не удалось выполнить обновление базы данных!\n\nВы хотите продолжить работу "
                     "с данной версией программного обеспечения?");

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString backendFolderName(TDbBackend backend)
{
    return backend == TDbBackend::PostgreSQL ? QStringLiteral("postgresql")
                                             : QStringLiteral("sqlite");
}

// Closes the progress window at scope exit when this scope opened it.
class TProgressScope
{
public:
    // Only a scope that called this closes the window again. When CheckDbVersion already shows a
    // window for several scripts, the scope in ExecScriptFile stays unowned and leaves that window
    // open.
    void Show(const QString &text, int maximum)
    {
        ShowProgress(text, maximum, false);
        m_owned = true;
    }
    bool Owned() const { return m_owned; }
    ~TProgressScope()
    {
        if (m_owned)
            CloseProgress();
    }

private:
    bool m_owned = false;
};

// Clears the status line at scope exit.
struct TStatusScope
{
    ~TStatusScope() { ShowInStatusBar(QString()); }
};

} // namespace

TDbVersionControl::TDbVersionControl(TKConnection *connection)
    : m_connection(connection)
{ }

TDbVersionControl::~TDbVersionControl() = default;

// No row, no column and a NULL in the first field all give noRowValue, so the caller cannot tell
// them apart.
int TDbVersionControl::QueryInteger(const QString &sql, int noRowValue)
{
    TKQuery *query = OpenQuery(m_connection, sql, kHelperTimeout);
    int result = noRowValue;
    try {
        if (!query->IsEmpty() && query->FieldCount() > 0) {
            TKField *field = query->Field(0);
            result = field->IsNull() ? noRowValue : field->AsInteger();
        }
    } catch (...) {
        // The query is freed by hand on both paths. The exception travels on, and ReadDbVersion
        // takes it as the sign of a missing table.
        FreeQuery(query);
        throw;
    }
    FreeQuery(query);
    return result;
}

int TDbVersionControl::GetDbVersion()
{
    return QueryInteger(QStringLiteral("SELECT DISTINCT version FROM version"), -1);
}

void TDbVersionControl::SetDbVersion(int version)
{
    ExecCommand(
        m_connection, QStringLiteral("UPDATE version SET version=%1").arg(version), kHelperTimeout);
}

// On PostgreSQL only the current schema is counted, so tables in other schemas do not make the
// database look used.
bool TDbVersionControl::DatabaseIsEmpty()
{
    const QString sql = m_connection->Backend() == TDbBackend::PostgreSQL
        ? QStringLiteral("SELECT Count(*) AS cnt FROM information_schema.tables "
                         "WHERE table_schema = current_schema()")
        : QStringLiteral("SELECT Count(*) AS cnt FROM sqlite_master "
                         "WHERE type = 'table'");
    return QueryInteger(sql, 0) == 0;
}

// Works in two stages: it reads the row and, when that raises, creates the table with its row. A
// table that exists without a row does not raise, so it gives -1 and nothing is created.
int TDbVersionControl::ReadDbVersion()
{
    try {
        return GetDbVersion();
    } catch (const std::exception &e) {
        qCDebug(lcDb) << "no version row readable:" << ExceptionMessage(e);
    }
    try {
        // A database that predates versioning is taken to be of version 1; a database without
        // any table is new and gets 0, which offers the creation script.
        const int initial = DatabaseIsEmpty() ? 0 : 1;
        // The emptiness test has to come before this statement: once the version table exists the
        // count is at least 1, and a new database would be taken for version 1.
        ExecCommand(m_connection,
            QStringLiteral("CREATE TABLE version ([version] INT NOT NULL, "
                           "CONSTRAINT pk_version_key PRIMARY KEY ([version]))"),
            kHelperTimeout);
        ExecCommand(m_connection, QStringLiteral("INSERT INTO version VALUES (%1)").arg(initial),
            kHelperTimeout);
        return initial;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, kReadError);
        return -1;
    }
}

bool TDbVersionControl::CheckDbVersion()
{
    const int program = ProgramVersion();
    TStatusScope status;
    try {
        ShowInStatusBar(QStringLiteral("Проверка версии базы данных..."));
        const int version = ReadDbVersion();
        if (version == program)
            return true;
        // An unreadable version does not block the work: the user is warned and the connection
        // goes on, with no script run.
        if (version < 0) {
            WarningBox(QStringLiteral("Не удалось проверить соответствие версии базы данных!"));
            return true;
        }
        if (version > program) {
            return WarningQuery(QStringLiteral("Номер версии базы данных (DB ver: %1) выше версии "
                                               "ПО (DB ver: %2)!\n\nНеобходимо выполнить "
                                               "обновление программного обеспечения.\n\nВы "
                                               "хотите продолжить работу с данной версией "
                                               "программного обеспечения?")
                                    .arg(version)
                                    .arg(program))
                == QMessageBox::Yes;
        }

        // A 0 may also be read from the table itself: when the creation was declined on an earlier
        // connect, the row written by ReadDbVersion still holds it, and the script is offered
        // again.
        const bool create = version == 0;
        bool result = create ? QueryBox(QStringLiteral("Версия базы данных не идентифицирована.\n\n"
                                                       "Выполнить сценарий создания новой базы "
                                                       "данных?"))
                == QMessageBox::Yes
                             : QueryBox(QStringLiteral("Номер версии базы данных (DB ver: %1) ниже "
                                                       "версии ПО (DB ver: %2)!\n\nВыполнить "
                                                       "обновление базы данных сейчас?")
                                            .arg(version)
                                            .arg(program))
                == QMessageBox::Yes;
        if (!result)
            return WarningQuery(kUpdateFailedQuestion) == QMessageBox::Yes;

        if (!create) {
            // Calling an unset std::function raises, hence the test before the call.
            if (RescueCopySupported && RescueCopySupported()) {
                if (QueryBox(QStringLiteral("Создать резервную копию базы данных перед выполнением "
                                            "обновления (рекомендуется)?"))
                    == QMessageBox::Yes) {
                    // Without a CreateRescueCopy function nothing is copied, and the answer is
                    // just whether the connection is open. Declining the copy leaves result true,
                    // so the update goes on.
                    result = CreateRescueCopy ? CreateRescueCopy() : m_connection->Connected();
                    // Without a connection there is nothing left to update or to work with.
                    if (!result)
                        return false;
                }
            } else {
                // A No skips the scripts and the storing of the version, and leads to the closing
                // question.
                result = QueryBoxNo(QStringLiteral("Перед началом обновления настоятельно "
                                                   "рекомендуется создать резервную копии "
                                                   "текущей версии базы данных (средствами "
                                                   "СУБД)!\nВыполнить обновление базы данных "
                                                   "сейчас?"))
                    == QMessageBox::Yes;
            }
        }

        if (result) {
            if (create) {
                // The program's version is stored right after this one script and no update script
                // follows, so the creation script has to build the schema of the current version.
                result = RunScript(0);
            } else {
                // For a single step no window is opened here, and ExecScriptFile shows its own,
                // measured in bytes. For several steps the window counts scripts: from version 2
                // to 4 its maximum is 2.
                TProgressScope progress;
                if (program - version > 1)
                    progress.Show(QStringLiteral("Обновление базы данных..."), program - version);
                // With version 2 and program 4 this runs scripts 2 and 3, in that order; the first
                // false ends the loop.
                for (int n = version; n < program && result; ++n)
                    result = RunScript(n);
            }
        }
        if (result)
            result = StoreDbVersion(program);
        if (!result)
            result = WarningQuery(kUpdateFailedQuestion) == QMessageBox::Yes;
        return result;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, kCheckError);
        return false;
    }
}

QString TDbVersionControl::ScriptFileName(int scriptNumber)
{
    return scriptNumber > 0 ? QStringLiteral("Update_%1.sql").arg(scriptNumber)
                            : QStringLiteral("CreateDb.sql");
}

QString TDbVersionControl::ScriptFolder() const
{
    if (!m_scriptFolder.isEmpty())
        return withSlash(m_scriptFolder);
    QString folder = GetDataFolder();
    // The data folder is tried first, so scripts placed there win over those in the program
    // folder. "SQL" is appended directly, which relies on both functions returning a path with a
    // trailing slash.
    for (const QString &base : { GetDataFolder(), GetProgramFolder() }) {
        const QString sql = base + QStringLiteral("SQL");
        if (QFileInfo(sql).isDir()) {
            folder = withSlash(sql);
            break;
        }
    }
    // Without a connection the backend is not known, and the common folder is used, as it is when
    // the backend has no subfolder.
    if (m_connection) {
        const QString sub = folder + backendFolderName(m_connection->Backend());
        if (QFileInfo(sub).isDir())
            folder = withSlash(sub);
    }
    return folder;
}

// The time stamp gives runs of the same script separate logs, as long as they start in different
// seconds.
QString TDbVersionControl::LogFileName(const QString &scriptFile, const QDateTime &time)
{
    const QFileInfo info(scriptFile);
    const QString name = info.completeBaseName() + time.toString(QStringLiteral("_yyyyMMdd_HHmmss"))
        + QStringLiteral(".log");
    // Scripts of an installed program live in a read-only folder.
    const QString folder = info.absolutePath();
    if (QFileInfo(folder).isWritable())
        return withSlash(folder) + name;
    return GetProgramFolder() + name;
}

QString TDbVersionControl::CutScriptComments(const QString &line)
{
    QString s = line;
    for (const QLatin1String mark :
        { QLatin1String("/*"), QLatin1String("--"), QLatin1String("//") }) {
        const qsizetype at = s.indexOf(mark);
        if (at >= 0)
            s.truncate(at);
    }
    return s;
}

QString TDbVersionControl::SelectScriptFile(
    int scriptNumber, const QString &folder, const QString &expectedName)
{
    QFileDialog dialog(GetMainForm(), QStringLiteral("Укажите файл сценария обновления"), folder);
    dialog.setObjectName(QStringLiteral("ScriptFileDialog"));
    // Qt's own dialog: the same on every desktop, and answerable offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The pattern in parentheses is the expected name itself, so files with other names are
    // filtered out of the list.
    dialog.setNameFilter(
        QStringLiteral("Файл сценария обновления #%1 (%2)").arg(scriptNumber).arg(expectedName));
    // Set here so that the dialog reads in Russian whatever translator is (not) installed; the
    // list view has no column headers to translate, the side bar shows folder names.
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dialog.setViewMode(QFileDialog::List);
    dialog.setSidebarUrls({ QUrl::fromLocalFile(folder), QUrl::fromLocalFile(QDir::homePath()) });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

bool TDbVersionControl::RunScript(int scriptNumber)
{
    try {
        const QString text = scriptNumber > 0
            ? QStringLiteral("Обновление базы данных #%1...").arg(scriptNumber)
            : QStringLiteral("Создание новой базы данных...");
        ShowInStatusBar(text);
        if (ProgressShown())
            SetProgressText(text);

        const QString folder = ScriptFolder();
        const QString name = ScriptFileName(scriptNumber);
        QString fileName = folder + name;
        if (!QFileInfo(fileName).isFile()) {
            // When the dialog is cancelled, the exception raised below is caught at the end of
            // this same method, so it is reported like other failures and gives false.
            fileName = SelectScriptFile(scriptNumber, folder, name);
            if (fileName.isEmpty())
                throw EKelDbError(
                    QStringLiteral("Не найден файл сценария обновления \"%1\"!").arg(name));
        }
        const bool result = ExecScriptFile(scriptNumber, fileName);
        // A window opened by ExecScriptFile is closed by now, so one still showing counts scripts
        // and moves by one.
        if (result && ProgressShown())
            StepProgress(1);
        return result;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, kUpdateError);
        return false;
    }
}

bool TDbVersionControl::ExecScriptFile(int scriptNumber, const QString &fileName)
{
    TProgressScope progress;
    try {
        // Fixed once per run, so that all statements of the script go to one log however long it
        // takes.
        const QString logFile = LogFileName(fileName, QDateTime::currentDateTime());
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EKelDbError(QStringLiteral("Не удалось открыть файл сценария \"%1\": %2")
                                  .arg(fileName, file.errorString()));
        qCDebug(lcDb) << "running script" << fileName;
        if (!ProgressShown()) {
            progress.Show(QStringLiteral("Обновление базы данных #%1...").arg(scriptNumber),
                int(qMin<qint64>(file.size(), std::numeric_limits<int>::max())));
        }

        // Statements execute while the file is still being read, so those before a stop have
        // already taken effect.
        const bool result = SplitScript(
            file, [&](const QString &statement) { return ExecScriptStatement(statement, logFile); },
            [&](qint64 position) {
                // A window of the caller counts scripts, so a byte position must not be written to
                // it.
                if (progress.Owned())
                    SetProgressPosition(
                        int(qMin<qint64>(position, std::numeric_limits<int>::max())));
            });
        return result;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, kUpdateError);
        return false;
    }
}

// The buffer holds the statement read so far; while it is empty, the next line starts a new one.
// The lines "CREATE TABLE a (" and "id INT);" are handed over as one statement, with a line break
// between them and without the semicolon.
bool TDbVersionControl::SplitScript(QIODevice &device,
    const std::function<bool(const QString &)> &onStatement,
    const std::function<void(qint64)> &onLine, bool *validUtf8)
{
    // One decoder serves the whole text, so its error flag covers all lines. The raw bytes can be
    // split at line feeds before decoding because no multi-byte UTF-8 character contains that
    // byte.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString delimiter = QStringLiteral(";");
    QString buffer;
    bool firstLine = true;
    bool result = true;
    while (result && !device.atEnd()) {
        QByteArray bytes = device.readLine();
        if (onLine)
            onLine(device.pos());
        // The line feed goes first, then the carriage return before it, so Windows and Unix line
        // ends both disappear.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (firstLine && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        firstLine = false;
        QString line = decoder.decode(bytes);

        // A DELIMITER line is read before comments are cut: "DELIMITER //" sets "//".
        const QString raw = line.trimmed();
        if (raw.startsWith(QLatin1String("DELIMITER"), Qt::CaseInsensitive)) {
            delimiter = raw.mid(9).trimmed();
            continue;
        }
        // Has to precede the delimiter test: "DROP TABLE a; -- old" ends with ";" only once the
        // comment is gone.
        if (buffer.isEmpty())
            line = CutScriptComments(line);
        const QString t = line.trimmed();
        if (t.isEmpty() && buffer.isEmpty())
            continue;
        // Only the end of a line is compared, so "BEGIN; DELETE FROM a;" stays one statement,
        // "BEGIN; DELETE FROM a". Letter case is ignored, which matters for a delimiter made of
        // letters.
        if (t.endsWith(delimiter, Qt::CaseInsensitive)) {
            QString s = t.left(t.size() - delimiter.size());
            while (!s.isEmpty() && s.back().isSpace())
                s.chop(1);
            // A delimiter on a line of its own adds nothing, not even a line break, to the text
            // already collected.
            if (!s.isEmpty()) {
                if (!buffer.isEmpty())
                    buffer += QLatin1Char('\n');
                buffer += s;
            }
            result = onStatement(buffer);
            buffer.clear();
            continue;
        }
        if (!buffer.isEmpty())
            buffer += QLatin1Char('\n');
        buffer += line;
    }
    if (result && !buffer.isEmpty())
        result = onStatement(buffer);
    if (validUtf8)
        *validUtf8 = !decoder.hasError();
    return result;
}

bool TDbVersionControl::ExecScriptStatement(const QString &statement, const QString &logFile)
{
    // A lone delimiter arrives here as an empty statement; it counts as success and leaves no
    // trace in the log.
    if (statement.trimmed().isEmpty())
        return true;
    // Written before the statement executes, so the log names it even if the program ends while it
    // runs.
    AppendToLog(logFile, QStringLiteral("> ") + statement);
    try {
        ExecCommand(m_connection, statement, kScriptTimeout);
    } catch (const std::exception &e) {
        // One log line per entry: the engine's words below the sentence join it.
        AppendToLog(
            logFile, QStringLiteral("#ERROR#: ") + ExceptionMessage(e).replace(u'\n', u' '));
        // A statement made of several (a block between DELIMITER lines) may have opened a
        // transaction: it is undone whole, whatever the user decides next, so that no half of
        // it (a table dropped before its copy was made) is ever committed.
        if (!m_connection->InTransaction()) {
            try {
                // Sent as plain SQL because the transaction was opened by the statement's own text
                // and the connection does not report it. One that the connection does report is
                // left alone.
                m_connection->Execute(QStringLiteral("ROLLBACK"), kHelperTimeout);
            } catch (const std::exception &) {
                // no transaction was open
            }
        }
        // Comes after the rollback, so that a transaction opened by the statement is not held
        // while the user reads the message.
        HandleSqlExcept(e, m_connection, statement, ExceptMaskStandard, 0, 0, kUpdateError);
        return QueryBoxNo(QStringLiteral("Продолжить выполнение сценария обновления?"))
            == QMessageBox::Yes;
    }
    AppendToLog(logFile, QStringLiteral("OK"));
    return true;
}

bool TDbVersionControl::StoreDbVersion(int version)
{
    try {
        ShowInStatusBar(QStringLiteral("Обновление версии базы данных..."));
        // Read again because a script may have written the row or rebuilt the table since
        // CheckDbVersion looked.
        const int stored = GetDbVersion();
        if (stored < 0) {
            // An UPDATE of an empty table would change nothing and still look like success.
            ExecCommand(m_connection,
                QStringLiteral("INSERT INTO version VALUES (%1)").arg(version), kHelperTimeout);
        } else if (stored != version) {
            SetDbVersion(version);
        }
        return true;
    } catch (const std::exception &e) {
        HandleExcept(e, m_connection, kStoreError);
        return false;
    }
}
