/*
 * Reads the password settings, hashes and verifies passwords with libsodium's Argon2, applies the
 * rules for new passwords and writes hashes to users.pswd. TStoredPassword::FromStored turns a
 * stored value once into either a hash or a list of candidate texts, and Matches later compares
 * typed passwords with that result. A password change runs in a fixed order: read, dialog, hash,
 * update. Replacing a legacy value skips the dialog and writes only if the stored value is still
 * the one verified. Helpers below that level throw, while the functions working for a user or on
 * the database catch, report and return false.
 */
#include "Passwords.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormChPwd.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SqlHelpers.h"
#include "SysUtils.h"
#include "UserData.h"
#include "UsersLogging.h"

#include <QSettings>
#include <algorithm>
#include <sodium.h>

// The header repeats libsodium's numbers as plain constants, so these checks stop the build if the
// library's values ever move away from them.
static_assert(TPasswordSettings::DefaultOpsLimit == crypto_pwhash_OPSLIMIT_INTERACTIVE);
static_assert(TPasswordSettings::DefaultMemLimit == crypto_pwhash_MEMLIMIT_INTERACTIVE);
static_assert(TPasswordSettings::MinOpsLimit >= crypto_pwhash_OPSLIMIT_MIN);
static_assert(TPasswordSettings::MinMemLimit >= crypto_pwhash_MEMLIMIT_MIN);

