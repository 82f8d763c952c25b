/*
 * Moves files between the disk and the rows of ss_attachments and judges their size against the
 * settings. StoreAttachment reads a file whole, inserts it with its size and SHA-256, then
 * refreshes the list; ExtractAttachment takes the id from the list's current row, gets the bytes
 * through ReadAttachmentBytes, which checks them, and passes them to WriteVerifiedFile. Both take
 * their connection from the list query. StoreAttachment does not look at the size limits, so a
 * caller that wants them applied has to use CheckAttachmentSize first.
 */
#include "AttachmentStore.h"

#include "AttachmentFiles.h"
#include "BaseDataTemplate.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Serves the key reservations and one error text; the SQL texts below spell the table name out
// themselves and have to change with it.
const QString kTable = QStringLiteral("ss_attachments");

// A new key through the data module when it holds the connection (it keeps its reservations
// alive), else straight from the settings store.
int NewAttachmentId(TKConnection *connection)
{
    TBaseDataTemplate *module = DataModule();
    if (module && module->Connection() == connection)
        return module->GetNewId(kTable, QStringLiteral("id"));
    return GetNewId(connection, kTable, QStringLiteral("id"));
}

// Chooses between module and settings store by the same test as NewAttachmentId, so a key goes
// back to the place that reserved it.
void FreeAttachmentId(TKConnection *connection, int id)
{
    TBaseDataTemplate *module = DataModule();
    if (module && module->Connection() == connection)
        module->FreeNewId(kTable, id);
    else
        FreeNewId(connection, kTable, id);
}

// Each call takes a new GUID, so several lists can be open on one connection without sharing a
// name.
QString LowerGuidName(const QString &prefix)
{
    return prefix + NewGuidName(QStringLiteral("_")).toLower();
}

// A missing list and a list without a connection raise the same error, so the callers can use the
// result without a null test.
TKConnection *ConnectionOf(const TKQuery *list)
{
    TKConnection *connection = list ? list->Connection() : nullptr;
    if (!connection)
        throw EKelDbError(QStringLiteral("Список вложений не связан с базой данных!"));
    return connection;
}

} // namespace

TAttachmentLimits ReadAttachmentLimits(TKConnection *connection)
{
    // A second, untouched set supplies the fallback of each setting on its own: one unreadable
    // value does not change the other.
    const TAttachmentLimits defaults;
    TAttachmentLimits limits;
    limits.WarnKb = ReadSettingInt(connection, sidAttachWarnSize, defaults.WarnKb);
    limits.MaxKb = ReadSettingInt(connection, sidAttachMaxSize, defaults.MaxKb);
    return limits;
}

TAttachmentSizeCheck CheckAttachmentSize(qint64 bytes, const TAttachmentLimits &limits)
{
    // Divided as a floating number so that a fraction counts: with a threshold of 1024 KB, 1048576
    // bytes pass, and one byte more is over it. A whole-number division would let that byte
    // through.
    const double kb = double(bytes) / 1024.0;
    // The hard limit is tested first; a file above both thresholds is refused without the user
    // being asked.
    if (limits.MaxKb != 0 && kb > double(limits.MaxKb))
        return TAttachmentSizeCheck::Refuse;
    if (limits.WarnKb != 0 && kb > double(limits.WarnKb))
        return TAttachmentSizeCheck::Ask;
    return TAttachmentSizeCheck::Accept;
}

QString AttachmentKbText(qint64 bytes)
{
    // The locale is fixed, so the text does not follow the system's settings. It is rounded for
    // display: 1048577 bytes show as 1024 KB with a zero fraction, although CheckAttachmentSize
    // sees them as more.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(double(bytes) / 1024.0, 'f', 2);
}

QString AttachmentListName()
{
    return LowerGuidName(QStringLiteral("ss_attachments_"));
}

QString AttachmentCountsName()
{
    return LowerGuidName(QStringLiteral("ss_attachs_"));
}

TKQuery *OpenAttachmentList(TKConnection *connection, const QString &objectName, int objectId)
{
    return OpenQuery(connection,
        QStringLiteral("SELECT id, object_name, object_id, filename, filesize, filetime, sha256 "
                       "FROM ss_attachments WHERE object_name = ? AND object_id = ? ORDER BY id"),
        { objectName, objectId }, kHelperTimeout, AttachmentListName());
}

QString AttachmentCountsSql()
{
    // An owner without files gets no row at all, not a row with 0; a reader of the counts has to
    // take a missing key as none.
    return QStringLiteral("SELECT object_id, Count(id) AS cnt FROM ss_attachments "
                          "WHERE object_name = ? GROUP BY object_id");
}

