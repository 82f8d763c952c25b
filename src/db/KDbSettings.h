#pragma once
// Program-wide settings kept in the database, so that every workstation sees the same formats
// and limits (table ss_settings: id, value_int, value_char; a missing row means the built-in
// default), and the allocation of new integer keys with the reservation table ss_blockids
// (name, id, reserved_at, workstation, session), which keeps two workstations inserting at the
// same time from taking one key.
//
// Every operation catches its own errors, reports them and answers its default.

#include <QString>

class TKConnection;

// The settings of this program.
enum TSettingId : int {
    sidAttachWarnSize = 1102, // kB above which attaching a file asks first
    sidAttachMaxSize = 1103, // kB above which a file is refused
    sidDateFormat = 2000, // display format of the employee dates
    sidDateMask = 2001, // edit mask of the same dates
    sidPhoneMask = 2010, // edit mask of phone_1 and phone_2
    sidDocNumberMask = 2020, // edit mask of doc_number
    sidTeamNameTemplate = 2030 // name of a new team, formatted with its number
};

// A failure to read is reported to no visible channel (mask 184) and gives the default; a null
// value reads 0 or an empty text.
int ReadSettingInt(TKConnection *connection, int id, int defaultValue);
QString ReadSettingText(TKConnection *connection, int id, const QString &defaultValue);
bool SettingExists(TKConnection *connection, int id);
// Updates the row when it exists, else inserts it; true when written, a failure reported once.
// Texts are cut to 255 characters.
bool WriteSettingInt(TKConnection *connection, int id, int value);
bool WriteSettingText(TKConnection *connection, int id, const QString &value);

// The highest key + 1 (1 for an empty table, and after a failure). The table and key field must
// be plain names.
int GetMaxId(TKConnection *connection, const QString &table, const QString &keyField);
// The same among the rows matching the condition (a program-built SQL condition).
int GetMaxIdWhere(TKConnection *connection, const QString &table, const QString &keyField,
    const QString &condition);
bool IdReserved(TKConnection *connection, const QString &table, int id);
// A new key for the table: past the highest key and every reservation, reserved under the table's
// name. When another workstation reserves or posts the same key in the meantime, the next one is
// taken, so two callers never get the same key. A reservation that cannot be written is reported
// and the key is returned all the same.
int GetNewId(TKConnection *connection, const QString &table, const QString &keyField);
// Drops the reservation (after the new record was posted or cancelled).
void FreeNewId(TKConnection *connection, const QString &table, int id);

// Reservations are kept alive by their holder: a running program renews its own every
// kReservationRenewMinutes. One not renewed for kReservationSafeAgeHours belongs to a program that
// ended abnormally (or lost its database for that long) and is released, as are those of an
// earlier run of this same workstation, which the single-instance guard makes dead.
constexpr int kReservationRenewMinutes = 60;
constexpr int kReservationSafeAgeHours = 24;
// Who holds a reservation: the host and user of this program, and this run of it.
QString ReservationWorkstation();
QString ReservationSession();
// Releases the reservations described above; answers how many. Failures are only logged.
int ReleaseStaleReservations(TKConnection *connection);
// Renews this run's reservations. Failures are only logged.
void RenewReservations(TKConnection *connection);

// The current values of the seven settings, with the built-in defaults.
struct TSystemParameters
{
    int AttachWarnSize = 1024;
    int AttachMaxSize = 10240;
    QString DateFormat = QStringLiteral("dd.mm.yyyy");
    QString DateMask = QStringLiteral("!99/99/9999;1;_");
    QString PhoneMask = QStringLiteral("\\900\\-000\\-00\\-00;1;_");
    QString DocNumberMask = QStringLiteral("0000\\-000000;1;_");
    QString TeamNameTemplate = QStringLiteral("Бригада %.2d");
};

// The process-wide values the program works with.
TSystemParameters &SystemParameters();

// The five texts (2000–2030).
void LoadParameters(TKConnection *connection, TSystemParameters &params);
// With its status text: the texts, then the two sizes. False after a reported failure (the
// values then keep what could be read, defaults for the rest).
bool LoadSystemParameters(TKConnection *connection, TSystemParameters &params = SystemParameters());
// Writes all seven (1102, 1103, 2000, 2001, 2010, 2020, 2030) in one transaction; true when every
// one was written. A failure is reported once and leaves the stored values as they were.
bool SaveSystemParameters(
    TKConnection *connection, const TSystemParameters &params = SystemParameters());
