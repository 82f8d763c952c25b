// The typed column storage of a dataset's rows: texts and BLOBs of every size, nulls and empty
// values, repeated values stored once, edits of a row among rows that share its value, type
// conversion of the values read so far; and on each backend a table's texts read, edited and
// deleted through a dataset.

#include "ColumnStore.h"
#include "DbTestKit.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QTest>

// Lets a TFieldType travel inside a QVariant, which the test table of typeConversion_data needs
// for its "from" and "to" columns.
Q_DECLARE_METATYPE(TFieldType)

namespace {

// A value to append: null for an invalid QVariant, else the UTF-8 of a string or the bytes.
using TValues = QList<QVariant>;

// An invalid QVariant also gives an empty array here, so callers must test isValid() themselves to
// tell null from empty.
QByteArray bytesOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

// Only an invalid QVariant becomes null. A QVariant that holds a null QString is valid and is
// appended as a value of zero bytes.
void append(TColumnStore &c, const QVariant &v)
{
    if (!v.isValid()) {
        c.AppendNull();
        return;
    }
    const QByteArray b = bytesOf(v);
    c.AppendBytes(b.constData(), size_t(b.size()));
}

// Every row holds what was put there: nulls are null, the rest have their exact bytes.
bool holds(const TColumnStore &c, const TValues &values, QString &why)
{
    // Checked first, since the loop below indexes `values` by the store's own row numbers.
    if (c.Rows() != values.size()) {
        why = QStringLiteral("%1 rows, %2 expected").arg(c.Rows()).arg(values.size());
        return false;
    }
    for (int r = 0; r < c.Rows(); ++r) {
        const QVariant &v = values.at(r);
        const std::string_view got = c.Bytes(r);
        // Built with an explicit length, so zero bytes inside a BLOB don't cut the comparison
        // short.
        const QByteArray have(got.data(), qsizetype(got.size()));
        // Fails when nullness differs or, for a row that should have a value, when its bytes
        // differ. The bytes reported for a null row are not compared.
        if (c.IsNull(r) != !v.isValid() || (v.isValid() && have != bytesOf(v))) {
            why = QStringLiteral("row %1: %2 \"%3\", expected \"%4\"")
                      .arg(r)
                      .arg(c.IsNull(r) ? QStringLiteral("null") : QStringLiteral("value"))
                      .arg(QString::fromUtf8(have.left(60)), v.toString().left(60));
            return false;
        }
    }
    return true;
}

// The length counts UTF-16 units, not bytes: 5000 units of Cyrillic take nearly twice as many
// bytes in UTF-8. An empty unit would loop forever.
QString repeated(const QString &unit, int length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

// Rows of a few distinct values, then rows that are all different: the first part repeats
// enough to share its values, the second does not.
TValues repeatingThenDistinct(int repeating, int distinct)
{
    // The QString() entry stands for an empty text, not a null; nulls are added separately in the
    // loop below.
    const QStringList few = { QStringLiteral("Российская Федерация"), QStringLiteral("Беларусь"),
        QStringLiteral("Казахстан"), QString(), QStringLiteral("Кыргызстан") };
    TValues values;
    // Every seventh row is null and the others cycle through the five texts: row 3 is empty, row 5
    // starts the cycle again and row 6 is null. The pattern as a whole repeats every 35 rows.
    for (int i = 0; i < repeating; ++i)
        values << (i % 7 == 6 ? QVariant() : QVariant(few.at(i % few.size())));
    // The house number is the loop counter, so each text is different even though the flat number
    // starts again after 300 rows.
    for (int i = 0; i < distinct; ++i)
        values << QVariant(QStringLiteral("ул. Садовая, д. %1, кв. %2").arg(i).arg(i % 300));
    return values;
}

} // namespace

class TestColumnStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsRoundTrip_data()
    {
        QTest::addColumn<TValues>("values");
        QTest::newRow("empty column") << TValues {};
        // The middle value is a valid QVariant around a null QString, so it must come back as an
        // empty text between two nulls.
        QTest::newRow("null, empty and null")
            << TValues { QVariant(), QVariant(QString()), QVariant() };
        QTest::newRow("an empty text is not null")
            << TValues { QVariant(QStringLiteral("")), QVariant(QStringLiteral("а")) };
        QTest::newRow("multibyte") << TValues { QVariant(QStringLiteral("Ёлкин Пётр")),
            QVariant(QStringLiteral("Ω≈ç√∫ 😀 中文")), QVariant(QStringLiteral("Ёлкин Пётр")) };
        // The lengths around the one-byte length prefix and the dictionary's limit.
        TValues lengths;
        for (int n : { 1, 63, 126, 127, 128, 129, 255, 16383, 16384, 16385, 300000 })
            lengths << QVariant(repeated(QStringLiteral("x"), n));
        // Appends the list to itself, giving 22 rows. Each text comes back eleven rows later, so a
        // repeat is met at every length, including the longest.
        lengths << lengths;
        QTest::newRow("lengths 1 to 300000, each twice") << lengths;
        TValues longCyrillic;
        for (int i = 0; i < 3; ++i)
            longCyrillic << QVariant(repeated(QStringLiteral("Щука съела ёршика. "), 5000 + i));
        QTest::newRow("long Cyrillic") << longCyrillic;
        QTest::newRow("repeating then distinct, past the dictionary's checks")
            << repeatingThenDistinct(20000, 40000);
        // The reverse order of the case above: 20000 different texts come first, and the repeats
        // start only after them.
        QTest::newRow("distinct then repeating")
            << (repeatingThenDistinct(0, 20000) + repeatingThenDistinct(20000, 0));
    }
    void textsRoundTrip()
    {
        QFETCH(TValues, values);
        TColumnStore c(TFieldType::ftString);
        for (const QVariant &v : values)
            append(c, v);
        QString why;
        QVERIFY2(holds(c, values, why), qPrintable(why));
        // holds() has compared raw bytes; this loop checks the two decoding paths, Text and Value.
        // A null row must give an invalid QVariant from Value, while an empty text must give a
        // valid one.
        for (int r = 0; r < c.Rows(); ++r) {
            if (values.at(r).isValid() && c.Text(r) != values.at(r).toString())
                QFAIL(qPrintable(QStringLiteral("Text of row %1").arg(r)));
            if (c.Value(r)
                != (values.at(r).isValid() ? QVariant(values.at(r).toString()) : QVariant()))
                QFAIL(qPrintable(QStringLiteral("Value of row %1").arg(r)));
        }
    }

