// The connection library through the program's loader: the configuration buffer, Kadrix.cfg, the
// connection dialog, rescue copies on both backends, and the loader's failures.

#include "AppStyleRecord.h"
#include "ConnLibrary.h"
#include "Exceptions.h"
#include "ModalAnswerer.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibrary>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

using KTest::Backend;
using KTest::ModalAnswerer;

namespace {

// Needs quoting in a connection string, and is Cyrillic: every place it could leak is checked.
const QString kPassword = QStringLiteral("Тайна;\"42\" пароль");

// Sets an environment variable for the life of the object.
class EnvGuard
{
public:
    // The initialisers read the old state before the body writes the new value. They run in the
    // order the members are declared, so m_had and m_old both describe the variable as it was
    // before this object.
    EnvGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Several guards in one test are undone in reverse order of their creation. A variable that
    // was unset is removed again rather than set to an empty string, since programs can tell the
    // two apart.
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the guard. The callers pass
    // string literals.
    const char *m_name;
    // Needed beside m_old because qgetenv gives an empty array both for an unset variable and for
    // an empty one.
    bool m_had;
    QByteArray m_old;
};

// A file that cannot be opened reads as empty, the same as an empty file. dialogStartsFrom relies
// on this: its rows without a configuration file expect empty bytes afterwards. A test that must
// tell the two apart has to check for existence as well.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so the old content is gone. The QFile is closed when the function returns,
// so a caller may read the file at once. The parent folder is not created here; tests that write
// into a new folder call mkpath first.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool writeText(const QString &path, const QString &text)
{
    return writeBytes(path, text.toUtf8());
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// regular file with st_mode 0100600 gives 0600. A file that cannot be examined gives -1, which
// equals no real mode and so fails a comparison.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString libraryFolder()
{
    return QStringLiteral(KADRIX_TEST_KADOCONN_FOLDER);
}

// Asks about the state without calling load(), so the question itself does not bring the library
// in.
bool libraryLoaded(const QString &folder)
{
    return QLibrary(QDir(folder).filePath(QString::fromLatin1(kConnLibraryName))).isLoaded();
}

// The text starts with ';' so that it can be appended straight to the result of connectionString.
// For "'dd.mm.yyyy'", true and 250 it is
// ";*Date_Format='dd.mm.yyyy';*Upper_Enabled=1;*WatchDog=250". The chained arg calls fill the
// lowest marker left, so a date format must not itself contain something like %2.
QString options(const QString &dateFormat, bool upper, int watchDog)
{
    return QStringLiteral(";*Date_Format=%1;*Upper_Enabled=%2;*WatchDog=%3")
        .arg(dateFormat)
        .arg(upper ? 1 : 0)
        .arg(watchDog);
}

// The options expected in a newly made configuration when the program passes none. The
// sqliteDefault row text in dialogStartsFrom_data spells out the same three values for the
// dialog's fields, so a new default has to be changed in both places.
const QString kDefaultOptions = options(QStringLiteral("'yyyy-mm-dd'"), false, 1000);

// The server and database of a PostgreSQL test database.
struct PgParams
{
    QString Host;
    // Stays 5432 when the connection info names no port, the same default that the rows without a
    // Port line expect from the library.
    int Port = 5432;
    QString User;
    QString Database;
};

// Works on the plain "key=value key=value" form: "host=/tmp/pg port=5433 dbname=t" is split at the
// spaces and each item at its first '='. Quoted values or values with spaces are not understood,
// so the test database must not use them. Keys other than these four are passed over.
PgParams pgParams(const KTest::TestDatabase &db)
{
    PgParams p;
    for (const QString &item : db.pgConnInfo().split(u' ', Qt::SkipEmptyParts)) {
        // Field 0 is the text before the first '='; the next line takes everything from field 1
        // on, so a value that contains '=' itself stays whole.
        const QString key = item.section(u'=', 0, 0);
        const QString value = item.section(u'=', 1);
        if (key == u"host")
            p.Host = value;
        else if (key == u"port")
            p.Port = value.toInt();
        else if (key == u"user")
            p.User = value;
        else if (key == u"dbname")
            p.Database = value;
    }
    return p;
}

// A configuration file naming the test database of the current backend.
QString configText(const KTest::TestDatabase &db, const QString &password = QString())
{
    // The password argument plays no part here, which lets tests that run on both backends pass
    // one without asking which backend is current.
    if (db.backend() == Backend::SQLite)
        return QStringLiteral("[Connection]\nBackend=SQLite\nFile=%1\n").arg(db.sqlitePath());
    const PgParams p = pgParams(db);
    // The password is written as it stands, because a value in the file runs to the end of its
    // line and needs no quoting for ';' or '"'. The last three values go in with one arg call, so
    // a '%' in one of them is not taken for a marker of the next.
    return QStringLiteral("[Connection]\nBackend=PostgreSQL\nHost=%1\nPort=%2\nDatabase=%3\n"
                          "User=%4\nPassword=%5\n")
        .arg(p.Host)
        .arg(p.Port)
        .arg(p.Database, p.User, password);
}

// The connection string the library gives for configText (without options).
QString connectionString(const KTest::TestDatabase &db, const QString &quotedPassword = QString())
{
    if (db.backend() == Backend::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=") + db.sqlitePath();
    const PgParams p = pgParams(db);
    // Unlike configText, this takes the password already in its quoted form: the whole value in
    // double quotes with each inner quote doubled. The caller spells that form out, so the
    // library's quoting is compared with a fixed text and not with a second implementation of it.
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4;"
                          "Password=%5;Persist Security Info=True")
        .arg(p.Host)
        .arg(p.Port)
        .arg(p.Database, p.User, quotedPassword);
}

// Runs SQL on the test database; empty or the error.
QString execSql(const KTest::TestDatabase &db, const QString &sql)
{
    if (db.backend() == Backend::SQLite) {
        sqlite3 *h = nullptr;
        QString error;
        // sqlite3_open creates a missing file, so this also works on a database that does not
        // exist yet.
        if (sqlite3_open(QFile::encodeName(db.sqlitePath()).constData(), &h) != SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(h));
        else if (sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(h));
        // Runs after a failed open too, because SQLite usually hands back a handle that must still
        // be released. The error text belongs to the handle, so it is copied into the QString
        // before this point.
        sqlite3_close(h);
        return error;
    }
    PGconn *c = PQconnectdb(db.pgConnInfo().toUtf8().constData());
    QString error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(c));
    } else {
        // PQexec takes several statements separated by ';' and returns the result of the last one
        // run. Without explicit transaction commands they form one transaction, so a failing
        // INSERT from makePeople leaves no table behind.
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        // Statements such as CREATE and INSERT end in PGRES_COMMAND_OK, those that return rows in
        // PGRES_TUPLES_OK. Both count as success.
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    // A connection object must be released even when connecting failed, so this stands outside the
    // branch.
    PQfinish(c);
    return error;
}

// The names of the people table, in insertion order; "<error>" when it cannot be read.
QStringList names(const KTest::TestDatabase &db)
{
    // makePeople numbers the rows from 1 in list order, and the id sorts them back into it.
    // Without ORDER BY neither backend promises an order, and the list comparisons could fail at
    // random.
    const char *sql = "SELECT name FROM people ORDER BY id";
    QStringList rows;
    if (db.backend() == Backend::SQLite) {
        sqlite3 *h = nullptr;
        sqlite3_stmt *st = nullptr;
        // Read-only, so looking at a missing database does not create it. The result is not
        // examined here because a handle that failed to open makes the prepare below fail, and
        // that yields "<error>".
        sqlite3_open_v2(
            QFile::encodeName(db.sqlitePath()).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
            rows << QStringLiteral("<error>");
        } else {
            while (sqlite3_step(st) == SQLITE_ROW)
                rows << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        // The statement goes before the connection: sqlite3_close refuses to close while a
        // statement is still alive. After a failed prepare st is null, which sqlite3_finalize
        // accepts.
        sqlite3_finalize(st);
        sqlite3_close(h);
        return rows;
    }
    PGconn *c = PQconnectdb(db.pgConnInfo().toUtf8().constData());
    PGresult *r = PQexec(c, sql);
    // A failed connection needs no check of its own: PQexec then gives an error result or null,
    // and PQresultStatus reports either as something other than PGRES_TUPLES_OK.
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        rows << QStringLiteral("<error>");
    else
        for (int i = 0; i < PQntuples(r); ++i)
            rows << QString::fromUtf8(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return rows;
}

// Returns an empty string on success, so the tests check isEmpty(). The first person gets id 1,
// the second id 2. Names are put into the SQL as they stand and so must not contain an apostrophe.
QString makePeople(const KTest::TestDatabase &db, const QStringList &people)
{
    QString sql = QStringLiteral("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);");
    int id = 0;
    for (const QString &name : people)
        sql += QStringLiteral("INSERT INTO people VALUES (%1, '%2');").arg(++id).arg(name);
    return execSql(db, sql);
}

// The id is the primary key and must still be free. After makePeople with one name the next free
// id is 2, which is what the tests pass.
QString addPerson(const KTest::TestDatabase &db, int id, const QString &name)
{
    return execSql(db, QStringLiteral("INSERT INTO people VALUES (%1, '%2')").arg(id).arg(name));
}

// Sorted by name, so that two listings of one folder can be compared directly. Subfolders and
// hidden files are left out, and a folder that does not exist gives an empty list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The folder with the rescue copies of the current backend's test database.
QString backupFolder(const KTest::TestDatabase &db, const QString &cfgPath)
{
    // The database file and the configuration file lie in different temporary folders in most of
    // these tests, so it matters which of the two the copies follow: the database for SQLite, the
    // configuration file for PostgreSQL.
    if (db.backend() == Backend::SQLite)
        return QFileInfo(db.sqlitePath()).absoluteDir().filePath(QStringLiteral("backup"));
    return QFileInfo(cfgPath).absoluteDir().filePath(QStringLiteral("backup"));
}

QString copyPattern(const KTest::TestDatabase &db)
{
    if (db.backend() == Backend::SQLite)
        return QStringLiteral("^%1_\\d{8}_\\d{6}\\.db$")
            .arg(QFileInfo(db.sqlitePath()).completeBaseName());
    return QStringLiteral("^%1_\\d{8}_\\d{6}\\.dump$").arg(db.databaseName());
}

// Enters the path in the file dialog's name field, as a user would, and accepts it; the
// dialog's own checks run. (selectFile leaves a focused name field as it is.)
void acceptFile(QFileDialog *dialog, const QString &path)
{
    dialog->setDirectory(QFileInfo(path).absolutePath());
    // "fileNameEdit" is the object name inside Qt's own file dialog. A native platform dialog has
    // no such child, and then the warning explains why the choice went wrong.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    else
        qWarning("the file dialog has no name field");
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual, so QFileDialog's own version with its checks still runs.
    static_cast<QDialog *>(dialog)->accept();
}

// Queues the choice of a file in the next file dialog.
void chooseFile(ModalAnswerer &answerer, const QString &path)
{
    // The path is captured by value because the action runs later, when the dialog opens, and
    // chooseFile has returned by then.
    answerer.enqueue([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            // A wrong window is closed as well as reported. It runs a modal loop, and leaving it
            // open would hang the test instead of failing it.
            qWarning("expected a file dialog, got %s", modal->metaObject()->className());
            modal->close();
            return;
        }
        acceptFile(dialog, path);
    });
}

// Clicks the button once the current event has been handled, so that a box it opens is
// answered by the answerer's next action rather than inside this one.
void clickLater(QWidget *root, const QString &text)
{
    // The button is also the context object of the timer, so the click is dropped if the dialog is
    // destroyed before the event loop gets to it.
    if (QAbstractButton *b = ModalAnswerer::findButton(root, text))
        QTimer::singleShot(0, b, &QAbstractButton::click);
    else
        qWarning("no button \"%s\"", qPrintable(text));
}

// The widget must both carry the object name and be a T; asking for QWidget therefore finds a
// panel of any widget class. A miss gives null after the warning. setText checks for that, while
// code that chains a call onto the result needs the name and type to match the dialog.
template <typename T> T *field(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qWarning("no field %s", name);
    return w;
}

// Empties the field by deleting its selection and then hands the text to typeText, instead of
// assigning it as QLineEdit::setText would. Empty text leaves the field cleared, which is how
// passwordFileIsOwnerOnly removes a password.
void setText(QWidget *root, const char *name, const QString &text)
{
    if (auto *e = field<QLineEdit>(root, name)) {
        e->selectAll();
        e->del();
        ModalAnswerer::typeText(e, text);
    }
}

// Fills the dialog with the test database of the current backend.
void fillDialog(QWidget *dialog, const KTest::TestDatabase &db, const QString &password)
{
    if (db.backend() == Backend::SQLite) {
        field<QRadioButton>(dialog, "rbSqlite")->click();
        // The path is absolute, while the dialog also accepts one relative to the configuration
        // file, as dialogCreatesANewDatabaseOnlyWhenAsked shows. The password argument is not used
        // for this backend.
        field<QLineEdit>(dialog, "edFile")->setText(db.sqlitePath());
        return;
    }
    const PgParams p = pgParams(db);
    field<QRadioButton>(dialog, "rbPostgres")->click();
    field<QLineEdit>(dialog, "edHost")->setText(p.Host);
    field<QSpinBox>(dialog, "sePort")->setValue(p.Port);
    setText(dialog, "edDatabase", p.Database);
    setText(dialog, "edUser", p.User);
    setText(dialog, "edPassword", password);
}

// The texts stay in the order in which the windows appeared, so a comparison with a list checks
// their order and number along with the wording.
QStringList seenTexts(const ModalAnswerer &answerer)
{
    QStringList texts;
    for (const ModalAnswerer::Seen &s : answerer.seen())
        texts << s.text;
    return texts;
}

// Every message of the process while it lives.
class LogCapture
{
public:
    // The lines of an earlier capture are dropped first. The filter rule switches on every level
    // of the kadrix categories, debug included; without it the quieter messages would never reach
    // the handler and a leak in them would go unseen.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        QLoggingCategory::setFilterRules(QStringLiteral("kadrix.*=true"));
    }
    // Takes away the filter rules and puts the earlier handler back, so the messages of later
    // tests go where they went before.
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
    }
    static QStringList lines() { return s_lines; }

private:
    // Messages are stored and not passed on to the earlier handler, so while a capture lives even
    // the warnings of the helpers above end up in the list and not in the test output.
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // The category may be null, and building a string from it then would lose the prefix, so
        // an empty text is used instead.
        s_lines << QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
    }
    // Static because a Qt message handler is a plain function pointer with no room for an object.
    // Two captures alive at once would share and clear the same list, so use one at a time.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Calls LoadAdoDbConnection of the real library directly on a raw buffer.
