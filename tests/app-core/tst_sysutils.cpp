// System utilities: error texts, program files and folders, processes, file-type icons, GUIDs,
// clipboard, text helpers, the log file, CRC-32 and file times.
#include "Exceptions.h"
#include "SysUtils.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

// Decodes the C library's message with the local 8-bit codec. Expected texts are built from it at
// run time, so the comparisons hold whatever language the C library answers in.
QString strerrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Builds the numbered form of an error text. On Linux in an English locale, ENOENT gives: SysError
// #2: "No such file or directory"! The message goes in last, so nothing inside it is taken for a
// place marker.
QString sysErrorWithNumber(int code)
{
    return QStringLiteral("SysError #%1: \"%2\"!").arg(code).arg(strerrorText(code));
}

// Opening with WriteOnly truncates, so rows that reuse a file name start from fresh content. The
// helper has to return void because QVERIFY leaves a function with a plain return when it fails.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // setPermissions replaces the whole set, so the execute flags are added to the permissions the
    // file already has. Scripts that are started by their own path need them.
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// The marker text keeps an unreadable file apart from an empty one, and it shows up in the failure
// output. It also lets a caller poll for a file that does not exist yet.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Restores an environment variable when the test ends, whatever happens in between.
class EnvGuard
{
public:
    // Saves the state at construction, so it must be created before the test changes the variable.
    // The separate flag is needed because an unset variable and one set to nothing both read back
    // as an empty value.
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_was(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    { }
    // Runs on an early return from a failed QCOMPARE and when an exception unwinds the test. A
    // variable that was absent is removed again, not left behind as an empty one.
    ~EnvGuard()
    {
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard. The callers pass string
    // literals.
    const char *m_name;
    bool m_was;
    QByteArray m_value;
};

} // namespace

// Receives the desktop's "open this file" requests in place of a real desktop.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival with duplicates, so a test can check how many requests came as well
    // as which files they named.
    QList<QUrl> urls;
public Q_SLOTS:
    // Called through the meta-object system by the name given to setUrlHandler, so it must stay a
    // slot with a QUrl parameter, and a rename must be repeated in that string.
    void openFile(const QUrl &url) { urls << url; }
};

