// Letter case ignored by locate: the comparison of a text folded once with stored UTF-8 gives
// what QString's caseless comparison gives, for a table of texts, for every character of the
// Basic Multilingual Plane and for bytes that are not valid UTF-8; and on each backend the
// dataset's caseless locate, on a data, a lookup and a calculated field, lands where a scan with
// QString's comparison lands.

#include "DbTestKit.h"
#include "FoldedText.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QTest>

using namespace KTest;

namespace {

// This is the reference side. The bytes are decoded to a QString first, so a bad byte has already
// become U+FFFD and a leading byte order mark is gone before the comparison starts. TFoldedText
// has to reach the same verdict from the raw bytes.
bool qtPrefix(const QByteArray &utf8, const QString &text)
{
    return QString::fromUtf8(utf8).startsWith(text, Qt::CaseInsensitive);
}

// Qt compares case-folded characters one for one and does not normalize, so a letter written with
// a combining mark stays different from the composed letter.
bool qtEquals(const QByteArray &utf8, const QString &text)
{
    return QString::fromUtf8(utf8).compare(text, Qt::CaseInsensitive) == 0;
}

// The view does not own its bytes, so the array must outlive it. The size is passed explicitly
// because the plane test stores U+0000 as one zero byte, which a length taken from the terminator
// would lose.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), size_t(b.size()));
}

// The stored texts of the locate table, by id.
const QList<QPair<int, QString>> &storedNames()
{
    // The ids run from 1 without gaps, so under ORDER BY id a record's number equals its id. The
    // locate test relies on this when it starts from record 7, and on no id being 0, its value for
    // "not found".
    static const QList<QPair<int, QString>> names = {
        { 1, QStringLiteral("Ёлкин Ёжик") },
        { 2, QStringLiteral("Елкин Ежик") },
        { 3, QStringLiteral("ёлкина") },
        { 4, QStringLiteral("Smith John") },
        { 5, QStringLiteral("SMITHSON") },
        { 6, QString() }, // an empty text
        { 7, QStringLiteral("Null") }, // stands for a null, written as NULL
        { 8, QStringLiteral("Йоган") }, // Й as one character
        { 9, QStringLiteral("И\u0306оган") }, // И with a combining breve
        { 10, QStringLiteral("Straße") },
        { 11, QStringLiteral("Σίσυφος") }, // final sigma
        { 12, QStringLiteral("\U00010400 Deseret") }, // outside the Basic Multilingual Plane
        { 13, QStringLiteral("\u212Aelvin") }, // the Kelvin sign folds to k
        { 14, QStringLiteral("Ab") },
    };
    return names;
}

} // namespace