QString loadThroughEntry(QByteArray &memory, bool *rescueSupported)
{
    // Goes round LoadDbConnection on purpose: the program's side builds its own buffer, and here
    // the test must control each byte of it.
    QLibrary library(QDir(libraryFolder()).filePath(QString::fromLatin1(kConnLibraryName)));
    if (!library.load())
        return QStringLiteral("<not loaded>");
    using TInit = void (*)(QWidget *, void *);
    using TLoad = void (*)(char *, bool *);
    // The resolved addresses hold good only while the library is loaded, so both calls are made
    // before unload().
    auto init = reinterpret_cast<TInit>(library.resolve("InitDll"));
    auto load = reinterpret_cast<TLoad>(library.resolve("LoadAdoDbConnection"));
    // Comes before the load call, in the order the program's loader follows. The null pointers
    // stand for no parent window and no style record.
    init(nullptr, nullptr);
    load(memory.data(), rescueSupported);
    library.unload();
    // The terminator is looked for in bytes 0 to 1024, so the longest valid result is 1024 bytes
    // with its NUL in the last place. A NUL that first turns up in the guard zone counts as none,
    // and the returned mark then differs from any expected configuration.
    const qsizetype nul = memory.left(1025).indexOf('\0');
    return nul < 0 ? QStringLiteral("<no NUL>") : QString::fromUtf8(memory.left(nul));
}

} // namespace

// Qt Test runs initTestCase first and then each slot as a test, once per row where a slot of the
// same name with _data supplies rows. The rows are columns that QFETCH reads by name. Tests that
// drive dialogs queue their answers in a ModalAnswerer before the blocking call and check what was
// seen afterwards. Tests that need no server ask sqlitePassOnly and skip on the other backend.
class TestKAdoConn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void bufferConvention_data();
    void bufferConvention();
    void programCutsLongTextSafely();
    void missingConfigCreatesDefault_data();
    void missingConfigCreatesDefault();
    void unwritableFolderGivesEmptyConfiguration_data();
    void unwritableFolderGivesEmptyConfiguration();
    void damagedConfigIsReportedAndKept_data();
    void damagedConfigIsReportedAndKept();
    void storedConfigRoundTrip_data();
    void storedConfigRoundTrip();
    void dialogStartsFrom_data();
    void dialogStartsFrom();
    void dialogTakesProgramStyle();
    void browseChoosesFile_data();
    void browseChoosesFile();
    void dialogSavesOnlyChanges();
    void dialogCreatesANewDatabaseOnlyWhenAsked_data();
    void dialogCreatesANewDatabaseOnlyWhenAsked();
    void dialogRefusesBadValues_data();
    void dialogRefusesBadValues();
    void connectionTestReports_data();
    void connectionTestReports();
    void passwordFileIsOwnerOnly();
    void passwordNeverLogged();
    void rescueSupportFollowsTools_data();
    void rescueSupportFollowsTools();
    void pgToolsGetPasswordOnlyFromEnvironment_data();
    void pgToolsGetPasswordOnlyFromEnvironment();
    void rescueCopyRoundTrip();
    void rescueCopiesArePrivate_data();
    void rescueCopiesArePrivate();
    void damagedCopyIsRefused_data();
    void damagedCopyIsRefused();
    void cancelledChoiceChangesNothing();
    void restoreReplacesDamagedDatabase();
    void loaderFailures_data();
    void loaderFailures();

private:
    bool sqlitePassOnly();
};

// Returns the answer instead of skipping itself, because QSKIP leaves the function it is written
// in. Placed here it would return to the test, which would go on.
bool TestKAdoConn::sqlitePassOnly()
{
    return KTest::currentBackend() == Backend::SQLite;
}

void TestKAdoConn::initTestCase()
{
    // Set without a guard, so it holds for the whole process. Tests that need another folder lay
    // an EnvGuard over it, which puts this value back. If the check below fails, Qt Test runs none
    // of the other tests, so an unbuilt library shows up as one clear failure.
    qputenv("KADRIX_LIBRARY_FOLDER", libraryFolder().toUtf8());
    QVERIFY(
        QFileInfo::exists(QDir(libraryFolder()).filePath(QString::fromLatin1(kConnLibraryName))));
}

void TestKAdoConn::bufferConvention_data()
{
    QTest::addColumn<QString>("configName");
    QTest::addColumn<QByteArray>("passed"); // after the CR; empty: no CR at all
    QTest::addColumn<bool>("fillAll"); // the text takes all 1024 bytes and byte 1024 is not NUL
    QTest::addColumn<QString>("expectedOptions");

    // The text before the CR is the path of the configuration file, the text after it the
    // program's connection string, whose options must come back in the result.
    QTest::newRow("path and string split at CR")
        << "a.cfg"
        << QByteArray("Provider=SQLite;Data Source=;*Date_Format='dd.mm.yyyy';"
                      "*Upper_Enabled=1;*WatchDog=250")
        << false << options(QStringLiteral("'dd.mm.yyyy'"), true, 250);
    // With nothing after the path there are no options to keep, so the defaults are expected.
    QTest::newRow("no CR: all of it is the path")
        << "b.cfg" << QByteArray() << false << kDefaultOptions;
    // The expected 777 stands in the last three bytes of the text. A reader that stopped one byte
    // early would get 77, and one that went a byte too far would meet the 'X' at index 1024.
    QTest::newRow("1024 bytes, the last one read, byte 1024 never")
        << "c.cfg" << QByteArray("Provider=SQLite;Filler=") << true
        << options(QStringLiteral("'yyyy-mm-dd'"), false, 777);
}

