/*
 * Wraps operating-system services in functions on Qt values. Failures mostly surface as
 * ESystemError with a text from SysErrorText, though some functions return a code, an empty value
 * or -1 instead. Both ways of starting a process with arguments meet in runProcess, which checks
 * the program first and then detaches it or waits in short slices while handling events. The
 * settings and layout file names are derived from the program folder and the executable's name.
 */
#include "SysUtils.h"

#include "Exceptions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString systemMessage(int code)
{
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text).trimmed();
}

QByteArray nativeName(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

// Cuts off the last suffix alone: "app.v2.bin" gives "app.v2".
QString programBaseName()
{
    return QFileInfo(GetProgramFileName()).completeBaseName();
}

[[noreturn]] void raiseStartError(const QString &what, const QString &detail)
{
    throw ESystemError(QStringLiteral("Не удалось запустить процесс \"%1\": %2").arg(what, detail));
}

// Resolves the program as the process start will: a name with a "/" against the working folder,
// a bare name through PATH. Fails early with the system's reason rather than Qt's English one.
void checkStartable(const QString &folder, const QString &program, const QString &what)
{
    // An empty folder stands for the current one and needs no check.
    if (!folder.isEmpty()) {
        const QFileInfo dir(folder);
        if (!dir.exists())
            raiseStartError(what, SysErrorText(ENOENT, true));
        if (!dir.isDir())
            raiseStartError(what, SysErrorText(ENOTDIR, true));
    }
    QString path;
    if (program.contains(QLatin1Char('/'))) {
        // An absolute program path stays as it is. A relative one is joined to the folder:
        // "/opt/app" and "bin/run" give "/opt/app/bin/run".
        path = QDir(folder.isEmpty() ? QDir::currentPath() : folder).absoluteFilePath(program);
    } else {
        // findExecutable skips files without execute permission, so such a bare name is reported
        // as not found rather than as access denied.
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            raiseStartError(what, SysErrorText(ENOENT, true));
    }
    const QFileInfo fi(path);
    if (!fi.exists())
        raiseStartError(what, SysErrorText(ENOENT, true));
    // Directories usually carry the execute bit too, so isExecutable() alone would let them
    // through.
    if (fi.isDir() || !fi.isExecutable())
        raiseStartError(what, SysErrorText(EACCES, true));
}

// The parameter what appears in error texts alone; callers pass the command line or file name as
// the user gave it.
int runProcess(const QString &folder, const QString &program, const QStringList &arguments,
    const QString &what, int timeoutSeconds, const TWaitCancelCallback &cancel, bool wait)
{
    checkStartable(folder, program, what);
    if (!wait) {
        QProcess detached;
        detached.setProgram(program);
        detached.setArguments(arguments);
        detached.setWorkingDirectory(folder);
        // The child reads end of file at once instead of sharing the program's own input.
        detached.setStandardInputFile(QProcess::nullDevice());
        if (!detached.startDetached())
            raiseStartError(what, detached.errorString());
        return 0;
    }

    // Owned here until the waiting ends; handed to the application when the waiting is broken
    // off, so that the process keeps running.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->setStandardInputFile(QProcess::nullDevice());
    // The child's output goes straight to the program's own output and error streams, so nothing
    // is collected here.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(-1)) {
        // The text is copied before the process object that supplies it is deleted.
        const QString reason = process->errorString();
        delete process;
        raiseStartError(what, reason);
    }

    QElapsedTimer elapsed;
    elapsed.start();
    while (process->state() != QProcess::NotRunning) {
        // Blocks for at most 100 ms, which sets the pace for the cancel callback and the time-out
        // check below.
        if (process->waitForFinished(100))
            break;
        // Keeps the windows alive while waiting. Event handlers run inside this call, so callers
        // must expect other program actions before it returns.
        QCoreApplication::processEvents();
        // The process may have ended while events were handled. Without this test a finished
        // process could be reported as cancelled or timed out.
        if (process->state() == QProcess::NotRunning)
            break;
        if (cancel && cancel()) {
            if (QCoreApplication *app = QCoreApplication::instance()) {
                // The application becomes the owner, and the object deletes itself once the
                // process finishes. Deleting it here would kill the running process.
                process->setParent(app);
                QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            } else {
                delete process;
            }
            throw ESystemError(
                QStringLiteral("Ожидание завершения процесса (файла) \"%1\" прервано!").arg(what));
        }
        // Zero or a negative value means no limit. The product is taken in 64 bits, because from
        // 2147484 seconds on the milliseconds no longer fit an int.
        if (timeoutSeconds > 0 && elapsed.elapsed() > qint64(timeoutSeconds) * 1000) {
            // The process first gets a chance to end by itself and is killed after 3 seconds. The
            // two waits can hold the caller up to 6 seconds past the limit.
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
            throw ESystemError(
                QStringLiteral("Ожидание завершения процесса (файла) \"%1\" прервано в "
                               "связи с превышением времени ожидания!")
                    .arg(what));
        }
    }
    // After a crash QProcess gives the signal number; report it as a shell does.
    const int code = process->exitStatus() == QProcess::CrashExit ? 128 + process->exitCode()
                                                                  : process->exitCode();
    // The exit data has been read by now. A segmentation fault, signal 11, gives 128 + 11 = 139.
    delete process;
    return code;
}

