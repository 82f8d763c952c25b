// The legacy form of stored passwords: SHA-1, RC2, the CBC mode with its padding, the lenient
// Base64 reading and the key derived from the passphrase.
#include "DbTestKit.h"
#include "Exceptions.h"
#include "LegacyCipher.h"
#include "TestSupport.h"

#include <QCryptographicHash>

using namespace KLegacyCipher;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector comes out
// shorter or shifted instead of failing here.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Runs the bare block cipher, without chaining or padding. EncryptBlock gets pointers and no
// length, so plain must hold a full 8-byte block, and out is sized to 8 bytes before its buffer is
// handed over.
QByteArray encryptBlock(const QByteArray &key, int bits, const QByteArray &plain)
{
    TRc2 rc2(key, bits);
    QByteArray out(8, '\0');
    rc2.EncryptBlock(reinterpret_cast<const uint8_t *>(plain.constData()),
        reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

// Counterpart of encryptBlock with the same demand: cipher must hold at least 8 bytes.
QByteArray decryptBlock(const QByteArray &key, int bits, const QByteArray &cipher)
{
    TRc2 rc2(key, bits);
    QByteArray out(8, '\0');
    rc2.DecryptBlock(reinterpret_cast<const uint8_t *>(cipher.constData()),
        reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

// Used as text: the key test hashes its 32 characters as Latin-1 bytes, not the 16 bytes they
// would give if read as hex.
const QString kPassphrase = QStringLiteral("3C7599751B8E779504559E494666CE31");

} // namespace

// Builds up from the parts to the whole: hash and block cipher against known vectors, then
// chaining, Base64 and key derivation, and last the text functions that combine them. When several
// tests fail, the first one is usually nearest the cause.
class TestLegacyCipher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sha1StandardVectors_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray() << hex("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        QTest::newRow("abc") << QByteArray("abc")
                             << hex("a9993e364706816aba3e25717850c26c9cd0d89d");
        // The message has 56 bytes. With the 0x80 byte and the 8-byte length it needs 65, one more
        // than a block holds, so the padding spills into a second block.
        QTest::newRow("two blocks")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << hex("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        // 1000000 is 15625 whole blocks of 64 bytes, so the padding takes a block of its own.
        QTest::newRow("a million a")
            << QByteArray(1000000, 'a') << hex("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    }
    void sha1StandardVectors()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digest);
        QCOMPARE(Sha1(message).toHex(), digest.toHex());
    }

    // Every tail length around the padding boundaries (55, 56, 63, 64 bytes and the next block).
    void sha1AgreesWithQtAcrossBlockBoundaries()
    {
        QByteArray message;
        for (int length = 0; length <= 200; ++length) {
            QCOMPARE(Sha1(message).toHex(),
                QCryptographicHash::hash(message, QCryptographicHash::Sha1).toHex());
            // Appending after the comparison keeps the message exactly `length` bytes long,
            // starting with the empty one. The step of 37 is odd, so the byte values do not repeat
            // within these 200 positions and a swapped or lost byte changes the digest.
            message.append(char(length * 37 + 11));
        }
    }

    void rc2Rfc2268Vectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("effectiveBits");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        // Key length and effective bits vary independently. 63 here and 129 in the last row are
        // not multiples of 8, so the key expansion has to mask part of a byte.
        QTest::newRow("1") << hex("0000000000000000") << 63 << hex("0000000000000000")
                           << hex("ebb773f993278eff");
        QTest::newRow("2") << hex("ffffffffffffffff") << 64 << hex("ffffffffffffffff")
                           << hex("278b27e42e2f0d49");
        QTest::newRow("3") << hex("3000000000000000") << 64 << hex("1000000000000001")
                           << hex("30649edf9be7d2c2");
        QTest::newRow("4") << hex("88") << 64 << hex("0000000000000000") << hex("61a8a244adacccf0");
        QTest::newRow("5") << hex("88bca90e90875a") << 64 << hex("0000000000000000")
                           << hex("6ccf4308974c267f");
        QTest::newRow("6") << hex("88bca90e90875a7f0f79c384627bafb2") << 64
                           << hex("0000000000000000") << hex("1a807d272bbe5db1");
        // Same key and plain text as the row before, with 128 effective bits instead of 64. The
        // different result shows that the bit count takes part in the key expansion.
        QTest::newRow("7") << hex("88bca90e90875a7f0f79c384627bafb2") << 128
                           << hex("0000000000000000") << hex("2269552ab0f85ca6");
        QTest::newRow("8") << hex(
            "88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e")
                           << 129 << hex("0000000000000000") << hex("5b78d3a43dfff1f1");
    }
    void rc2Rfc2268Vectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, effectiveBits);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // Each direction is held against the published value. A mere round trip would also pass
        // with an error that encryption and decryption share.
        QCOMPARE(encryptBlock(key, effectiveBits, plain).toHex(), cipher.toHex());
        QCOMPARE(decryptBlock(key, effectiveBits, cipher).toHex(), plain.toHex());
    }

    void rc2RefusesKeysOutOfRange_data()
    {
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("effectiveBits");
        // Each row breaks one limit only: 64 bits and a key of 8 bytes are both accepted by the
        // vectors above. RC2 takes keys of 1 to 128 bytes, hence 0 and 129.
        QTest::newRow("empty key") << 0 << 64;
        QTest::newRow("key of 129 bytes") << 129 << 64;
        QTest::newRow("no effective bits") << 8 << 0;
    }
    void rc2RefusesKeysOutOfRange()
    {
        QFETCH(int, keyLength);
        QFETCH(int, effectiveBits);
        // Building the temporary is the whole action, so the refusal has to come from the
        // constructor, before a block is processed.
        QVERIFY_THROWS_EXCEPTION(
            CryptApiException, TRc2(QByteArray(keyLength, 'k'), effectiveBits));
    }

    // PKCS #5: one to eight bytes of padding, a whole block when the length is a multiple of 8.
    void cbcPadsToTheBlockAndRoundTrips_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("cipherLength");
        // The expected size is (length / 8 + 1) * 8: 7 gives 8, while 8 gives 16 because a full
        // block of padding is added.
        QTest::newRow("empty") << 0 << 8;
        QTest::newRow("1") << 1 << 8;
        QTest::newRow("7") << 7 << 8;
        QTest::newRow("8") << 8 << 16;
        QTest::newRow("9") << 9 << 16;
        QTest::newRow("24") << 24 << 32;
    }
    void cbcPadsToTheBlockAndRoundTrips()
    {
        QFETCH(int, length);
        QFETCH(int, cipherLength);
        const TRc2Key key = DeriveKey(kPassphrase, TLegacyKeyForm::lkfBase40);
        QByteArray plain;
        for (int i = 0; i < length; ++i)
            plain.append(char('a' + i % 26));
        const QByteArray cipher = EncryptCbc(key, plain);
        // Checked apart from the round trip, which would also succeed if both directions agreed on
        // some other padding.
        QCOMPARE(int(cipher.size()), cipherLength);
        QCOMPARE(DecryptCbc(key, cipher), plain);
    }

    // Chaining: equal plain blocks give different cipher blocks, the first is the block cipher
    // of plain XOR zero.
    void cbcChainsBlocksFromAZeroVector()
    {
        // Key and bit count of RC2 vector 6, so the expected cipher text of a zero block is
        // already known.
        const TRc2Key key { hex("88bca90e90875a7f0f79c384627bafb2"), 64 };
        const QByteArray plain(16, '\0');
        const QByteArray cipher = EncryptCbc(key, plain);
        QCOMPARE(cipher.left(8).toHex(), QByteArray("1a807d272bbe5db1"));
        QVERIFY(cipher.mid(8, 8) != cipher.left(8));
        // The second plain block is zero too, so XOR with the first cipher block leaves that
        // cipher block itself as the input. Enciphering it alone must therefore give the second
        // block.
        QCOMPARE(encryptBlock(key.Key, 64, cipher.left(8)).toHex(), cipher.mid(8, 8).toHex());
    }

    void damagedCipherTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QString>("reason");
        const TRc2Key key = DeriveKey(kPassphrase, TLegacyKeyForm::lkfBase40);
        // Eight characters encipher to 16 bytes: one block of text and one that is nothing but
        // padding.
        const QByteArray good = EncryptCbc(key, "Secret12");
        QByteArray flipped = good;
        // Changing one cipher byte garbles the whole last block on decryption, and here that block
        // is the padding. Key and text are fixed, so the outcome is the same on every run.
        flipped[good.size() - 1] = char(flipped.at(good.size() - 1) ^ 0x55);
        // Zero is a multiple of 8 but is still refused by length, since even an empty text
        // enciphers to one block.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("длина данных");
        QTest::newRow("not whole blocks") << good.left(12) << QStringLiteral("длина данных");
        QTest::newRow("last block damaged") << flipped << QStringLiteral("дополнение");
    }
    void damagedCipherTextIsRefused()
    {
        QFETCH(QByteArray, cipher);
        QFETCH(QString, reason);
        const TRc2Key key = DeriveKey(kPassphrase, TLegacyKeyForm::lkfBase40);
        // A try block instead of the throwing macro, because the message matters: after the common
        // prefix it must tell a wrong length from wrong padding.
        try {
            DecryptCbc(key, cipher);
            QFAIL("a damaged cipher text was accepted");
        } catch (const CryptApiException &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Ошибка дешифрования: ")),
                qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    void base64IsReadLeniently_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("one group") << QStringLiteral("QUJD") << QByteArray("ABC");
        QTest::newRow("padding skipped") << QStringLiteral("QUI=") << QByteArray("AB");
        QTest::newRow("two characters") << QStringLiteral("QQ==") << QByteArray("A");
        // The fifth character carries only 6 bits, too few for a byte, so it is dropped without an
        // error.
        QTest::newRow("lone character") << QStringLiteral("QUJDR") << QByteArray("ABC");
        // Blanks, line breaks, the hyphen and the Cyrillic letter are passed over, which leaves
        // QUJDRA: QUJD gives ABC and RA gives D.
        QTest::newRow("blanks, line breaks, foreign letters")
            << QStringLiteral(" QU\r\nJ-Dж R A") << QByteArray("ABCD");
        QTest::newRow("plus and solidus") << QStringLiteral("+/+/") << hex("fbffbf");
    }
    void base64IsReadLeniently()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Base64Decode(text).toHex(), bytes.toHex());
    }

    void base64WritesTheStandardAlphabet()
    {
        // All 256 byte values, in a length that leaves one byte after 85 groups of three, so the
        // padded ending is compared with Qt's as well.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        const QString text = Base64Encode(all);
        QCOMPARE(text, QString::fromLatin1(all.toBase64()));
        QCOMPARE(Base64Decode(text), all);
    }

    // CryptDeriveKey(CALG_RC2) from the SHA-1 hash of the passphrase's bytes.
    void keyIsCutFromTheHashOfThePassphrase_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("hashBytes");
        QTest::addColumn<int>("zeroSalt");
        QTest::addColumn<int>("effectiveBits");
        // Five bytes of the hash and eleven zero bytes make a 16-byte key. The row names are also
        // the names of the forms, and the test parses them, so they cannot be reworded freely.
        QTest::newRow("rc2-40") << int(TLegacyKeyForm::lkfBase40) << 5 << 11 << 40;
        QTest::newRow("rc2-128-40") << int(TLegacyKeyForm::lkfStrong128Eff40) << 16 << 0 << 40;
        QTest::newRow("rc2-128") << int(TLegacyKeyForm::lkfStrong128) << 16 << 0 << 128;
    }
    void keyIsCutFromTheHashOfThePassphrase()
    {
        QFETCH(int, form);
        QFETCH(int, hashBytes);
        QFETCH(int, zeroSalt);
        QFETCH(int, effectiveBits);
        // The expected key comes from Qt's SHA-1 and not from Sha1(), so an error in the latter
        // cannot hide. Of the 20 hash bytes at most 16 are used.
        const QByteArray hash
            = QCryptographicHash::hash(kPassphrase.toLatin1(), QCryptographicHash::Sha1);
        const TRc2Key key = DeriveKey(kPassphrase, TLegacyKeyForm(form));
        QCOMPARE(
            key.Key.toHex(), QByteArray(hash.left(hashBytes) + QByteArray(zeroSalt, 0)).toHex());
        QCOMPARE(key.EffectiveBits, effectiveBits);
        TLegacyKeyForm parsed;
        // The upper-case tag must still be recognised: names of forms are read without regard to
        // case.
        QVERIFY(KeyFormFromName(QString::fromLatin1(QTest::currentDataTag()).toUpper(), parsed));
        QCOMPARE(int(parsed), form);
    }

    // A password written in the Cyrillic code page reads back; the same text always gives the
    // same stored value; another passphrase does not read it.
    void textsRoundTripUnderThePassphrase_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("password");
        QTest::newRow("rc2-40 latin")
            << int(TLegacyKeyForm::lkfBase40) << QStringLiteral("Secret12");
        QTest::newRow("rc2-40 cyrillic")
            << int(TLegacyKeyForm::lkfBase40) << QStringLiteral("Пароль-ЁЖ9");
        QTest::newRow("rc2-128-40 cyrillic")
            << int(TLegacyKeyForm::lkfStrong128Eff40) << QStringLiteral("ключ ДЛЯ входа");
        QTest::newRow("rc2-128 eight bytes")
            << int(TLegacyKeyForm::lkfStrong128) << QStringLiteral("12345678");
    }
    void textsRoundTripUnderThePassphrase()
    {
        QFETCH(int, form);
        QFETCH(QString, password);
        const QString stored = Encipher(password, kPassphrase, TLegacyKeyForm(form));
        QCOMPARE(Encipher(password, kPassphrase, TLegacyKeyForm(form)), stored);
        // The stored text is the Base64 form of whole cipher blocks.
        QCOMPARE(Base64Decode(stored).size() % 8, 0);
        QCOMPARE(Decipher(stored, kPassphrase, TLegacyKeyForm(form)), password);
        // One byte per character, also for Cyrillic letters, which would take two bytes each in
        // UTF-8.
        QCOMPARE(ToAnsi(password).size(), password.size());

        // A wrong key usually breaks the padding and throws, which leaves this empty, but the
        // padding can fit by chance and give some other text. Either outcome is accepted, as long
        // as it is not the password.
        QString other;
        try {
            other = Decipher(
                stored, QStringLiteral("00000000000000000000000000000000"), TLegacyKeyForm(form));
        } catch (const CryptApiException &) { }
        QVERIFY(other != password);
    }

    // The reporting forms give an empty text and one report; an empty input is not deciphered.
    void reportingFormsGiveEmptyTextOnFailure()
    {
        KTest::ReportRecorder reports;
        QCOMPARE(DecryptText(QString(), kPassphrase), QString());
        QCOMPARE(reports.count(), 0);
        // QUJD is valid Base64 for the three bytes ABC, so the failure comes from the length check
        // of the cipher, not from the decoding.
        QCOMPARE(DecryptText(QStringLiteral("QUJD"), kPassphrase), QString());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.all().first().ExceptClass, QStringLiteral("CryptApiException"));
        QVERIFY(reports.all().first().ExceptMessage.startsWith(
            QStringLiteral("Ошибка дешифрования: ")));
        QVERIFY(reports.all().first().Description.isEmpty());
        const QString stored = EncryptText(QStringLiteral("Пароль"), kPassphrase);
        QCOMPARE(DecryptText(stored, kPassphrase), QStringLiteral("Пароль"));
        // Still the one report from the failure above: success adds none.
        QCOMPARE(reports.count(), 1);
    }
};

KADRIX_TEST_MAIN(TestLegacyCipher)
#include "tst_legacycipher.moc"