void TestKAdoConn::bufferConvention()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QString, configName);
    QFETCH(QByteArray, passed);
    QFETCH(bool, fillAll);
    QFETCH(QString, expectedOptions);

    QTemporaryDir dir;
    const QString cfg = dir.filePath(configName);
    QByteArray text = QFile::encodeName(cfg);
    // The CR is added for the full buffer as well; otherwise that row would be one long path.
    if (!passed.isEmpty() || fillAll)
        text += '\r' + passed;
    if (fillAll) {
        const QByteArray tail(";*WatchDog=777");
        // Pads so that the tail ends exactly at byte 1023. With a path of 40 bytes the text so far
        // is 40 + 1 + 23 = 64 bytes and the tail has 14, so 946 filler bytes go in. The count must
        // not be negative, which a temporary path of ordinary length guarantees.
        text += QByteArray(1024 - text.size() - tail.size(), 'x') + tail;
        QCOMPARE(text.size(), 1024);
    }
    // The 1025-byte buffer, then a guard zone the library must not touch.
    QByteArray memory(1025 + 64, '#');
    // Copies the text alone, without a terminator; the next lines decide where a NUL stands.
    std::memcpy(memory.data(), text.constData(), size_t(text.size()));
    // In the full row no NUL follows the text inside the buffer, so the library has to stop by
    // length. In the other rows the bytes between the end of the text and index 1024 remain '#',
    // and anything read past the first NUL would spoil the options.
    memory[1024] = fillAll ? 'X' : '\0';
    if (!fillAll)
        memory[text.size()] = '\0';

    bool supported = false;
    const QString result = loadThroughEntry(memory, &supported);
    // The library writes its answer into the same buffer, so the guard zone is checked after the
    // call. One byte written at index 1025 or in the 63 behind it would show here.
    QCOMPARE(memory.mid(1025), QByteArray(64, '#'));
    // The database is called Kadrix.db whatever the configuration file is called, and lies in the
    // same folder. In these rows no configuration file exists, so this is the newly made default.
    QCOMPARE(result,
        QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath("Kadrix.db")
            + expectedOptions);
    QVERIFY(supported);
    // The file at exactly this path proves that the path was cut from the buffer at the right
    // place.
    QVERIFY(QFileInfo::exists(cfg));
}

void TestKAdoConn::programCutsLongTextSafely()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    // Given a configuration string far over the limit, of two-byte characters, options at its end,
    // the program hands over the path whole and the text cut before a character it cannot fit.
    QTemporaryDir dir;
    const QString cfg = dir.filePath("long.cfg");
    // In UTF-8 this takes 23 + 2200 + 12 = 2235 bytes, more than twice the limit. The watchdog
    // option stands behind any possible cut and is lost, so the result below carries the default
    // of 1000 and not 5.
    const QString passed = QStringLiteral("Provider=SQLite;Filler=") + QString(1100, u'ж')
        + QStringLiteral(";*WatchDog=5");
    const TDbConnectionConfig got = LoadDbConnection(cfg, passed);
    QCOMPARE(got.ConfigString,
        QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath("Kadrix.db")
            + kDefaultOptions);
    QVERIFY(QFileInfo::exists(cfg));

    // A stored configuration that does not fit is refused, not cut into another one.
    const QString tooLong = QStringLiteral("[Connection]\nBackend=PostgreSQL\nHost=h\nDatabase=d\n"
                                           "User=u\nPassword=")
        + QString(600, u'ё') + u'\n';
    // The 600 letters would fit if characters were counted, but in UTF-8 they take 1200 bytes, and
    // the buffer holds 1024.
    QVERIFY(writeText(cfg, tooLong));
    ModalAnswerer answerer;
    // Queued before the call, because the message box blocks inside LoadDbConnection until
    // something answers it.
    answerer.press(QMessageBox::Ok);
    const TDbConnectionConfig refused = LoadDbConnection(cfg, QString());
    QVERIFY(answerer.waitDone());
    // Refusal means an empty string and no rescue support, not an exception. The file is left for
    // the user to correct, as the last check shows.
    QCOMPARE(refused.ConfigString, QString());
    QVERIFY(!refused.RescueSupported);
    QCOMPARE(seenTexts(answerer),
        QStringList { QStringLiteral("Параметры подключения из файла \"%1\" не помещаются в "
                                     "1024 символа!")
                          .arg(cfg) });
    QCOMPARE(readBytes(cfg), tooLong.toUtf8());
}

void TestKAdoConn::missingConfigCreatesDefault_data()
{
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("expectedOptions");

    // The passed string has an empty Data Source, so the path comes from the library while the
    // three options are taken over as they are, including a WatchDog of 0.
    QTest::newRow("the program's options are kept")
        << "Provider=SQLite;Data Source=;*Date_Format=#mm/dd/yyyy#;*Upper_Enabled=1;*WatchDog=0"
        << options(QStringLiteral("#mm/dd/yyyy#"), true, 0);
    QTest::newRow("no options: the defaults") << "Provider=SQLite;Data Source=" << kDefaultOptions;
    QTest::newRow("nothing passed") << "" << kDefaultOptions;
}

void TestKAdoConn::missingConfigCreatesDefault()
{
    if (!sqlitePassOnly())
        QSKIP("the default is an SQLite configuration; checked on the SQLite pass");
    QFETCH(QString, passed);
    QFETCH(QString, expectedOptions);

    KTest::TempProgramFolder folder;
    const QString cfg = folder.filePath("Kadrix.cfg");
    const TDbConnectionConfig got = LoadDbConnection(cfg, passed);
    // The caller gets the absolute path, although the file stores the bare name. The file's folder
    // can therefore be moved as a whole.
    const QString expected = QStringLiteral("Provider=SQLite;Data Source=")
        + folder.filePath("Kadrix.db") + expectedOptions;
    QCOMPARE(got.ConfigString, expected);
    QVERIFY(got.RescueSupported);
    // The file names the database relative to itself, and the database is left to the schema.
    const QString text = QString::fromUtf8(readBytes(cfg));
    // The line breaks on both sides make this match a whole line, so a longer key or value that
    // merely contains the text does not pass.
    QVERIFY2(text.contains(QStringLiteral("\nBackend=SQLite\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nFile=Kadrix.db\n")), qPrintable(text));
    // Loading a configuration names the database but does not create it. The dialog behaves
    // differently: there OK creates the file after a question.
    QVERIFY(!QFileInfo::exists(folder.filePath("Kadrix.db")));
    // The library is held for the length of a call and released again by the time LoadDbConnection
    // returns.
    QVERIFY(!libraryLoaded(libraryFolder()));

    // Read again, the file gives the same, whatever the program passes now.
    QCOMPARE(LoadDbConnection(cfg, QStringLiteral("*WatchDog=42")).ConfigString, expected);
}

void TestKAdoConn::unwritableFolderGivesEmptyConfiguration_data()
{
    QTest::addColumn<QString>("relative"); // below a temporary folder, or absolute
    QTest::newRow("missing folder") << "missing/Kadrix.cfg";
    // plain.txt is written by the test itself, so the path runs through an ordinary file and no
    // folder can be made there.
    QTest::newRow("a file where the folder should be") << "plain.txt/Kadrix.cfg";
    // The proc file system does not allow new files for anyone, so this row also holds when the
    // tests run as root, where permission bits would not stop the write.
    QTest::newRow("a folder nobody may write") << "/proc/Kadrix.cfg";
    QTest::newRow("no path at all") << "";
}

void TestKAdoConn::unwritableFolderGivesEmptyConfiguration()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath("plain.txt"), QStringLiteral("x")));
    // An empty or absolute value is used as it is. Joined to the temporary folder, an empty one
    // would name the folder itself and not the absence of a path.
    const QString cfg
        = relative.isEmpty() || relative.startsWith(u'/') ? relative : dir.filePath(relative);
    // Nothing is queued, and the count at the end must be 0: a configuration that cannot be
    // written gives an empty result without a message box, unlike a damaged one.
    ModalAnswerer answerer;
    const TDbConnectionConfig got = LoadDbConnection(cfg, QStringLiteral("*WatchDog=5"));
    QCOMPARE(got.ConfigString, QString());
    QVERIFY(!got.RescueSupported);
    QVERIFY(cfg.isEmpty() || !QFileInfo::exists(cfg));
    QCOMPARE(answerer.seen().size(), 0);
}

void TestKAdoConn::damagedConfigIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // The bad line is the fourth, counting the section header, and the message gives its number
    // alone. Its text could be a mistyped password, as it is here.
    QTest::newRow("a line without '=' is not echoed")
        << QByteArray("[Connection]\nBackend=PostgreSQL\nDatabase=d\nPassword secret\n")
        << "строка 4 не распознана.";
    QTest::newRow("no backend") << QByteArray("[Connection]\nFile=a.db\n")
                                << "не указан тип базы данных (Backend).";
    // An empty file counts as damaged and not as missing, so no default configuration is written
    // over it.
    QTest::newRow("empty file") << QByteArray() << "не указан тип базы данных (Backend).";
    QTest::newRow("unknown backend") << QByteArray("[Connection]\nBackend=Access\n")
                                     << "неизвестный тип базы данных \"Access\".";
    // Port numbers end at 65535. The database name is given so that the port is the fault that
    // gets reported.
    QTest::newRow("port out of range")
        << QByteArray("[Connection]\nBackend=PostgreSQL\nPort=70000\nDatabase=d\n")
        << "неверный номер порта \"70000\".";
    QTest::newRow("SQLite without a file")
        << QByteArray("[Connection]\nBackend=SQLite\n") << "не указан файл базы данных (File).";
    QTest::newRow("watchdog not a number")
        << QByteArray("[Connection]\nBackend=SQLite\nFile=a.db\n[Options]\nWatchDog=abc\n")
        << "неверное значение WatchDog \"abc\".";
    // The options are joined with ';' in the connection string, so a format containing one could
    // not be told from the start of the next option.
    QTest::newRow("date format with ';'")
        << QByteArray("[Connection]\nBackend=SQLite\nFile=a.db\n[Options]\nDateFormat=a;b\n")
        << "неверный формат даты \"a;b\".";
    // The bytes FF and FE occur nowhere in valid UTF-8, so the file cannot be decoded, whatever
    // stands around them.
    QTest::newRow("not UTF-8") << QByteArray("[Connection]\nBackend=SQLite\nFile=\xff\xfe.db\n")
                               << "файл записан не в кодировке UTF-8.";
}

void TestKAdoConn::damagedConfigIsReportedAndKept()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeBytes(cfg, content));

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    const TDbConnectionConfig got = LoadDbConnection(cfg, QStringLiteral("*WatchDog=5"));
    QVERIFY(answerer.waitDone());
    QCOMPARE(got.ConfigString, QString());
    QVERIFY(!got.RescueSupported);
    // One box for one damaged file; a second one would mean that the fault was reported at two
    // levels.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen().first().text,
        QStringLiteral("Файл конфигурации подключения к базе данных \"%1\" повреждён: %2")
            .arg(cfg, reason));
    // The damaged file must keep its bytes, so that the user can still repair it by hand.
    QCOMPARE(readBytes(cfg), content);
}

