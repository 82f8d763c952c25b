#pragma once
// The files attached to records, kept in the table ss_attachments: one row per file, tied to its
// owner by the object name of the owner's record editor and the owner's key value, with the
// file's name, size, last-write time (local), bytes and the SHA-256 of the bytes.
//
// The list of one record's files is a query of the rows without their bytes: a record may carry
// many large files, and only the one opened or saved is read. Failures raise; the callers report
// them with their own texts.

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

class QObject;
class TKConnection;
class TKQuery;

// The two size thresholds of the program's settings, in kilobytes; 0 switches a test off.
struct TAttachmentLimits
{
    int WarnKb = 1024;
    int MaxKb = 10240;
};
// Read from the settings store (a failure gives the defaults, reported quietly there).
TAttachmentLimits ReadAttachmentLimits(TKConnection *connection);

enum class TAttachmentSizeCheck {
    Accept, // stored without a word
    Ask, // above the warning threshold: the user decides
    Refuse // above the hard limit
};
// The size in bytes against the thresholds, as kilobytes with fractions; a size equal to a
// threshold passes it.
TAttachmentSizeCheck CheckAttachmentSize(qint64 bytes, const TAttachmentLimits &limits);
// The size in kilobytes with two decimals and Russian digit grouping ("1 953,13").
QString AttachmentKbText(qint64 bytes);

// "ss_attachments_<guid>" / "ss_attachs_<guid>": the GUID without braces, "-" replaced by "_",
// lower case.
QString AttachmentListName();
QString AttachmentCountsName();

// The open list of the record's files (id, object_name, object_id, filename, filesize, filetime,
// sha256) in the order they were attached, owned by the connection; free it with FreeQuery.
TKQuery *OpenAttachmentList(TKConnection *connection, const QString &objectName, int objectId);
// The text of the count query (object_id, cnt per owner); the object name binds to its "?".
QString AttachmentCountsSql();

// Stores the file as a new row of the record and makes it the list's current row; the new id.
// The file must be a plain file that reads whole.
int StoreAttachment(
    TKQuery *list, const QString &objectName, int objectId, const QString &fileName);
// The bytes of the row, checked against the size and the SHA-256 kept with it: a damaged file
// raises instead of coming back.
QByteArray ReadAttachmentBytes(TKConnection *connection, int id);
// Writes the bytes of the list's current row into the file (see WriteVerifiedFile), with the
// stored last-write time when the file is not empty.
void ExtractAttachment(
    TKQuery *list, const QString &fileName, QFileDevice::Permissions permissions = {});
// Deletes every file of the record in one statement; the number of rows deleted.
int DeleteAttachmentRows(TKConnection *connection, const QString &objectName, int objectId);
