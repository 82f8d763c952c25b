#pragma once
// The legacy form of users.pswd: Base64 of an RC2 ciphertext (CBC, zero initialisation vector,
// PKCS #5 padding) under a key derived from a passphrase the way the CryptoAPI's CryptDeriveKey
// does it: the SHA-1 hash of the passphrase's bytes, cut to the provider's key length. A value in
// this form is verified once and then replaced by a password hash (Passwords.h); nothing is ever
// stored in it.
//
// Texts in this form are 8-bit in the Windows Cyrillic code page (windows-1251).

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace KLegacyCipher {

// SHA-1 (FIPS 180-1) of the bytes; 20 bytes.
QByteArray Sha1(const QByteArray &data);

// RC2 (RFC 2268) with an effective key length in bits (1..1024); keys of 1..128 bytes.
class TRc2
{
public:
    static constexpr int BlockSize = 8;
    // Raises CryptApiException for a key length or effective length out of range.
    TRc2(const QByteArray &key, int effectiveBits);
    void EncryptBlock(const uint8_t *in, uint8_t *out) const;
    void DecryptBlock(const uint8_t *in, uint8_t *out) const;

private:
    std::array<uint16_t, 64> m_k {};
};

// The RC2 key depends on the CryptoAPI provider that enciphered the values: the base
// provider derives a 40-bit key and completes it with 11 bytes of zero salt (no CRYPT_NO_SALT
// flag); the enhanced and strong providers derive a 128-bit key without salt, used with an
// effective length of 40 or of 128 bits. The password settings list the forms to try.
enum class TLegacyKeyForm {
    lkfBase40, // 5 hash bytes + 11 zero bytes, effective 40 bits
    lkfStrong128Eff40, // 16 hash bytes, effective 40 bits
    lkfStrong128, // 16 hash bytes, effective 128 bits
};

// "rc2-40", "rc2-128-40", "rc2-128"; the setting of the forms to try is a list of these.
QString KeyFormName(TLegacyKeyForm form);
bool KeyFormFromName(const QString &name, TLegacyKeyForm &form);

struct TRc2Key
{
    QByteArray Key;
    int EffectiveBits = 0;
};
// CryptDeriveKey(CALG_RC2, SHA-1 of the passphrase's bytes, flags 0) of the provider.
TRc2Key DeriveKey(const QString &passphrase, TLegacyKeyForm form);

// CBC with a zero initialisation vector and PKCS #5 padding (a full block when the length is
// already a multiple of 8). Decryption raises CryptApiException for a length that is not a
// multiple of the block or a padding that does not check.
QByteArray EncryptCbc(const TRc2Key &key, const QByteArray &plain);
QByteArray DecryptCbc(const TRc2Key &key, const QByteArray &cipher);

// Standard alphabet with "=" padding.
QString Base64Encode(const QByteArray &bytes);
// Characters outside the alphabet ("=" included) are skipped; each full group of four gives three
// bytes, a trailing group of three gives two, of two gives one.
QByteArray Base64Decode(const QString &text);

// The text's windows-1251 bytes and back.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);

// Raise CryptApiException on failure.
QString Encipher(const QString &text, const QString &passphrase, TLegacyKeyForm form);
QString Decipher(const QString &base64, const QString &passphrase, TLegacyKeyForm form);

// As Encipher and Decipher, but a failure is reported through the exception dispatcher and gives
// an empty text; an empty input gives an empty text without deciphering.
QString EncryptText(const QString &text, const QString &passphrase,
    TLegacyKeyForm form = TLegacyKeyForm::lkfBase40);
QString DecryptText(const QString &base64, const QString &passphrase,
    TLegacyKeyForm form = TLegacyKeyForm::lkfBase40);

} // namespace KLegacyCipher
