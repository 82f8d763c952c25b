#pragma once
// Attached files on the disk. A stored file name is outside input (another workstation or
// another program may have written the row), so it never becomes a path as it is: files are
// written only inside the folder chosen for them, under a name made safe here, and they count as
// written only once they read back with the same bytes.

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

// The name part of a stored name, safe in any folder: the text after the last "/" or "\",
// without control characters (NUL and line breaks among them), without leading dots and blanks
// (no hidden or relative names) and trailing dots and blanks; the characters other systems refuse
// (<>:"|?*) become "_", a device name of those systems (CON, NUL, COM1, LPT1, ... with or without
// an extension) gets a leading "_"; at most 255 bytes of UTF-8, the extension kept. "файл" when
// nothing is left.
QString SafeAttachmentFileName(const QString &storedName);

// A path in the folder for the name that names nothing there yet: the name itself, else
// "name (2).ext", "name (3).ext", ... (each kept within 255 bytes).
QString FreeFilePathIn(const QString &folder, const QString &safeName);

// Where opened attachments go: "kadrix-<user id>" in the user's temporary folder, readable by the
// user only (made with mode 0700 when missing). ESystemError when it exists as anything but a
// folder of this user's (a link, another owner's folder) or cannot be made private.
QString PrivateAttachmentFolder();

// The SHA-256 of the bytes in lower-case hexadecimal.
QByteArray Sha256Hex(const QByteArray &bytes);

// Writes the bytes into the file, replacing it as one step (a reader of the old file keeps it
// whole; a link of that name is replaced, not followed), with the permissions when given; then
// reads the file back. ESystemError, naming the file, when it cannot be written or does not hold
// the same bytes afterwards. With a valid time, the file's last-write time is set.
void WriteVerifiedFile(const QString &fileName, const QByteArray &bytes,
    const QDateTime &lastWriteTime = QDateTime(), QFileDevice::Permissions permissions = {});