// The object name and id should be those the list was opened with; the new row would otherwise not
// be among its rows, and Locate could not reach it.
int StoreAttachment(TKQuery *list, const QString &objectName, int objectId, const QString &fileName)
{
    TKConnection *connection = ConnectionOf(list);
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        throw ESystemError(
            QStringLiteral("Файл \"%1\" не найден или не является обычным файлом!").arg(fileName));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ESystemError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // A read error or a length other than the reported size refuses the file, so a part of it is
    // not stored as if it were whole.
    if (file.error() != QFileDevice::NoError || bytes.size() != info.size()) {
        throw ESystemError(QStringLiteral("Файл \"%1\" прочитан не полностью (%2 байт из %3)!")
                               .arg(fileName)
                               .arg(bytes.size())
                               .arg(info.size()));
    }
    file.close();
    const QDateTime written = info.lastModified().toLocalTime();

    // Reserved after the file has been read, so an unreadable file takes no key.
    const int id = NewAttachmentId(connection);
    try {
        connection->Execute(
            QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, filename, "
                           "filesize, filetime, filedata, sha256) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            kHelperTimeout,
            { id, objectName, objectId, info.fileName(), qint64(bytes.size()), written, bytes,
                QString::fromLatin1(Sha256Hex(bytes)) });
    } catch (...) {
        // The reservation ends on both paths: here because the key was not used, after the insert
        // because the row itself now holds it.
        FreeAttachmentId(connection, id);
        throw;
    }
    FreeAttachmentId(connection, id);
    // The list was opened before the insert and does not know the new row; Locate can find it only
    // after the requery.
    list->Requery();
    list->Locate(QStringLiteral("id"), id);
    return id;
}

QByteArray ReadAttachmentBytes(TKConnection *connection, int id)
{
    TKQuery *q = OpenQuery(connection,
        QStringLiteral("SELECT filename, filesize, sha256, filedata FROM ss_attachments "
                       "WHERE id = ?"),
        { id }, kHelperTimeout);
    QByteArray bytes;
    QString name;
    // -1 stands for a row without a stored size and skips the size test below; an empty checksum
    // skips the SHA-256 test in the same way.
    qint64 size = -1;
    QString sha;
    // Kept in a variable because the query is freed before the errors are raised, and is not to be
    // touched after that.
    const bool found = !q->IsEmpty();
    if (found) {
        name = q->FieldByName(QStringLiteral("filename"))->AsString();
        if (TKField *f = q->FieldByName(QStringLiteral("filesize")); !f->IsNull())
            size = f->AsLargeInt();
        // The comparison below is exact and Sha256Hex gives lower case, so padding and upper case
        // in the column are evened out here.
        sha = q->FieldByName(QStringLiteral("sha256"))->AsString().trimmed().toLower();
        bytes = q->FieldByName(QStringLiteral("filedata"))->AsBytes();
    }
    FreeQuery(q);
    if (!found) {
        throw EKelDbError(QStringLiteral("Запись с id=%1 в наборе данных \"%2\" не найдена!")
                              .arg(id)
                              .arg(kTable));
    }
    if (size >= 0 && bytes.size() != size) {
        throw EKelDbError(QStringLiteral("Файл \"%1\" в базе данных поврежден: %2 байт "
                                         "вместо %3!")
                              .arg(name)
                              .arg(bytes.size())
                              .arg(size));
    }
    if (!sha.isEmpty() && QString::fromLatin1(Sha256Hex(bytes)) != sha) {
        throw EKelDbError(QStringLiteral("Файл \"%1\" в базе данных поврежден: контрольная "
                                         "сумма SHA-256 не совпадает!")
                              .arg(name));
    }
    return bytes;
}

void ExtractAttachment(TKQuery *list, const QString &fileName, QFileDevice::Permissions permissions)
{
    TKConnection *connection = ConnectionOf(list);
    // Tested before any field is read, since an empty list has no current row to take the id from.
    if (list->IsEmpty())
        throw EKelDbError(QStringLiteral("Не выбран файл из списка вложений!"));
    const int id = list->FieldByName(QStringLiteral("id"))->AsInteger();
    const QByteArray bytes = ReadAttachmentBytes(connection, id);
    QDateTime time;
    // For an empty file the time stays invalid, and WriteVerifiedFile then leaves the time the
    // file got when it was written.
    if (!bytes.isEmpty())
        time = list->FieldByName(QStringLiteral("filetime"))->AsDateTime();
    WriteVerifiedFile(fileName, bytes, time, permissions);
}

int DeleteAttachmentRows(TKConnection *connection, const QString &objectName, int objectId)
{
    return connection->Execute(
        QStringLiteral("DELETE FROM ss_attachments WHERE object_name = ? AND object_id = ?"),
        kHelperTimeout, { objectName, objectId });
}