// Qt Test runs the private slots in the order of declaration and calls a slot once for each row of
// its _data partner. Most expectations come from a second source, such as strerror,
// /proc/self/exe, QFileInfo or a file written by a child process, so the functions under test are
// not checked against themselves. Failures are expected as ESystemError with an exact message, or
// as a returned error code.
class TestSysUtils : public QObject
{
    Q_OBJECT
private:
    // One folder serves the whole run and is deleted with the test object. Files stay between rows
    // and tests: plain.txt, written by runFailsToStart, is named again by later tests. Tests for
    // which a leftover would matter remove it first.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // If the folder could not be made, this fails initTestCase, and Qt Test then runs none of
        // the test functions, which would otherwise work on paths that lead nowhere.
        QVERIFY(m_dir.isValid());
        // A fixed zone, three hours east of UTC all year, for the local file-time conversions.
        qputenv("TZ", "Europe/Moscow");
        // Changing the environment alone does not update the zone the C library has already
        // loaded; tzset makes it read TZ again.
        tzset();
    }

    void sysErrorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withNumber");
        QTest::addColumn<QString>("expected");
        // Code 0 is not an error, so its text ends in a full stop, without quotes, and carries no
        // number even when one is asked for. The other codes are quoted and end in an exclamation
        // mark.
        QTest::newRow("0") << 0 << false << strerrorText(0) + QLatin1Char('.');
        QTest::newRow("0 with number") << 0 << true << strerrorText(0) + QLatin1Char('.');
        QTest::newRow("ENOENT") << ENOENT << false
                                << QStringLiteral("\"%1\"!").arg(strerrorText(ENOENT));
        QTest::newRow("ENOENT with number") << ENOENT << true << sysErrorWithNumber(ENOENT);
        QTest::newRow("EACCES with number") << EACCES << true << sysErrorWithNumber(EACCES);
    }
    void sysErrorText()
    {
        QFETCH(int, code);
        QFETCH(bool, withNumber);
        QFETCH(QString, expected);
        QCOMPARE(SysErrorText(code, withNumber), expected);
        // errno is set right before the call because almost any library call in between, including
        // those made by the comparison above, may overwrite it.
        errno = code;
        QCOMPARE(LastErrorText(withNumber), expected);
    }

    void raiseSysError()
    {
        // Code 0 must raise nothing, whether passed in or found in errno. An exception from either
        // call would escape the slot and fail the test.
        RaiseSysError(0);
        errno = 0;
        RaiseLastError();
        // The pattern used throughout for checking a message: QFAIL is reached only when nothing
        // was thrown, and the catch block compares the exact text. QVERIFY_THROWS_EXCEPTION serves
        // where the type alone matters.
        try {
            RaiseSysError(EACCES);
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(), sysErrorWithNumber(EACCES));
        }
        errno = ENOTDIR;
        QVERIFY_THROWS_EXCEPTION(ESystemError, RaiseLastError());
    }

    void programFiles()
    {
        // On Linux this link points to the running executable, and canonicalFilePath resolves it,
        // which gives the expected path without using the functions under test.
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        QCOMPARE(GetProgramFileName(), exe);
        QCOMPARE(GetModuleFileName(), exe);
        const QString folder = GetProgramFolder();
        QVERIFY(folder.endsWith(QLatin1Char('/')));
        // The .ini and .frm names take the executable's base name, so renaming the test program
        // means changing these literals too.
        QCOMPARE(GetProgramIniName(), folder + QStringLiteral("tst_sysutils.ini"));
        QCOMPARE(GetModuleIniName(), folder + QStringLiteral("tst_sysutils.ini"));
        QCOMPARE(GetLayoutFileName(), folder + QStringLiteral("tst_sysutils.frm"));
    }

    // The program folder: the configured folder (made when missing), else the executable's.
    void programFolder_data()
    {
        QTest::addColumn<QString>("configured"); // relative to the test folder; null: unset
        QTest::addColumn<QString>("expected"); // relative to the test folder; null: exe folder
        QTest::newRow("configured") << "portable"
                                    << "portable/";
        // A slash already present must not be doubled: with or without it, the result ends in
        // exactly one.
        QTest::newRow("configured with slash") << "portable/"
                                               << "portable/";
        QTest::newRow("configured, missing, made") << "new/sub"
                                                   << "new/sub/";
        // A default-constructed QString is null, which the test reads as "unset the variable" and
        // "expect the executable's folder". An empty literal would not be null and would mean
        // something else.
        QTest::newRow("not configured") << QString() << QString();
    }
    void programFolder()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        EnvGuard guard("KADRIX_PROGRAM_FOLDER");
        QDir(m_dir.path()).mkpath(QStringLiteral("portable"));
        if (configured.isNull())
            qunsetenv("KADRIX_PROGRAM_FOLDER");
        else
            qputenv("KADRIX_PROGRAM_FOLDER", path(configured).toUtf8());

        const QString exeFolder
            = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
                  .absolutePath()
            + QLatin1Char('/');
        const QString want = expected.isNull() ? exeFolder : path(expected);
        // This call comes before the isDir check because it is what makes a missing folder. For
        // "new/sub" neither level exists beforehand, so the check below shows that both were made.
        QCOMPARE(GetProgramFolder(), want);
        QVERIFY(QFileInfo(want).isDir());
        QCOMPARE(GetLayoutFileName(), want + QStringLiteral("tst_sysutils.frm"));
    }

    void dataFolderPrefersTheShareFolder()
    {
        const QString exeFolder
            = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
                  .absolutePath();
        // cleanPath folds the ".." in the text itself, so a program in /b/tests looks for
        // /b/share/kadrix.
        const QString share = QDir::cleanPath(exeFolder + QStringLiteral("/../share/kadrix"));
        // The test creates and removes this very folder, so it steps aside when one is already
        // there. Otherwise the first comparison would fail and the clean-up could touch an
        // installed folder.
        if (QFileInfo::exists(share))
            QSKIP("an installed share folder is already beside the test programs");
        QCOMPARE(GetDataFolder(), exeFolder + QLatin1Char('/'));
        const QString shareParent = QDir::cleanPath(share + QStringLiteral("/.."));
        const bool parentExisted = QFileInfo::exists(shareParent);
        QVERIFY(QDir().mkpath(share));
        // The answer is stored and compared only after the clean-up, because a failed QCOMPARE
        // returns at once and would leave the share folder behind to affect later runs.
        const QString got = GetDataFolder();
        // Leave the build folder as it was.
        QDir().rmdir(share);
        if (!parentExisted)
            QDir().rmdir(shareParent);
        QCOMPARE(got, share + QLatin1Char('/'));
        // With the folder gone the answer must fall back to the executable's folder, so the result
        // of the earlier call may not be remembered.
        QCOMPARE(GetDataFolder(), exeFolder + QLatin1Char('/'));
    }

    void tempFolder()
    {
        // Restores TMPDIR at the end of the test; otherwise later code would inherit the missing
        // folder set below, for which GetTempFolder must throw instead of returning a path nobody
        // can write to.
        EnvGuard guard("TMPDIR");
        qputenv("TMPDIR", m_dir.path().toUtf8());
        QCOMPARE(GetTempFolder(), m_dir.path() + QLatin1Char('/'));
        qputenv("TMPDIR", path(QStringLiteral("no-such-folder")).toUtf8());
        QVERIFY_THROWS_EXCEPTION(ESystemError, GetTempFolder());
    }

    // Given an icon theme with a text icon and a generic text icon, a file's icon follows its
    // type: its own icon, else the generic one of its type, else none.
    void fileTypeIcon_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("colour"); // of the icon; empty: no icon
        QTest::newRow("own icon") << "notes.txt"
                                  << "#ff0000";
        QTest::newRow("own icon, upper-case extension") << "NOTES.TXT"
                                                        << "#ff0000";
        // C++ source has a text type of its own, for which the theme holds no icon, so the blue
        // generic text icon is expected. A zip archive belongs to another generic group, which the
        // theme lacks too, so it gets none.
        QTest::newRow("generic icon") << "main.cpp"
                                      << "#0000ff";
        QTest::newRow("type without icon") << "archive.zip"
                                           << "";
        QTest::newRow("unknown type") << "data.kx7q"
                                      << "";
        // There is no extension to go by here; the MIME database knows README as a complete name
        // and gives it a text type, hence the generic icon.
        QTest::newRow("known by its whole name") << "README"
                                                 << "#0000ff";
        QTest::newRow("no extension") << "kadrixdata"
                                      << "";
    }
    void fileTypeIcon()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, colour);
        const QString themes = path(QStringLiteral("icons"));
        const QString dir = themes + QStringLiteral("/kxtest/16x16/mimetypes");
        QVERIFY(QDir().mkpath(dir));
        // Qt accepts a folder as an icon theme only with this index. The entry under Directories
        // must match the folder the PNG files are saved in, and Size must match their 16 pixels.
        writeFile(themes + QStringLiteral("/kxtest/index.theme"),
            "[Icon Theme]\nName=kxtest\nDirectories=16x16/mimetypes\n\n"
            "[16x16/mimetypes]\nSize=16\nType=Fixed\nContext=MimeTypes\n");
        for (const auto &[name, c] :
            { std::pair { "text-plain", Qt::red }, std::pair { "text-x-generic", Qt::blue } }) {
            QPixmap pm(16, 16);
            pm.fill(c);
            QVERIFY(pm.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
        }
        // Replaces the search list, so that icons from the desktop's own themes do not decide the
        // result. It is set after the theme files are written, so the lookup finds them complete.
        QIcon::setThemeSearchPaths({ themes });
        QIcon::setThemeName(QStringLiteral("kxtest"));

        // The test makes no file with this name, so the type has to be found from the name alone.
        const QIcon icon = GetFileTypeIcon(fileName);
        if (colour.isEmpty()) {
            QVERIFY(icon.isNull());
        } else {
            QVERIFY(!icon.isNull());
            // The icons are filled with one colour, so a pixel in the middle is enough.
            // QColor::name gives lower-case "#rrggbb", the form used in the rows.
            QCOMPARE(icon.pixmap(16, 16).toImage().pixelColor(8, 8).name(), colour);
        }
    }

    // Given a command line, RunAndWait starts it without a shell in the folder and gives its
    // exit code.
    void runAndWaitExitCode_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outputFile");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("exit code") << "sh -c \"exit 3\"" << 3 << QString() << QByteArray();
        // The redirection is done by the sh that is named in the command, and the relative file
        // name lands in the folder only if the process was started there. The canonical path is
        // expected because pwd can print the folder with symbolic links resolved.
        QTest::newRow("runs in the folder")
            << "sh -c \"pwd > where.txt\"" << 0 << "where.txt"
            << QFileInfo(m_dir.path()).canonicalFilePath().toUtf8() + '\n';
        // Double quotes group words and are dropped, single quotes inside them stay, and $HOME;x
        // arrives untouched as one argument. A shell in between would expand the variable and end
        // the command at the semicolon.
        QTest::newRow("quoted arguments, no shell")
            << "sh args.sh \"два слова\" $HOME;x \"'a'\"" << 0 << "args.txt"
            << QByteArray("два слова|$HOME;x|'a'|");
        // The shell kills itself with signal 9, so there is no normal exit code and 128 + 9 = 137
        // is expected, as shells report it.
        QTest::newRow("crash gives 128 + signal")
            << "sh -c \"kill -9 $$\"" << 128 + SIGKILL << QString() << QByteArray();
    }
    void runAndWaitExitCode()
    {
        QFETCH(QString, commandLine);
        QFETCH(int, exitCode);
        QFETCH(QString, outputFile);
        QFETCH(QByteArray, output);
        // Prints each argument followed by a bar, which makes the argument boundaries visible:
        // "два слова" as one argument gives one bar, as two it would give two.
        writeFile(path(QStringLiteral("args.sh")), "printf '%s|' \"$@\" > args.txt\n");
        QCOMPARE(RunAndWait(m_dir.path(), commandLine), exitCode);
        if (!outputFile.isEmpty())
            QCOMPARE(readFile(path(outputFile)), output);
    }

    void runWithoutWaitingGivesZero()
    {
        // Removes a file left by an earlier run, so that the text found below can come only from
        // the process started here.
        QFile::remove(path(QStringLiteral("nowait.txt")));
        // The last argument turns waiting off. The process ends with 9, but its exit code is not
        // known yet when the call returns, so the result is 0.
        QCOMPARE(RunAndWait(m_dir.path(),
                     QStringLiteral("sh -c \"echo готово > nowait.txt; exit 9\""), 0, {}, false),
            0);
        // Nothing says when the process will be done, so the comparison is repeated until it holds
        // or Qt Test's time limit passes. A file that is missing or still empty is simply tried
        // again.
        QTRY_COMPARE(readFile(path(QStringLiteral("nowait.txt"))), QByteArray("готово\n"));
    }

    void runFailsToStart_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<int>("code");
        QTest::newRow("unknown program") << QString() << "no-such-program-kx7 -v" << ENOENT;
        QTest::newRow("missing folder") << "no-such-folder"
                                        << "sh -c true" << ENOENT;
        QTest::newRow("folder is a file") << "plain.txt"
                                          << "sh -c true" << ENOTDIR;
        QTest::newRow("not executable") << ""
                                        << "./plain.txt" << EACCES;
        QTest::newRow("empty command line") << ""
                                            << "" << ENOENT;
    }
    void runFailsToStart()
    {
        QFETCH(QString, folder);
        QFETCH(QString, commandLine);
        QFETCH(int, code);
        writeFile(path(QStringLiteral("plain.txt")), "text");
        // Three cases from one column: null passes no folder at all, empty means the test folder,
        // and other text is a name inside it. The literal "" in a row gives an empty string that
        // is not null.
        const QString where = folder.isNull() ? QString()
            : folder.isEmpty()                ? m_dir.path()
                                              : path(folder);
        // A failure to start must be reported in both modes: even a caller that does not wait gets
        // the exception and not a silent 0.
        for (bool wait : { true, false }) {
            try {
                RunAndWait(where, commandLine, 0, {}, wait);
                QFAIL("no exception");
            } catch (const ESystemError &e) {
                QCOMPARE(e.message(),
                    QStringLiteral("Не удалось запустить процесс \"%1\": %2")
                        .arg(commandLine, sysErrorWithNumber(code)));
            }
        }
    }

    // Given a process that outlives the time-out, it is ended and the wait fails.
    void runTimeOutEndsTheProcess()
    {
        // The shell writes its own process number, and exec then turns that same process into
        // sleep. The number therefore belongs to the process RunAndWait started, with no child
        // left to outlive it.
        const QString command = QStringLiteral("sh -c \"echo $$ > pid.txt; exec sleep 30\"");
        try {
            RunAndWait(m_dir.path(), command, 1);
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Ожидание завершения процесса (файла) \"%1\" прервано в связи с "
                               "превышением времени ожидания!")
                    .arg(command));
        }
        const pid_t pid = pid_t(readFile(path(QStringLiteral("pid.txt"))).trimmed().toInt());
        // Text that is not a number converts to 0, and kill with process 0 addresses the test's
        // own process group, so the check below would then say nothing about the child.
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it has
        // ended and has been collected as well, since an uncollected process would still be found.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    // Given a callback that stops the wait once the event loop has run, the wait fails and the
    // process keeps running.
    void runCancelStopsWaitingOnly()
    {
        bool eventsProcessed = false;
        // The flag can change only if the event loop runs during the wait. The callback returns
        // it, so the wait is cancelled only when RunAndWait both handles events and keeps asking.
        QTimer::singleShot(0, this, [&eventsProcessed] { eventsProcessed = true; });
        int asked = 0;
        const QString command = QStringLiteral("sleep 30");
        try {
            RunAndWait(m_dir.path(), command, 0, [&] {
                ++asked;
                return eventsProcessed;
            });
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Ожидание завершения процесса (файла) \"sleep 30\" прервано!"));
        }
        QVERIFY(asked >= 1);
        // Finds the abandoned process as a direct child of the application object, so RunAndWait
        // must give it that parent. The count of one also shows that earlier runs left no QProcess
        // behind.
        const auto running = QCoreApplication::instance()->findChildren<QProcess *>(
            QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first()->state(), QProcess::Running);
        QCOMPARE(running.first()->program(), QStringLiteral("sleep"));
        // Cancelling leaves the process alive, so the test ends it here; otherwise sleep would run
        // on, and its QProcess would still be active when the application shuts down.
        running.first()->kill();
        QVERIFY(running.first()->waitForFinished(5000));
    }

    void shellExecuteOtherVerbFails()
    {
        try {
            ShellExecuteAndWait(
                QStringLiteral("print"), path(QStringLiteral("plain.txt")), QString());
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Действие \"print\" для файла \"%1\" не поддерживается!")
                    .arg(path(QStringLiteral("plain.txt"))));
        }
    }

    void shellExecuteOpensDocumentsWithTheDesktop()
    {
        const QString doc = path(QStringLiteral("отчёт.odt"));
        writeFile(doc, "document");
        OpenedFiles opened;
        // File addresses now go to the slot of this local object and no desktop program starts.
        // The handler is taken off before the comparisons, because a failed one returns from the
        // test and destroys the object.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "openFile");
        const int result = ShellExecuteAndWait(QStringLiteral("open"), doc, QString());
        OpenWithDefaultProgram(doc);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(result, 0);
        // Two equal entries are expected, one from each of the two calls, which shows that both
        // take the same way to the desktop.
        QCOMPARE(opened.urls, (QList<QUrl> { QUrl::fromLocalFile(doc), QUrl::fromLocalFile(doc) }));

        const QString missing = path(QStringLiteral("нет такого.odt"));
        try {
            OpenWithDefaultProgram(missing);
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Не удалось открыть файл \"%1\": %2")
                    .arg(missing, sysErrorWithNumber(ENOENT)));
        }
        // A missing document must fail when waiting is asked for as well, before there is an
        // opener to wait for.
        QVERIFY_THROWS_EXCEPTION(
            ESystemError, ShellExecuteAndWait(QString(), missing, QString(), 0, {}, true));
    }

    // Given a desktop opener on PATH, waiting on a document waits on the opener; a program file
    // runs itself with the parameters.
    void shellExecuteAndWait_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("document through the opener")
            << "таблица.ods"
            << "" << 5 << m_dir.filePath(QStringLiteral("таблица.ods")).toUtf8();
        // The script is run directly and the parameter text is split by the quoting rules of a
        // command line: -x and "два слова" arrive as two arguments and are recorded as "-x|два
        // слова|".
        QTest::newRow("program with parameters")
            << "tool.sh"
            << "-x \"два слова\"" << 7 << QByteArray("-x|два слова|");
    }
    void shellExecuteAndWait()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, parameters);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, recorded);
        const QString bin = path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = path(QStringLiteral("recorded.txt"));
        // Both rows record into the same file, so the previous row's text must go, or a program
        // that never ran could seem to have passed.
        QFile::remove(record);
        writeFile(bin + QStringLiteral("/xdg-open"),
            "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\nexit 5\n", true);
        writeFile(path(QStringLiteral("tool.sh")),
            "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.toUtf8() + "'\nexit 7\n", true);
        writeFile(path(QStringLiteral("таблица.ods")), "sheet");
        EnvGuard guard("PATH");
        // The test's folder is put first so that its xdg-open is found before an installed one.
        // The former PATH follows, which keeps the other programs within reach.
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

        QCOMPARE(
            ShellExecuteAndWait(QStringLiteral("open"), path(fileName), parameters, 10, {}, true),
            exitCode);
        QCOMPARE(readFile(record), recorded);
    }

    void guids()
    {
        // The fixed 4 is the version digit of a random GUID, and 8, 9, A or B opens the group that
        // carries the variant. Letters must be upper case.
        static const QRegularExpression braced(QStringLiteral(
            "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"));
        const QString a = NewGuidText(), b = NewGuidText();
        QVERIFY2(braced.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(NewGuidName())
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(_[0-9A-F]{4}){3}_[0-9A-F]{12}$"))
                    .match(NewGuidName(QStringLiteral("_")))
                    .hasMatch());
        // An empty separator joins the groups, which leaves 8 + 3 * 4 + 12 = 32 digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                    .match(NewGuidName(QString()))
                    .hasMatch());
    }

    void clipboardTakesUnicodeText()
    {
        // The text mixes Cyrillic, a dash, angle quotes and a line break, so a detour through a
        // narrow code page or a single-line format would damage it.
        CopyWideTextToClipboard(QStringLiteral("Ёлка — «ёж»\nвторая строка"));
        QCOMPARE(
            QGuiApplication::clipboard()->text(), QStringLiteral("Ёлка — «ёж»\nвторая строка"));
    }

    void addBracketed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("expected");
        QTest::newRow("usual") << "Иванов"
                               << "  бригада 3 "
                               << "("
                               << ")"
                               << "Иванов (бригада 3)";
        QTest::newRow("blank extra") << "Иванов"
                                     << "   "
                                     << "("
                                     << ")"
                                     << "Иванов";
        QTest::newRow("empty extra") << "Иванов"
                                     << ""
                                     << "("
                                     << ")"
                                     << "Иванов";
        QTest::newRow("other brackets") << "Фильтр"
                                        << "активен"
                                        << "["
                                        << "]"
                                        << "Фильтр [активен]";
        // The space before the bracket is added even when there is no text in front of it. Only
        // the extra part is trimmed and decides whether brackets appear.
        QTest::newRow("empty text") << ""
                                    << "x"
                                    << "("
                                    << ")"
                                    << " (x)";
    }
    void addBracketed()
    {
        QFETCH(QString, text);
        QFETCH(QString, extra);
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(QString, expected);
        QCOMPARE(AddBracketed(text, extra, open, close), expected);
        // Rows with round brackets are run again without the last two arguments, which pins the
        // defaults to "(" and ")".
        if (open == QLatin1String("("))
            QCOMPARE(AddBracketed(text, extra), expected);
    }

    void joinNonEmpty_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "a"
                              << "b"
                              << ", "
                              << "a, b";
        QTest::newRow("first only") << "a"
                                    << ""
                                    << ", "
                                    << "a";
        QTest::newRow("second only") << ""
                                     << "b"
                                     << ", "
                                     << "b";
        QTest::newRow("neither") << ""
                                 << ""
                                 << ", "
                                 << "";
        QTest::newRow("other separator") << "a"
                                         << "b"
                                         << " AND "
                                         << "a AND b";
        // A single space counts as content here, unlike in AddBracketed, where a blank extra is
        // dropped. So " ", ";" and "b" give " ;b".
        QTest::newRow("blank is not empty") << " "
                                            << "b"
                                            << ";"
                                            << " ;b";
    }
    void joinNonEmpty()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        QCOMPARE(JoinNonEmpty(first, second, separator), expected);
        if (separator == QLatin1String(", "))
            QCOMPARE(JoinNonEmpty(first, second), expected);
    }

    void textMatches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("expected");
        QTest::newRow("equal") << "Иванов"
                               << "Иванов" << true << false << true;
        QTest::newRow("case differs, sensitive") << "иванов"
                                                 << "Иванов" << true << false << false;
        QTest::newRow("case differs, insensitive") << "иванов"
                                                   << "ИВАНОВ" << false << false << true;
        // The pattern is looked for in the text. "Иван" begins "Иванов", yet it fails while the
        // whole text has to match, even with case ignored.
        QTest::newRow("part, whole required") << "Иван"
                                              << "Иванов" << false << false << false;
        QTest::newRow("part found") << "ван"
                                    << "Иванов" << true << true << true;
        QTest::newRow("part, case differs") << "ВАН"
                                            << "Иванов" << true << true << false;
        QTest::newRow("part, any case") << "ВАН"
                                        << "Иванов" << false << true << true;
        QTest::newRow("part not found") << "Петр"
                                        << "Иванов" << false << true << false;
    }
    void textMatches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, partial);
        QFETCH(bool, expected);
        QCOMPARE(TextMatches(pattern, text, caseSensitive, partial), expected);
    }

    void appendToLogCreatesAndAppends()
    {
        const QString log = path(QStringLiteral("logs-run.log"));
        QFile::remove(log);
        AppendToLog(log, QStringLiteral("Запуск сценария"));
        AppendToLog(log, QStringLiteral("Готово: 3 команды"));
        // The whole file is compared, so a call must add the UTF-8 text and one line feed and
        // nothing more, such as a time stamp or a byte order mark.
        QCOMPARE(readFile(log), QStringLiteral("Запуск сценария\nГотово: 3 команды\n").toUtf8());

        // A missing folder is not created for the log, unlike the configured program folder; the
        // failed open is reported with the path and the system error.
        const QString bad = path(QStringLiteral("no-such-folder/run.log"));
        try {
            AppendToLog(bad, QStringLiteral("x"));
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(),
                QStringLiteral("Ошибка записи в файл \"%1\": %2")
                    .arg(bad, sysErrorWithNumber(ENOENT)));
        }
    }

    // Known CRC-32 values; the long inputs cross the 32768-byte block boundary.
    void textCrc32_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("empty") << QByteArray() << quint32(0);
        QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
        QTest::newRow("a") << QByteArray("a") << quint32(0xE8B7BE43);
        QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                             << quint32(0x414FA339);
        QTest::newRow("one block") << QByteArray(32768, 'A') << quint32(0x6733DEDE);
        QTest::newRow("one block and a byte") << QByteArray(32769, 'A') << quint32(0xB2D55286);
        QByteArray longer(100000, Qt::Uninitialized);
        // The values repeat every 251 bytes, which does not divide 32768, so blocks start at
        // different points of the pattern and a repeated or swapped block changes the sum. The
        // length is three blocks, 98304 bytes, plus 1696.
        for (int i = 0; i < longer.size(); ++i)
            longer[i] = char((i * 7 + 3) % 251);
        QTest::newRow("three blocks and more") << longer << quint32(0x43BFEEB4);
    }
    void textCrc32()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, crc);
        QCOMPARE(TextCrc32(bytes), crc);
    }

    void textCrc32OfUtf8()
    {
        // For a QString the sum is taken over its UTF-8 bytes, here 20 of them for 11 characters.
        // Plain ASCII has the same bytes either way, so the next line expects the value of the
        // byte-array check.
        QCOMPARE(TextCrc32(QStringLiteral("Привет, мир")), quint32(0x1A880EE4));
        QCOMPARE(TextCrc32(QStringLiteral("123456789")), quint32(0xCBF43926));
    }

    void fileTimeConversions()
    {
        const QDate d(2024, 3, 1);
        const QDateTime utc7(d, QTime(7, 0), Qt::UTC);
        const QDateTime local10(d, QTime(10, 0), Qt::LocalTime);

        // The wall-clock value read as UTC, whatever its own zone.
        QCOMPARE(DateTimeToFileTime(local10), QDateTime(d, QTime(10, 0), Qt::UTC));
        // Comparing two QDateTime values compares moments and ignores how they are expressed, so
        // the UTC form needs a check of its own.
        QCOMPARE(DateTimeToFileTime(local10).timeSpec(), Qt::UTC);
        // ... or as local time.
        QCOMPARE(LocalDateTimeToFileTime(local10), utc7);
        QCOMPARE(LocalDateTimeToFileTime(local10).timeSpec(), Qt::UTC);
        // 10:00 in Moscow is 07:00 UTC. The reverse conversion further down starts from 07:00 UTC
        // and must arrive at 10:00 on the same day.
        QCOMPARE(FileTimeToDateTime(local10), utc7);
        QCOMPARE(FileTimeToDateTime(local10).time(), QTime(7, 0));
        const QDateTime back = FileTimeToLocalDateTime(utc7);
        QCOMPARE(back.timeSpec(), Qt::LocalTime);
        QCOMPARE(back.time(), QTime(10, 0));
        QCOMPARE(back.date(), d);

        QVERIFY_THROWS_EXCEPTION(ESystemError, FileTimeToDateTime(QDateTime()));
        QVERIFY_THROWS_EXCEPTION(ESystemError, DateTimeToFileTime(QDateTime()));
        QVERIFY_THROWS_EXCEPTION(ESystemError, FileTimeToLocalDateTime(QDateTime()));
        QVERIFY_THROWS_EXCEPTION(ESystemError, LocalDateTimeToFileTime(QDateTime()));
    }

    void fileLastWriteTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("with milliseconds")
            << QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
        // Times before 1970 are negative: this one is -315619199750 ms. A file time stores whole
        // seconds and a fraction that is not negative, so it has to be split into -315619200 s and
        // 250 ms; rounding toward zero would leave -750 ms.
        QTest::newRow("before 1970") << QDateTime(QDate(1960, 1, 1), QTime(0, 0, 0, 250), Qt::UTC);
        QTest::newRow("given in local time")
            << QDateTime(QDate(2024, 7, 1), QTime(12, 30), Qt::LocalTime);
    }
    void fileLastWriteTime()
    {
        QFETCH(QDateTime, time);
        const QString file = path(QStringLiteral("stamped.txt"));
        writeFile(file, "x");
        QCOMPARE(SetFileLastWriteTime(file, time), 0);
        QCOMPARE(GetFileLastWriteTime(file), time.toUTC());
        QCOMPARE(GetFileLastWriteTime(file).timeSpec(), Qt::UTC);
        // Reads the time back through Qt as well, so that equal and opposite mistakes in the
        // setter and the getter cannot cancel out.
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), time.toUTC());
    }

    void fileLastWriteTimeFailures()
    {
        const QString missing = path(QStringLiteral("missing.txt"));
        const QDateTime t(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        // The setter returns the error code where the getter below throws. A folder is refused
        // with EISDIR although it exists, and an invalid time gives EINVAL.
        QCOMPARE(SetFileLastWriteTime(missing, t), ENOENT);
        QCOMPARE(SetFileLastWriteTime(m_dir.path(), t), EISDIR);
        QCOMPARE(SetFileLastWriteTime(path(QStringLiteral("plain.txt")), QDateTime()), EINVAL);
        try {
            GetFileLastWriteTime(missing);
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(), sysErrorWithNumber(ENOENT));
        }
    }

    void fileSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: do not create
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("error");
        // An empty but non-null array creates a file of 0 bytes, while the null arrays further
        // down create none. Size 0 and the failure value -1 thus stay apart.
        QTest::newRow("empty file") << "empty.bin" << QByteArray("") << qint64(0) << 0;
        // The size counts bytes, not characters: six Cyrillic letters take two bytes each in
        // UTF-8.
        QTest::newRow("utf-8 text") << "text.txt" << QByteArray("Привет") << qint64(12) << 0;
        QTest::newRow("large") << "big.bin" << QByteArray(100000, 'z') << qint64(100000) << 0;
        QTest::newRow("missing") << "missing.bin" << QByteArray() << qint64(-1) << ENOENT;
        QTest::newRow("folder") << "." << QByteArray() << qint64(-1) << EISDIR;
    }
    void fileSize()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(int, error);
        const QString file = path(name);
        if (!content.isNull())
            writeFile(file, content);
        // With false a failure is reported only as -1; with true the same failure is raised with
        // its system error. When there is no error, both forms must give the same size.
        QCOMPARE(GetFileSizeOf(file, false), size);
        if (error == 0) {
            QCOMPARE(GetFileSizeOf(file, true), size);
            return;
        }
        try {
            GetFileSizeOf(file, true);
            QFAIL("no exception");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(), sysErrorWithNumber(error));
        }
    }
};

KADRIX_TEST_MAIN(TestSysUtils)

#include "tst_sysutils.moc"
