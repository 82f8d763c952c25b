#include "BenchSupport.h"

#include "DemoData.h"
#include "KConnection.h"

#include <QFile>

namespace {
qint64 statusValueKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // procfs files report size 0: read to the end instead of testing atEnd().
    const QByteArray wanted(key);
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(wanted)) {
            const QByteArray v = line.mid(wanted.size()).trimmed();
            return v.left(v.indexOf(' ')).toLongLong();
        }
    }
    return 0;
}
} // namespace

qint64 PeakRssKb()
{
    return statusValueKb("VmHWM:");
}

qint64 CurrentRssKb()
{
    return statusValueKb("VmRSS:");
}

bool CreateBenchDatabase(
    const QString &connectionString, int employees, TDemoDataInfo &info, QString &error)
{
    try {
        TKConnection connection;
        connection.SetConnectionString(connectionString);
        connection.Open();
        TDemoDataOptions options;
        options.Employees = employees;
        options.Seed = kBenchSeed;
        options.Today = QDate(2024, 5, 1);
        info = CreateDemoDatabase(&connection, options);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

QString SqliteConnectionString(const QString &path)
{
    return KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("SQLite") },
        { QStringLiteral("Data Source"), path } });
}