namespace {

const QString kGroup = QStringLiteral("Passwords");
constexpr int kMinPasswordLength = 4;

void ensureSodium()
{
    // sodium_init gives 0 the first time and 1 when the library is already set up, so calling this
    // before each use is cheap; only a negative result is a failure.
    if (sodium_init() < 0)
        throw CryptApiException(QStringLiteral("Ошибка инициализации криптопровайдера: %1")
                                    .arg(QStringLiteral("библиотека libsodium недоступна!")));
}

// Bytes in a secure buffer are wiped when it goes.
struct TSecretBytes
{
    // Must not be shared with another QByteArray: data() in the destructor would then detach, and
    // the wipe would hit a fresh copy instead of the original bytes.
    QByteArray bytes;
    explicit TSecretBytes(const QString &text)
        : bytes(text.toUtf8())
    { }
    ~TSecretBytes()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

// Text that is absent or does not parse as an unsigned number gives the default, while a number
// that is too small is raised to the minimum: "abc" for HashMemLimit gives 64 MiB, "4096" gives
// 8192.
template <typename T>
T readLimit(QSettings &settings, const QString &key, T defaultValue, T minimum)
{
    bool ok = false;
    const qulonglong value = settings.value(key).toULongLong(&ok);
    if (!ok)
        return defaultValue;
    return std::max<T>(T(value), minimum);
}

bool containsRun(const QString &text)
{
    // Starts at the third character and looks back two, so "aab" passes, "aaab" is caught at index
    // 2, and texts shorter than three never enter the loop.
    for (qsizetype i = 2; i < text.size(); ++i) {
        if (text.at(i) == text.at(i - 1) && text.at(i) == text.at(i - 2))
            return true;
    }
    return false;
}

bool containsSequence(const QString &text)
{
    for (const QString &sequence : SequentialCharacterSets()) {
        // Slides a window of three over the sequence: "0123456789" yields "012" to "789", so
        // "x4567" is caught by "456". Case matters here, which is why the upper-case sets are
        // listed separately.
        for (qsizetype i = 0; i + 3 <= sequence.size(); ++i) {
            if (text.contains(QStringView(sequence).mid(i, 3), Qt::CaseSensitive))
                return true;
        }
    }
    return false;
}

} // namespace

// ---- settings --------------------------------------------------------------------------------

TPasswordSettings ReadPasswordSettings(QSettings &settings)
{
    TPasswordSettings result;
    // The caller owns the settings object, so the group opened here has to be closed again before
    // returning, or its later keys would be looked up inside this group.
    settings.beginGroup(kGroup);
    const QString passphrase = settings.value(QStringLiteral("Passphrase")).toString();
    if (!passphrase.isEmpty())
        result.Passphrase = passphrase;
    const QString initial = settings.value(QStringLiteral("InitialPassword")).toString();
    if (!initial.isEmpty())
        result.InitialPassword = initial;
    result.OpsLimit = readLimit<uint64_t>(settings, QStringLiteral("HashOpsLimit"),
        TPasswordSettings::DefaultOpsLimit, TPasswordSettings::MinOpsLimit);
    result.MemLimit = readLimit<size_t>(settings, QStringLiteral("HashMemLimit"),
        TPasswordSettings::DefaultMemLimit, TPasswordSettings::MinMemLimit);
    // A list value written by hand ("a, b") reads as a string, one written by QSettings as a list.
    QStringList forms = settings.value(QStringLiteral("LegacyKeys")).toStringList();
    if (forms.size() == 1)
        forms = forms.first().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<KLegacyCipher::TLegacyKeyForm> legacy;
    for (const QString &name : std::as_const(forms)) {
        KLegacyCipher::TLegacyKeyForm form;
        // The order of the two tests matters: form has no value until KeyFormFromName has
        // succeeded.
        if (KLegacyCipher::KeyFormFromName(name, form) && !legacy.contains(form))
            legacy << form;
        else
            qCWarning(
                lcUsers, "unknown legacy key form \"%s\" ignored", qPrintable(name.trimmed()));
    }
    // With no recognised name the default list stays, so a mistyped setting does not leave legacy
    // values without a form to try.
    if (!legacy.isEmpty())
        result.LegacyKeyForms = legacy;
    settings.endGroup();
    return result;
}

TPasswordSettings LoadPasswordSettings()
{
    QSettings settings(GetProgramIniName(), QSettings::IniFormat);
    return ReadPasswordSettings(settings);
}

// ---- hashes ----------------------------------------------------------------------------------

QString HashPassword(const QString &password, const TPasswordSettings &settings)
{
    ensureSodium();
    const TSecretBytes bytes(password);
    // STRBYTES counts the terminating zero that libsodium writes, which is where fromLatin1 stops
    // reading.
    char hash[crypto_pwhash_STRBYTES];
    // The limits are clamped again because a TPasswordSettings can be filled without going through
    // ReadPasswordSettings.
    const uint64_t ops = std::max<uint64_t>(settings.OpsLimit, TPasswordSettings::MinOpsLimit);
    const size_t mem = std::max<size_t>(settings.MemLimit, TPasswordSettings::MinMemLimit);
    // Argon2 needs the whole memory limit at once, and failing to get it is the usual cause of a
    // non-zero result; the message shows the amount in KB, 65536 for the default.
    if (crypto_pwhash_str_alg(hash, bytes.bytes.constData(),
            static_cast<unsigned long long>(bytes.bytes.size()), ops, mem,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw CryptApiException(QStringLiteral("Ошибка хэширования: %1")
                                    .arg(QStringLiteral("недостаточно памяти для вычисления "
                                                        "хэша пароля (%1 КБ)!")
                                             .arg(mem / 1024)));
    return QString::fromLatin1(hash);
}

bool IsPasswordHash(const QString &stored)
{
    // Looks at the prefix only, so "$argon2i$" and "$argon2id$" strings both count, and a damaged
    // hash is still treated as a hash rather than as legacy Base64.
    return stored.trimmed().startsWith(QLatin1String("$argon2"));
}

bool VerifyPasswordHash(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray text = hash.trimmed().toLatin1();
    // A hash string with its terminating zero fits in STRBYTES, so text of that length or more
    // cannot be one.
    if (text.size() >= crypto_pwhash_STRBYTES)
        return false;
    const TSecretBytes bytes(password);
    return crypto_pwhash_str_verify(text.constData(), bytes.bytes.constData(),
               static_cast<unsigned long long>(bytes.bytes.size()))
        == 0;
}

// ---- the expected password -------------------------------------------------------------------

TStoredPassword TStoredPassword::FromStored(
    const QString &stored, const TPasswordSettings &settings)
{
    TStoredPassword result;
    result.m_raw = stored;
    const QString value = stored.trimmed();
    // Set ahead of the work and withdrawn in the outer handler, so every failure below ends in the
    // same unusable state.
    result.m_usable = true;
    if (value.isEmpty()) {
        result.m_form = spInitial;
        result.m_candidates << settings.InitialPassword;
        return result;
    }
    try {
        if (IsPasswordHash(value)) {
            result.m_form = spHash;
            result.m_hash = value;
            ensureSodium();
            const QByteArray text = value.toLatin1();
            // -1 means the string is no hash of a known form: nothing could ever match it.
            if (text.size() >= crypto_pwhash_STRBYTES
                || crypto_pwhash_str_needs_rehash(
                       text.constData(), settings.OpsLimit, settings.MemLimit)
                    < 0)
                throw CryptApiException(QStringLiteral("Ошибка проверки пароля: сохраненный хэш "
                                                       "пароля поврежден!"));
            return result;
        }
        result.m_form = spLegacy;
        QString firstError;
        // Every configured form is tried, and each one that deciphers adds a candidate. A wrong
        // key can pass the padding check by chance, so a success does not end the search.
        for (KLegacyCipher::TLegacyKeyForm form : settings.LegacyKeyForms) {
            try {
                result.m_candidates << KLegacyCipher::Decipher(value, settings.Passphrase, form);
            } catch (const CryptApiException &e) {
                if (firstError.isEmpty())
                    firstError = e.message();
            }
        }
        // One failing form is no error as long as another succeeded; only when all fail is the
        // first message reported.
        if (result.m_candidates.isEmpty())
            throw CryptApiException(firstError);
    } catch (const std::exception &e) {
        result.m_usable = false;
        result.m_candidates.clear();
        HandleExcept(e, nullptr, QString());
    }
    return result;
}

bool TStoredPassword::Matches(const QString &typed) const
{
    // Also covers a default-constructed object, whose form reads spInitial although no value was
    // ever loaded.
    if (!m_usable)
        return false;
    if (m_form == spHash) {
        // Verification can throw when libsodium does not start; that is reported and counts as a
        // mismatch.
        try {
            return VerifyPasswordHash(m_hash, typed);
        } catch (const std::exception &e) {
            HandleExcept(e, nullptr, QString());
            return false;
        }
    }
    return m_candidates.contains(typed);
}

// ---- policy ----------------------------------------------------------------------------------

QStringList SequentialCharacterSets()
{
    // Neighbours in these strings are what containsSequence forbids, so changing their order
    // changes which passwords are refused.
    const QString alphabet
        = QStringLiteral("abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    const QString keyboard
        = QStringLiteral("qwertyuiopasdfghjklzxcvbnmёйцукенгшщзхъфывапролджэячсмитьбю");
    return { alphabet, keyboard, alphabet.toUpper(), keyboard.toUpper(),
        QStringLiteral("0123456789"), QStringLiteral("`~!@#$%^&*()_|-=\\,./<>?:\";'") };
}

QString NewPasswordError(bool currentMatches, const QString &typedCurrent,
    const QString &newPassword, const QString &confirmation, const QString &initialPassword)
{
    // The order decides which message is shown, since the first broken rule wins: "aaa" is refused
    // for its length before its run is looked at, while "1234" is long enough and fails on "123".
    if (!currentMatches)
        return QStringLiteral("Введен неверный текущий пароль!");
    if (newPassword != confirmation)
        return QStringLiteral("Подтверждение пароля не совпадает с введенным паролем!");
    if (newPassword == typedCurrent)
        return QStringLiteral("Введенный пароль совпадает с текущим паролем!");
    // The built-in initial password has neither a run nor a sequence, so this comparison is the
    // one that refuses it.
    if (newPassword == initialPassword)
        return QStringLiteral("Введенный пароль не удовлетворяет требованиям безопасности!");
    if (newPassword.size() < kMinPasswordLength)
        return QStringLiteral("Недопустимая длина пароля!\nМинимальная длина пароля %1 символов.")
            .arg(kMinPasswordLength);
    if (containsRun(newPassword))
        return QStringLiteral("В введенном пароле обнаружены повторяющие символы!");
    if (containsSequence(newPassword))
        return QStringLiteral("В введенном пароле обнаружены последовательные символы!");
    return QString();
}

bool CheckNewPassword(const TStoredPassword &expected, const QString &typedCurrent,
    const QString &newPassword, const QString &confirmation, const TPasswordSettings &settings)
{
    try {
        // The busy state covers just the match, which may compute an Argon2 hash, and ends before
        // a message box can open.
        StartWait();
        const bool matches = expected.Matches(typedCurrent);
        StopWait();
        const QString error = NewPasswordError(
            matches, typedCurrent, newPassword, confirmation, settings.InitialPassword);
        // Thrown only to reach the handler below, which shows the text; acceptance leaves through
        // the return.
        if (!error.isEmpty())
            throw EChangePwdException(error);
        return true;
    } catch (const EChangePwdException &e) {
        ErrorBox(e.message());
    }
    return false;
}

// ---- changing the stored value ---------------------------------------------------------------

namespace {

// Keeps the busy counter raised for a block and sets it to zero when the block ends, however.
struct TResetWaitGuard
{
    TResetWaitGuard() { StartWait(); }
    ~TResetWaitGuard() { ResetWait(); }
};

const QString kLoadError = QStringLiteral("Ошибка загрузки данных пользователя!");
const QString kSaveError = QStringLiteral("Ошибка сохранения данных пользователя!");

[[noreturn]] void raiseUserGone(int id)
{
    throw EKelDbError(
        QStringLiteral("Пользователь с идентификатором %1 не найден в базе данных!").arg(id));
}

} // namespace

bool ChangeUserPassword(
    TKConnection *connection, const TPasswordSettings &settings, TUserData &user, bool cancellable)
{
    const QString selectSql = QStringLiteral("SELECT pswd FROM users WHERE id=%1").arg(user.Id);
    TStoredPassword current;
    {
        // The block ends the busy state before the dialog opens.
        TResetWaitGuard wait;
        TKQuery *query = nullptr;
        try {
            query = OpenQuery(connection, selectSql, kHelperTimeout);
            if (query->IsEmpty())
                raiseUserGone(user.Id);
            // NULL and an empty string both become the initial-password case in FromStored.
            const QString stored
                = query->Field(0)->IsNull() ? QString() : query->Field(0)->AsString();
            FreeQuery(query);
            // Cleared so that the handler does not free the same query again if FromStored throws.
            query = nullptr;
            current = TStoredPassword::FromStored(stored, settings);
        } catch (const std::exception &e) {
            FreeQuery(query);
            HandleSqlExcept(e, connection, selectSql, ExceptMaskStandard, 0, 0, kLoadError);
            return false;
        }
    }

    QString newPassword;
    {
        auto dialog = MakeForm<TFormChPwd>(current, settings, cancellable, GetMainForm());
        if (dialog->exec() != QDialog::Accepted)
            return false;
        newPassword = dialog->NewPassword();
    }

    const QString updateSql = QStringLiteral("UPDATE users SET pswd=? WHERE id=?");
    {
        TResetWaitGuard wait;
        try {
            const QString hash = HashPassword(newPassword, settings);
            // No affected row means that the account vanished while the dialog was open.
            if (connection->Execute(updateSql, kHelperTimeout, { hash, user.Id }) == 0)
                raiseUserGone(user.Id);
        } catch (const std::exception &e) {
            HandleSqlExcept(e, connection, updateSql, ExceptMaskStandard, 0, 0, kSaveError);
            return false;
        }
    }
    qCDebug(lcUsers, "password of user %d changed", user.Id);
    // Reached only after the update went through; the earlier returns leave the flag as it was.
    user.MustChangePassword = false;
    InfoBox(QStringLiteral("Пароль успешно изменен!"));
    return true;
}

bool ReplaceLegacyPassword(TKConnection *connection, int userId, const QString &oldStoredValue,
    const QString &password, const TPasswordSettings &settings)
{
    // The last condition makes the update conditional on the value just verified. oldStoredValue
    // must therefore be the untrimmed StoredValue(), or the comparison would miss the row.
    const QString sql = QStringLiteral("UPDATE users SET pswd=? WHERE id=? AND pswd=?");
    StartWait();
    try {
        const QString hash = HashPassword(password, settings);
        const int rows = connection->Execute(sql, kHelperTimeout, { hash, userId, oldStoredValue });
        StopWait();
        qCDebug(lcUsers, "legacy stored password of user %d %s", userId,
            rows > 0 ? "replaced by a hash" : "changed meanwhile, left as it is");
        // Zero rows also count as success: someone stored a newer value in between, and that one
        // is kept.
        return true;
    } catch (const std::exception &e) {
        StopWait();
        HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kSaveError);
    }
    return false;
}
