#include "BenchSupport.h"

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
