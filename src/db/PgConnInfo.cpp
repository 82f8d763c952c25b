/*
 * Translates a libpq connection string into the program's own: libpq parses it into an option
 * array, a fixed table renames each option that was given, and KConnStr::Build joins the resulting
 * pairs. Both failures, a parse error and an option outside the table, leave as EKelDbError.
 */
#include "PgConnInfo.h"

#include "Exceptions.h"
#include "KConnection.h"

#include <libpq-fe.h>

QString PgConnectionStringFromConnInfo(const QString &connInfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connInfo.toUtf8().constData(), &error);
    if (!options) {
        // Copied before the message is freed; libpq leaves error null when it runs out of memory,
        // and the reason is then empty.
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw EKelDbError(QStringLiteral("Неверная строка подключения PostgreSQL: %1").arg(reason));
    }
    struct TKey
    {
        const char *libpq;
        const char *program;
    };
    static constexpr TKey keys[] = { { "host", "Host" }, { "hostaddr", "Host" }, { "port", "Port" },
        { "dbname", "Database" }, { "user", "User ID" }, { "password", "Password" },
        { "sslmode", "SSL Mode" }, { "connect_timeout", "Connect Timeout" },
        { "application_name", "Application Name" } };
    QList<KConnStr::TItem> items { { QStringLiteral("Provider"), QStringLiteral("PostgreSQL") } };
    QString unsupported;
    bool hostGiven = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // The parser fills in no defaults, so options not given have a null value; an empty one,
        // as in password='', counts as not given too.
        if (!o->val || !*o->val)
            continue;
        const QByteArray keyword(o->keyword);
        const TKey *key = nullptr;
        for (const TKey &k : keys)
            if (keyword == k.libpq)
                key = &k;
        if (!key) {
            unsupported = QString::fromLatin1(keyword);
            // Leaves the loop instead of throwing here, so that the options are freed first.
            break;
        }
        // Both keywords map to Host, so a hostaddr met after host is skipped and Host appears
        // once.
        if (keyword == "hostaddr" && hostGiven)
            continue;
        if (keyword == "host")
            hostGiven = true;
        items << KConnStr::TItem { QString::fromLatin1(key->program), QString::fromUtf8(o->val) };
    }
    PQconninfoFree(options);
    if (!unsupported.isEmpty())
        throw EKelDbError(QStringLiteral("Параметр \"%1\" строки подключения PostgreSQL не "
                                         "поддерживается.")
                              .arg(unsupported));
    return KConnStr::Build(items);
}
