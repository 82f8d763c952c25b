#pragma once
// Shared fixtures of the test programs: an offscreen application with a private program folder,
// and the main functions that run a test object once, or once per database backend.

#include <QAbstractItemModel>
#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace KTest {

// A temporary folder that stands in for the program folder and the user's home for the life of
// the object: settings, layouts and logs written by the code under test land here.
class TempProgramFolder
{
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldProgramFolder;
    QByteArray m_oldConfigHome;
};

enum class Backend { SQLite, PostgreSQL };
QString backendName(Backend backend);

// The backend of the current pass of a database test program.
Backend currentBackend();

// Prepares the process before QApplication exists (offscreen platform, private folders).
void prepareProcess();

int runTests(QObject &test, int argc, char **argv);
int runDbTests(QObject &test, int argc, char **argv);

// Rows of any item model as "cell|cell|..." strings, for compact assertions on grids.

QStringList modelRows(const QAbstractItemModel *model, int role = Qt::DisplayRole);

} // namespace KTest

#define KADRIX_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        KTest::prepareProcess();                                                                   \
        QApplication app(argc, argv);                                                              \
        KTest::TempProgramFolder folder;                                                           \
        TestClass tc;                                                                              \
        return KTest::runTests(tc, argc, argv);                                                    \
    }

// Runs every test function once on SQLite and once on PostgreSQL.
#define KADRIX_DB_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        KTest::prepareProcess();                                                                   \
        QApplication app(argc, argv);                                                              \
        KTest::TempProgramFolder folder;                                                           \
        TestClass tc;                                                                              \
        return KTest::runDbTests(tc, argc, argv);                                                  \
    }
