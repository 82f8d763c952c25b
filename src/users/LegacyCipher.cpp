/*
 * Encrypts and decrypts short texts with RC2 in CBC mode under a key taken from the SHA-1 hash of
 * a passphrase, with Base64 as the stored form. Encipher runs text through ToAnsi, EncryptCbc and
 * Base64Encode; Decipher runs the inverse steps in reverse order. Both sides must use the same
 * passphrase and key form, since neither is recorded in the output. Encipher and Decipher let
 * exceptions through, while EncryptText and DecryptText hand them to HandleExcept and give an
 * empty string.
 */
#include "LegacyCipher.h"

#include "ExceptHandler.h"
#include "Exceptions.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace KLegacyCipher {

namespace {

// ---- SHA-1 ---------------------------------------------------------------------------------

inline uint32_t rol32(uint32_t x, int n)
{
    // n must lie between 1 and 31, because a shift by 32 is undefined for a 32-bit value; the
    // calls here use 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

// Folds one 64-byte block into h in place, so blocks must be passed in message order, each
// starting from the state the previous one left.
void sha1Block(uint32_t h[5], const uint8_t *block)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16
            | uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
    // Stretches the 16 big-endian words of the block to the 80 the rounds need, each from four
    // earlier words.
    for (int t = 16; t < 80; ++t)
        w[t] = rol32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = rol32(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = rol32(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// ---- RC2 -----------------------------------------------------------------------------------

// The permutation of RFC 2268, from the digits of pi.
// clang-format off
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};
// clang-format on

constexpr int kShift[4] = { 1, 2, 3, 5 };

inline uint16_t rol16(uint16_t x, int n)
{
    // The operands are promoted to int, so the cast is what drops the bits shifted above bit 15.
    return uint16_t((x << n) | (x >> (16 - n)));
}
inline uint16_t ror16(uint16_t x, int n)
{
    return uint16_t((x >> n) | (x << (16 - n)));
}

[[noreturn]] void failDecrypt(const QString &reason)
{
    throw CryptApiException(QStringLiteral("Ошибка дешифрования: %1").arg(reason));
}

// Gives -1 for characters outside the alphabet, "=" and line breaks included; Base64Decode relies
// on this to skip them.
int base64Value(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

} // namespace

QByteArray Sha1(const QByteArray &data)
{
    uint32_t h[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const qsizetype size = data.size();
    qsizetype offset = 0;
    // Leaves 0 to 63 bytes for the tail.
    for (; offset + 64 <= size; offset += 64)
        sha1Block(h, bytes + offset);

    // The tail: 0x80, zeros, and the length in bits as a big-endian 64-bit number.
    uint8_t tail[128] = {};
    const qsizetype rest = size - offset;
    std::memcpy(tail, bytes + offset, size_t(rest));
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 bytes after the rest: with 55 bytes left they
    // just fit into one block, with 56 a second one is needed.
    const int tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    // Writes the lowest byte last: for a 3-byte message the bit length is 24, so tail[63] becomes
    // 24 and the seven bytes before it stay zero.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
    sha1Block(h, tail);
    if (tailSize == 128)
        sha1Block(h, tail + 64);

    QByteArray digest(20, Qt::Uninitialized);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = char(h[i] >> 24);
        digest[4 * i + 1] = char(h[i] >> 16);
        digest[4 * i + 2] = char(h[i] >> 8);
        digest[4 * i + 3] = char(h[i]);
    }
    return digest;
}

// Expands a key of 1 to 128 bytes into the 64 words both block methods use. effectiveBits limits
// the key strength independently of the key length, so the same bytes with 40 and with 128
// effective bits give different ciphers.
TRc2::TRc2(const QByteArray &key, int effectiveBits)
{
    const int t = int(key.size());
    if (t < 1 || t > 128 || effectiveBits < 1 || effectiveBits > 1024)
        throw CryptApiException(QStringLiteral("Ошибка генерации ключа: недопустимая длина ключа "
                                               "RC2 (%1 байт, эффективная длина %2 бит)")
                                    .arg(t)
                                    .arg(effectiveBits));
    uint8_t l[128];
    std::memcpy(l, key.constData(), size_t(t));
    // Each new byte depends on the byte before it and the one t places back; the cast wraps their
    // sum to the table's 256 entries.
    for (int i = t; i < 128; ++i)
        l[i] = kPiTable[uint8_t(l[i - 1] + l[i - t])];
    const int t1 = std::min(effectiveBits, 1024);
    const int t8 = (t1 + 7) / 8;
    // Masks the surplus high bits when effectiveBits is not a multiple of 8: 40 gives t8 = 5 and
    // mask 255, 37 also gives t8 = 5 but 255 % 32 = 31, which keeps five bits.
    const uint8_t tm = uint8_t(255 % (1 << (8 + t1 - 8 * t8)));
    l[128 - t8] = kPiTable[l[128 - t8] & tm];
    // Recomputes everything below the last t8 bytes from them, so with 40 effective bits the whole
    // table follows from l[123] to l[127]. It must run downwards, as each byte needs its higher
    // neighbours.
    for (int i = 127 - t8; i >= 0; --i)
        l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
    // Words are taken low byte first, as in the block methods.
    for (int i = 0; i < 64; ++i)
        m_k[size_t(i)] = uint16_t(l[2 * i] | (l[2 * i + 1] << 8));
}

void TRc2::EncryptBlock(const uint8_t *in, uint8_t *out) const
{
    uint16_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    // j runs on across the calls of mix: 5 + 6 + 5 rounds of four words use each of the 64 key
    // words once.
    int j = 0;
    auto mix = [&] {
        for (int i = 0; i < 4; ++i) {
            // The bits of the previous word choose between the two other words. The index & 3
            // wraps around, so r[0] is mixed with the old r[3], while later words see values
            // already changed in this round.
            r[i] = uint16_t(r[i] + m_k[size_t(j)] + (r[(i + 3) & 3] & r[(i + 2) & 3])
                + (~r[(i + 3) & 3] & r[(i + 1) & 3]));
            ++j;
            r[i] = rol16(r[i], kShift[i]);
        }
    };
    auto mash = [&] {
        // The low six bits of the previous word pick one of the 64 key words.
        for (int i = 0; i < 4; ++i)
            r[i] = uint16_t(r[i] + m_k[r[(i + 3) & 3] & 63]);
    };
    for (int n = 0; n < 5; ++n)
        mix();
    mash();
    for (int n = 0; n < 6; ++n)
        mix();
    mash();
    for (int n = 0; n < 5; ++n)
        mix();
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = uint8_t(r[i]);
        out[2 * i + 1] = uint8_t(r[i] >> 8);
    }
}

// Undoes EncryptBlock step by step: key words from 63 down to 0, words from 3 to 0, and the
// rotation reversed before the subtraction.
void TRc2::DecryptBlock(const uint8_t *in, uint8_t *out) const
{
    uint16_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    int j = 63;
    auto rmix = [&] {
        for (int i = 3; i >= 0; --i) {
            r[i] = ror16(r[i], kShift[i]);
            r[i] = uint16_t(r[i] - m_k[size_t(j)] - (r[(i + 3) & 3] & r[(i + 2) & 3])
                - (~r[(i + 3) & 3] & r[(i + 1) & 3]));
            --j;
        }
    };
    auto rmash = [&] {
        // The descending order matters: r[i] must be restored while the word before it still has
        // the value that picked the key word in mash.
        for (int i = 3; i >= 0; --i)
            r[i] = uint16_t(r[i] - m_k[r[(i + 3) & 3] & 63]);
    };
    for (int n = 0; n < 5; ++n)
        rmix();
    rmash();
    for (int n = 0; n < 6; ++n)
        rmix();
    rmash();
    for (int n = 0; n < 5; ++n)
        rmix();
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = uint8_t(r[i]);
        out[2 * i + 1] = uint8_t(r[i] >> 8);
    }
}

QString KeyFormName(TLegacyKeyForm form)
{
    switch (form) {
    case TLegacyKeyForm::lkfBase40:
        return QStringLiteral("rc2-40");
    case TLegacyKeyForm::lkfStrong128Eff40:
        return QStringLiteral("rc2-128-40");
    case TLegacyKeyForm::lkfStrong128:
        return QStringLiteral("rc2-128");
    }
    return QString();
}

// Ignores case and surrounding blanks, so " RC2-40 " gives lkfBase40. For an unknown name form is
// left unchanged.
bool KeyFormFromName(const QString &name, TLegacyKeyForm &form)
{
    for (TLegacyKeyForm f : { TLegacyKeyForm::lkfBase40, TLegacyKeyForm::lkfStrong128Eff40,
             TLegacyKeyForm::lkfStrong128 }) {
        if (name.trimmed().compare(KeyFormName(f), Qt::CaseInsensitive) == 0) {
            form = f;
            return true;
        }
    }
    return false;
}

// The key is cut from the start of the 20-byte hash of the passphrase's ANSI bytes.
TRc2Key DeriveKey(const QString &passphrase, TLegacyKeyForm form)
{
    const QByteArray hash = Sha1(ToAnsi(passphrase));
    TRc2Key key;
    switch (form) {
    case TLegacyKeyForm::lkfBase40:
        // The 11 zero bytes are part of the key: TRc2 expands all 16 bytes, so a bare 5-byte key
        // would give another table and could not read the same data.
        key.Key = hash.left(5) + QByteArray(11, '\0');
        key.EffectiveBits = 40;
        break;
    case TLegacyKeyForm::lkfStrong128Eff40:
        key.Key = hash.left(16);
        key.EffectiveBits = 40;
        break;
    case TLegacyKeyForm::lkfStrong128:
        key.Key = hash.left(16);
        key.EffectiveBits = 128;
        break;
    }
    return key;
}

QByteArray EncryptCbc(const TRc2Key &key, const QByteArray &plain)
{
    const TRc2 rc2(key.Key, key.EffectiveBits);
    // Adds 1 to 8 bytes, each holding the number added: 5 bytes of text get three bytes of value
    // 3, and 8 bytes get a full extra block of eights. Decryption can therefore always tell how
    // much to remove.
    const int pad = TRc2::BlockSize - int(plain.size() % TRc2::BlockSize);
    QByteArray data = plain + QByteArray(pad, char(pad));
    // The chain starts with zeros and is not stored with the result, so DecryptCbc has to start
    // the same way.
    uint8_t chain[TRc2::BlockSize] = {};
    auto *bytes = reinterpret_cast<uint8_t *>(data.data());
    for (qsizetype offset = 0; offset < data.size(); offset += TRc2::BlockSize) {
        uint8_t block[TRc2::BlockSize];
        for (int i = 0; i < TRc2::BlockSize; ++i)
            block[i] = bytes[offset + i] ^ chain[i];
        rc2.EncryptBlock(block, bytes + offset);
        std::memcpy(chain, bytes + offset, TRc2::BlockSize);
    }
    return data;
}

QByteArray DecryptCbc(const TRc2Key &key, const QByteArray &cipher)
{
    // Padding makes even an empty text one block long, so empty input cannot come from EncryptCbc;
    // the check also keeps data.back() below valid.
    if (cipher.isEmpty() || cipher.size() % TRc2::BlockSize != 0)
        failDecrypt(QStringLiteral("длина данных (%1 байт) не кратна длине блока шифра!")
                        .arg(cipher.size()));
    const TRc2 rc2(key.Key, key.EffectiveBits);
    QByteArray data(cipher.size(), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uint8_t *>(cipher.constData());
    auto *out = reinterpret_cast<uint8_t *>(data.data());
    uint8_t chain[TRc2::BlockSize] = {};
    for (qsizetype offset = 0; offset < cipher.size(); offset += TRc2::BlockSize) {
        rc2.DecryptBlock(in + offset, out + offset);
        for (int i = 0; i < TRc2::BlockSize; ++i)
            out[offset + i] ^= chain[i];
        // The next block is chained with the ciphertext of this one, not with the decrypted
        // output.
        std::memcpy(chain, in + offset, TRc2::BlockSize);
    }
    // The cast keeps a byte above 127 from turning negative. The last byte must be 1 to 8 and the
    // last pad bytes must all repeat it; a wrong key usually shows up here.
    const int pad = uint8_t(data.back());
    bool padded = pad >= 1 && pad <= TRc2::BlockSize;
    for (int i = 1; padded && i <= pad; ++i)
        padded = uint8_t(data.at(data.size() - i)) == pad;
    if (!padded)
        failDecrypt(QStringLiteral("неверное дополнение последнего блока (неверный ключ или "
                                   "поврежденные данные)!"));
    data.chop(pad);
    return data;
}

QString Base64Encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Decodes by counting alphabet characters only, so wrapped text and missing "=" are accepted.
QByteArray Base64Decode(const QString &text)
{
    QByteArray result;
    result.reserve(text.size() * 3 / 4);
    uint32_t group = 0;
    int count = 0;
    for (QChar c : text) {
        const int v = base64Value(c);
        if (v < 0)
            continue;
        group = (group << 6) | uint32_t(v);
        // Four characters of 6 bits make the 24 bits of three bytes.
        if (++count == 4) {
            result.append(char(group >> 16));
            result.append(char(group >> 8));
            result.append(char(group));
            group = 0;
            count = 0;
        }
    }
    // Three characters left hold 18 bits, shifted up to 24 to give two bytes: "QUI=" decodes to
    // "AB". Two left give one byte, and a single one is dropped because 6 bits do not fill a byte.
    if (count == 3) {
        group <<= 6;
        result.append(char(group >> 16));
        result.append(char(group >> 8));
    } else if (count == 2) {
        group <<= 12;
        result.append(char(group >> 16));
    }
    return result;
}

// Passphrase and text both pass through here, so a change of code page alters the derived key as
// well as the data. Latin-1 is the fallback where Qt has no windows-1251 converter, and FromAnsi
// falls back the same way.
QByteArray ToAnsi(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString FromAnsi(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QString Encipher(const QString &text, const QString &passphrase, TLegacyKeyForm form)
{
    return Base64Encode(EncryptCbc(DeriveKey(passphrase, form), ToAnsi(text)));
}

QString Decipher(const QString &base64, const QString &passphrase, TLegacyKeyForm form)
{
    return FromAnsi(DecryptCbc(DeriveKey(passphrase, form), Base64Decode(base64)));
}

QString EncryptText(const QString &text, const QString &passphrase, TLegacyKeyForm form)
{
    try {
        return Encipher(text, passphrase, form);
    } catch (const std::exception &e) {
        HandleExcept(e, nullptr, QString());
    }
    return QString();
}

QString DecryptText(const QString &base64, const QString &passphrase, TLegacyKeyForm form)
{
    // DecryptCbc rejects empty input, so an absent value is answered here without reporting an
    // error. An encrypted empty text is not caught by this, as it is a full block.
    if (base64.isEmpty())
        return QString();
    try {
        return Decipher(base64, passphrase, form);
    } catch (const std::exception &e) {
        HandleExcept(e, nullptr, QString());
    }
    return QString();
}

} // namespace KLegacyCipher