// Entry i is the CRC remainder of the single byte i, built bit by bit at compile time. For i = 128
// seven shifts leave 1, and the eighth step turns that into 0xEDB88320.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table {};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

void requireValid(const QDateTime &value)
{
    if (!value.isValid())
        RaiseSysError(EINVAL);
}

} // namespace

QString SysErrorText(int code, bool withNumber)
{
    const QString message = systemMessage(code);
    if (code == 0)
        return message + QLatin1Char('.');
    // The message goes in last, so a percent mark inside it is not taken for a place marker. Code
    // 2 in an English locale gives: SysError #2: "No such file or directory"!
    if (withNumber)
        return QStringLiteral("SysError #%1: \"%2\"!").arg(code).arg(message);
    return QStringLiteral("\"%1\"!").arg(message);
}

// Call this right after the failing call, since other calls in between may change errno. The same
// holds for RaiseLastError.
QString LastErrorText(bool withNumber)
{
    return SysErrorText(errno, withNumber);
}

void RaiseSysError(int code)
{
    if (code != 0)
        throw ESystemError(SysErrorText(code, true));
}

void RaiseLastError()
{
    RaiseSysError(errno);
}

QString GetProgramFileName()
{
    // Qt knows the path once an application object exists. Before that the process's own link
    // under /proc gives it.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString GetModuleFileName()
{
    return GetProgramFileName();
}

// Worked out again on each call, so a changed variable or permission can move the folder. A
// configured or per-user folder is created if it is missing.
QString GetProgramFolder()
{
    const QString configured = qEnvironmentVariable("KADRIX_PROGRAM_FOLDER");
    if (!configured.isEmpty()) {
        // A relative setting is resolved against the working folder: "data/../cfg" in "/srv" gives
        // "/srv/cfg", to which the slash is added.
        const QString folder = QDir::cleanPath(QDir(configured).absolutePath());
        QDir().mkpath(folder);
        return withSlash(folder);
    }
    const QString exeFolder = QFileInfo(GetProgramFileName()).absolutePath();
    if (QFileInfo(exeFolder).isWritable())
        return withSlash(exeFolder);
    QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (userFolder.isEmpty())
        userFolder = QDir::home().filePath(QStringLiteral(".config/kadrix"));
    QDir().mkpath(userFolder);
    return withSlash(userFolder);
}

QString GetDataFolder()
{
    const QString exeFolder = QFileInfo(GetProgramFileName()).absolutePath();
    // For an executable in "/opt/kadrix/bin" this gives "/opt/kadrix/share/kadrix".
    const QString share = QDir::cleanPath(exeFolder + QStringLiteral("/../share/kadrix"));
    if (QFileInfo(share).isDir())
        return withSlash(share);
    return withSlash(exeFolder);
}

QString GetProgramIniName()
{
    return GetProgramFolder() + programBaseName() + QStringLiteral(".ini");
}

QString GetModuleIniName()
{
    return GetProgramIniName();
}

QString GetLayoutFileName()
{
    return GetProgramFolder() + programBaseName() + QStringLiteral(".frm");
}

QString GetTempFolder()
{
    const QString folder = QDir::tempPath();
    if (!QFileInfo(folder).isDir())
        RaiseSysError(ENOENT);
    return withSlash(folder);
}

QIcon GetFileTypeIcon(const QString &fileName)
{
    const QMimeDatabase db;
    // Matching uses the name alone, so the file is not opened and need not exist. An unknown
    // suffix yields the default type, which counts as no type below.
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QIcon();
    // The specific icon is tried before the generic one, and a name the current theme lacks is
    // passed over.
    for (const QString &name : { type.iconName(), type.genericIconName() }) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QIcon();
}

int RunAndWait(const QString &folder, const QString &commandLine, int timeoutSeconds,
    const TWaitCancelCallback &cancel, bool wait)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    // A blank command line splits into nothing, and takeFirst() must not be called on an empty
    // list.
    if (arguments.isEmpty())
        raiseStartError(commandLine, SysErrorText(ENOENT, true));
    const QString program = arguments.takeFirst();
    return runProcess(folder, program, arguments, commandLine, timeoutSeconds, cancel, wait);
}