void TestKAdoConn::storedConfigRoundTrip_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("expected"); // "<dir>" stands for the configuration's folder

    if (KTest::currentBackend() == Backend::SQLite) {
        // Each option stands in both places with different values, and the stored one wins each
        // time. The relative file name is resolved against the folder of the configuration.
        QTest::newRow("relative file, stored options")
            << "[Connection]\nBackend=SQLite\nFile=data/Personnel.db\n[Options]\n"
               "DateFormat=#mm/dd/yyyy#\nUpperEnabled=1\nWatchDog=0\n"
            << "*Date_Format='dd.mm.yyyy';*Upper_Enabled=0;*WatchDog=300"
            << "Provider=SQLite;Data Source=<dir>/data/Personnel.db;*Date_Format=#mm/dd/yyyy#;"
               "*Upper_Enabled=1;*WatchDog=0";
        // Covers what a person may type: a comment line, lower-case section and key names and CRLF
        // line ends. The path is absolute and stays as it is. With no Options section the
        // program's options are used.
        QTest::newRow("no stored options: the program's")
            << "; hand-written\r\n[connection]\r\nbackend=sqlite\r\nfile=/srv/kadrix/a.db\r\n"
            << "Provider=SQLite;*Date_Format='dd.mm.yyyy';*Upper_Enabled=1;*WatchDog=300"
            << "Provider=SQLite;Data Source=/srv/kadrix/a.db;*Date_Format='dd.mm.yyyy';"
               "*Upper_Enabled=1;*WatchDog=300";
        // Options are merged one by one. WatchDog comes from the file, Date_Format from the
        // program, and Upper_Enabled, which neither gives, is left out and not filled with a
        // default.
        QTest::newRow("some stored options, the rest the program's")
            << "[Connection]\nBackend=SQLite\nFile=../up.db\n[Options]\nWatchDog=2500\n"
            << "*Date_Format='dd.mm.yyyy';*WatchDog=300"
            << "Provider=SQLite;Data Source=<parent>/up.db;*Date_Format='dd.mm.yyyy';"
               "*WatchDog=2500";
        // The quotes go round the whole value, folder included, because an unquoted ';' would end
        // Data Source after "a".
        QTest::newRow("a ';' in the file name is quoted")
            << "[Connection]\nBackend=SQLite\nFile=a;b.db\n"
            << ""
            << "Provider=SQLite;Data Source=\"<dir>/a;b.db\"";
    } else {
        // The ';' in the password forces the outer quotes and each inner quote is doubled, so "42"
        // with its quotes becomes ""42"". Database and user need none and stay bare.
        QTest::newRow("password quoted, options kept")
            << QString(QStringLiteral("[Connection]\nBackend=PostgreSQL\nHost=db.example.org\n"
                                      "Port=5433\nDatabase=кадры\nUser=hr\nPassword=")
                   + kPassword
                   + QStringLiteral("\n[Options]\nDateFormat='yyyy-mm-dd'\n"
                                    "UpperEnabled=1\nWatchDog=1500\n"))
            << "*WatchDog=300"
            << "Provider=PostgreSQL;Host=db.example.org;Port=5433;Database=кадры;User ID=hr;"
               "Password=\"Тайна;\"\"42\"\" пароль\";Persist Security Info=True;"
               "*Date_Format='yyyy-mm-dd';*Upper_Enabled=1;*WatchDog=1500";
        // Empty values keep their keys in the string, and a missing Port line becomes 5432.
        QTest::newRow("empty password, default port")
            << "[Connection]\nBackend=PostgreSQL\nHost=\nDatabase=kadrix\nUser=\nPassword=\n"
            << "*Upper_Enabled=0"
            << "Provider=PostgreSQL;Host=;Port=5432;Database=kadrix;User ID=;Password=;"
               "Persist Security Info=True;*Upper_Enabled=0";
        // In the file the value is a space, "a", two backslashes, "b", a backslash with "t", "c"
        // and a space. Decoded, it has one backslash and a real tab, and both outer spaces
        // survive, so the value is quoted in the connection string.
        QTest::newRow("escaped characters in a value")
            << "[Connection]\nBackend=PostgreSQL\nHost=h\nDatabase=d\nUser=u\n"
               "Password= a\\\\b\\tc \n"
            << ""
            << "Provider=PostgreSQL;Host=h;Port=5432;Database=d;User ID=u;"
               "Password=\" a\\b\tc \";Persist Security Info=True";
    }
}

void TestKAdoConn::storedConfigRoundTrip()
{
    QFETCH(QString, content);
    QFETCH(QString, passed);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, content));
    // The rows are built before the temporary folder exists, so they carry marks that are filled
    // in here. For a folder /tmp/x, <dir> becomes /tmp/x and <parent> becomes /tmp, where
    // "../up.db" leads.
    expected.replace(QStringLiteral("<dir>"), dir.path());
    expected.replace(QStringLiteral("<parent>"), QFileInfo(dir.path()).absolutePath());

    ModalAnswerer answerer;
    const TDbConnectionConfig got = LoadDbConnection(cfg, passed);
    QCOMPARE(got.ConfigString, expected);
    QCOMPARE(answerer.seen().size(), 0);
    // Reading never rewrites the file.
    QCOMPARE(QString::fromUtf8(readBytes(cfg)), content);
}

void TestKAdoConn::dialogStartsFrom_data()
{
    QTest::addColumn<QByteArray>("file"); // the configuration file; empty: none
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("expected"); // the fields as "name=value|..."
    QTest::addColumn<QString>("warning"); // the start of a box shown first, or empty

    const QString sqliteDefault
        = QStringLiteral("sqlite=1|file=Kadrix.db|host=|port=5432|database=|user=|password=|"
                         "date='yyyy-mm-dd'|upper=0|watchdog=1000");
    // Shows the file name relative to the configuration, as it would be stored, and not the
    // absolute path that LoadDbConnection returns.
    QTest::newRow("nothing: Kadrix.db beside the file")
        << QByteArray() << "" << sqliteDefault << "";
    // The field must show the password without the quotes of the connection string: "p;w" in
    // quotes becomes p;w.
    QTest::newRow("the program's server string")
        << QByteArray()
        << "Provider=PostgreSQL;Host=h;Port=6000;Database=d;User ID=u;Password=\"p;w\";"
           "*Date_Format=#mm/dd/yyyy#;*Upper_Enabled=1;*WatchDog=300"
        << "sqlite=0|file=|host=h|port=6000|database=d|user=u|password=p;w|"
           "date=#mm/dd/yyyy#|upper=1|watchdog=300"
        << "";
    // The connection comes whole from the file; nothing of the program's server shows up in the
    // fields. The options are merged: WatchDog 0 from the file, Upper_Enabled 1 from the program
    // and the default date format, which neither gives.
    QTest::newRow("the file over the program's string")
        << QByteArray("[Connection]\nBackend=SQLite\nFile=data.db\n[Options]\nWatchDog=0\n")
        << "Provider=PostgreSQL;Host=h;Database=d;*Upper_Enabled=1;*WatchDog=300"
        << "sqlite=1|file=data.db|host=|port=5432|database=|user=|password=|"
           "date='yyyy-mm-dd'|upper=1|watchdog=0"
        << "";
    QTest::newRow("a damaged file is reported, then the program's string")
        << QByteArray("[Connection]\nBackend=Access\n") << "" << sqliteDefault
        << "Файл конфигурации подключения к базе данных";
}

void TestKAdoConn::dialogStartsFrom()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QByteArray, file);
    QFETCH(QString, passed);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    if (!file.isEmpty())
        QVERIFY(writeBytes(cfg, file));

    ModalAnswerer answerer;
    // Queued ahead of the dialog's action because the report of the damaged file appears first. In
    // the other order the field reader would be given the message box.
    if (!warning.isEmpty())
        answerer.press(QMessageBox::Ok);
    QString fields;
    // Capturing by reference is sound here because the action runs inside ChangeDbParameters
    // below, while the locals are alive. The fields are read now, since the dialog no longer
    // exists after that call.
    answerer.enqueue([&](QWidget *d) {
        QStringList f;
        f << QStringLiteral("sqlite=%1").arg(field<QRadioButton>(d, "rbSqlite")->isChecked());
        for (const auto &[key, name] : { std::pair { "file", "edFile" }, { "host", "edHost" } })
            f << QString::fromLatin1(key) + u'=' + field<QLineEdit>(d, name)->text();
        f << QStringLiteral("port=%1").arg(field<QSpinBox>(d, "sePort")->value());
        for (const auto &[key, name] : { std::pair { "database", "edDatabase" },
                 { "user", "edUser" }, { "password", "edPassword" }, { "date", "edDateFormat" } })
            f << QString::fromLatin1(key) + u'=' + field<QLineEdit>(d, name)->text();
        f << QStringLiteral("upper=%1").arg(field<QCheckBox>(d, "cbUpperEnabled")->isChecked());
        f << QStringLiteral("watchdog=%1").arg(field<QSpinBox>(d, "seWatchDog")->value());
        fields = f.join(u'|');
        clickLater(d, QStringLiteral("Отмена"));
    });
    // Cancelling gives false, and the file must then be as it was; where no file existed,
    // readBytes gives the same empty bytes as the row.
    QVERIFY(!ChangeDbParameters(cfg, passed));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(fields, expected);
    if (!warning.isEmpty())
        QVERIFY2(answerer.seen().first().text.startsWith(warning),
            qPrintable(answerer.seen().first().text));
    QCOMPARE(readBytes(cfg), file);
}

void TestKAdoConn::dialogTakesProgramStyle()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    // The record handed to InitDll colours the dialog and its buttons panel and sets its font.
    const TAppStyleRecord saved = AppStyle();
    AppStyle().FormColor = 0x00336699; // 0x00BBGGRR
    AppStyle().DialogPanelColor = 0x00CCEEFF;
    AppStyle().MainFont.Size = 15;
    QTemporaryDir dir;
    ModalAnswerer answerer;
    QColor form;
    QColor panel;
    int points = 0;
    answerer.enqueue([&](QWidget *d) {
        form = d->palette().color(QPalette::Window);
        panel = field<QWidget>(d, "ButtonsPanel")->palette().color(QPalette::Window);
        points = field<QLineEdit>(d, "edFile")->font().pointSize();
        clickLater(d, QStringLiteral("Отмена"));
    });
    ChangeDbParameters(dir.filePath("Kadrix.cfg"), QString());
    // Put back before the first check: a failed check returns at once and would leave these
    // colours to the tests that follow.
    AppStyle() = saved;
    QVERIFY(answerer.waitDone());
    // The record stores colours with blue in the high byte. 0x00336699 is blue 33, green 66, red
    // 99, so QColor, which takes red first, must hold 99, 66, 33. In the same way 0x00CCEEFF
    // becomes FF, EE, CC.
    QCOMPARE(form, QColor(0x99, 0x66, 0x33));
    QCOMPARE(panel, QColor(0xFF, 0xEE, 0xCC));
    QCOMPARE(points, 15);
}

