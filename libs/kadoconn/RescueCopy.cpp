/*
 * Makes and restores backup copies of the database named in a configuration file, choosing between
 * an SQLite and a PostgreSQL path by its backend. New copies are built under a ".part" name and
 * renamed when complete, so an interrupted one does not look finished. A restore goes in a fixed
 * order: the user picks a file, it is checked, the present database is saved, and only then is the
 * content replaced; a failed step ends the sequence. Files that will hold data are created with
 * owner-only access before anything is written, except the temporary file of an SQLite restore.
 */
#include "RescueCopy.h"

#include "ConnConfig.h"
#include "ConnContext.h"
#include "PgTools.h"
#include "SqliteTools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KAdoConn {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Local time, from year down to second, so copies of one database sort by name in order of age.
QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// folder/stem + ext, or folder/stem_2 + ext ... when copies were made within the same second.
QString uniqueFile(const QString &folder, const QString &stem, const QString &ext)
{
    const QDir dir(folder);
    QString path = dir.filePath(stem + ext);
    // The ".part" name is tested too, as another copy may still be in progress under it. If "a.db"
    // is taken the next tries are "a_2.db" and "a_3.db". The name is not reserved;
    // createPrivateFile refuses it if it has been taken since.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part"));
         ++n)
        path = dir.filePath(stem + u'_' + QString::number(n) + ext);
    return path;
}

// A database name as part of a file name: nothing that could leave the backup folder.
QString fileNamePart(const QString &name)
{
    // Letters of any alphabet are kept. "kadry/../x" becomes "kadry____x", and an empty name
    // becomes "database".
    QString out;
    for (QChar c : name)
        out += c.isLetterOrNumber() || c == u'_' || c == u'-' ? c : u'_';
    return out.isEmpty() ? QStringLiteral("database") : out;
}

// The copies hold personal data and password hashes: their folder and files are the user's
// only, whatever the umask. chmod, not the creation mode, decides, as the umask only removes bits.
bool makeFolder(const QString &folder)
{
    // mkpath also succeeds for an existing folder, so the chmod below restores owner-only access
    // on a folder made earlier with wider rights.
    if (!QDir().mkpath(folder)) {
        ErrorBox(
            QStringLiteral("Не удалось создать папку резервных копий \"%1\"!").arg(native(folder)));
        return false;
    }
    if (::chmod(QFile::encodeName(folder).constData(), S_IRWXU) != 0) {
        ErrorBox(QStringLiteral("Не удалось закрыть папку резервных копий \"%1\" от других "
                                "пользователей: %2")
                     .arg(native(folder), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// Creates the empty file readable and writable by its owner only, before anything is written
// into it; false with the reason when it cannot be made.
bool createPrivateFile(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail if the name exists, even as a symbolic link, so existing data is
    // not overwritten or written through a link.
    const int fd
        = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        if (error)
            *error = QStringLiteral("не удалось создать файл \"%1\" (%2)")
                         .arg(native(path), QString::fromLocal8Bit(std::strerror(errno)));
        // A valid descriptor means this call created the file, so it may be deleted. When open
        // itself failed, the name may belong to someone else's file and is left alone.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.constData());
        }
        return false;
    }
    ::close(fd);
    return true;
}

// The bytes of the file into a new private file.
bool copyPrivately(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !createPrivateFile(target, nullptr))
        return false;
    QFile out(target);
    // Opening truncates the file just made but keeps its owner-only mode.
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        // Blocks of 1 MiB keep memory use flat for large databases: a 2.5 MiB file takes three
        // rounds. The error state is tested because read returns an empty array on failure as
        // well.
        const QByteArray block = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError || out.write(block) != block.size())
            return false;
    }
    // Data may still sit in Qt's buffer, so a full disk may show up only here.
    return out.flush();
}