    // BLOBs keep their zero bytes and come back as bytes.
    void blobsKeepZeroBytes()
    {
        // The arrays are given explicit sizes because a C string would end at the first zero byte.
        // Rows 0 and 3 are equal, so a repeated BLOB is covered too.
        const TValues values
            = { QVariant(QByteArray("\0\0a\0", 4)), QVariant(), QVariant(QByteArray(1, '\0')),
                  QVariant(QByteArray("\0\0a\0", 4)), QVariant(QByteArray(70000, '\0')) };
        TColumnStore c(TFieldType::ftBlob);
        for (const QVariant &v : values)
            append(c, v);
        QString why;
        QVERIFY2(holds(c, values, why), qPrintable(why));
        QCOMPARE(c.Value(0), QVariant(QByteArray("\0\0a\0", 4)));
        // Checks the type on its own: a BLOB must come back as bytes, not be decoded into a
        // string.
        QCOMPARE(c.Value(0).typeId(), int(QMetaType::QByteArray));
        QCOMPARE(c.Value(4).toByteArray().size(), 70000);
    }

    // A value that many rows hold is kept once: the column is far smaller than its text.
    void repeatedValuesAreStoredOnce()
    {
        TColumnStore few(TFieldType::ftString);
        TColumnStore distinct(TFieldType::ftString);
        const QByteArray unit = QStringLiteral("Отделом УФМС России по г. Москве № ").toUtf8();
        // The first column gets 50 different values, each 2000 times; the second gets 100000
        // different ones.
        for (int i = 0; i < 100000; ++i) {
            const QByteArray a = unit + QByteArray::number(i % 50);
            const QByteArray b = unit + QByteArray::number(i);
            few.AppendBytes(a.constData(), size_t(a.size()));
            distinct.AppendBytes(b.constData(), size_t(b.size()));
        }
        // The unit is 63 bytes in UTF-8 (26 Cyrillic letters of two bytes, a three-byte № and
        // eight ASCII characters), so this is 65 * 100000 = 6,500,000 bytes. Suffixes in the
        // distinct column run to five digits, so its real text is somewhat larger.
        const size_t text = size_t(unit.size() + 2) * 100000;
        // The limit is 812,500 bytes, about 8 for each row: room for a small reference per row but
        // not for the text itself.
        QVERIFY2(few.MemoryBytes() < text / 8, qPrintable(QString::number(few.MemoryBytes())));
        QVERIFY2(
            distinct.MemoryBytes() > text, qPrintable(QString::number(distinct.MemoryBytes())));
        // The distinct column may cost half as much again as its text plus 8 bytes a row,
        // 10,550,000 bytes in all. This bounds the overhead when sharing brings nothing.
        QVERIFY2(distinct.MemoryBytes() < text * 3 / 2 + 100000 * 8,
            qPrintable(QString::number(distinct.MemoryBytes())));
    }

