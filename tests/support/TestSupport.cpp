/*
 * Sets up the process of a test program and runs its test object. prepareProcess() has to come
 * before QApplication; TempProgramFolder then redirects the program and configuration folders
 * through environment variables until it is destroyed. runDbTests() runs the same object once per
 * backend and publishes the current one in g_backend, where fixtures read it through
 * currentBackend().
 */
#include "TestSupport.h"

#include <QAbstractItemModel>
#include <QStandardPaths>

namespace KTest {

namespace {
Backend g_backend = Backend::SQLite;
}

TempProgramFolder::TempProgramFolder()
    : m_oldProgramFolder(qgetenv("KADRIX_PROGRAM_FOLDER"))
    , m_oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary program folder");
    qputenv("KADRIX_PROGRAM_FOLDER", m_dir.path().toUtf8());
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
}

TempProgramFolder::~TempProgramFolder()
{
    // An empty saved value counts as unset, so the variable is removed rather than restored as
    // empty.
    if (m_oldProgramFolder.isEmpty())
        qunsetenv("KADRIX_PROGRAM_FOLDER");
    else
        qputenv("KADRIX_PROGRAM_FOLDER", m_oldProgramFolder);
    if (m_oldConfigHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
}

QString backendName(Backend backend)
{
    return backend == Backend::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

Backend currentBackend()
{
    return g_backend;
}

void prepareProcess()
{
    // A platform set by the caller wins over offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}

namespace {
// Offscreen windows warn on every raise(); without a cap on warnings a long run stays readable.
QStringList testArguments(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Zero lifts Qt Test's limit on warnings; a limit given on the command line is kept.
    if (!args.contains(QStringLiteral("-maxwarnings")))
        args << QStringLiteral("-maxwarnings") << QStringLiteral("0");
    return args;
}
} // namespace

int runTests(QObject &test, int argc, char **argv)
{
    return QTest::qExec(&test, testArguments(argc, argv));
}

int runDbTests(QObject &test, int argc, char **argv)
{
    int failures = 0;
    for (Backend b : { Backend::SQLite, Backend::PostgreSQL }) {
        // Set before qExec because TestDatabase takes it as its default argument. A fixture has to
        // be made inside the pass: the test object's constructor runs before either one.
        g_backend = b;
        qInfo("=== backend: %s ===", qPrintable(backendName(b)));
        failures += QTest::qExec(&test, testArguments(argc, argv));
    }
    return failures;
}

QStringList modelRows(const QAbstractItemModel *model, int role)
{
    QStringList rows;
    // Covers top-level rows only; a cell without data becomes an empty string between the bars.
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(role).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace KTest
