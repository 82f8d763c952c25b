#pragma once
// Stored passwords and the password policy.
//
// users.pswd holds an Argon2id hash string (it carries its own parameters and salt); an empty
// value means the account still has the initial password and must change it. A value in the
// legacy form, Base64 of an RC2 ciphertext (LegacyCipher.h), is still
// accepted: it is deciphered with the configured passphrase and replaced by a hash right after
// the first successful sign-in with it.

#include "LegacyCipher.h"

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

class QSettings;
class TKConnection;
struct TUserData;

// Program settings of the installation (section "Passwords" of the program's settings file);
// every workstation of one database must use the same passphrase and initial password.
struct TPasswordSettings
{
    static constexpr const char *DefaultPassphrase = "3C0B7A9D21E6F58B0D4C9E2A71B3F60E";
    static constexpr const char *DefaultInitialPassword = "50827364";
    // Argon2id cost: libsodium's interactive limits by default; the minimum is 1 pass, 8 KiB.
    static constexpr uint64_t DefaultOpsLimit = 2;
    static constexpr size_t DefaultMemLimit = 64u * 1024u * 1024u;
    static constexpr uint64_t MinOpsLimit = 1;
    static constexpr size_t MinMemLimit = 8192;

    // Only for deciphering values in the legacy form.
    QString Passphrase = QString::fromLatin1(DefaultPassphrase);
    // The password of every account whose stored value is empty; refused as a new password.
    QString InitialPassword = QString::fromLatin1(DefaultInitialPassword);
    uint64_t OpsLimit = DefaultOpsLimit;
    size_t MemLimit = DefaultMemLimit;
    // The key forms legacy values are tried with, in order.
    QList<KLegacyCipher::TLegacyKeyForm> LegacyKeyForms {
        KLegacyCipher::TLegacyKeyForm::lkfBase40
    };
};

// Keys "Passphrase", "InitialPassword", "HashOpsLimit", "HashMemLimit" (bytes) and "LegacyKeys"
// (comma-separated forms, KLegacyCipher::KeyFormName) of the group "Passwords". Absent, empty or
// unreadable values give the defaults; limits below the minimum give the minimum.
TPasswordSettings ReadPasswordSettings(QSettings &settings);
// From the program's settings file (GetProgramIniName()).
TPasswordSettings LoadPasswordSettings();

// A new Argon2id hash string of the password (UTF-8) with the settings' limits; raises
// CryptApiException when it cannot be made.
QString HashPassword(const QString &password, const TPasswordSettings &settings);
// The stored value is an Argon2 hash string (whether or not it is well formed).
bool IsPasswordHash(const QString &stored);
// The password matches the hash string; false for a malformed string.
bool VerifyPasswordHash(const QString &hash, const QString &password);

// The expected password of an account, from its stored value. Deciphering a legacy value (and
// checking a hash string's form) happens once, when the value is read; a failure is reported
// through the exception dispatcher and leaves an account that no typed password matches.
class TStoredPassword
{
public:
    enum TForm { spInitial, spHash, spLegacy };

    TStoredPassword() = default; // not read yet: matches nothing
    static TStoredPassword FromStored(const QString &stored, const TPasswordSettings &settings);

    TForm Form() const { return m_form; }
    // The value as read from the database (untrimmed).
    const QString &StoredValue() const { return m_raw; }
    // False when the value could not be read: nothing matches it.
    bool Usable() const { return m_usable; }
    bool MustChangePassword() const { return m_form == spInitial; }
    // Exact comparison for the initial password and legacy values.
    bool Matches(const QString &typed) const;

private:
    TForm m_form = spInitial;
    QString m_raw;
    QString m_hash; // spHash
    QStringList m_candidates; // spInitial: the initial password; spLegacy: deciphered texts
    bool m_usable = false;
};

// The password rules: empty when the new password is acceptable, else the message of the first
// rule broken.
QString NewPasswordError(bool currentMatches, const QString &typedCurrent,
    const QString &newPassword, const QString &confirmation, const QString &initialPassword);
// The sequences of rule 7, in the order they are searched.
QStringList SequentialCharacterSets();
// NewPasswordError with the current password checked against the expected one; a broken rule is
// shown in an error box and gives false.
bool CheckNewPassword(const TStoredPassword &expected, const QString &typedCurrent,
    const QString &newPassword, const QString &confirmation, const TPasswordSettings &settings);

// The signed-in user changes the password: reads the stored value, runs the change dialog (Cancel
// only when cancellable) and stores a new hash. True when changed (MustChangePassword is then
// cleared and "Пароль успешно изменен!" shown); failures are reported and change nothing.
bool ChangeUserPassword(
    TKConnection *connection, const TPasswordSettings &settings, TUserData &user, bool cancellable);

// Replaces a legacy stored value by a hash of the password that was just verified against it,
// unless the value was changed meanwhile. False (after a report) when that fails.
bool ReplaceLegacyPassword(TKConnection *connection, int userId, const QString &oldStoredValue,
    const QString &password, const TPasswordSettings &settings);
