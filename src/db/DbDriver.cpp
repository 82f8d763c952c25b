/*
 * Holds the backend-neutral helpers used around the drivers: turning a QVariant into a bound
 * parameter, building the libpq connection text, renumbering placeholders and giving Russian
 * sentences for error kinds. They are independent of each other and keep no state between calls.
 * Nothing here talks to a database.
 */
#include "DbDriver.h"

#include <QDateTime>

// Goes by the variant's runtime type alone, since no field is known here. That is why bufferParam
// deals with BLOB and text fields itself before calling it.
TDbValue TDbValue::FromVariant(const QVariant &v, TDbBackend backend)
{
    Q_UNUSED(backend)
    if (!v.isValid() || v.isNull())
        return Null();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Int(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Each integer width ends up in the one 64-bit form that TDbValue has.
        return Int(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Float(v.toDouble());
    // an invalid date is no date
    case QMetaType::QDate:
        return v.toDate().isValid() ? Text(StoredDateToIso(DateToStored(v.toDate()))) : Null();
    case QMetaType::QTime:
        return v.toTime().isValid() ? Text(StoredTimeToIso(TimeToStored(v.toTime()), true))
                                    : Null();
    case QMetaType::QDateTime:
        return v.toDateTime().isValid()
            ? Text(StoredDateTimeToIso(DateTimeToStored(v.toDateTime()), true))
            : Null();
    case QMetaType::QByteArray:
        return Blob(v.toByteArray());
    // Types not listed above are sent as their text form in UTF-8.
    default:
        return Text(v.toString().toUtf8());
    }
}

QByteArray BuildPgConnInfo(const TDbOpenParams &p)
{
    QByteArray r;
    auto add = [&r](const char *key, const QString &value) {
        // An empty setting is left out altogether, so libpq falls back to its own default for that
        // keyword.
        if (value.isEmpty())
            return;
        QByteArray v = value.toUtf8();
        // Backslashes must be doubled before quotes are escaped; the other way round, the
        // backslash added before a quote would itself be doubled and the quote would end the
        // value. The value a'b becomes a\'b.
        v.replace('\\', "\\\\");
        v.replace('\'', "\\'");
        if (!r.isEmpty())
            r += ' ';
        r += key;
        r += "='";
        r += v;
        r += '\'';
    };
    add("host", p.host);
    add("port", p.port);
    add("dbname", p.database);
    add("user", p.user);
    add("password", p.password);
    add("sslmode", p.sslMode);
    // a server that does not answer must not hang the program
    add("connect_timeout", p.connectTimeout.isEmpty() ? QStringLiteral("10") : p.connectTimeout);
    add("application_name",
        p.applicationName.isEmpty() ? QStringLiteral("Kadrix") : p.applicationName);
    return r;
}

// Copies the text in one pass and numbers the placeholders from 1 in the order found, which is the
// order of the parameters. For example, a = ? AND b = '?' AND c = ? becomes a = $1 AND b = '?' AND
// c = $2.
QString NumberPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    const QChar *s = sql.constData();
    const qsizetype n = sql.size();
    int number = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    // A doubled quote is an escaped one and does not end the literal, so the
                    // question mark in 'it''s ?' stays as it is.
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > n)
                j = n;
            out.append(s + i, j - i);
            i = j;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            qsizetype j = i;
            // Stops before the line break, which the main loop then copies as an ordinary
            // character.
            while (j < n && s[j] != u'\n')
                ++j;
            out.append(s + i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            qsizetype j = i + 2;
            while (j + 1 < n && !(s[j] == u'*' && s[j + 1] == u'/'))
                ++j;
            j = qMin(n, j + 2);
            out.append(s + i, j - i);
            i = j;
        } else if (c == u'?') {
            out += u'$';
            out += QString::number(++number);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString DbErrorSentence(TDbErrorKind kind)
{
    switch (kind) {
    case TDbErrorKind::ConnectionFailed:
        return QStringLiteral("Соединение с базой данных потеряно.");
    case TDbErrorKind::Timeout:
        return QStringLiteral("Превышено время ожидания выполнения команды.");
    case TDbErrorKind::Locked:
        return QStringLiteral("База данных занята: нужные данные заблокированы другим "
                              "пользователем. Повторите операцию позже.");
    case TDbErrorKind::ReadOnly:
        return QStringLiteral("База данных доступна только для чтения: изменения не могут быть "
                              "сохранены.");
    case TDbErrorKind::DiskFull:
        return QStringLiteral("Недостаточно места на диске для записи в базу данных.");
    case TDbErrorKind::UniqueViolation:
        return QStringLiteral("Запись с таким значением ключа уже существует.");
    case TDbErrorKind::ForeignKeyViolation:
        return QStringLiteral("Нарушена связь между таблицами: запись ссылается на отсутствующую "
                              "запись, или на нее ссылаются другие записи.");
    case TDbErrorKind::NotNullViolation:
        return QStringLiteral("Не заполнено обязательное поле.");
    case TDbErrorKind::CheckViolation:
        return QStringLiteral("Значение не удовлетворяет ограничению базы данных.");
    // These two have no common sentence. The RecordChanged errors raised when posting carry their
    // full message already.
    case TDbErrorKind::General:
    case TDbErrorKind::RecordChanged:
        break;
    }
    return QString();
}