int ShellExecuteAndWait(const QString &verb, const QString &fileName, const QString &parameters,
    int timeoutSeconds, const TWaitCancelCallback &cancel, bool wait)
{
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0) {
        throw ESystemError(QStringLiteral("Действие \"%1\" для файла \"%2\" не поддерживается!")
                               .arg(verb, fileName));
    }
    const QFileInfo fi(fileName);
    // An existing file is judged by its execute permission. PATH is searched only for a bare name
    // that is not a file in the working folder.
    const bool isProgram = fi.isFile() ? fi.isExecutable()
                                       : !fileName.contains(QLatin1Char('/'))
            && !QStandardPaths::findExecutable(fileName).isEmpty();
    if (isProgram) {
        // The path is made absolute because a bare name would be looked up through PATH when
        // started, not in the working folder.
        const QString program = fi.isFile() ? fi.absoluteFilePath() : fileName;
        return runProcess(QString(), program, QProcess::splitCommand(parameters), fileName,
            timeoutSeconds, cancel, wait);
    }
    if (!wait) {
        OpenWithDefaultProgram(fileName);
        return 0;
    }
    if (!fi.exists()) {
        throw ESystemError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                               .arg(fileName, SysErrorText(ENOENT, true)));
    }
    // The wait covers xdg-open itself, which may end while the program showing the file is still
    // open. The absolute path keeps the name from being read as an option.
    return runProcess(QString(), QStringLiteral("xdg-open"), { fi.absoluteFilePath() }, fileName,
        timeoutSeconds, cancel, true);
}

void OpenWithDefaultProgram(const QString &fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.exists()) {
        throw ESystemError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                               .arg(fileName, SysErrorText(ENOENT, true)));
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()))) {
        throw ESystemError(QStringLiteral("Не удалось открыть файл \"%1\" программой по умолчанию!")
                               .arg(fileName));
    }
}

QString NewGuidText()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return QString();
    return id.toString(QUuid::WithBraces).toUpper();
}

QString NewGuidName(const QString &separator)
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return QString();
    QString text = id.toString(QUuid::WithoutBraces).toUpper();
    // An empty separator leaves the 32 hexadecimal digits in a row.
    if (separator != QLatin1String("-"))
        text.replace(QLatin1Char('-'), separator);
    return text;
}

void CopyWideTextToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Only the extra part is trimmed: "Name" with " 5 " gives "Name (5)". An empty text still gets the
// space before the bracket.
QString AddBracketed(
    const QString &text, const QString &extra, const QString &open, const QString &close)
{
    const QString trimmed = extra.trimmed();
    if (trimmed.isEmpty())
        return text;
    return text % QLatin1Char(' ') % open % trimmed % close;
}

QString JoinNonEmpty(const QString &first, const QString &second, const QString &separator)
{
    // If both parts are empty the second one is returned, so the result is empty and has no stray
    // separator.
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first % separator % second;
}

bool TextMatches(const QString &pattern, const QString &text, bool caseSensitive, bool partial)
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // An empty pattern occurs in any text here, while the whole comparison below accepts it for an
    // empty text alone.
    if (partial)
        return text.contains(pattern, cs);
    return text.compare(pattern, cs) == 0;
}