    // Edits of one row in the middle, among rows that hold the same value: only that row changes.
    void editsOfARow_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("longer") << QVariant(repeated(QStringLiteral("Долгая строка "), 400));
        QTest::newRow("shorter") << QVariant(QStringLiteral("Я"));
        // A valid QVariant with an empty string, so the edit goes through SetBytes with length 0.
        // The next case is an invalid one and goes through SetNull.
        QTest::newRow("empty") << QVariant(QString(QLatin1String("")));
        QTest::newRow("null") << QVariant();
        QTest::newRow("the value of other rows") << QVariant(QStringLiteral("Беларусь"));
        QTest::newRow("multibyte") << QVariant(QStringLiteral("Ёжик 😀"));
    }
    void editsOfARow()
    {
        QFETCH(QVariant, value);
        TValues values = repeatingThenDistinct(1000, 1000);
        TColumnStore c(TFieldType::ftString);
        for (const QVariant &v : values)
            append(c, v);
        // Rows 0 and 500 lie in the repeating half and both start as "Российская Федерация"; rows
        // 1500 and 1999 lie in the distinct half. The first and last rows are included as the ends
        // of the column.
        for (const int row : { 500, 1500, 0, 1999 }) {
            if (value.isValid()) {
                const QByteArray b = bytesOf(value);
                c.SetBytes(row, b.constData(), size_t(b.size()));
            } else {
                c.SetNull(row);
            }
            // The edits add up, and `values` follows each one. The whole column is compared after
            // every edit, so a change that leaks into a row sharing the old value shows at once.
            values[row] = value;
            QString why;
            QVERIFY2(holds(c, values, why), qPrintable(why));
        }
        // Through the QVariant path as well, and back to a value the row had.
        c.SetValue(500, QVariant(QStringLiteral("Российская Федерация")));
        values[500] = QVariant(QStringLiteral("Российская Федерация"));
        QString why;
        QVERIFY2(holds(c, values, why), qPrintable(why));
        // Rows appended after edits read right too.
        append(c, QVariant(QStringLiteral("Беларусь")));
        values << QVariant(QStringLiteral("Беларусь"));
        QVERIFY2(holds(c, values, why), qPrintable(why));
    }

    // A text that can't be converted, such as "x" to an integer or "вчера" to a date, is expected
    // to become null and keep its row. Repeated values are included so that each row holding one
    // is seen to convert.
    void typeConversion_data()
    {
        QTest::addColumn<TFieldType>("from");
        QTest::addColumn<TValues>("values");
        QTest::addColumn<TFieldType>("to");
        QTest::addColumn<TValues>("expected");
        QTest::newRow("text to integer")
            << TFieldType::ftString
            << TValues { QVariant(QStringLiteral("12")), QVariant(), QVariant(QStringLiteral("x")),
                   QVariant(QStringLiteral("12")), QVariant(QStringLiteral("-7")) }
            << TFieldType::ftInteger
            << TValues { QVariant(12), QVariant(), QVariant(), QVariant(12), QVariant(-7) };
        QTest::newRow("integer to text")
            << TFieldType::ftInteger << TValues { QVariant(5), QVariant(), QVariant(5) }
            << TFieldType::ftString
            << TValues { QVariant(QStringLiteral("5")), QVariant(), QVariant(QStringLiteral("5")) };
        QTest::newRow("integer to float")
            << TFieldType::ftInteger << TValues { QVariant(3), QVariant() } << TFieldType::ftFloat
            << TValues { QVariant(3.0), QVariant() };
        QTest::newRow("text to date")
            << TFieldType::ftString
            << TValues { QVariant(QStringLiteral("2024-02-29")), QVariant(QStringLiteral("вчера")) }
            << TFieldType::ftDate << TValues { QVariant(QDate(2024, 2, 29)), QVariant() };
        QTest::newRow("text to memo keeps the texts")
            << TFieldType::ftString
            << TValues { QVariant(QStringLiteral("Ёж")), QVariant(),
                   QVariant(QStringLiteral("Ёж")) }
            << TFieldType::ftMemo
            << TValues { QVariant(QStringLiteral("Ёж")), QVariant(),
                   QVariant(QStringLiteral("Ёж")) };
    }
    void typeConversion()
    {
        QFETCH(TFieldType, from);
        QFETCH(TValues, values);
        QFETCH(TFieldType, to);
        QFETCH(TValues, expected);
        TColumnStore c(from);
        for (const QVariant &v : values)
            c.AppendValue(v);
        // Converts the values already stored, in place. The number and order of rows must stay the
        // same, which the checks below rely on.
        c.SetType(to);
        QCOMPARE(c.Type(), to);
        QCOMPARE(c.Rows(), int(expected.size()));
        for (int r = 0; r < c.Rows(); ++r)
            QCOMPARE(c.Value(r), expected.at(r));
    }

    // A table's texts read by the backend's driver, one record edited longer and shorter, one
    // deleted: the dataset and the table then hold the same rows.
    void datasetEditsAndDeletions()
    {
        KTest::TestDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        auto c = KTest::OpenConnection(db);
        // PostgreSQL has no BLOB type, so the column type is replaced by BYTEA on that backend.
        c->Execute(QStringLiteral("CREATE TABLE notes (id INT NOT NULL PRIMARY KEY, "
                                  "text VARCHAR(4000), data BLOB)")
                       .replace(QStringLiteral("BLOB"),
                           c->Backend() == TDbBackend::PostgreSQL ? QStringLiteral("BYTEA")
                                                                  : QStringLiteral("BLOB")),
            30);
        QMap<int, QString> expected;
        for (int id = 1; id <= 300; ++id) {
            const QString text
                = id % 3 == 0 ? QStringLiteral("Повтор") : QStringLiteral("Запись №%1").arg(id);
            // Each tenth row gets a null text, even where the id is also divisible by 3: row 9
            // holds "Повтор" and row 30 is null. `expected` stores an empty QString for these
            // because AsString is what gets compared later.
            c->Execute(QStringLiteral("INSERT INTO notes (id, text, data) VALUES (?, ?, ?)"), 30,
                { id, id % 10 == 0 ? QVariant() : QVariant(text), QByteArray("\0z", 2) });
            expected[id] = id % 10 == 0 ? QString() : text;
        }
        TKTable table;
        table.SetConnection(c.get());
        table.SetTableName(QStringLiteral("notes"));
        table.SetIndexFieldNames(QStringLiteral("id"));
        table.Open();
        // Locate makes the record current, Edit opens it for changes and Post writes them; the
        // field can be set only between the last two. `expected` is updated last, to follow the
        // table.
        const auto edit = [&](int id, const QString &text) {
            QVERIFY(table.Locate(QStringLiteral("id"), id));
            table.Edit();
            table.FieldByName(QStringLiteral("text"))->SetAsString(text);
            table.Post();
            expected[id] = text;
        };
        // Row 150 had a null text, as 150 is divisible by 10, so this goes from no value to 3000
        // characters, still within the VARCHAR(4000) column. Row 151 shrinks from "Запись №151" to
        // one letter.
        edit(150, repeated(QStringLiteral("Длиннее прежнего "), 3000));
        edit(151, QStringLiteral("Я"));
        edit(3, QStringLiteral("Повтор, но свой")); // rows 6, 9 … keep "Повтор"
        QVERIFY(table.Locate(QStringLiteral("id"), 152));
        // Acts on the current record, so the Locate just before it decides which row goes.
        table.Delete();
        expected.remove(152);

        // Rows are keyed by id, so the order in which a dataset returns them doesn't matter. A
        // wrong BLOB adds the key -1, which `expected` never has, and so makes the comparison of
        // texts fail as well.
        const auto rowsOf = [](TKDataSet &ds) {
            QMap<int, QString> rows;
            for (ds.First(); !ds.Eof(); ds.Next()) {
                rows[ds.FieldByName(QStringLiteral("id"))->AsInteger()]
                    = ds.FieldByName(QStringLiteral("text"))->AsString();
                if (ds.FieldByName(QStringLiteral("data"))->AsBytes() != QByteArray("\0z", 2))
                    rows[-1] = QStringLiteral("data lost");
            }
            return rows;
        };
        QCOMPARE(rowsOf(table), expected);
        // A second dataset reads the table anew, so the edits and the deletion must have reached
        // the database and not only the rows held by the first one.
        TKTable again;
        again.SetConnection(c.get());
        again.SetTableName(QStringLiteral("notes"));
        again.Open();
        QCOMPARE(rowsOf(again), expected);
    }
};

KADRIX_DB_TEST_MAIN(TestColumnStore)
#include "tst_columnstore.moc"
