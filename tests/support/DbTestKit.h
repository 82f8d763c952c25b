#pragma once
// Small fixtures of the database tests: a connection to the test's database, and a recorder of
// the reports made through the exception dispatcher (no dialog is shown).

#include "DbVersion.h"
#include "ExceptHandler.h"
#include "KConnection.h"
#include "ModalAnswerer.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace KTest {

// The connection string of the test database in the program's own form.
inline QString ConnectionStringOf(const TestDatabase &db)
{
    if (db.backend() == Backend::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=") + db.sqlitePath();
    QString host, port, user, name;
    for (const QString &item : db.pgConnInfo().split(u' ', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        const QString value = item.section(u'=', 1);
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("dbname"))
            name = value;
    }
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(host, port, name, user);
}

inline std::unique_ptr<TKConnection> OpenConnection(const TestDatabase &db)
{
    auto connection = std::make_unique<TKConnection>();
    connection->setObjectName(QStringLiteral("acDb"));
    connection->SetConnectionString(ConnectionStringOf(db));
    connection->Open();
    return connection;
}

// The build's copy of an installed script of the connection's backend (bin/SQL/<backend>/).
inline QString InstalledScript(const TKConnection &connection, const QString &name)
{
    const QString backend = connection.Backend() == TDbBackend::PostgreSQL
        ? QStringLiteral("postgresql")
        : QStringLiteral("sqlite");
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
        + QStringLiteral("/../bin/SQL/%1/%2").arg(backend, name));
}

// Creates the program's tables with the installed creation script, run from a temporary copy so
// that its log stays out of the build. False when a statement failed.
inline bool CreateProgramSchema(TKConnection *connection)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("CreateDb.sql"));
    if (!QFile::copy(InstalledScript(*connection, QStringLiteral("CreateDb.sql")), copy))
        return false;
    // A failing statement's question is refused rather than left waiting for a person.
    ModalAnswerer refuser;
    TDbVersionControl version(connection);
    return version.ExecScriptFile(0, copy) && refuser.seen().isEmpty();
}

// Installs a dispatcher for its lifetime with two recording channels: one of the dialog kind
// (what the user would see) and one of a kind every mask includes (every report).
class ReportRecorder
{
public:
    ReportRecorder()
    {
        m_handler.AddChannel(new Channel(&m_handler, eckDialogs, &m_visible), 0, true);
        m_handler.AddChannel(new Channel(&m_handler, 3, &m_all), 1, true);
        InstallExceptHandler(&m_handler);
    }
    ~ReportRecorder() { RemoveExceptHandler(); }

    // Every report, and those a visible channel got.
    const QList<KExceptRecord> &all() const { return m_all; }
    const QList<KExceptRecord> &visible() const { return m_visible; }
    QStringList descriptions() const
    {
        QStringList list;
        for (const KExceptRecord &r : m_all)
            list << r.Description;
        return list;
    }
    // Every report on its own line, for failure messages.
    QString summary() const
    {
        QStringList lines;
        for (const KExceptRecord &r : m_all)
            lines << QStringLiteral("%1 | %2 | %3")
                         .arg(r.Description, r.ExceptMessage, r.SqlStatement);
        return lines.join(u'\n');
    }
    int count() const { return int(m_all.size()); }
    int visibleCount() const { return int(m_visible.size()); }
    void clear()
    {
        m_all.clear();
        m_visible.clear();
    }

private:
    class Channel : public TCustomExceptChannel
    {
    public:
        Channel(TExceptHandler *owner, int kind, QList<KExceptRecord> *sink)
            : TCustomExceptChannel(owner)
            , m_kind(kind)
            , m_sink(sink)
        { }
        int channelKind() const override { return m_kind; }
        void handleExcept(const KExceptRecord &record) override { m_sink->append(record); }

    private:
        int m_kind;
        QList<KExceptRecord> *m_sink; // not owned
    };

    TExceptHandler m_handler;
    QList<KExceptRecord> m_visible;
    QList<KExceptRecord> m_all;
};

} // namespace KTest