// The first two tests compare TFoldedText directly with QString and do not touch the table. The
// last one goes through Locate on a dataset. Qt Test runs init and cleanup around each data row,
// so each row gets a new table.
class TestFoldedText : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after the database, so that it is also destroyed before it when cleanup has not
    // run.
    std::unique_ptr<TKConnection> m_conn;

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        // A failed check returns from init at once, so neither the connection nor the table is
        // created on an unusable database.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE names (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(100))"));
        // Id 7 is bound as an invalid QVariant to store NULL. The null QString of id 6 is replaced
        // by a non-null "" so that it is bound as an empty text and the two rows stay distinct.
        for (const auto &[id, fio] : storedNames())
            m_conn->Execute(QStringLiteral("INSERT INTO names (id, fio) VALUES (?, ?)"), 30,
                { id, id == 7 ? QVariant() : QVariant(fio.isNull() ? QStringLiteral("") : fio) });
    }
    void cleanup()
    {
        m_conn.reset();
        m_db.reset();
    }

    // Both verdicts are written out by hand instead of being taken from Qt, so a row states what
    // is expected of Qt and of TFoldedText alike. A row with equal set also has prefix set.
    void agreesWithQString_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<bool>("equal");
        const auto u = [](const char *s) { return QByteArray(s); };
        QTest::newRow("Latin, same case") << u("Smith") << QStringLiteral("Smi") << true << false;
        QTest::newRow("Latin, other case") << u("Smith") << QStringLiteral("SMITH") << true << true;
        QTest::newRow("Latin, differs") << u("Smith") << QStringLiteral("Smyth") << false << false;
        QTest::newRow("Cyrillic, other case")
            << QStringLiteral("Иванов").toUtf8() << QStringLiteral("иВАНОВ") << true << true;
        QTest::newRow("Cyrillic, prefix")
            << QStringLiteral("Иванов").toUtf8() << QStringLiteral("ИВА") << true << false;
        QTest::newRow("Ё and ё") << QStringLiteral("Ёлкин").toUtf8() << QStringLiteral("ёЛКИН")
                                 << true << true;
        // Folding changes case only. It does not strip the diaeresis, in either direction.
        QTest::newRow("Ё is not Е")
            << QStringLiteral("Ёлкин").toUtf8() << QStringLiteral("Елкин") << false << false;
        QTest::newRow("е is not ё")
            << QStringLiteral("Елкин").toUtf8() << QStringLiteral("ёлкин") << false << false;
        QTest::newRow("mixed scripts") << QStringLiteral("ООО Romashka-2").toUtf8()
                                       << QStringLiteral("ооо ROMASHKA-2") << true << true;
        QTest::newRow("empty text") << u("Smith") << QString() << true << false;
        QTest::newRow("empty both") << u("") << QString() << true << true;
        QTest::newRow("text longer than the value")
            << QStringLiteral("Ив").toUtf8() << QStringLiteral("Иванов") << false << false;
        // The value begins with И and U+0306, and И folds to the text's и, so the prefix holds.
        // The breve and the rest of the name are left over, so the two are not equal.
        QTest::newRow("value longer by a combining mark")
            << QStringLiteral("Йоган").toUtf8().replace(
                   QStringLiteral("Й").toUtf8(), QStringLiteral("И\u0306").toUtf8())
            << QStringLiteral("и") << true << false;
        QTest::newRow("combining mark is not the composed letter")
            << QStringLiteral("И\u0306оган").toUtf8() << QStringLiteral("йоган") << false << false;
        QTest::newRow("combining mark in both") << QStringLiteral("И\u0306оган").toUtf8()
                                                << QStringLiteral("и\u0306ОГАН") << true << true;
        // Folding here maps one character to one character. After "stra" the value has ß where the
        // text has s, and the comparison ends there.
        QTest::newRow("sharp s is not ss")
            << QStringLiteral("Straße").toUtf8() << QStringLiteral("STRASSE") << false << false;
        // Both ς and Σ fold to σ, so the last letter matches although the lower-case forms differ.
        QTest::newRow("final sigma")
            << QStringLiteral("Σίσυφος").toUtf8() << QStringLiteral("ΣΊΣΥΦΟΣ") << true << true;
        // U+212A takes three bytes in UTF-8 and folds to the one-byte k. The value has 8 bytes and
        // the text 6, yet they are equal, so byte lengths cannot be used to rule out a match.
        QTest::newRow("Kelvin sign")
            << QStringLiteral("\u212Aelvin").toUtf8() << QStringLiteral("kELVIN") << true << true;
        QTest::newRow("three-byte letters")
            << QStringLiteral("Ⓐⓑ").toUtf8() << QStringLiteral("ⓐⒷ") << true << true;
        // U+10400 is four bytes in the value and a surrogate pair in the QString. It folds to
        // U+10428 only when the pair is taken as one character, since half a pair has no case.
        QTest::newRow("beyond the plane, other case")
            << QStringLiteral("\U00010400x").toUtf8() << QStringLiteral("\U00010428X") << true
            << true;
        QTest::newRow("beyond the plane, after the text")
            << QStringLiteral("ab\U00010400").toUtf8() << QStringLiteral("AB") << true << false;
        QTest::newRow("a surrogate alone in the text")
            << u("ab") << (QStringLiteral("a") + QChar(0xD801)) << false << false;
        // The literal is split because a, b and c are hexadecimal digits, which the escape before
        // them would otherwise take in. The row for the lone continuation byte is split for the
        // same reason.
        QTest::newRow("byte order mark")
            << u("\xEF\xBB\xBF"
                 "abc")
            << QStringLiteral("ABC") << true << true; // QString drops it
        QTest::newRow("not UTF-8: a lone continuation byte") << u(
            "\x80"
            "abc") << QStringLiteral("\uFFFDABC") << true << true;
        QTest::newRow("not UTF-8: cut two-byte character")
            << u("ab\xD0") << QStringLiteral("AB\uFFFD") << true << true;
        // The decoded value begins with U+FFFD but is longer than that one character, so the
        // prefix holds and equality does not. The encoded surrogate below has the same outcome.
        QTest::newRow("not UTF-8: cut three-byte character")
            << u("\xE2\x82") << QStringLiteral("\uFFFD") << true << false;
        // The two bytes would give a slash if their bits were simply put together. The overlong
        // form is invalid and must not match the real character.
        QTest::newRow("not UTF-8: overlong slash")
            << u("\xC0\xAF") << QStringLiteral("/") << false << false;
        QTest::newRow("not UTF-8: encoded surrogate")
            << u("\xED\xA0\x80") << QStringLiteral("\uFFFD") << true << false;
        // The second character already differs, so the bad byte after it cannot change the result.
        QTest::newRow("not UTF-8, after a difference")
            << u("xy\xFF") << QStringLiteral("xz") << false << false;
    }
    void agreesWithQString()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QFETCH(bool, prefix);
        QFETCH(bool, equal);
        // Qt's verdict is checked first. If the table itself is wrong, the row fails here and not
        // in the checks of TFoldedText below.
        QCOMPARE(qtPrefix(stored, text), prefix);
        QCOMPARE(qtEquals(stored, text), equal);
        // The text is folded once and the same object answers both questions, which is how it is
        // meant to serve many stored values.
        const TFoldedText folded(text);
        QCOMPARE(folded.PrefixOf(view(stored)), prefix);
        QCOMPARE(folded.Equals(view(stored)), equal);
    }

    // Each character of the plane against itself and its other cases, alone and before more
    // text, as the value and as the text.
    void everyCharacterOfThePlane()
    {
        QStringList disagreements;
        // The counter is wider than 16 bits because a char16_t would wrap to 0 after 0xFFFF and
        // the loop would not end. The limit of 10 is tested once per character, so the list can
        // end up slightly longer.
        for (char32_t c = 0; c <= 0xFFFF && disagreements.size() < 10; ++c) {
            const QChar ch { char16_t(c) };
            if (ch.isSurrogate())
                continue;
            // The QChar conversions yield a single character, so ß stays ß here and does not
            // become SS. Forms that coincide are simply tested again.
            const QString forms[] = { QString(ch), QString(ch.toUpper()), QString(ch.toLower()),
                QString(ch.toTitleCase()), QString(ch.toCaseFolded()) };
            for (const QString &form : forms) {
                const QByteArray values[] = { QString(ch).toUtf8(),
                    (QString(ch) + QStringLiteral("ж")).toUtf8(), form.toUtf8() };
                const TFoldedText asText(form);
                // The extra z makes this text longer than the bare character and different from
                // the value that goes on with ж, so matches that must fail after the first
                // character are covered too.
                const TFoldedText chAsText(QString(ch) + u'z');
                for (const QByteArray &v : values) {
                    // Nothing is expected in advance; Qt is asked each time. A failure lists the
                    // character and the bytes, for instance "U+0041 / 41d0b6" for A followed by ж.
                    if (asText.PrefixOf(view(v)) != qtPrefix(v, form)
                        || asText.Equals(view(v)) != qtEquals(v, form)
                        || chAsText.PrefixOf(view(v)) != qtPrefix(v, QString(ch) + u'z'))
                        disagreements << QStringLiteral("U+%1 / %2")
                                             .arg(quint32(c), 4, 16, QLatin1Char('0'))
                                             .arg(QString::fromUtf8(v.toHex()));
                }
            }
        }
        QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QStringLiteral(", "))));
    }

    // The id is that of the first match in id order. "smith" begins both 4 and 5 and so expects 4,
    // while "и" skips the composed Й of 8 and expects 9.
    void locateLandsWhereQStringLands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("id"); // 0: not found
        QTest::newRow("ё begins Ё") << QStringLiteral("ёлкин") << false << 1;
        QTest::newRow("Ё, whole, upper") << QStringLiteral("ЁЛКИН ЁЖИК") << true << 1;
        QTest::newRow("Е does not find Ё") << QStringLiteral("елкин") << false << 2;
        QTest::newRow("ё, whole, third") << QStringLiteral("ЁЛКИНА") << true << 3;
        QTest::newRow("Latin, lower") << QStringLiteral("smith") << false << 4;
        QTest::newRow("Latin, whole") << QStringLiteral("smithson") << true << 5;
        QTest::newRow("text longer than the value")
            << QStringLiteral("smith john and more") << false << 0;
        QTest::newRow("empty text begins the first") << QString() << false << 1;
        // The NULL of id 7 would match an empty text as well, but the empty value of id 6 comes
        // first.
        QTest::newRow("empty text, whole: the empty value") << QString() << true << 6;
        QTest::newRow("composed Й") << QStringLiteral("ЙОГ") << false << 8;
        QTest::newRow("И with a combining breve") << QStringLiteral("и\u0306о") << false << 9;
        QTest::newRow("И alone begins the combined one") << QStringLiteral("и") << false << 9;
        QTest::newRow("sharp s, whole") << QStringLiteral("STRAßE") << true << 10;
        QTest::newRow("sharp s is not ss") << QStringLiteral("strasse") << false << 0;
        QTest::newRow("final sigma, whole") << QStringLiteral("ΣΊΣΥΦΟΣ") << true << 11;
        QTest::newRow("beyond the plane") << QStringLiteral("\U00010428 deseret") << true << 12;
        QTest::newRow("Kelvin sign") << QStringLiteral("KELVIN") << true << 13;
        QTest::newRow("short value, whole") << QStringLiteral("aB") << true << 14;
        QTest::newRow("short value, longer text") << QStringLiteral("abc") << false << 0;
        QTest::newRow("nothing begins so") << QStringLiteral("Яяя") << false << 0;
    }
    void locateLandsWhereQStringLands()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(int, id);
        TKQuery source;
        source.setObjectName(QStringLiteral("source"));
        source.SetConnection(m_conn.get());
        source.SetSQL(QStringLiteral("SELECT id, fio FROM names ORDER BY id"));
        TKQuery names;
        names.setObjectName(QStringLiteral("names"));
        names.SetConnection(m_conn.get());
        names.SetSQL(QStringLiteral("SELECT id, fio FROM names ORDER BY id"));
        // The key is the record's own id, looked up in a second query over the same table, so this
        // field shows the same name as fio and all three fields can share one expectation.
        names.AddLookupField(QStringLiteral("looked_up"), TFieldType::ftString, 100,
            QStringLiteral("id"), &source, QStringLiteral("id"), QStringLiteral("fio"));
        names.AddCalcField(QStringLiteral("calculated"), TFieldType::ftString, 100);
        // A null fio is skipped, so the calculated field is left unset in that row instead of
        // receiving an empty text.
        names.OnCalcFields = [](TKDataSet &ds) {
            const TKField *fio = ds.FieldByName(QStringLiteral("fio"));
            if (!fio->IsNull())
                ds.FieldByName(QStringLiteral("calculated"))->SetAsString(fio->AsString());
        };
        source.Open();
        names.Open();
        TLocateOptions options = TLocateOption::loCaseInsensitive;
        if (!whole)
            options |= TLocateOption::loPartialKey;
        for (const QString &name :
            { QStringLiteral("fio"), QStringLiteral("looked_up"), QStringLiteral("calculated") }) {
            const TKField *field = names.FieldByName(name);
            // where the full folding lands: the first record that matches, a null matching an
            // empty text
            int expected = 0;
            for (int i = 0; i < names.RecordCount() && expected == 0; ++i) {
                const QString have = field->AsStringAt(i);
                const bool match = field->IsNullAt(i) ? text.isEmpty()
                    : whole                           ? have.compare(text, Qt::CaseInsensitive) == 0
                                                      : have.startsWith(text, Qt::CaseInsensitive);
                if (match)
                    expected = names.FieldByName(QStringLiteral("id"))->ValueAt(i).toInt();
            }
            // This checks the scan against the table before Locate is tried, so a wrong
            // expectation is told apart from a wrong Locate.
            QCOMPARE(expected, id);
            // No row of the table expects 7, so a Locate that finds something has to move,
            // backward for ids 1 to 6 and forward for 8 to 14. One that finds nothing has to leave
            // the record at 7.
            names.SetRecNo(7);
            QCOMPARE(names.Locate(name, QVariant(text), options), id != 0);
            QCOMPARE(names.FieldByName(QStringLiteral("id"))->AsInteger(), id != 0 ? id : 7);
        }
    }
};

KADRIX_DB_TEST_MAIN(TestFoldedText)
#include "tst_foldedtext.moc"