void TestKAdoConn::browseChoosesFile_data()
{
    QTest::addColumn<QString>("chosen"); // "<dir>": the configuration's folder; empty: cancelled
    QTest::addColumn<QString>("expected");

    // The typed name has no extension and ".db" is added. The file need not exist yet, and as it
    // lies below the configuration's folder the field gets the relative form.
    QTest::newRow("a new file below the folder stays relative") << "<dir>/data/new"
                                                                << "data/new.db";
    QTest::newRow("an existing file elsewhere is absolute") << "<other>/people.db"
                                                            << "<other>/people.db";
    QTest::newRow("cancelled: the field as it was") << ""
                                                    << "Kadrix.db";
}

void TestKAdoConn::browseChoosesFile()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QTemporaryDir other;
    // The folder for the new file has to exist, since only the file itself may be missing in that
    // row.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
    QVERIFY(writeBytes(other.filePath("people.db"), QByteArray()));
    for (QString *s : { &chosen, &expected }) {
        s->replace(QStringLiteral("<dir>"), dir.path());
        s->replace(QStringLiteral("<other>"), other.path());
    }

    ModalAnswerer answerer;
    // Three windows follow one another: the parameters dialog, where this clicks the browse
    // button, then the file dialog, then the parameters dialog again, where the field is read. The
    // answers have to be queued in that order.
    answerer.enqueue([](QWidget *d) { clickLater(d, QStringLiteral("Обзор...")); });
    QString acceptText;
    if (chosen.isEmpty()) {
        answerer.reject();
    } else {
        answerer.enqueue([&](QWidget *modal) {
            auto *fd = qobject_cast<QFileDialog *>(modal);
            if (!fd) {
                modal->close();
                return;
            }
            // Read while the dialog is open and compared after the call, because a failed check
            // inside the action would leave only the action and not the test.
            acceptText = fd->labelText(QFileDialog::Accept);
            acceptFile(fd, chosen);
        });
    }
    QString shown;
    answerer.enqueue([&](QWidget *d) {
        shown = field<QLineEdit>(d, "edFile")->text();
        clickLater(d, QStringLiteral("Отмена"));
    });
    ChangeDbParameters(dir.filePath("Kadrix.cfg"), QString());
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // Entry 0 is the parameters dialog and entry 1 the file dialog opened from it.
    QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Файл базы данных SQLite"));
    if (!chosen.isEmpty())
        QCOMPARE(acceptText, QStringLiteral("Выбрать"));
    QCOMPARE(shown, expected);
}

void TestKAdoConn::dialogSavesOnlyChanges()
{
    // Given no configuration file, the dialog starts from the program's string; OK writes the
    // database of this backend with new options, and the library then gives exactly that back.
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Иванов") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");

    ModalAnswerer answerer;
    answerer.enqueue([&](QWidget *dialog) {
        // On the SQLite pass the password is ignored, on the PostgreSQL pass it has to survive
        // quoting, saving and reading back.
        fillDialog(dialog, db, kPassword);
        setText(dialog, "edDateFormat", QStringLiteral("'dd.mm.yyyy'"));
        field<QCheckBox>(dialog, "cbUpperEnabled")->setChecked(true);
        field<QSpinBox>(dialog, "seWatchDog")->setValue(0);
        clickLater(dialog, QStringLiteral("Проверить соединение"));
    });
    // Answers the report of the connection test. The dialog is still open behind it and comes up
    // again for the next action, which presses OK.
    answerer.press(QMessageBox::Ok);
    answerer.enqueue([](QWidget *dialog) { clickLater(dialog, QStringLiteral("OK")); });
    QVERIFY(ChangeDbParameters(cfg, QStringLiteral("Provider=SQLite;Data Source=;*WatchDog=1000")));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Настройка соединения с БД"));
    QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Information);
    QVERIFY2(answerer.seen().at(1).text.contains(QStringLiteral("установлено успешно")),
        qPrintable(answerer.seen().at(1).text));

    // The outer quotes and the doubled inner ones are what the library adds. connectionString uses
    // this on PostgreSQL and leaves it out for SQLite.
    const QString quoted = QStringLiteral("\"Тайна;\"\"42\"\" пароль\"");
    const QString expected
        = connectionString(db, quoted) + options(QStringLiteral("'dd.mm.yyyy'"), true, 0);
    // The program passes the default options here, yet the values entered in the dialog are
    // expected, because stored options go before passed ones.
    QCOMPARE(LoadDbConnection(cfg, kDefaultOptions).ConfigString, expected);
    const QByteArray saved = readBytes(cfg);

    // OK with nothing changed: false, and the file is not written again.
    answerer.clearSeen();
    answerer.enqueue([](QWidget *dialog) { clickLater(dialog, QStringLiteral("OK")); });
    QVERIFY(!ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(readBytes(cfg), saved);

    // A change cancelled: false, the file as it was.
    answerer.enqueue([](QWidget *dialog) {
        // Changes an option, the backend and the file, so that a dialog that saved any part of its
        // state on cancel would be caught by the byte comparison.
        field<QSpinBox>(dialog, "seWatchDog")->setValue(5000);
        field<QRadioButton>(dialog, "rbSqlite")->click();
        field<QLineEdit>(dialog, "edFile")->setText(QStringLiteral("other.db"));
        clickLater(dialog, QStringLiteral("Отмена"));
    });
    QVERIFY(!ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(readBytes(cfg), saved);

    // A real change: true, and the new value is what the library reads.
    answerer.enqueue([](QWidget *dialog) {
        field<QSpinBox>(dialog, "seWatchDog")->setValue(2000);
        clickLater(dialog, QStringLiteral("OK"));
    });
    QVERIFY(ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    // Only WatchDog differs from the first save. The date format and the upper-case option set
    // earlier must come through a save that did not touch them.
    QCOMPARE(LoadDbConnection(cfg, QString()).ConfigString,
        connectionString(db, quoted) + options(QStringLiteral("'dd.mm.yyyy'"), true, 2000));
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void TestKAdoConn::dialogCreatesANewDatabaseOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Нет: back to the dialog") << "Нет";
    QTest::newRow("Да: a new database") << "Да";
}

void TestKAdoConn::dialogCreatesANewDatabaseOnlyWhenAsked()
{
    // Given a name with no file behind it, OK asks (with "Нет" the default) before a database is
    // made; "Нет" leaves the dialog open with nothing written.
    if (!sqlitePassOnly())
        QSKIP("a file of the embedded backend");
    QFETCH(QString, answer);
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    const QString fresh = dir.filePath("Новая база.db");

    ModalAnswerer answerer;
    bool stillOpen = false;
    answerer.enqueue([&](QWidget *dialog) {
        field<QRadioButton>(dialog, "rbSqlite")->click();
        // The typed name is relative, while the question is expected to show the full path of the
        // same file in the configuration's folder.
        setText(dialog, "edFile", QStringLiteral("Новая база.db"));
        clickLater(dialog, QStringLiteral("OK"));
    });
    answerer.pressButton(answer);
    // After "Нет" the dialog comes up once more and needs an answer of its own, or its modal loop
    // would not end. After "Да" it closes, and an extra action would stay in the queue.
    if (answer == QStringLiteral("Нет")) {
        answerer.enqueue([&](QWidget *dialog) {
            // The object name shows that it is the parameters dialog again and not some other box.
            stillOpen = qobject_cast<QDialog *>(dialog)
                && dialog->objectName() == QLatin1String("FormConnParams");
            clickLater(dialog, QStringLiteral("Отмена"));
        });
    }
    const bool changed = ChangeDbParameters(cfg, QStringLiteral("Provider=SQLite;Data Source="));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // Guards the access to entry 1 below when no question was asked.
    QVERIFY(answerer.seen().size() >= 2);
    const ModalAnswerer::Seen question = answerer.seen().at(1);
    QCOMPARE(question.text,
        QStringLiteral("Файл базы данных \"%1\" не найден.\n\nСоздать новую базу данных?")
            .arg(fresh));
    QCOMPARE(question.defaultButton, QStringLiteral("Нет"));
    if (answer == QStringLiteral("Нет")) {
        QVERIFY(!changed);
        QVERIFY(stillOpen);
        QVERIFY(!QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(cfg));
        return;
    }
    QVERIFY(changed);
    // The file is made by the OK itself, before anything connects to it.
    QVERIFY(QFileInfo(fresh).isFile());
    QCOMPARE(LoadDbConnection(cfg, QString()).ConfigString,
        QStringLiteral("Provider=SQLite;Data Source=") + fresh + kDefaultOptions);
}

void TestKAdoConn::dialogRefusesBadValues_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    if (KTest::currentBackend() == Backend::SQLite) {
        QTest::newRow("no file") << "edFile"
                                 << ""
                                 << "Укажите файл базы данных!";
        QTest::newRow("missing folder") << "edFile"
                                        << "<dir>/nowhere/a.db"
                                        << "Папка \"<dir>/nowhere\" не найдена!";
        QTest::newRow("a folder, not a file")
            << "edFile"
            << "<dir>"
            << "\"<dir>\" является папкой, а не файлом базы данных!";
        // The message names a remedy and appears before anything is saved, so the dialog cannot
        // store a configuration that LoadDbConnection would then refuse.
        QTest::newRow("longer than the buffer")
            << "edFile"
            << "<deep>.db"
            << "Параметры подключения не помещаются в 1024 символа! Сократите путь к файлу "
               "базы данных или другие параметры.";
    } else {
        QTest::newRow("no database") << "edDatabase"
                                     << ""
                                     << "Укажите имя базы данных!";
    }
    // These two rows stand outside the branch because the options are checked in the same way for
    // both backends.
    QTest::newRow("no date format") << "edDateFormat"
                                    << ""
                                    << "Укажите формат даты!";
    QTest::newRow("';' in the date format") << "edDateFormat"
                                            << "'dd;mm'"
                                            << "Формат даты не может содержать символ ';'!";
}

void TestKAdoConn::dialogRefusesBadValues()
{
    QFETCH(QString, fieldName);
    QFETCH(QString, value);
    QFETCH(QString, message);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    // Folders of long Cyrillic names: more than 1024 bytes of path in all.
    const QString part(120, u'я');
    // Each name has 120 letters but 240 bytes, under the usual limit of 255 for one name. Four of
    // them with three slashes make 963 bytes; with ".db", the 28 bytes of provider text and the 58
    // bytes of default options the configuration reaches 1052 before the temporary folder is
    // counted.
    const QString deep = dir.filePath(part + u'/' + part + u'/' + part + u'/' + part);
    // The three folders above the file are really made, so that the row meets the length check and
    // not the message about a missing folder.
    if (value.contains(QStringLiteral("<deep>")))
        QVERIFY(QDir().mkpath(QFileInfo(deep).absolutePath()));
    value.replace(QStringLiteral("<deep>"), deep);
    value.replace(QStringLiteral("<dir>"), dir.path());
    message.replace(QStringLiteral("<dir>"), dir.path());

    // The warning keeps the dialog open; it is then cancelled and nothing is written.
    ModalAnswerer answerer;
    answerer.enqueue([&](QWidget *dialog) {
        // All fields are first filled with good values and then one is spoiled, so the message can
        // be traced to that field.
        fillDialog(dialog, db, QString());
        field<QLineEdit>(dialog, fieldName.toLatin1().constData())->setText(value);
        clickLater(dialog, QStringLiteral("OK"));
    });
    answerer.press(QMessageBox::Ok);
    answerer.enqueue([](QWidget *dialog) { clickLater(dialog, QStringLiteral("Отмена")); });
    QVERIFY(!ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The dialog, the warning and the dialog again. A second warning, or a dialog that closed by
    // itself, would change the count.
    QCOMPARE(answerer.seen().size(), 3);
    QCOMPARE(answerer.seen().at(1).text, message);
    QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Warning);
    QVERIFY(!QFileInfo::exists(cfg));
}

void TestKAdoConn::connectionTestReports_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("value"); // "<dir>": a temporary folder; "<garbage>": a file in it
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("message"); // the start of the text

    const int info = QMessageBox::Information;
    const int critical = QMessageBox::Critical;
    if (KTest::currentBackend() == Backend::SQLite) {
        // An empty field name leaves the dialog as fillDialog set it, so this row tests the
        // database itself.
        QTest::newRow("sound database")
            << ""
            << "" << info << "Соединение с базой данных установлено успешно.";
        QTest::newRow("not a database")
            << "edFile"
            << "<garbage>" << critical
            << "Не удалось открыть базу данных \"<garbage>\": файл не является базой данных SQLite";
        QTest::newRow("missing folder")
            << "edFile"
            << "<dir>/nowhere/a.db" << critical << "Папка \"<dir>/nowhere\" не найдена!";
        // A missing file in an existing folder is reported as information, not as an error. The
        // test must not create it either, which the last check of connectionTestReports makes sure
        // of.
        QTest::newRow("file still to be created")
            << "edFile"
            << "<dir>/new.db" << info
            << "Файл базы данных \"<dir>/new.db\" ещё не создан; он будет создан при "
               "сохранении параметров подключения.";
    } else {
        QTest::newRow("reachable server")
            << ""
            << "" << info << "Соединение с сервером PostgreSQL установлено успешно.";
        // The row ends at the line break because the rest is the server's or libpq's own wording,
        // which depends on version and language.
        QTest::newRow("unknown database")
            << "edDatabase"
            << "kadrix_no_such_db" << critical << "Не удалось подключиться к серверу PostgreSQL:\n";
        // libpq takes a host that begins with '/' as the folder of a Unix socket. The temporary
        // folder holds no socket, so the attempt fails at once, without a name lookup or a
        // timeout.
        QTest::newRow("no server there")
            << "edHost"
            << "<dir>" << critical << "Не удалось подключиться к серверу PostgreSQL:\n";
    }
}