// An empty result means the user cancelled; both restore functions then return false without a
// message.
QString chooseCopy(const QString &folder, const QString &filter)
{
    QFileDialog dialog(
        CallerWindow(), QStringLiteral("Выбор резервной копии базы данных"), folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    SetFileDialogTexts(dialog, QStringLiteral("Восстановить"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

// Canonical paths resolve links and "..", so two spellings of one file compare equal. They are
// empty for missing files, and the isEmpty test keeps two missing files from counting as the same.
bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

QString sqliteBackupFolder(const QString &dbPath)
{
    return QFileInfo(dbPath).absoluteDir().filePath(QStringLiteral("backup"));
}

// The server's data has no local folder to sit beside, so the configuration file's folder is used
// instead.
QString pgBackupFolder(const QString &cfgPath)
{
    return QFileInfo(cfgPath).absoluteDir().filePath(QStringLiteral("backup"));
}

void createSqliteCopy(const QString &cfgPath, const TConnConfig &config)
{
    const QString db = ResolveSqliteFile(cfgPath, config.SqliteFile);
    if (!QFileInfo(db).isFile()) {
        ErrorBox(QStringLiteral("Файл базы данных \"%1\" не найден!").arg(native(db)));
        return;
    }
    const QString folder = sqliteBackupFolder(db);
    if (!makeFolder(folder))
        return;
    // completeBaseName drops only the last suffix: "Kadrix.db" gives "Kadrix_<stamp>.db", and
    // "a.b.db" gives "a.b_<stamp>.db".
    const QString target = uniqueFile(
        folder, QFileInfo(db).completeBaseName() + u'_' + stamp(), QStringLiteral(".db"));
    const QString part = target + QStringLiteral(".part");
    QString error;
    bool ok;
    {
        // The block ends the wait cursor's life before a message box opens.
        TWaitCursor wait;
        // The order matters: SQLite accepts an empty file as a new database, so the backup is
        // written into the file that is already private. The rename comes last, when the copy is
        // complete.
        ok = createPrivateFile(part, &error) && Sqlite::BackupDatabase(db, part, false, &error);
        if (ok && !QFile::rename(part, target)) {
            ok = false;
            error = QStringLiteral("не удалось переименовать файл \"%1\"").arg(native(part));
        }
    }
    if (!ok) {
        Sqlite::RemoveDatabaseFiles(part);
        ErrorBox(QStringLiteral("Не удалось создать резервную копию базы данных: %1.").arg(error));
        return;
    }
    qCDebug(lcKAdoConn) << "rescue copy made:" << target;
    InfoBox(QStringLiteral("Резервная копия базы данных создана:\n%1").arg(native(target)));
}

// Keeps the file about to be replaced. A damaged file cannot be read through SQLite: then its
// bytes are copied as they are, with its write-ahead log.
bool keepReplacedSqlite(const QString &db, const QString &kept, QString *error)
{
    if (createPrivateFile(kept, error) && Sqlite::BackupDatabase(db, kept, false, error))
        return true;
    // The failed attempt must be cleared away first, since copyPrivately creates its target with
    // O_EXCL and would fail on a leftover.
    Sqlite::RemoveDatabaseFiles(kept);
    if (!copyPrivately(db, kept)) {
        Sqlite::RemoveDatabaseFiles(kept);
        return false;
    }
    // The log can hold committed changes that are not yet in the main file. Named after the kept
    // file, it is found by SQLite when that file is opened.
    const QString wal = db + QStringLiteral("-wal");
    if (QFileInfo::exists(wal) && !copyPrivately(wal, kept + QStringLiteral("-wal"))) {
        Sqlite::RemoveDatabaseFiles(kept);
        return false;
    }
    return true;
}

// Writes the copy over the database. Through the backup API when the current file is a sound
// database (other connections see a normal change); otherwise into a fresh file that then
// replaces it, with the old file's journal and log removed so that they cannot touch the new one.
bool putBackSqlite(const QString &copy, const QString &db, QString *error)
{
    int code = SQLITE_OK;
    if (Sqlite::BackupDatabase(copy, db, true, error, &code))
        return true;
    // The low byte of an extended result code is the primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY. A busy or locked database is in use, and swapping its file
    // would leave the other connections working on the old one, so the restore stops here.
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        return false;
    // The temporary file sits beside the database, so the rename normally stays within one file
    // system. Leftovers of an earlier interrupted restore are removed first.
    const QString fresh = db + QStringLiteral(".restoring");
    Sqlite::RemoveDatabaseFiles(fresh);
    if (!Sqlite::BackupDatabase(copy, fresh, true, error)) {
        Sqlite::RemoveDatabaseFiles(fresh);
        return false;
    }
    // Reached only when the fresh file is complete, so a failed backup leaves the old journal and
    // log in place.
    for (const char *suffix : { "-journal", "-wal", "-shm" })
        QFile::remove(db + QString::fromLatin1(suffix));
    // std::rename replaces an existing file in one step, whereas QFile::rename refuses when the
    // target exists.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(db).constData()) != 0) {
        Sqlite::RemoveDatabaseFiles(fresh);
        if (error)
            *error = QStringLiteral("не удалось заменить файл \"%1\"").arg(native(db));
        return false;
    }
    return true;
}

// The database is not written to until the chosen copy has passed its check and the present file
// has been saved. The messages of the earlier steps can therefore say that the database is
// unchanged.
bool restoreSqliteCopy(const QString &cfgPath, const TConnConfig &config)
{
    const QString db = ResolveSqliteFile(cfgPath, config.SqliteFile);
    // Without a backup folder the dialog opens in the database's own folder.
    QString folder = sqliteBackupFolder(db);
    if (!QFileInfo(folder).isDir())
        folder = QFileInfo(db).absolutePath();
    const QString copy
        = chooseCopy(folder, QStringLiteral("Резервные копии базы данных (*.db);;Все файлы (*)"));
    if (copy.isEmpty())
        return false;
    // Restoring a database from itself would have no effect, and sameFile also notices a choice
    // made through a link.
    if (sameFile(copy, db)) {
        ErrorBox(QStringLiteral("Выбранный файл \"%1\" является текущей базой данных!")
                     .arg(native(copy)));
        return false;
    }
    QString error;
    bool checked;
    {
        TWaitCursor wait;
        checked = Sqlite::CheckDatabase(copy, &error);
    }
    if (!checked) {
        ErrorBox(QStringLiteral("Файл \"%1\" не является исправной резервной копией базы данных: "
                                "%2.\nБаза данных не изменена.")
                     .arg(native(copy), error));
        return false;
    }

    QString kept;
    // A missing database is allowed: there is nothing to save, kept stays empty, and the messages
    // below leave out the line about the previous database.
    if (QFileInfo::exists(db)) {
        // "Kadrix.db" is kept beside the original as "Kadrix.db.replaced_<stamp>". That name does
        // not match the dialog's *.db filter, so choosing it later takes the "all files" filter.
        kept = uniqueFile(QFileInfo(db).absolutePath(),
            QFileInfo(db).fileName() + QStringLiteral(".replaced_") + stamp(), QString());
        bool keptOk;
        {
            TWaitCursor wait;
            keptOk = keepReplacedSqlite(db, kept, &error);
        }
        if (!keptOk) {
            ErrorBox(QStringLiteral("Не удалось сохранить заменяемую базу данных в файл \"%1\"."
                                    "\nБаза данных не изменена.")
                         .arg(native(kept)));
            return false;
        }
    }
    bool restored;
    {
        TWaitCursor wait;
        restored = putBackSqlite(copy, db, &error);
    }
    if (!restored) {
        QString text = QStringLiteral("Не удалось восстановить базу данных из резервной копии: %1.")
                           .arg(error);
        // The saved file stays on disk after a failed restore, and the user is told where it is.
        if (!kept.isEmpty())
            text += QStringLiteral("\nПрежняя база данных сохранена в файле \"%1\".")
                        .arg(native(kept));
        ErrorBox(text);
        return false;
    }
    qCDebug(lcKAdoConn) << "restored" << db << "from" << copy;
    QString text
        = QStringLiteral("База данных восстановлена из резервной копии \"%1\".").arg(native(copy));
    if (!kept.isEmpty())
        text += QStringLiteral("\nПрежняя база данных сохранена в файле \"%1\".").arg(native(kept));
    InfoBox(text);
    return true;
}

// Both operations go through this test, so making a copy also requires pg_restore, the program
// needed to put it back.
bool pgToolsOrReport()
{
    if (Pg::ToolsAvailable())
        return true;
    ErrorBox(QStringLiteral("Программы pg_dump и pg_restore не найдены. Резервные копии базы "
                            "данных PostgreSQL недоступны!"));
    return false;
}

// pg_dump into the file, through a ".part" file so that a failed dump leaves no archive.
bool dumpPg(const TConnConfig &config, const QString &target, QString *error)
{
    // The custom format is one that pg_restore can read, unlike a plain SQL script. --no-password
    // makes pg_dump fail instead of asking for a password, which nobody could answer here.
    const QString part = target + QStringLiteral(".part");
    TWaitCursor wait;
    // pg_dump writes into the private file made here instead of creating one of its own.
    bool ok = createPrivateFile(part, error)
        && Pg::RunTool(QStringLiteral("pg_dump"),
            { QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                QStringLiteral("--file=") + part, Pg::DatabaseArgument(config) },
            config, error);
    if (ok && !QFile::rename(part, target)) {
        ok = false;
        if (error)
            *error = QStringLiteral("не удалось переименовать файл \"%1\".").arg(native(part));
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

// The tools are checked before the folder is made, so nothing is created on disk when they are
// missing. Database "kadry" gives "kadry_<stamp>.dump".
void createPgCopy(const QString &cfgPath, const TConnConfig &config)
{
    if (!pgToolsOrReport())
        return;
    const QString folder = pgBackupFolder(cfgPath);
    if (!makeFolder(folder))
        return;
    const QString target = uniqueFile(
        folder, fileNamePart(config.Database) + u'_' + stamp(), QStringLiteral(".dump"));
    QString error;
    if (!dumpPg(config, target, &error)) {
        ErrorBox(QStringLiteral("Не удалось создать резервную копию базы данных:\n%1").arg(error));
        return;
    }
    qCDebug(lcKAdoConn) << "rescue copy made:" << target;
    InfoBox(QStringLiteral("Резервная копия базы данных создана:\n%1").arg(native(target)));
}

// Works in the order tools, choice, archive check, dump of the present state, restore. The
// server's data is changed only by the last step.
bool restorePgCopy(const QString &cfgPath, const TConnConfig &config)
{
    if (!pgToolsOrReport())
        return false;
    const QString folder = pgBackupFolder(cfgPath);
    const QString copy
        = chooseCopy(QFileInfo(folder).isDir() ? folder : QFileInfo(cfgPath).absolutePath(),
            QStringLiteral("Резервные копии базы данных PostgreSQL (*.dump);;Все файлы (*)"));
    if (copy.isEmpty())
        return false;
    QString error;
    bool checked;
    {
        // With --file and no database argument pg_restore writes the archive out as an SQL script
        // and does not connect, so a bad archive is refused before the server is involved.
        TWaitCursor wait;
        // Reading the whole archive into nothing checks every part of it, data included.
        checked = Pg::RunTool(QStringLiteral("pg_restore"),
            { QStringLiteral("--file=") + QProcess::nullDevice(), copy }, config, &error);
    }
    if (!checked) {
        ErrorBox(QStringLiteral("Файл \"%1\" не является исправной резервной копией базы данных "
                                "PostgreSQL:\n%2\nБаза данных не изменена.")
                     .arg(native(copy), error));
        return false;
    }
    // The copy may have been chosen from another place, so the backup folder need not exist yet,
    // and the dump below goes into it.
    if (!makeFolder(folder))
        return false;
    // The present state is saved as an ordinary archive, "kadry.replaced_<stamp>.dump". It matches
    // the dialog's *.dump filter and can be restored the same way to undo this restore.
    const QString kept
        = uniqueFile(folder, fileNamePart(config.Database) + QStringLiteral(".replaced_") + stamp(),
            QStringLiteral(".dump"));
    if (!dumpPg(config, kept, &error)) {
        ErrorBox(QStringLiteral("Не удалось сохранить заменяемую базу данных:\n%1\nБаза данных не "
                                "изменена.")
                     .arg(error));
        return false;
    }
    bool restored;
    {
        // --clean drops the objects named in the archive before creating them again. --if-exists
        // is needed with it: dropping an absent object would otherwise be an error, and
        // --exit-on-error would end the whole restore. Objects that are not in the archive are not
        // dropped.
        TWaitCursor wait;
        // One transaction: a failure anywhere leaves the database as it was.
        restored = Pg::RunTool(QStringLiteral("pg_restore"),
            { QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                QStringLiteral("--no-password"), Pg::DatabaseArgument(config), copy },
            config, &error);
    }
    if (!restored) {
        ErrorBox(QStringLiteral("Не удалось восстановить базу данных из резервной копии:\n%1\n"
                                "База данных не изменена.")
                     .arg(error));
        return false;
    }
    qCDebug(lcKAdoConn) << "restored database" << config.Database << "from" << copy;
    InfoBox(QStringLiteral("База данных восстановлена из резервной копии \"%1\".\nПрежнее "
                           "состояние базы данных сохранено в файле \"%2\".")
                .arg(native(copy), native(kept)));
    return true;
}

} // namespace

// For PostgreSQL the answer depends on the programs installed at the moment of the call. An unset
// backend ends in the final false.
bool RescueCopySupported(const TConnConfig &config)
{
    switch (config.Backend) {
    case TConnBackend::SQLite:
        return true;
    case TConnBackend::PostgreSQL:
        return Pg::ToolsAvailable();
    case TConnBackend::None:
        break;
    }
    return false;
}

// The configuration is read from the file on each call. Any backend other than SQLite is handled
// as PostgreSQL, so a new backend needs its own branch both here and in RestoreRescueCopy.
void CreateRescueCopy(const QString &cfgPath)
{
    TConnConfig config;
    if (!LoadConfigOrReport(cfgPath, config))
        return;
    if (config.Backend == TConnBackend::SQLite)
        createSqliteCopy(cfgPath, config);
    else
        createPgCopy(cfgPath, config);
}

// False means the configuration could not be loaded, the user cancelled or a step failed.
bool RestoreRescueCopy(const QString &cfgPath)
{
    TConnConfig config;
    if (!LoadConfigOrReport(cfgPath, config))
        return false;
    if (config.Backend == TConnBackend::SQLite)
        return restoreSqliteCopy(cfgPath, config);
    return restorePgCopy(cfgPath, config);
}

} // namespace KAdoConn