void AppendToLog(const QString &fileName, const QString &text)
{
    // The line end is joined on before writing, so text and line end normally go out in one write.
    // With O_APPEND each write lands at the current end of the file.
    const QByteArray line = text.toUtf8() + '\n';
    const int fd
        = ::open(nativeName(fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // This throws, so the code after a call to it runs only if there was no failure.
    auto fail = [&fileName](int code) {
        throw ESystemError(QStringLiteral("Ошибка записи в файл \"%1\": %2")
                               .arg(fileName, SysErrorText(code, true)));
    };
    if (fd < 0)
        fail(errno);
    qsizetype done = 0;
    // write() may take fewer bytes than offered; the loop goes on from the first byte not yet
    // written.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are
            // offered again.
            if (errno == EINTR)
                continue;
            // Saved first, because close() may overwrite errno.
            const int code = errno;
            ::close(fd);
            fail(code);
        }
        done += n;
    }
    // Some file systems report a failed write no earlier than on closing.
    if (::close(fd) != 0)
        fail(errno);
}

// The running value carries over from block to block, so the block size does not affect the
// result. Empty input gives 0, and the bytes "123456789" give 0xCBF43926.
quint32 TextCrc32(const QByteArray &bytes)
{
    constexpr qsizetype kBlock = 32768;
    quint32 crc = 0xFFFFFFFFu;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype offset = 0; offset < bytes.size(); offset += kBlock) {
        const qsizetype end = std::min(bytes.size(), offset + kBlock);
        // The low byte of the running value, combined with the data byte, picks the table entry;
        // the other 24 bits move down by 8.
        for (qsizetype i = offset; i < end; ++i)
            crc = kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

quint32 TextCrc32(const QString &text)
{
    return TextCrc32(text.toUtf8());
}

// The moment in time stays the same; only its expression changes to UTC.
QDateTime FileTimeToDateTime(const QDateTime &fileTime)
{
    requireValid(fileTime);
    return fileTime.toUTC();
}

QDateTime DateTimeToFileTime(const QDateTime &dateTime)
{
    requireValid(dateTime);
    // The value's own time zone is dropped and the clock reading kept: 15:00 local time becomes
    // 15:00 UTC.
    return QDateTime(dateTime.date(), dateTime.time(), Qt::UTC);
}

QDateTime FileTimeToLocalDateTime(const QDateTime &fileTime)
{
    requireValid(fileTime);
    return fileTime.toLocalTime();
}

QDateTime LocalDateTimeToFileTime(const QDateTime &dateTime)
{
    requireValid(dateTime);
    // The clock reading is taken as local time whatever zone the value carried. With local time at
    // UTC+3, 15:00 becomes 12:00 UTC.
    const QDateTime local(dateTime.date(), dateTime.time(), Qt::LocalTime);
    // A valid date and time can still form an invalid local time, for example in an hour skipped
    // by a clock change.
    requireValid(local);
    return local.toUTC();
}

QDateTime GetFileLastWriteTime(const QString &fileName)
{
    struct stat st;
    if (::stat(nativeName(fileName).constData(), &st) != 0)
        RaiseLastError();
    // Parts of a millisecond are cut off, so a time read here and written back may differ slightly
    // from the original.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Reports failures by its return value and does not throw, so callers must check for a result
// other than 0.
int SetFileLastWriteTime(const QString &fileName, const QDateTime &fileTime)
{
    if (!fileTime.isValid())
        return EINVAL;
    const int fd = ::open(nativeName(fileName).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const qint64 ms = fileTime.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the file's last-access time untouched.
    times[0].tv_nsec = UTIME_OMIT;
    // Rounds down before 1970 too, since the nanoseconds must not be negative. For ms = -1 the
    // seconds are -1 and the nanoseconds 999000000; plain division would give 0 and -1000000,
    // which futimens rejects.
    times[1].tv_sec = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    times[1].tv_nsec = long((ms - qint64(times[1].tv_sec) * 1000) * 1000000);
    int result = 0;
    // The error is kept before the file is closed, as closing may change errno.
    if (::futimens(fd, times) != 0)
        result = errno;
    ::close(fd);
    return result;
}

// A directory counts as a failure although stat() succeeds on it. An empty file gives 0, so
// callers must test for a negative result.
qint64 GetFileSizeOf(const QString &fileName, bool raise)
{
    struct stat st;
    int code = 0;
    if (::stat(nativeName(fileName).constData(), &st) != 0)
        code = errno;
    else if (S_ISDIR(st.st_mode))
        code = EISDIR;
    if (code == 0)
        return qint64(st.st_size);
    // The code is not 0 here, so this throws, and -1 is returned only if raise is false.
    if (raise)
        RaiseSysError(code);
    return -1;
}