void TestKAdoConn::connectionTestReports()
{
    QFETCH(QString, fieldName);
    QFETCH(QString, value);
    QFETCH(int, icon);
    QFETCH(QString, message);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Петров") }).isEmpty());
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.db");
    // Large enough for a whole database page but without the header that an SQLite file starts
    // with, so it is refused for its content and not its size.
    QVERIFY(writeBytes(garbage, QByteArray(4096, 'z')));
    for (QString *s : { &value, &message }) {
        s->replace(QStringLiteral("<garbage>"), garbage);
        s->replace(QStringLiteral("<dir>"), dir.path());
    }

    ModalAnswerer answerer;
    answerer.enqueue([&](QWidget *dialog) {
        fillDialog(dialog, db, kPassword);
        if (!fieldName.isEmpty())
            field<QLineEdit>(dialog, fieldName.toLatin1().constData())->setText(value);
        clickLater(dialog, QStringLiteral("Проверить соединение"));
    });
    answerer.press(QMessageBox::Ok);
    answerer.enqueue([](QWidget *dialog) { clickLater(dialog, QStringLiteral("Отмена")); });
    // The test of a connection saves nothing, and the dialog is then cancelled, so the result is
    // false even after a successful test.
    QVERIFY(!ChangeDbParameters(dir.filePath("Kadrix.cfg"), QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    const ModalAnswerer::Seen box = answerer.seen().at(1);
    QCOMPARE(int(box.icon), icon);
    QVERIFY2(box.text.startsWith(message), qPrintable(box.text));
    // Matters for the failing rows above all, where the text of a connection error is passed on to
    // the user.
    QVERIFY(!box.text.contains(kPassword));
    QVERIFY(!QFileInfo::exists(dir.filePath("new.db")));
}

void TestKAdoConn::passwordFileIsOwnerOnly()
{
    if (KTest::currentBackend() != Backend::PostgreSQL)
        QSKIP("only a server configuration holds a password");
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    // Given a file everybody may read, saving a password in the dialog leaves it to its owner.
    QVERIFY(writeText(cfg, configText(db)));
    // Set explicitly so that the result does not depend on the umask, and so that the 0600
    // expected below can come only from the save.
    QVERIFY(::chmod(QFile::encodeName(cfg).constData(), 0644) == 0);

    ModalAnswerer answerer;
    answerer.enqueue([&](QWidget *dialog) {
        auto *password = field<QLineEdit>(dialog, "edPassword");
        if (password->echoMode() != QLineEdit::Password)
            qWarning("the password is shown");
        // The other fields are filled from the file written above; the password is the single
        // change, and it is enough to make OK save.
        setText(dialog, "edPassword", kPassword);
        clickLater(dialog, QStringLiteral("OK"));
    });
    QVERIFY(ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(fileMode(cfg), 0600);
    // The file holds the password in its raw form, without the quotes it gets in the connection
    // string.
    QVERIFY(QString::fromUtf8(readBytes(cfg)).contains(QStringLiteral("Password=") + kPassword));

    // Without the password the file may be shared again; a new file with one starts as 0600.
    QVERIFY(writeText(cfg, configText(db, kPassword)));
    QVERIFY(::chmod(QFile::encodeName(cfg).constData(), 0644) == 0);
    answerer.enqueue([&](QWidget *dialog) {
        setText(dialog, "edPassword", QString());
        clickLater(dialog, QStringLiteral("OK"));
    });
    // Clearing the password counts as a change, so the file is written again. It keeps the mode
    // 0644 it had, since nothing in it needs hiding now.
    QVERIFY(ChangeDbParameters(cfg, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(fileMode(cfg), 0644);

    const QString fresh = dir.filePath("fresh.cfg");
    answerer.enqueue([&](QWidget *dialog) {
        fillDialog(dialog, db, kPassword);
        clickLater(dialog, QStringLiteral("OK"));
    });
    // No file existed, so there was no mode to take over; 0600 must come from the way the file is
    // made.
    QVERIFY(ChangeDbParameters(fresh, QString()));
    QVERIFY(answerer.waitDone());
    QCOMPARE(fileMode(fresh), 0600);
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void TestKAdoConn::passwordNeverLogged()
{
    if (KTest::currentBackend() != Backend::PostgreSQL)
        QSKIP("only a server configuration holds a password");
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Сидоров") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    ModalAnswerer answerer;
    QStringList logged;
    {
        LogCapture capture;
        // Every operation with the password in play: save and test in the dialog, load, make a
        // rescue copy, put it back, and fail to load a library.
        answerer.enqueue([&](QWidget *dialog) {
            fillDialog(dialog, db, kPassword);
            clickLater(dialog, QStringLiteral("Проверить соединение"));
        });
        answerer.press(QMessageBox::Ok);
        answerer.enqueue([](QWidget *dialog) { clickLater(dialog, QStringLiteral("OK")); });
        QVERIFY(ChangeDbParameters(cfg, QString()));
        QVERIFY(!LoadDbConnection(cfg, kDefaultOptions).ConfigString.isEmpty());
        answerer.press(QMessageBox::Ok);
        // The copy runs the client program with the stored password, and its report is the box
        // answered by the press queued just before.
        CreateDbRescueCopy(cfg);
        const QStringList copies = filesIn(backupFolder(db, cfg));
        QCOMPARE(copies.size(), 1);
        // Two windows follow: the file dialog, which gets the copy just made, and the report of
        // the restore.
        chooseFile(answerer, QDir(backupFolder(db, cfg)).filePath(copies.first()));
        answerer.press(QMessageBox::Ok);
        QVERIFY(RestoreDbRescueCopy(cfg));
        {
            // The folder does not exist, so loading fails and the loader throws. The password is
            // passed as the connection text to see that the failure does not log its arguments.
            // The inner block puts the real folder back.
            EnvGuard nowhere("KADRIX_LIBRARY_FOLDER", dir.filePath("nowhere").toUtf8());
            QVERIFY_THROWS_EXCEPTION(EDllException, LoadDbConnection(cfg, kPassword));
        }
        QVERIFY(answerer.waitDone());
        // Copied out inside the block; after it the usual message handler is back, so the output
        // of the checks below is not captured.
        logged = LogCapture::lines();
    }
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The log did speak, so its silence about the password means something.
    QVERIFY2(logged.size() >= 4, qPrintable(logged.join(u'\n')));
    // The two words are looked for separately because the part between them holds quotes. A log
    // line with the quoted or escaped password would not contain the original text as a whole but
    // would still contain these words.
    for (const QString &line : std::as_const(logged)) {
        QVERIFY2(!line.contains(QStringLiteral("Тайна")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("пароль")), qPrintable(line));
    }
    // The boxes shown to the user are held to the same rule as the log.
    for (const ModalAnswerer::Seen &s : answerer.seen())
        QVERIFY2(!s.text.contains(QStringLiteral("Тайна")), qPrintable(s.text));
}

void TestKAdoConn::rescueSupportFollowsTools_data()
{
    QTest::addColumn<QStringList>("tools"); // linked into the only folder on PATH
    QTest::addColumn<bool>("supported");

    if (KTest::currentBackend() == Backend::SQLite) {
        QTest::newRow("SQLite needs no tools") << QStringList() << true;
    } else {
        // Making a copy needs one program and restoring needs the other, so support is expected
        // only with both; the rows go through all four combinations.
        QTest::newRow("pg_dump and pg_restore") << QStringList { "pg_dump", "pg_restore" } << true;
        QTest::newRow("pg_dump alone") << QStringList { "pg_dump" } << false;
        QTest::newRow("pg_restore alone") << QStringList { "pg_restore" } << false;
        QTest::newRow("neither") << QStringList() << false;
    }
}

void TestKAdoConn::rescueSupportFollowsTools()
{
    QFETCH(QStringList, tools);
    QFETCH(bool, supported);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db)));
    const QString bin = dir.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    for (const QString &tool : tools) {
        // Looked up while PATH is still the real one. After the guard below it would lead to the
        // new folder alone.
        const QString real = QStandardPaths::findExecutable(tool);
        QVERIFY2(!real.isEmpty(), qPrintable(tool));
        QVERIFY(QFile::link(real, QDir(bin).filePath(tool)));
    }
    // Declared after db and therefore undone before db is destroyed, so the clean-up of the test
    // database finds the real PATH.
    EnvGuard path("PATH", bin.toUtf8());
    const TDbConnectionConfig got = LoadDbConnection(cfg, QString());
    // Missing tools take away the rescue copies and nothing else: the configuration is still
    // delivered. Neither the file nor the program gives options, so none are appended.
    QCOMPARE(got.ConfigString, connectionString(db));
    QCOMPARE(got.RescueSupported, supported);
}

void TestKAdoConn::pgToolsGetPasswordOnlyFromEnvironment_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("environment");
    QTest::newRow("a password") << kPassword << kPassword;
    // An empty stored password must leave the variable out altogether. Set but empty, it would not
    // be the same state, and the script below can tell the two apart.
    QTest::newRow("no password: libpq's password file") << ""
                                                        << "<unset>";
}

void TestKAdoConn::pgToolsGetPasswordOnlyFromEnvironment()
{
    if (KTest::currentBackend() != Backend::PostgreSQL)
        QSKIP("only a server configuration runs client programs");
    QFETCH(QString, password);
    QFETCH(QString, environment);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db, password)));

    // Stand-ins for the client programs that write down what they were given.
    const QString bin = dir.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    // Writes the arguments one to a line into the .args file and the password variable into the
    // .env file. The expansion with '-' and no colon gives "<unset>" for an unset variable but
    // nothing for an empty one. The loop puts a byte into the file named by --file=, so that a
    // copy exists afterwards. It uses shell built-ins, because PATH will hold nothing but this
    // folder.
    const QByteArray script
        = "#!/bin/sh\n"
          "printf '%s\\n' \"$@\" > \"$KADRIX_TEST_TOOL_LOG.args\"\n"
          "printf '%s' \"${PGPASSWORD-<unset>}\" > \"$KADRIX_TEST_TOOL_LOG.env\"\n"
          "for a do case \"$a\" in --file=*) printf x > \"${a#--file=}\";; esac; done\n";
    // Both names are needed, although only a copy is made here: as rescueSupportFollowsTools
    // shows, one program alone does not count as support.
    for (const char *tool : { "pg_dump", "pg_restore" }) {
        const QString path = QDir(bin).filePath(QString::fromLatin1(tool));
        QVERIFY(writeBytes(path, script));
        // The execute bit is what makes the script a program; a file written by writeBytes does
        // not have it.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    EnvGuard path("PATH", bin.toUtf8());
    // Serves to remember the caller's value and put it back. The next line removes the empty value
    // the guard has set, so that a password found by the script can come only from the library.
    EnvGuard noPassword("PGPASSWORD", QByteArray());
    qunsetenv("PGPASSWORD");
    const QString log = dir.filePath("tool");
    EnvGuard logName("KADRIX_TEST_TOOL_LOG", log.toUtf8());

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    CreateDbRescueCopy(cfg);
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.seen().first().icon, QMessageBox::Information);
    const QStringList args
        = QString::fromUtf8(readBytes(log + ".args")).split(u'\n', Qt::SkipEmptyParts);
    // The exact number leaves no room for a further argument that would show the password, or
    // anything else, in the process list.
    QCOMPARE(args.size(), 4);
    QCOMPARE(args.at(0), QStringLiteral("--format=custom"));
    // Keeps the program from asking at a terminal, where it would wait for an answer that cannot
    // come.
    QCOMPARE(args.at(1), QStringLiteral("--no-password"));
    QVERIFY(args.at(2).startsWith(QStringLiteral("--file=") + backupFolder(db, cfg)));
    // The name is itself a small connection string, with the database quoted inside it.
    QCOMPARE(args.at(3), QStringLiteral("--dbname=dbname='%1'").arg(db.databaseName()));
    QCOMPARE(QString::fromUtf8(readBytes(log + ".env")), environment);
}

