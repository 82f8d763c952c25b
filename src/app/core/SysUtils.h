#pragma once
// Operating-system helpers: error texts, the program's files and folders, processes, file-type
// icons, GUIDs, the clipboard, the log file, CRC-32 and file times.
// A file time is a QDateTime in UTC.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

class QIcon;

// code 0: the system's message for 0 followed by "."; with number: SysError #%d: "%s"!;
// else "%s"! (the message in double quotes).
QString SysErrorText(int code, bool withNumber = false);
// SysErrorText of errno.
QString LastErrorText(bool withNumber = false);
// Nothing for 0; else ESystemError with SysErrorText(code, true).
void RaiseSysError(int code);
void RaiseLastError();

QString GetProgramFileName();
// The program code lives in the executable: the same as GetProgramFileName.
QString GetModuleFileName();
// Where the program keeps its writable files, with a trailing "/": KADRIX_PROGRAM_FOLDER when
// set, else the executable's folder when it is writable, else the per-user config folder.
QString GetProgramFolder();
// Read-only installation data with a trailing "/": <exe dir>/../share/kadrix/ when it exists,
// else the executable's folder.
QString GetDataFolder();
// Program folder + the executable's base name + ".ini" (the tool settings file).
QString GetProgramIniName();
QString GetModuleIniName();
// Program folder + the executable's base name + ".frm" (the window layout file).
QString GetLayoutFileName();
// The user's temporary folder with a trailing "/"; ESystemError when it does not exist.
QString GetTempFolder();

// The desktop's icon of the file's type by its name; a null icon when no type is known.
QIcon GetFileTypeIcon(const QString &fileName);

// Asked every 100 ms while a process is awaited; true stops the waiting.
using TWaitCancelCallback = std::function<bool()>;

// Starts the command line in the folder. No shell runs it: it is split into the program and its
// arguments at spaces, double quotes group words, three double quotes stand for one. Without wait
// the process runs on its own and the result is 0; with wait the result is its exit code (128 +
// signal after a crash). ESystemError when it cannot start, when the callback stops the waiting
// (the process keeps running) or when the time-out (seconds, 0: none) passes (the process is
// terminated, then killed).
int RunAndWait(const QString &folder, const QString &commandLine, int timeoutSeconds = 0,
    const TWaitCancelCallback &cancel = {}, bool wait = true);
// Verb "open" (or empty): a program file runs with the parameters; any other file opens with the
// desktop's default program (waiting on xdg-open when wait is asked). Other verbs: ESystemError.
int ShellExecuteAndWait(const QString &verb, const QString &fileName, const QString &parameters,
    int timeoutSeconds = 0, const TWaitCancelCallback &cancel = {}, bool wait = false);
// Opens the file with the desktop's default program; ESystemError when that is not possible.
void OpenWithDefaultProgram(const QString &fileName);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; empty on failure.
QString NewGuidText();
// The GUID without braces, every "-" replaced by the separator.
QString NewGuidName(const QString &separator = QStringLiteral("-"));

void CopyWideTextToClipboard(const QString &text);

// "text (extra)" when the trimmed extra is not empty, else text.
QString AddBracketed(const QString &text, const QString &extra,
    const QString &open = QStringLiteral("("), const QString &close = QStringLiteral(")"));
QString JoinNonEmpty(
    const QString &first, const QString &second, const QString &separator = QStringLiteral(", "));
// partial: the pattern occurs in the text; else the texts are equal.
bool TextMatches(const QString &pattern, const QString &text, bool caseSensitive, bool partial);

// Appends the text as one UTF-8 line, creating the file; ESystemError on failure.
void AppendToLog(const QString &fileName, const QString &text);

// CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, inverted) of the bytes, read in blocks of
// 32768; the text form works on its UTF-8 bytes.
quint32 TextCrc32(const QByteArray &bytes);
quint32 TextCrc32(const QString &text);

// File time <-> date-time. DateTimeToFileTime reads the date and time as UTC wall-clock values,
// LocalDateTimeToFileTime as local ones; the results of the FileTimeTo... pair are in UTC and in
// local time. An invalid value raises ESystemError.
QDateTime FileTimeToDateTime(const QDateTime &fileTime);
QDateTime DateTimeToFileTime(const QDateTime &dateTime);
QDateTime FileTimeToLocalDateTime(const QDateTime &fileTime);
QDateTime LocalDateTimeToFileTime(const QDateTime &dateTime);

// The last-write time (UTC); ESystemError when the file cannot be read.
QDateTime GetFileLastWriteTime(const QString &fileName);
// Opens the file for writing and sets its last-write time; 0 or the errno value.
int SetFileLastWriteTime(const QString &fileName, const QDateTime &fileTime);
// The size in bytes; −1 on failure, or ESystemError when raise is asked.
qint64 GetFileSizeOf(const QString &fileName, bool raise);
