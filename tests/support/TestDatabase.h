#pragma once
// A fresh, empty database for one test on the current backend: a temporary SQLite file, or a
// new database on the throwaway PostgreSQL server started by the test command. Dropped on exit.

#include "TestSupport.h"

#include <QString>
#include <QTemporaryDir>

namespace KTest {

class TestDatabase
{
public:
    explicit TestDatabase(Backend backend = currentBackend());
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    Backend backend() const { return m_backend; }

    QString sqlitePath() const { return m_sqlitePath; }
    // libpq connection string of this test's database.
    QString pgConnInfo() const;
    // libpq connection string of the server's maintenance database.
    static QString pgServerConnInfo(QString *error = nullptr);
    QString databaseName() const { return m_name; }
    // The [Connection] section of a program configuration file naming this database.
    QString configSection() const;

    // Runs SQL on the server's maintenance database (to stop or inspect sessions); error or empty.
    static QString pgAdminExec(const QString &sql);

private:
    Backend m_backend;
    QString m_error;
    QString m_name;
    QString m_sqlitePath;
    QTemporaryDir m_dir;
};

} // namespace KTest