void TestKAdoConn::rescueCopyRoundTrip()
{
    // Given a database with one person and its rescue copy, a person added afterwards is gone
    // after the restore, and the replaced database is kept with both.
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Иванов") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db, kPassword)));
    // Worked out before the copy is made; the folder need not exist at this point.
    const QString folder = backupFolder(db, cfg);

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    CreateDbRescueCopy(cfg);
    QVERIFY(answerer.waitDone());
    const QStringList copies = filesIn(folder);
    QCOMPARE(copies.size(), 1);
    // The name carries the time of the copy, so it can be checked by pattern alone and not by a
    // fixed text.
    QVERIFY2(QRegularExpression(copyPattern(db)).match(copies.first()).hasMatch(),
        qPrintable(copies.first()));
    const QString copy = QDir(folder).filePath(copies.first());
    QCOMPARE(answerer.seen().first().text,
        QStringLiteral("Резервная копия базы данных создана:\n") + copy);

    // Comes after the copy and before the restore, so the second name tells the two states apart:
    // the copy has one person, the replaced database two.
    QVERIFY(addPerson(db, 2, QStringLiteral("Петров")).isEmpty());
    QCOMPARE(names(db), QStringList({ "Иванов", "Петров" }));

    // From here first() is the file dialog and last() the report of the restore, without the box
    // from making the copy.
    answerer.clearSeen();
    chooseFile(answerer, copy);
    answerer.press(QMessageBox::Ok);
    QVERIFY(RestoreDbRescueCopy(cfg));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Выбор резервной копии базы данных"));
    QCOMPARE(answerer.seen().last().icon, QMessageBox::Information);
    QCOMPARE(names(db), QStringList({ "Иванов" }));

    // The replaced state, kept beside the database (SQLite) or the copies (PostgreSQL).
    if (db.backend() == Backend::SQLite) {
        // The suffix is added to the full file name, so people.db is kept as people.db.replaced_
        // followed by date and time, and the extension stays in the middle.
        const QString base = QFileInfo(db.sqlitePath()).fileName();
        const QStringList kept = QDir(QFileInfo(db.sqlitePath()).absolutePath())
                                     .entryList({ base + QStringLiteral(".replaced_*") });
        QCOMPARE(kept.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("\\.replaced_\\d{8}_\\d{6}$"))
                    .match(kept.first())
                    .hasMatch());
        // Lends its path so that names() can read the kept file. Its own file has to go first,
        // because QFile::copy does not overwrite.
        KTest::TestDatabase view(Backend::SQLite);
        QVERIFY(QFile::remove(view.sqlitePath()));
        QVERIFY(QFile::copy(
            QFileInfo(db.sqlitePath()).absoluteDir().filePath(kept.first()), view.sqlitePath()));
        QCOMPARE(names(view), QStringList({ "Иванов", "Петров" }));
    } else {
        // The replaced state is a dump among the copies here. Its content is not read back; the
        // test checks that there is one and that the report tells the user its name.
        const QStringList kept
            = QDir(folder).entryList({ db.databaseName() + QStringLiteral(".replaced_*.dump") });
        QCOMPARE(kept.size(), 1);
        QVERIFY(answerer.seen().last().text.contains(kept.first()));
    }
}

void TestKAdoConn::rescueCopiesArePrivate_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("folderExisted");
    QTest::newRow("umask 0, new folder") << 0 << false;
    // The leading zero makes it octal: 022 takes write permission from group and others, while 0
    // takes nothing, so the first row shows what the library asks for by itself.
    QTest::newRow("umask 022, new folder") << 022 << false;
    QTest::newRow("umask 0, folder open to all") << 0 << true;
}

void TestKAdoConn::rescueCopiesArePrivate()
{
    // Copies hold passport numbers and password hashes: whatever the umask, the copy, the kept
    // state of a restore and their folder are the user's only.
    QFETCH(int, mask);
    QFETCH(bool, folderExisted);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Иванов") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db, kPassword)));
    const QString folder = backupFolder(db, cfg);
    if (folderExisted) {
        QVERIFY(QDir().mkpath(folder));
        // chmod is not subject to the umask, so the folder really is open to all, and the 0700
        // expected later means that the library tightens an existing folder too.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    }
    // The mask belongs to the whole process. The scope guard puts it back even when a check
    // returns early, so that later tests do not run with it.
    const mode_t old = ::umask(mode_t(mask));
    auto restoreMask = qScopeGuard([old] { ::umask(old); });

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    CreateDbRescueCopy(cfg);
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.seen().last().icon, QMessageBox::Information);
    const QStringList copies = filesIn(folder);
    QCOMPARE(copies.size(), 1);
    const QString copy = QDir(folder).filePath(copies.first());
    // Checked right after the copy and before the restore, so that a restore which corrected the
    // modes could not hide a copy made too open.
    QCOMPARE(fileMode(copy), 0600);
    QCOMPARE(fileMode(folder), 0700);

    chooseFile(answerer, copy);
    answerer.press(QMessageBox::Ok);
    QVERIFY(RestoreDbRescueCopy(cfg));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // For SQLite the kept file lies beside the database, outside the backup folder, and so cannot
    // rely on that folder's mode; its own 0600 has to protect it.
    const QString keptFolder
        = db.backend() == Backend::SQLite ? QFileInfo(db.sqlitePath()).absolutePath() : folder;
    const QStringList kept = QDir(keptFolder).entryList({ QStringLiteral("*.replaced_*") });
    QCOMPARE(kept.size(), 1);
    QCOMPARE(fileMode(QDir(keptFolder).filePath(kept.first())), 0600);
    QCOMPARE(fileMode(folder), 0700);
}

void TestKAdoConn::damagedCopyIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    // The kinds go from plainly wrong to subtly wrong: the last one still looks like a copy at its
    // beginning, so a check of the header alone would let it through.
    QTest::newRow("garbage bytes") << "garbage";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("first half of a real copy") << "truncated";
    QTest::newRow("a real copy damaged inside") << "corrupted";
}

void TestKAdoConn::damagedCopyIsRefused()
{
    QFETCH(QString, kind);
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Иванов"), QStringLiteral("Петров") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db)));
    const QString folder = backupFolder(db, cfg);

    ModalAnswerer answerer;
    QByteArray bytes;
    if (kind == u"garbage") {
        // A fixed formula and not random bytes, so a failure can be repeated. The sequence begins
        // 7, 138, 18.
        for (int i = 0; i < 8192; ++i)
            bytes += char((i * 131 + 7) % 251);
    } else if (kind == u"truncated" || kind == u"corrupted") {
        answerer.press(QMessageBox::Ok);
        CreateDbRescueCopy(cfg);
        QVERIFY(answerer.waitDone());
        const QStringList copies = filesIn(folder);
        QCOMPARE(copies.size(), 1);
        const QString real = QDir(folder).filePath(copies.first());
        if (kind == u"truncated") {
            bytes = readBytes(real);
            // The beginning with its header stays good and the second half is gone, as after an
            // interrupted file transfer.
            bytes.truncate(bytes.size() / 2);
        } else if (db.backend() == Backend::SQLite) {
            // An index whose root page is another table's: it opens, and only the integrity
            // check finds the fault.
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(real).constData(), &h), SQLITE_OK);
            // SQLite does not allow an UPDATE of sqlite_master unless writable_schema is on. The
            // extra table provides a valid root page that does not belong to the index, so each
            // page is readable and only the relation between them is wrong.
            const char *sql = "CREATE TABLE other(x); INSERT INTO other VALUES (5);"
                              "CREATE INDEX ix ON people(name); PRAGMA writable_schema = ON;"
                              "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM "
                              "sqlite_master WHERE name = 'other') WHERE name = 'ix';";
            const int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
            // Closed before the result is checked, so that a failure does not leave the handle
            // open and the file is complete when it is read.
            sqlite3_close(h);
            QCOMPARE(rc, SQLITE_OK);
            bytes = readBytes(real);
        } else {
            // The end of the archive is the people table's compressed data and its checksum.
            bytes = readBytes(real);
            // Inverting the bits changes each of the last 12 bytes for certain, whatever its value
            // was; writing a constant might leave some as they were. The size stays the same.
            for (qsizetype i = bytes.size() - 12; i < bytes.size(); ++i)
                bytes[i] = char(~bytes[i]);
        }
        // The sound copy is removed, so that a restore which picked some other file from the
        // folder could not succeed.
        QVERIFY(QFile::remove(real));
    }
    // For garbage and for the empty file no copy was made, so the folder may not exist yet.
    QVERIFY(QDir().mkpath(folder));
    // The name has the usual form and extension, so a refusal must rest on the content.
    const QString bad = QDir(folder).filePath(db.backend() == Backend::SQLite
            ? QStringLiteral("bad_20240101_000000.db")
            : QStringLiteral("bad_20240101_000000.dump"));
    QVERIFY(writeBytes(bad, bytes));
    // Taken after the damaged copy is in place. The comparison at the end then covers exactly what
    // the restore does. For PostgreSQL there is no file to compare, and the table's content is
    // checked instead.
    const QByteArray before
        = db.backend() == Backend::SQLite ? readBytes(db.sqlitePath()) : QByteArray();
    // A refused copy must not lead to a .replaced_ entry or a left-over work file, and both would
    // show as a longer list.
    const QStringList folderBefore = filesIn(folder);
    const QStringList dbFolderBefore = db.backend() == Backend::SQLite
        ? filesIn(QFileInfo(db.sqlitePath()).absolutePath())
        : QStringList();

    answerer.clearSeen();
    chooseFile(answerer, bad);
    answerer.press(QMessageBox::Ok);
    QVERIFY(!RestoreDbRescueCopy(cfg));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The file dialog comes first, so the last window seen is the report.
    const ModalAnswerer::Seen box = answerer.seen().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Файл \"%1\" не является исправной резервной "
                                                "копией базы данных")
                                     .arg(bad)),
        qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("База данных не изменена.")), qPrintable(box.text));

    // Nothing replaced, nothing kept: the database and both folders are as they were.
    QCOMPARE(names(db), QStringList({ "Иванов", "Петров" }));
    QCOMPARE(filesIn(folder), folderBefore);
    if (db.backend() == Backend::SQLite) {
        QCOMPARE(readBytes(db.sqlitePath()), before);
        QCOMPARE(filesIn(QFileInfo(db.sqlitePath()).absolutePath()), dbFolderBefore);
    }
}

void TestKAdoConn::cancelledChoiceChangesNothing()
{
    KTest::TestDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(makePeople(db, { QStringLiteral("Иванов") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db)));
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    CreateDbRescueCopy(cfg);
    // Makes the database differ from its copy; otherwise a restore carried out in spite of the
    // cancel would leave the same names and go unnoticed.
    QVERIFY(addPerson(db, 2, QStringLiteral("Петров")).isEmpty());
    const QStringList copies = filesIn(backupFolder(db, cfg));
    QCOMPARE(copies.size(), 1);

    // Cancels the file dialog. No further answer is queued, so a report after it would be counted
    // as an unexpected window.
    answerer.reject();
    QVERIFY(!RestoreDbRescueCopy(cfg));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().size(), 2); // the copy's report, then the file dialog, and no more
    QCOMPARE(names(db), QStringList({ "Иванов", "Петров" }));
    QCOMPARE(filesIn(backupFolder(db, cfg)), copies);
}

void TestKAdoConn::restoreReplacesDamagedDatabase()
{
    if (!sqlitePassOnly())
        QSKIP("a damaged file is an SQLite matter");
    // Given a good copy and a database file that was overwritten with garbage, the restore puts
    // the copy back and keeps the garbage as the replaced file.
    KTest::TestDatabase db;
    QVERIFY(makePeople(db, { QStringLiteral("Иванов") }).isEmpty());
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Kadrix.cfg");
    QVERIFY(writeText(cfg, configText(db)));
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    CreateDbRescueCopy(cfg);
    QVERIFY(answerer.waitDone());
    // Found while one copy exists, so the first entry is the right one.
    const QString copy
        = QDir(backupFolder(db, cfg)).filePath(filesIn(backupFolder(db, cfg)).first());
    const QByteArray garbage(20000, '\x5a');
    // Overwrites the live database after the copy was made. The restore therefore cannot depend on
    // opening the database it replaces.
    QVERIFY(writeBytes(db.sqlitePath(), garbage));

    chooseFile(answerer, copy);
    answerer.press(QMessageBox::Ok);
    QVERIFY(RestoreDbRescueCopy(cfg));
    QVERIFY(answerer.waitDone());
    QCOMPARE(answerer.seen().last().icon, QMessageBox::Information);
    QCOMPARE(names(db), QStringList({ "Иванов" }));
    const QString base = QFileInfo(db.sqlitePath()).fileName();
    const QDir dbFolder = QFileInfo(db.sqlitePath()).absoluteDir();
    const QStringList kept = dbFolder.entryList({ base + QStringLiteral(".replaced_*") });
    QCOMPARE(kept.size(), 1);
    // The damaged file is kept byte for byte, since parts of it may still be recoverable.
    QCOMPARE(readBytes(dbFolder.filePath(kept.first())), garbage);
    // No file with this suffix may be left beside the database once the restore has finished.
    QVERIFY(!QFileInfo::exists(db.sqlitePath() + QStringLiteral(".restoring")));
}

void TestKAdoConn::loaderFailures_data()
{
    QTest::addColumn<QString>("library"); // "missing", "garbage", or a broken library's folder
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("initCalled");

    const QString loadFailed
        = QStringLiteral("Ошибка загрузки динамической библиотеки 'libkadoconn.so'!");
    const QString noEntry
        = QStringLiteral("Процедура '%1' не найдена в динамической библиотеке 'libkadoconn.so'!");
    // The position in this list is the operation number and must match the order of the calls
    // array in loaderFailures; the names here serve only as row labels.
    const char *operations[] = { "load", "change", "create", "restore" };
    for (int op = 0; op < 4; ++op) {
        // A missing file and one that is no library give the same message, so both rows share
        // loadFailed.
        QTest::addRow("no library, %s", operations[op]) << "missing" << op << loadFailed << false;
        QTest::addRow("not a library, %s", operations[op])
            << "garbage" << op << loadFailed << false;
        QTest::addRow("without InitDll, %s", operations[op])
            << KADRIX_TEST_KADOCONN_WITHOUT_INIT_FOLDER << op
            << noEntry.arg(QStringLiteral("InitDll")) << false;
        // InitDll exists in this build and leaves its mark before the missing entry is noticed,
        // hence true here and false in the row above, where there is no InitDll to call.
        QTest::addRow("without EnableDbResqueCopy, %s", operations[op])
            << KADRIX_TEST_KADOCONN_WITHOUT_ENABLE_FOLDER << op
            << noEntry.arg(QStringLiteral("EnableDbResqueCopy")) << true;
    }
}

void TestKAdoConn::loaderFailures()
{
    if (!sqlitePassOnly())
        QSKIP("no database involved; checked on the SQLite pass");
    QFETCH(QString, library);
    QFETCH(int, operation);
    QFETCH(QString, message);
    QFETCH(bool, initCalled);

    QTemporaryDir dir;
    // For the two broken builds the column already holds the folder; for the other two the
    // temporary folder takes its place, empty or with a false library in it.
    QString folder = library;
    if (library == u"missing" || library == u"garbage") {
        folder = dir.path();
        if (library == u"garbage")
            QVERIFY(writeBytes(dir.filePath(QString::fromLatin1(kConnLibraryName)),
                QByteArray("\x7f"
                           "ELF but not really")));
    }
    EnvGuard folderGuard("KADRIX_LIBRARY_FOLDER", folder.toUtf8());
    // The mark is set in the environment of this process and outlives the library, so one left by
    // an earlier row would make this row look as if InitDll had run.
    qunsetenv("KADRIX_TEST_INITDLL_CALLED");
    const QString cfg = dir.filePath("Kadrix.cfg");
    // Each failure must look the same through all four entry points of the program, so the row
    // picks the call by number. The order follows operations in loaderFailures_data.
    const std::function<void()> calls[] = {
        [&] { LoadDbConnection(cfg, QString()); },
        [&] { ChangeDbParameters(cfg, QString()); },
        [&] { CreateDbRescueCopy(cfg); },
        [&] { RestoreDbRescueCopy(cfg); },
    };
    // Stays empty when nothing is thrown, so a call that succeeds by mistake fails the comparison
    // below. Exceptions of another type are not caught and fail the test by themselves.
    QString got;
    try {
        calls[operation]();
    } catch (const EDllException &e) {
        got = e.message();
    }
    QCOMPARE(got, message);
    // InitDll runs right after loading, before the other entries are looked up.
    QCOMPARE(qEnvironmentVariableIsSet("KADRIX_TEST_INITDLL_CALLED"), initCalled);
    // A library that loaded but lacked an entry must be released again on the way out through the
    // exception.
    QVERIFY(!libraryLoaded(folder));
    // The failure comes before the configuration is touched, so no default file may appear.
    QVERIFY(!QFileInfo::exists(cfg));
}

// Supplies the program's entry point for this class. The class with Q_OBJECT is declared in a
// source file and not a header, so the moc output has to be included after it for its slots to be
// found and linked.
KADRIX_DB_TEST_MAIN(TestKAdoConn)

#include "tst_kadoconn.moc"
