// Datasets over a real database: fields and their types, values and display texts, navigation,
// locate, bookmarks, the client filter, requery, events, data links, BLOBs, unbinding.

#include "DbTestKit.h"
#include "KConnection.h"
#include "KDataLink.h"
#include "KDataSet.h"
#include "KField.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace KTest;

namespace {

// Counts what a link was told.
class TRecordingLink : public TKDataLink
{
public:
    // Notes are appended in the order of the calls, and the tests compare the whole list, so a
    // missing, extra or reordered notice fails just as a wrong one does.
    QStringList notes;
    void clear() { notes.clear(); }

protected:
    void ActiveChanged() override { notes << QStringLiteral("active"); }
    void DataSetChanged() override { notes << QStringLiteral("dataset"); }
    void DataSetScrolled() override { notes << QStringLiteral("scrolled"); }
    // A null field means the whole record changed and is logged as a bare "record". A change of
    // one field carries its name, for example "record fio".
    void RecordChanged(TKField *f) override
    {
        notes << (f ? QStringLiteral("record ") + f->FieldName() : QStringLiteral("record"));
    }
    void LayoutChanged() override { notes << QStringLiteral("layout"); }
    void EditingChanged() override { notes << QStringLiteral("editing"); }
    void RowInserted(int i) override { notes << QStringLiteral("inserted %1").arg(i); }
    void RowRemoved(int i) override { notes << QStringLiteral("removed %1").arg(i); }
    void RowChanged(int i) override { notes << QStringLiteral("changed %1").arg(i); }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs init() before and cleanup()
// after every test function and every data row. A test can therefore change or delete rows freely,
// because the next one starts from the same four. Slots ending in _data fill the table for the
// slot of the same name.
class TestDataSet : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after the database, so member destruction also closes the connection before the
    // database it talks to goes away.
    std::unique_ptr<TKConnection> m_conn;

    bool pg() const { return currentBackend() == Backend::PostgreSQL; }

    // Returns the query unopened, so that a test can declare fields or attach handlers and links
    // before Open(). The object name matters: it is the prefix of the error texts, as in "staff:
    // Поле 'nosuch' не найдено.".
    std::unique_ptr<TKQuery> query(const QString &sql)
    {
        auto q = std::make_unique<TKQuery>();
        q->setObjectName(QStringLiteral("staff"));
        // The query gets a plain pointer and the fixture keeps ownership. Queries held in a test's
        // local variables are destroyed before cleanup() drops the connection.
        q->SetConnection(m_conn.get());
        q->SetSQL(sql);
        return q;
    }

    // With the default order, record number n is the row with id n, and many tests use SetRecNo(2)
    // to mean "id 2". The order text is appended straight after the table name, so it has to start
    // with a space.
    std::unique_ptr<TKQuery> staff(const QString &order = QStringLiteral(" ORDER BY id"))
    {
        auto q = query(QStringLiteral("SELECT * FROM staff") + order);
        q->Open();
        return q;
    }

    // Walks the visible rows, so under an active filter it returns just the matching ids. The
    // cursor is put back through a bookmark, which lets a test call it in the middle of a check
    // without losing its position.
    QList<int> ids(TKDataSet &ds)
    {
        QList<int> r;
        const TBookmark here = ds.GetBookmark();
        // Stepping onto the last row leaves Eof() false. It turns true on the Next() that finds no
        // further row, so the last id is collected as well.
        for (ds.First(); !ds.Eof(); ds.Next())
            r << ds.FieldByName(QStringLiteral("id"))->AsInteger();
        // An empty dataset gives an invalid bookmark, and going to one that is not valid throws,
        // so both cases are checked first.
        if (here.IsValid() && ds.BookmarkValid(here))
            ds.GotoBookmark(here);
        return r;
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        // A failed check in init() makes Qt Test skip the test function itself, so the tests need
        // not check the database again.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        if (pg()) {
            // PostgreSQL's own boolean type takes neither DEFAULT 1 nor a comparison with 1. An
            // integer domain limited to 0 and 1 lets the same inserts and filters run on both back
            // ends.
            m_conn->Execute(
                QStringLiteral("CREATE DOMAIN bool01 AS integer CHECK (VALUE IN (0, 1))"));
            // The table below names its last column type CURRENCY on both back ends. SQLite
            // accepts any type name, while PostgreSQL has to have one defined before the table is
            // created.
            m_conn->Execute(QStringLiteral("CREATE DOMAIN currency AS numeric(19, 4)"));
        }
        const bool p = pg();
        // One column for each field type that fieldTypesFromDeclaredColumns expects, 13 in all.
        // The DEFAULT on active is significant too: it is what makes that NOT NULL column not
        // required of the user.
        m_conn->Execute(
            QStringLiteral("CREATE TABLE staff (id INTEGER NOT NULL PRIMARY KEY, owner_id INTEGER, "
                           "fio VARCHAR(64) NOT NULL, salary %1, big BIGINT, small SMALLINT, "
                           "born DATE, came %2, shift TIME, active %3 NOT NULL DEFAULT 1, "
                           "notes TEXT, photo %4, pay CURRENCY)")
                .arg(p ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"),
                    p ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME"),
                    p ? QStringLiteral("bool01") : QStringLiteral("BOOLEAN"),
                    p ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
        // There are no column names here, so the 13 values of each row below must follow the order
        // of CREATE TABLE.
        const QString insert
            = QStringLiteral("INSERT INTO staff VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?)");
        // An invalid QVariant stands for SQL NULL; nullsReadAsEmptyValues reads these columns back
        // as null.
        const QVariant null;
        // Row 1 has a value in every column but owner_id. The bigint does not fit in 32 bits (the
        // limit is 2147483647), the birth date is a leap day, and the BLOB starts with a zero
        // byte, which is why its length 2 is given explicitly.
        m_conn->Execute(insert, 30,
            { 1, null, QStringLiteral("Иванов Иван"), 1234.5, Q_INT64_C(9000000000), 7,
                QDate(1980, 2, 29), QDateTime(QDate(2007, 3, 5), QTime(10, 30, 15)), QTime(8, 15),
                1, QStringLiteral("заметка"), QByteArray("\x00\xff", 2), 99.99 });
        // Row 2 is null wherever the table allows it except for owner_id, and its active is 0. It
        // serves the tests that must tell null from zero or false.
        m_conn->Execute(insert, 30,
            { 2, 1, QStringLiteral("Ивашкина Ольга"), null, null, null, null, null, null, 0, null,
                null, null });
        // Row 3 holds the values that are easily taken for null: owner_id 0, pay 0, a time of
        // midnight and an empty text in notes.
        m_conn->Execute(insert, 30,
            { 3, 0, QStringLiteral("Петров Пётр"), 10.0, -1, -2, QDate(2000, 1, 1),
                QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QTime(23, 59, 59), 1, QString(), null,
                0 });
        // Row 4 has an apostrophe in the name, which a filter must write doubled, and a line break
        // in the notes. Its owner_id 2 together with active 1 is the pair that the two-field
        // locate looks for.
        m_conn->Execute(insert, 30,
            { 4, 2, QStringLiteral("O'Brien"), 55.25, 4, 4, QDate(1999, 12, 31), null, null, 1,
                QStringLiteral("Line\nтекст"), null, 12.5 });
    }
    void cleanup()
    {
        // The connection goes first, while its database still exists.
        m_conn.reset();
        m_db.reset();
    }

    void emptyDatasetOpensEmpty()
    {
        auto q = query(QStringLiteral("SELECT * FROM staff WHERE id < 0"));
        q->Open();
        QVERIFY(q->Active());
        QVERIFY(q->IsEmpty());
        QCOMPARE(q->RecordCount(), 0);
        // Record numbers start at 1, so 0 means there is no current record.
        QCOMPARE(q->RecNo(), 0);
        // Without rows the cursor is at both ends at once, so a loop in either direction ends
        // before its first step.
        QVERIFY(q->Eof());
        QVERIFY(q->Bof());
        QCOMPARE(q->FieldCount(), 13);
        // The fields exist even without a record and read as null, so code that shows values needs
        // no special case for an empty result.
        QVERIFY(q->FieldByName(QStringLiteral("fio"))->IsNull());
        QVERIFY(!q->GetBookmark().IsValid());
        q->Next(); // moving in an empty dataset is harmless
        QVERIFY(q->Eof());
        // Both calls need a current record and throw when there is none, unlike the moves, which
        // do nothing.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Edit());
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Delete());
    }

    // The size is meaningful for the string column alone, where it is the declared VARCHAR length;
    // the other types report 0.
    void fieldTypesFromDeclaredColumns_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("integer") << "id" << int(TFieldType::ftInteger) << 0;
        QTest::newRow("varchar") << "fio" << int(TFieldType::ftString) << 64;
        QTest::newRow("float") << "salary" << int(TFieldType::ftFloat) << 0;
        QTest::newRow("bigint") << "big" << int(TFieldType::ftLargeint) << 0;
        QTest::newRow("smallint") << "small" << int(TFieldType::ftSmallint) << 0;
        QTest::newRow("date") << "born" << int(TFieldType::ftDate) << 0;
        QTest::newRow("date-time") << "came" << int(TFieldType::ftDateTime) << 0;
        QTest::newRow("time") << "shift" << int(TFieldType::ftTime) << 0;
        QTest::newRow("boolean") << "active" << int(TFieldType::ftBoolean) << 0;
        QTest::newRow("memo") << "notes" << int(TFieldType::ftMemo) << 0;
        QTest::newRow("blob") << "photo" << int(TFieldType::ftBlob) << 0;
        QTest::newRow("currency") << "pay" << int(TFieldType::ftCurrency) << 0;
    }
    void fieldTypesFromDeclaredColumns()
    {
        QFETCH(QString, field);
        QFETCH(int, type);
        QFETCH(int, size);
        auto q = staff();
        const TKField *f = q->FieldByName(field);
        // Comparing the names rather than the enum values makes a mismatch print readable types.
        QCOMPARE(FieldTypeName(f->DataType()), FieldTypeName(TFieldType(type)));
        QCOMPARE(f->Size(), size);
        QCOMPARE(f->FieldKind(), TFieldKind::fkData);
        // The origin is the table and column the field comes from, for example "staff.fio".
        QCOMPARE(f->Origin(), QStringLiteral("staff.") + field);
        // the types hold for an empty result too
        auto empty = query(QStringLiteral("SELECT * FROM staff WHERE 1 = 0"));
        // With no row to inspect, the type has to come from the declared column and cannot be
        // guessed from a value.
        empty->Open();
        QCOMPARE(
            FieldTypeName(empty->FieldByName(field)->DataType()), FieldTypeName(TFieldType(type)));
    }

    void typedValuesAreRead()
    {
        auto q = staff();
        // Looks the field up on each call. The fields follow the cursor, so after q->Last() below
        // the same expressions read the last row.
        auto f = [&](const char *n) { return q->FieldByName(QString::fromLatin1(n)); };
        QCOMPARE(f("id")->AsInteger(), 1);
        QCOMPARE(f("big")->AsLargeInt(), Q_INT64_C(9000000000));
        QCOMPARE(f("small")->AsInteger(), 7);
        QCOMPARE(f("salary")->AsFloat(), 1234.5);
        QCOMPARE(f("pay")->AsFloat(), 99.99);
        QCOMPARE(f("fio")->AsString(), QStringLiteral("Иванов Иван"));
        QCOMPARE(f("born")->AsDate(), QDate(1980, 2, 29));
        QCOMPARE(f("came")->AsDateTime(), QDateTime(QDate(2007, 3, 5), QTime(10, 30, 15)));
        QCOMPARE(f("shift")->AsTime(), QTime(8, 15));
        QCOMPARE(f("active")->AsBoolean(), true);
        QCOMPARE(f("notes")->AsString(), QStringLiteral("заметка"));
        // The length is part of the expected value: without it the literal would end at its
        // leading zero byte and compare as empty.
        QCOMPARE(f("photo")->AsBytes(), QByteArray("\x00\xff", 2));
        // The variant carries the field's own type, Int for an integer column and LongLong for a
        // bigint, and not whatever type the driver happened to deliver.
        QCOMPARE(f("id")->AsVariant().typeId(), int(QMetaType::Int));
        QCOMPARE(f("big")->AsVariant().typeId(), int(QMetaType::LongLong));
        QCOMPARE(f("born")->AsVariant(), QVariant(QDate(1980, 2, 29)));
        QCOMPARE(f("active")->AsVariant(), QVariant(true));
        QCOMPARE(f("id")->AsString(), QStringLiteral("1"));
        // Without a display format, AsString() writes a decimal comma and dates as day.month.year.
        QCOMPARE(f("salary")->AsString(), QStringLiteral("1234,5"));
        QCOMPARE(f("born")->AsString(), QStringLiteral("29.02.1980"));
        QCOMPARE(f("came")->AsString(), QStringLiteral("05.03.2007 10:30:15"));
        // a date-time as a number of days, the way the filter compares it
        QCOMPARE(f("born")->AsFloat(), double(QDate(1899, 12, 30).daysTo(QDate(1980, 2, 29))));

        q->Last();
        QCOMPARE(f("fio")->AsString(), QStringLiteral("O'Brien"));
        QCOMPARE(f("notes")->AsString(), QStringLiteral("Line\nтекст"));
        QVERIFY(f("came")->IsNull());
        // A null date-time comes back as an invalid QDateTime rather than as some default date.
        QVERIFY(!f("came")->AsDateTime().isValid());
    }

    // Null has three faces here: IsNull() is true, the variant is invalid, and the typed readers
    // give an empty text or 0. AsInteger() does so even for the date and BLOB columns instead of
    // throwing.
    void nullsReadAsEmptyValues()
    {
        auto q = staff();
        q->SetRecNo(2);
        for (const char *n :
            { "salary", "big", "small", "born", "came", "shift", "notes", "photo", "pay" }) {
            const TKField *f = q->FieldByName(QString::fromLatin1(n));
            QVERIFY2(f->IsNull(), n);
            QVERIFY2(!f->AsVariant().isValid(), n);
            QCOMPARE(f->AsString(), QString());
            QCOMPARE(f->DisplayText(), QString());
            QCOMPARE(f->AsInteger(), 0);
        }
        // Row 2 stores 0 in active: the value is false but known, so it must not count as null.
        QVERIFY(!q->FieldByName(QStringLiteral("active"))->IsNull());
        QCOMPARE(q->FieldByName(QStringLiteral("active"))->AsBoolean(), false);
        // an empty text is not null
        q->SetRecNo(3);
        QVERIFY(!q->FieldByName(QStringLiteral("notes"))->IsNull());
    }

    // In the formats mm is the month and nn the minutes, so "hh:nn" gives "08:15". In number
    // formats the comma asks for digit grouping and the dot places the decimals, while the output
    // has a space and a comma: 1234.5 with "#,##0.00" becomes "1 234,50".
    void displayTextFollowsFormats_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << "born"
                              << "dd.mm.yyyy"
                              << "29.02.1980";
        QTest::newRow("date-time") << "came"
                                   << "dd.mm.yyyy hh:nn:ss"
                                   << "05.03.2007 10:30:15";
        QTest::newRow("date-time, date only") << "came"
                                              << "dd.mm.yy"
                                              << "05.03.07";
        QTest::newRow("time") << "shift"
                              << "hh:nn"
                              << "08:15";
        QTest::newRow("float") << "salary"
                               << "#,##0.00"
                               << "1 234,50";
        QTest::newRow("integer") << "big"
                                 << "#,##0"
                                 << "9 000 000 000";
        QTest::newRow("float, no format") << "salary"
                                          << ""
                                          << "1234,5";
        // An empty format falls back to a default for the type: currency gets two decimals and the
        // "р." suffix, while the plain float two rows above keeps just the digits it has.
        QTest::newRow("currency, no format") << "pay"
                                             << ""
                                             << "99,99 р.";
        QTest::newRow("boolean") << "active"
                                 << ""
                                 << "Да";
        // The bytes of a BLOB are not shown; a fixed placeholder stands in for them.
        QTest::newRow("blob") << "photo"
                              << ""
                              << "(BLOB)";
        QTest::newRow("text") << "fio"
                              << ""
                              << "Иванов Иван";
    }
    void displayTextFollowsFormats()
    {
        QFETCH(QString, field);
        QFETCH(QString, format);
        QFETCH(QString, text);
        auto q = staff();
        TKField *f = q->FieldByName(field);
        f->SetDisplayFormat(format);
        // DisplayText() reads the current record and DisplayTextAt() the row of a zero-based
        // index. Open() leaves the cursor on the first row, so both must agree.
        QCOMPARE(f->DisplayText(), text);
        QCOMPARE(f->DisplayTextAt(0), text);
    }

    void booleanDisplayValues()
    {
        auto q = staff();
        TKField *f = q->FieldByName(QStringLiteral("active"));
        // The text for true comes first and the text for false second, separated by a semicolon.
        f->SetDisplayValues(QStringLiteral("вкл;выкл"));
        QCOMPARE(f->DisplayTextAt(0), QStringLiteral("вкл"));
        QCOMPARE(f->DisplayTextAt(1), QStringLiteral("выкл"));
        q->SetRecNo(2);
        q->Edit();
        // The display texts work for input as well: the text for true is parsed back into the
        // value true.
        f->SetAsString(QStringLiteral("вкл"));
        QCOMPARE(f->AsBoolean(), true);
        // A text that is neither of the two is refused, and the value assigned before it stays.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, f->SetAsString(QStringLiteral("может быть")));
        QCOMPARE(f->AsBoolean(), true);
        q->Cancel();
    }

    // Names are matched without regard to case. FindField() answers an unknown name with null,
    // while FieldByName() throws, so its result can be used without a check.
    void fieldsByName()
    {
        auto q = staff();
        QCOMPARE(q->FindField(QStringLiteral("FIO")), q->FieldByName(QStringLiteral("fio")));
        QCOMPARE(q->FindField(QStringLiteral("nosuch")), nullptr);
        try {
            q->FieldByName(QStringLiteral("nosuch"));
            QFAIL("no error");
        } catch (const EDataSetError &e) {
            // The part before the colon is the dataset's object name, set in query().
            QCOMPARE(e.message(), QStringLiteral("staff: Поле 'nosuch' не найдено."));
        }
        QCOMPARE(q->Field(2)->FieldName(), QStringLiteral("fio"));
        QCOMPARE(q->Field(2)->Index(), 2);
        QCOMPARE(q->Fields().size(), q->FieldCount());
        // An index past the end throws instead of returning null.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Field(99));
    }

    // Follows one cursor through a fixed sequence, so each expected record number depends on the
    // moves before it. Inserting a step in the middle shifts the checks after it.
    void navigation()
    {
        auto q = staff();
        QCOMPARE(q->RecordCount(), 4);
        QVERIFY(q->Bof());
        QVERIFY(!q->Eof());
        QCOMPARE(ids(*q), (QList<int> { 1, 2, 3, 4 }));
        q->First();
        // A step past an end keeps the record and leaves Bof() or Eof() set; it does not throw.
        q->Prior();
        QVERIFY(q->Bof());
        QCOMPARE(q->RecNo(), 1);
        q->Last();
        QVERIFY(q->Eof());
        QCOMPARE(q->RecNo(), 4);
        q->Next();
        QVERIFY(q->Eof());
        QCOMPARE(q->RecNo(), 4);
        // Leaving the last row clears Eof(). Record 3 of 4 is at neither end.
        q->Prior();
        QVERIFY(!q->Eof() && !q->Bof());
        QCOMPARE(q->RecNo(), 3);
        // MoveBy() returns the signed number of steps really made. From record 3, five back is cut
        // to two, giving -2; further down, ten forward from record 3 is cut to 1.
        QCOMPARE(q->MoveBy(-5), -2);
        QVERIFY(q->Bof());
        QCOMPARE(q->MoveBy(2), 2);
        QCOMPARE(q->RecNo(), 3);
        QCOMPARE(q->MoveBy(10), 1);
        QVERIFY(q->Eof());
        q->SetRecNo(2);
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), 2);
        // A record number beyond the count is clamped to the last row.
        q->SetRecNo(99);
        QCOMPARE(q->RecNo(), 4);
        // reverse walk
        QList<int> back;
        // Mirrors the forward walk: reaching record 1 leaves Bof() false, and the next Prior()
        // sets it, so id 1 is still collected.
        for (q->Last(); !q->Bof(); q->Prior())
            back << q->FieldByName(QStringLiteral("id"))->AsInteger();
        QCOMPARE(back, (QList<int> { 4, 3, 2, 1 }));
    }

    void assigningNeedsEditState()
    {
        auto q = staff();
        TKField *fio = q->FieldByName(QStringLiteral("fio"));
        // In the browse state an assignment throws; Edit() has to come first.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, fio->SetAsString(QStringLiteral("x")));
        q->Edit();
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        // Entering the edit state is not yet a change; the first assignment sets Modified().
        QVERIFY(!q->Modified());
        fio->SetAsString(QStringLiteral("Новое имя"));
        QVERIFY(q->Modified());
        QCOMPARE(fio->AsString(), QStringLiteral("Новое имя"));
        // The value from before the edit stays readable until the record is posted or cancelled.
        QCOMPARE(fio->OldValue().toString(), QStringLiteral("Иванов Иван"));
        // the grid sees the edited value of the edited record
        QCOMPARE(fio->DisplayTextAt(0), QStringLiteral("Новое имя"));

        TKField *id = q->FieldByName(QStringLiteral("id"));
        try {
            id->SetAsString(QStringLiteral("abc"));
            QFAIL("no error");
        } catch (const EDataSetError &e) {
            QVERIFY(e.message().contains(QStringLiteral("целое число")));
        }
        // Text that does not parse throws before anything is stored, so the field keeps its
        // earlier value.
        QCOMPARE(id->AsInteger(), 1);
        // Input may carry the grouping space and the decimal comma that the display uses: "1
        // 000,25" is read as 1000.25.
        q->FieldByName(QStringLiteral("salary"))->SetAsString(QStringLiteral("1 000,25"));
        QCOMPARE(q->FieldByName(QStringLiteral("salary"))->AsFloat(), 1000.25);
        q->FieldByName(QStringLiteral("born"))->SetAsString(QStringLiteral("05.03.2007"));
        QCOMPARE(q->FieldByName(QStringLiteral("born"))->AsDate(), QDate(2007, 3, 5));
        // An empty text clears a date to null; it is not treated as a parse error.
        q->FieldByName(QStringLiteral("born"))->SetAsString(QString());
        QVERIFY(q->FieldByName(QStringLiteral("born"))->IsNull());
        // a string longer than its column is cut to the size
        fio->SetAsString(QString(80, u'я'));
        // 80 characters go in and 64 stay. The limit counts characters and not bytes, since this
        // letter takes two bytes in UTF-8.
        QCOMPARE(fio->AsString().size(), 64);
        fio->SetReadOnly(true);
        // A read-only field refuses assignment even though the dataset is in the edit state.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, fio->SetAsString(QStringLiteral("y")));
        // Cancel() restores the whole record, including the field that has been made read-only
        // since it was edited.
        q->Cancel();
        QCOMPARE(fio->AsString(), QStringLiteral("Иванов Иван"));
        QCOMPARE(q->State(), TDataSetState::dsBrowse);
    }

    // A NOT NULL column is required unless it has a default, because then the database can fill it
    // in. An expression has no column to write to, so it is read-only and is not asked for.
    void requiredAndReadOnlyFromSchema_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("key") << "id" << true << false;
        QTest::newRow("not null") << "fio" << true << false;
        QTest::newRow("not null with default") << "active" << false << false;
        QTest::newRow("nullable") << "notes" << false << false;
        QTest::newRow("expression") << "label" << false << true;
    }
    void requiredAndReadOnlyFromSchema()
    {
        QFETCH(QString, field);
        QFETCH(bool, required);
        QFETCH(bool, readOnly);
        auto q = query(
            QStringLiteral("SELECT id, fio, active, notes, fio || '!' AS label FROM staff"));
        q->Open();
        QCOMPARE(q->FieldByName(field)->Required(), required);
        QCOMPARE(q->FieldByName(field)->ReadOnly(), readOnly);
    }

    // Each row gives the field list, one value per field, the options as bit flags and the id
    // expected. A value need not have the field's type: text is converted, so "4" finds id 4 and
    // "31.12.1999" finds a date.
    void locate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("id"); // 0: not found
        const int ci = int(TLocateOption::loCaseInsensitive);
        const int partial = int(TLocateOption::loPartialKey);
        QTest::newRow("integer") << "id" << QVariantList { 3 } << 0 << 3;
        QTest::newRow("integer as text") << "id" << QVariantList { QStringLiteral("4") } << 0 << 4;
        QTest::newRow("exact text")
            << "fio" << QVariantList { QStringLiteral("Петров Пётр") } << 0 << 3;
        QTest::newRow("text, wrong case")
            << "fio" << QVariantList { QStringLiteral("петров пётр") } << 0 << 0;
        // Case folding has to cover Cyrillic, not just ASCII letters.
        QTest::newRow("case-insensitive")
            << "fio" << QVariantList { QStringLiteral("ПЕТРОВ ПЁТР") } << ci << 3;
        QTest::newRow("partial") << "fio" << QVariantList { QStringLiteral("Иваш") } << partial
                                 << 2;
        // Without the partial option the beginning of a name is not a match; the whole value must
        // be equal.
        QTest::newRow("partial, not whole")
            << "fio" << QVariantList { QStringLiteral("Иваш") } << 0 << 0;
        QTest::newRow("partial and case")
            << "fio" << QVariantList { QStringLiteral("иваш") } << (ci | partial) << 2;
        QTest::newRow("two fields") << "owner_id;active" << QVariantList { 2, true } << 0 << 4;
        // Every field must match in the same record. Owner 1 belongs to row 2 alone, whose active
        // is false, so nothing is found.
        QTest::newRow("two fields, no match")
            << "owner_id;active" << QVariantList { 1, true } << 0 << 0;
        // An invalid variant searches for null and finds row 1, the one without an owner.
        QTest::newRow("null") << "owner_id" << QVariantList { QVariant() } << 0 << 1;
        QTest::newRow("date") << "born" << QVariantList { QDate(2000, 1, 1) } << 0 << 3;
        QTest::newRow("date as text")
            << "born" << QVariantList { QStringLiteral("31.12.1999") } << 0 << 4;
        QTest::newRow("float") << "salary" << QVariantList { 55.25 } << 0 << 4;
        // A value that cannot be converted to the field's type matches no record and is not an
        // error.
        QTest::newRow("value of another kind")
            << "id" << QVariantList { QStringLiteral("x") } << 0 << 0;
    }
    void locate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariantList, values);
        QFETCH(int, options);
        QFETCH(int, id);
        auto q = staff();
        // Starting from row 2 shows two things at once: a failed search leaves the cursor there,
        // and a successful one can land on row 1, so the search covers rows before the current one
        // too.
        q->SetRecNo(2);
        const bool found = q->Locate(fields, values, TLocateOptions(options));
        QCOMPARE(found, id != 0);
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), id != 0 ? id : 2);
    }

    // Mistakes in the call throw, unlike a value that is merely not found: two fields with one
    // value, or an unknown field name.
    void locateChecksItsArguments()
    {
        auto q = staff();
        QVERIFY_THROWS_EXCEPTION(
            EDataSetError, q->Locate(QStringLiteral("id;fio"), QVariantList { 1 }));
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Locate(QStringLiteral("nosuch"), 1));
    }

    // The arguments are the key fields, the key values and the fields to return. One result field
    // gives its plain value, several give a list in the order asked, and no match gives an invalid
    // variant.
    void lookupReadsWithoutMoving()
    {
        auto q = staff();
        q->SetRecNo(4);
        QCOMPARE(q->Lookup(QStringLiteral("id"), { 2 }, QStringLiteral("fio")).toString(),
            QStringLiteral("Ивашкина Ольга"));
        const QVariantList two
            = q->Lookup(QStringLiteral("id"), { 3 }, QStringLiteral("fio;small")).toList();
        QCOMPARE(two, (QVariantList { QStringLiteral("Петров Пётр"), -2 }));
        QVERIFY(!q->Lookup(QStringLiteral("id"), { 42 }, QStringLiteral("fio")).isValid());
        QCOMPARE(q->RecNo(), 4);
    }

    void bookmarksSurviveFilterAndRequery()
    {
        auto q = staff();
        q->SetRecNo(3);
        const TBookmark petrov = q->GetBookmark();
        QVERIFY(petrov.IsValid());
        q->SetFilter(QStringLiteral("id <> 3"));
        q->SetFiltered(true);
        // A bookmark is not valid while the filter hides its record. It works again once the
        // filter is off, so there is no need to take a new one.
        QVERIFY(!q->BookmarkValid(petrov));
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->GotoBookmark(petrov));
        q->SetFiltered(false);
        QVERIFY(q->BookmarkValid(petrov));
        q->First();
        q->GotoBookmark(petrov);
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Петров Пётр"));

        // another workstation adds a row before it and deletes the first one
        auto other = OpenConnection(*m_db);
        // Written through a second connection, so the dataset knows nothing of it until Requery().
        other->Execute(QStringLiteral("INSERT INTO staff (id, fio) VALUES (0, 'Первый')"));
        other->Execute(QStringLiteral("DELETE FROM staff WHERE id = 1"));
        // Taken from the rows in memory, where id 1 is still first although the table has already
        // lost it.
        const TBookmark ivanov = q->BookmarkAt(0);
        q->First();
        q->Requery();
        QVERIFY(q->BookmarkValid(petrov));
        // A first row still exists after the requery, now with id 0. The old bookmark being
        // invalid shows that it stands for a record and not for a position.
        QVERIFY(!q->BookmarkValid(ivanov));
        q->GotoBookmark(petrov);
        QCOMPARE(q->FieldByName(QStringLiteral("id"))->AsInteger(), 3);
        QCOMPARE(q->RecNo(), 3); // 0, 2, 3, 4
        other->Execute(QStringLiteral("DELETE FROM staff WHERE id = 3"));
        q->Requery();
        QVERIFY(!q->BookmarkValid(petrov));
        QCOMPARE(q->RecNo(), 1); // the current record went: the first is current
    }

    void clientFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("ids");
        // In the filter language "= NULL" matches null values, where the same comparison in SQL
        // would match nothing. Square brackets around a field name are optional.
        QTest::newRow("null or zero") << "[owner_id]=0 OR [owner_id]=NULL" << QList<int> { 1, 3 };
        QTest::newRow("like with star") << "fio LIKE 'Ив*'" << QList<int> { 1, 2 };
        // LIKE ignores case, and its wildcard is a star rather than the percent sign of SQL.
        QTest::newRow("like, other case") << "fio LIKE 'ив*'" << QList<int> { 1, 2 };
        QTest::newRow("doubled quote") << "fio = 'O''Brien'" << QList<int> { 4 };
        // NOT takes in the parentheses and no more: ids 1 and 2 pass it, and "active = 1" then
        // leaves 1. If it covered the whole expression, id 2 would pass as well.
        QTest::newRow("not, parentheses") << "NOT (id > 2) AND active = 1" << QList<int> { 1 };
        QTest::newRow("comparisons") << "salary >= 10 AND salary < 1000" << QList<int> { 3, 4 };
        // Row 2 has no value in small and is left out: null does not count as different from 7.
        QTest::newRow("not equal") << "small <> 7" << QList<int> { 3, 4 };
        QTest::newRow("date") << "born < #01.01.1990#" << QList<int> { 1 };
        QTest::newRow("blank: everything") << "  " << QList<int> { 1, 2, 3, 4 };
        QTest::newRow("nothing matches") << "id > 100" << QList<int> {};
    }
    void clientFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, ids);
        auto q = staff();
        q->SetFilter(filter);
        // The filter text alone hides nothing; SetFiltered() switches it on. "this->" is needed
        // because the fetched column shadows the method of the same name.
        QCOMPARE(this->ids(*q), (QList<int> { 1, 2, 3, 4 })); // not filtered yet
        q->SetFiltered(true);
        QCOMPARE(this->ids(*q), ids);
        // RecordCount() and IsEmpty() speak of the visible rows, not of all the rows loaded.
        QCOMPARE(q->RecordCount(), ids.size());
        QCOMPARE(q->IsEmpty(), ids.isEmpty());
        q->SetFiltered(false);
        QCOMPARE(q->RecordCount(), 4);
    }

    void malformedFilterIsAnError_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("operand missing") << "fio LIKE";
        QTest::newRow("parenthesis not closed") << "((id = 1)";
        QTest::newRow("unknown field") << "nosuch = 1";
        QTest::newRow("string not closed") << "fio = 'abc";
        QTest::newRow("operator only") << "AND";
        QTest::newRow("garbage") << "id = = 1 ]";
    }
    // When a bad text is noticed depends on the state. With filtering on, SetFilter() itself
    // throws and the old filter stays. With it off, the text is stored, and the error waits for
    // the call that first uses it: SetFiltered(), FindFirst() or Open().
    void malformedFilterIsAnError()
    {
        QFETCH(QString, filter);
        auto q = staff();
        q->SetFilter(QStringLiteral("id > 1"));
        q->SetFiltered(true);
        // This is the second visible row, id 3, since the filter hides id 1.
        q->SetRecNo(2);
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->SetFilter(filter));
        // the filter in force and the cursor are as they were
        QCOMPARE(q->Filter(), QStringLiteral("id > 1"));
        QCOMPARE(ids(*q), (QList<int> { 2, 3, 4 }));
        QCOMPARE(q->RecNo(), 2);

        q->SetFiltered(false);
        q->SetFilter(filter); // not applied while unfiltered
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->SetFiltered(true));
        // Switching the filter on failed, so the flag stays off and all four rows stay visible.
        QVERIFY(!q->Filtered());
        QCOMPARE(q->RecordCount(), 4);
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->FindFirst());

        // opening with it fails cleanly
        q->Close();
        // On a closed dataset the flag is accepted without parsing the text, so the error appears
        // in Open().
        q->SetFiltered(true);
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Open());
        QVERIFY(!q->Active());
        // The Filtered flag is still on here, but a blank filter lets every row through, hence the
        // count of 4.
        q->SetFilter(QString());
        q->Open();
        QCOMPARE(q->RecordCount(), 4);
    }

    void findFirstAndNextUseTheFilterText()
    {
        auto q = staff();
        // The flag stays off, so no row is hidden and the Find methods use the text as a search
        // condition. It matches records 1, 3 and 4, and the steps below pass over record 2.
        q->SetFilter(QStringLiteral("active = 1"));
        QVERIFY(q->FindFirst());
        QCOMPARE(q->RecNo(), 1);
        QVERIFY(q->FindNext());
        QCOMPARE(q->RecNo(), 3);
        QVERIFY(q->FindNext());
        QCOMPARE(q->RecNo(), 4);
        // Without a further match the result is false and the cursor stays on the last one found.
        QVERIFY(!q->FindNext());
        QCOMPARE(q->RecNo(), 4);
        QVERIFY(q->FindPrior());
        QCOMPARE(q->RecNo(), 3);
        QVERIFY(q->FindLast());
        QCOMPARE(q->RecNo(), 4);
        QCOMPARE(q->RecordCount(), 4); // nothing hidden
    }

    // Field pointers and the settings made on them must outlive a requery and a close, because
    // code around the dataset may hold them. Here the pointer is compared, not just the name.
    void requeryKeepsTheObject()
    {
        auto q = staff();
        TKField *fio = q->FieldByName(QStringLiteral("fio"));
        fio->SetDisplayLabel(QStringLiteral("ФИО"));
        q->SetRecNo(2);
        m_conn->Execute(QStringLiteral("UPDATE staff SET fio = 'Ивашкина-Смирнова' WHERE id = 2"));
        m_conn->Execute(QStringLiteral("INSERT INTO staff (id, fio) VALUES (5, 'Новый')"));
        q->Requery();
        QCOMPARE(q->FieldByName(QStringLiteral("fio")), fio);
        QCOMPARE(fio->DisplayLabel(), QStringLiteral("ФИО"));
        QCOMPARE(q->RecordCount(), 5);
        QCOMPARE(q->RecNo(), 2);
        QCOMPARE(fio->AsString(), QStringLiteral("Ивашкина-Смирнова"));
        // the same across close and open
        q->Close();
        QVERIFY(!q->Active());
        // A closed dataset keeps its field objects, but they have no value.
        QVERIFY(fio->IsNull());
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("fio")), fio);
        QCOMPARE(fio->DisplayLabel(), QStringLiteral("ФИО"));
    }

    void declaredFields()
    {
        auto q = query(QStringLiteral("SELECT * FROM staff ORDER BY id"));
        // A type given before Open() wins over the column's own: this smallint column is read as a
        // boolean.
        TKField *small = q->AddDataField(QStringLiteral("small"), TFieldType::ftBoolean);
        small->SetDisplayLabel(QStringLiteral("Флаг"));
        TKField *calc = q->AddCalcField(QStringLiteral("twice"), TFieldType::ftInteger);
        // The handler gets the dataset with the record being calculated as its current one, so it
        // reads id and writes twice through the same object. For id 1 the result is 2.
        q->OnCalcFields = [](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("twice"))
                ->SetAsInteger(ds.FieldByName(QStringLiteral("id"))->AsInteger() * 2);
        };
        // Field names are unique within a dataset, and a second one with the same name is refused
        // at once, before any Open().
        QVERIFY_THROWS_EXCEPTION(
            EDataSetError, q->AddCalcField(QStringLiteral("twice"), TFieldType::ftInteger));
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("small")), small);
        QCOMPARE(small->DataType(), TFieldType::ftBoolean);
        QCOMPARE(small->AsBoolean(), true); // 7
        QCOMPARE(small->DisplayLabel(), QStringLiteral("Флаг"));
        // data fields in column order, then the client's fields
        QCOMPARE(q->Field(q->FieldCount() - 1), calc);
        // Declaring small first did not move it to the front: fio still has its column position 2.
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->Index(), 2);
        QCOMPARE(calc->AsInteger(), 2);
        // The set of fields is fixed while the dataset is open.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->AddDataField(QStringLiteral("x")));

        // a declared field the result lacks: the open fails
        auto bad = query(QStringLiteral("SELECT id FROM staff"));
        // The query returns id alone, so this declared field finds no column. Open() then throws
        // and leaves the dataset closed.
        bad->AddDataField(QStringLiteral("fio"));
        try {
            bad->Open();
            QFAIL("opened");
        } catch (const EDataSetError &e) {
            QCOMPARE(e.message(), QStringLiteral("staff: Поле 'fio' не найдено."));
        }
        QVERIFY(!bad->Active());
    }

    void eventsInOrder()
    {
        auto q = query(QStringLiteral("SELECT * FROM staff ORDER BY id"));
        QStringList log;
        // Builds a handler that logs the event's name with the record number at that moment, which
        // shows whether an event comes before or after the cursor moves. The name is kept as a
        // pointer, so it must be a string literal.
        auto note = [&log](const char *name) {
            return [&log, name](TKDataSet &ds) {
                log << QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(ds.RecNo());
            };
        };
        q->BeforeOpen = note("BeforeOpen");
        q->AfterOpen = note("AfterOpen");
        q->AfterScroll = note("AfterScroll");
        q->BeforeScroll = note("BeforeScroll");
        q->BeforeInsert = note("BeforeInsert");
        // Has no record number in its note. It runs between BeforeInsert and AfterInsert and is
        // the place for a new record's default values.
        q->OnNewRecord = [&log](TKDataSet &ds) {
            log << QStringLiteral("OnNewRecord");
            ds.FieldByName(QStringLiteral("active"))->SetAsBoolean(true);
        };
        q->AfterInsert = note("AfterInsert");
        q->BeforePost = note("BeforePost");
        q->AfterPost = note("AfterPost");
        q->BeforeEdit = note("BeforeEdit");
        q->AfterEdit = note("AfterEdit");
        q->BeforeCancel = note("BeforeCancel");
        q->AfterCancel = note("AfterCancel");
        q->BeforeDelete = note("BeforeDelete");
        q->AfterDelete = note("AfterDelete");
        q->BeforeClose = note("BeforeClose");
        q->AfterClose = note("AfterClose");
        q->Open();
        q->Next();
        // A new record has number 0 until it is posted, so the log goes from "BeforeInsert 2" to
        // "AfterInsert 0". Post() then places it as record 5.
        q->Append();
        QVERIFY(!q->Modified()); // the new record's defaults are not a change
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(9);
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Девятый"));
        q->Post();
        q->Edit();
        q->Cancel();
        // Deleting the last of five rows moves the cursor to row 4, so a pair of scroll events is
        // woven in: BeforeScroll comes before AfterDelete, and AfterScroll is last.
        q->Delete();
        q->Close();
        // Edit() followed by Cancel() gives no scroll events, nor do Append() and Post(). Close()
        // logs 4 before and 0 after, when there is no record any more.
        QCOMPARE(log,
            (QStringList { QStringLiteral("BeforeOpen 0"), QStringLiteral("AfterOpen 1"),
                QStringLiteral("AfterScroll 1"), QStringLiteral("BeforeScroll 1"),
                QStringLiteral("AfterScroll 2"), QStringLiteral("BeforeInsert 2"),
                QStringLiteral("OnNewRecord"), QStringLiteral("AfterInsert 0"),
                QStringLiteral("BeforePost 0"), QStringLiteral("AfterPost 5"),
                QStringLiteral("BeforeEdit 5"), QStringLiteral("AfterEdit 5"),
                QStringLiteral("BeforeCancel 5"), QStringLiteral("AfterCancel 5"),
                QStringLiteral("BeforeDelete 5"), QStringLiteral("BeforeScroll 5"),
                QStringLiteral("AfterDelete 4"), QStringLiteral("AfterScroll 4"),
                QStringLiteral("BeforeClose 4"), QStringLiteral("AfterClose 0") }));
    }

    void dataLinksAreTold()
    {
        auto q = query(QStringLiteral("SELECT * FROM staff ORDER BY id"));
        TRecordingLink link;
        // Attaching is announced as a change of activity even though the dataset is still closed.
        link.SetDataSet(q.get());
        QCOMPARE(link.notes, QStringList { QStringLiteral("active") });
        link.clear();
        q->Open();
        QVERIFY(link.Active());
        q->Next();
        q->Edit();
        QVERIFY(link.Editing());
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Иная"));
        q->Post();
        q->Last();
        q->Delete();
        // Setting the text gives no notice; the "dataset" note comes from SetFiltered().
        q->SetFilter(QStringLiteral("id > 1"));
        q->SetFiltered(true);
        q->FieldByName(QStringLiteral("fio"))->SetVisible(false);
        // Row indexes in the notes count from 0: "changed 1" is the second row, posted after
        // Next(), and "removed 3" the fourth. A post gives three notes, for the row, the end of
        // editing and the whole record. Hiding a field changes the layout and leaves the data
        // alone.
        QCOMPARE(link.notes,
            (QStringList { QStringLiteral("active"), QStringLiteral("scrolled"),
                QStringLiteral("editing"), QStringLiteral("record fio"),
                QStringLiteral("changed 1"), QStringLiteral("editing"), QStringLiteral("record"),
                QStringLiteral("scrolled"), QStringLiteral("removed 3"), QStringLiteral("scrolled"),
                QStringLiteral("dataset"), QStringLiteral("layout") }));

        // disabled controls hear nothing but get one change notice at the end
        link.clear();
        // The calls nest, so two disables need two enables; the check after the first one shows
        // that the link still hears nothing.
        q->DisableControls();
        q->DisableControls();
        q->First();
        q->Next();
        q->EnableControls();
        QVERIFY(link.notes.isEmpty());
        q->EnableControls();
        QCOMPARE(link.notes, QStringList { QStringLiteral("dataset") });
        link.clear();
        q->DisableControls();
        q->EnableControls(); // nothing happened: nothing to tell
        QVERIFY(link.notes.isEmpty());

        // The link outlives the dataset here, so its pointer must be cleared for it, and it is
        // told with the same "active" notice as on attaching.
        q.reset(); // the link learns that its dataset is gone
        QCOMPARE(link.DataSet(), nullptr);
        QCOMPARE(link.notes, QStringList { QStringLiteral("active") });
    }

    void blobsAsBytesStreamsAndFiles()
    {
        QTemporaryDir dir;
        QByteArray data;
        for (int i = 0; i < 70000; ++i)
            data.append(char(i * 7 % 256));
        const QString source = dir.filePath(QStringLiteral("in.bin"));
        {
            // The inner block closes the file, and so flushes it, before LoadFromFile() reads it.
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        }
        auto q = staff();
        TKField *photo = q->FieldByName(QStringLiteral("photo"));
        q->SetRecNo(2);
        q->Edit();
        photo->LoadFromFile(source);
        q->Post();
        q->SetRecNo(3);
        q->Edit();
        QBuffer buffer;
        // Two zero bytes and four letters make 6. The explicit length keeps the leading zeros from
        // ending the data.
        buffer.setData(QByteArray("\x00\x00zero", 6));
        buffer.open(QIODevice::ReadOnly);
        photo->LoadFromStream(buffer);
        q->Post();

        // Reads the rows again from the database, so the comparisons below test what was stored
        // and not what was left in memory. The photo pointer stays valid across it.
        q->Requery();
        q->SetRecNo(2);
        QCOMPARE(photo->AsBytes(), data);
        const QString target = dir.filePath(QStringLiteral("out.bin"));
        photo->SaveToFile(target);
        QFile out(target);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), data);
        q->SetRecNo(3);
        QBuffer back;
        back.open(QIODevice::WriteOnly);
        photo->SaveToStream(back);
        QCOMPARE(back.data(), QByteArray("\x00\x00zero", 6));

        q->Edit();
        try {
            // The field is in the edit state, so the missing file is the sole reason for the
            // failure.
            photo->LoadFromFile(dir.filePath(QStringLiteral("missing.bin")));
            QFAIL("no error");
        } catch (const EDataSetError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось открыть файл")),
                qPrintable(e.message()));
        }
        QCOMPARE(photo->AsBytes(), QByteArray("\x00\x00zero", 6)); // unchanged
        q->Cancel();
        // Saving does not create missing directories; the error is reported as an exception.
        QVERIFY_THROWS_EXCEPTION(
            EDataSetError, photo->SaveToFile(dir.filePath(QStringLiteral("no/such/dir/x"))));
    }

    // A dataset taken off its connection keeps its rows, fields and cursor in memory and can still
    // be read and even edited. What it cannot do is reach the database, so Requery() and Post()
    // throw until it is bound again.
    void unboundDatasetKeepsItsRowsAndBindsAgain()
    {
        auto q = staff();
        q->SetRecNo(3);
        q->SetConnection(nullptr);
        // The connection no longer counts the dataset among its own, so closing it next does not
        // close the dataset.
        QCOMPARE(m_conn->DataSetCount(), 0);
        m_conn->Close(); // as the reconnection does
        QVERIFY(q->Active());
        QCOMPARE(q->RecordCount(), 4);
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Петров Пётр"));
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Requery());
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Не сохранится"));
        // The exception types differ: Requery() without a connection gives EDataSetError, Post()
        // gives EDbError.
        QVERIFY_THROWS_EXCEPTION(EDbError, q->Post());
        QCOMPARE(q->State(), TDataSetState::dsEdit); // the edit is kept
        q->Cancel();

        m_conn->Open();
        q->SetConnection(m_conn.get());
        m_conn->Execute(QStringLiteral("UPDATE staff SET fio = 'Петров П.' WHERE id = 3"));
        q->Requery();
        // The cursor is still on id 3 after the requery, now showing the name changed in between.
        QCOMPARE(q->RecNo(), 3);
        QCOMPARE(q->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Петров П."));
    }

    void lostServerIsAClearErrorAndKeepsTheRows()
    {
        if (!pg())
            QSKIP("an embedded file has no server to lose");
        auto q = staff();
        // The condition on pg_backend_pid() spares the session that runs this statement; the
        // others on the test database are ended, the one behind m_conn among them.
        q->SetRecNo(3);
        // the server ends our session, as a restart or a network failure would
        const QString error = TestDatabase::pgAdminExec(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                           "'%1' AND pid <> pg_backend_pid()")
                .arg(m_db->databaseName()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        try {
            q->Requery();
            QFAIL("no error");
        } catch (const EDbError &e) {
            // The kind lets a caller tell a lost connection from a rejected statement without
            // reading the message.
            QCOMPARE(e.kind(), TDbErrorKind::ConnectionFailed);
            QVERIFY2(e.message().startsWith(QStringLiteral("Соединение с сервером базы данных "
                                                           "потеряно")),
                qPrintable(e.message()));
        }
        // The failed requery replaced nothing: the old rows and the position remain in use.
        QVERIFY(q->Active());
        QCOMPARE(q->RecordCount(), 4);
        QCOMPARE(q->RecNo(), 3);
        q->Edit();
        q->FieldByName(QStringLiteral("notes"))->SetAsString(QStringLiteral("после сбоя"));
        QVERIFY_THROWS_EXCEPTION(EDbError, q->Post());
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        // reconnected, the same dataset posts its edit
        q->SetConnection(nullptr);
        // The dataset is off the connection while it closes and reopens, so the pending edit waits
        // in memory and can be posted afterwards without being typed again.
        m_conn->Close();
        m_conn->Open();
        q->SetConnection(m_conn.get());
        q->Post();
        // Reads the row back, which proves that the edit reached the table and is not just in
        // memory.
        q->Requery();
        QCOMPARE(q->FieldByName(QStringLiteral("notes"))->AsString(), QStringLiteral("после сбоя"));
    }

    // Several states share a caption, for instance dsSetKey and dsFilter, so the caption cannot be
    // turned back into a state.
    void stateNames_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("inactive") << int(TDataSetState::dsInactive) << "Набор данных закрыт";
        QTest::newRow("browse") << int(TDataSetState::dsBrowse) << "Просмотр";
        QTest::newRow("edit") << int(TDataSetState::dsEdit) << "Редактирование";
        QTest::newRow("insert") << int(TDataSetState::dsInsert) << "Новая запись";
        QTest::newRow("set key") << int(TDataSetState::dsSetKey) << "Фильтр...";
        QTest::newRow("calc") << int(TDataSetState::dsCalcFields) << "Генерация значений...";
        QTest::newRow("filter") << int(TDataSetState::dsFilter) << "Фильтр...";
        QTest::newRow("new value") << int(TDataSetState::dsNewValue) << "Редактирование...";
        QTest::newRow("old value") << int(TDataSetState::dsOldValue) << "Редактирование...";
        QTest::newRow("current value") << int(TDataSetState::dsCurValue) << "Редактирование...";
        QTest::newRow("block read") << int(TDataSetState::dsBlockRead) << "Чтение данных...";
        QTest::newRow("internal calc")
            << int(TDataSetState::dsInternalCalc) << "Генерация значений...";
        QTest::newRow("opening") << int(TDataSetState::dsOpening) << "Загрузка данных...";
    }
    void stateNames()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(DataSetStateName(TDataSetState(state)), name);
    }

    void stateNamesOfDatasets()
    {
        // The cast gives the null its pointer type. A missing dataset has a caption of its own,
        // distinct from that of a closed one.
        QCOMPARE(DataSetStateName(static_cast<const TKDataSet *>(nullptr)),
            QStringLiteral("Набор данных не найден"));
        auto q = staff();
        QCOMPARE(DataSetStateName(q.get()), QStringLiteral("Просмотр"));
        q->Insert();
        QCOMPARE(DataSetStateName(q.get()), QStringLiteral("Новая запись"));
        q->Cancel();
        q->Close();
        QCOMPARE(DataSetStateName(q.get()), QStringLiteral("Набор данных закрыт"));
    }

    void tableByName()
    {
        TKTable t;
        t.setObjectName(QStringLiteral("staff"));
        t.SetConnection(m_conn.get());
        // The letter case differs from the name used in CREATE TABLE on purpose; the table is
        // found all the same.
        t.SetTableName(QStringLiteral("Staff"));
        // Sorts by owner_id and then id. The owners of rows 1 to 4 are null, 1, 0 and 2, so those
        // that have one come as 3, 2, 4, and row 1 goes to whichever end the back end puts nulls.
        t.SetIndexFieldNames(QStringLiteral("owner_id;id"));
        t.Open();
        // NULL sorts first on SQLite, last on PostgreSQL
        QCOMPARE(ids(t), pg() ? (QList<int> { 3, 2, 4, 1 }) : (QList<int> { 1, 3, 2, 4 }));
        QVERIFY(t.CanModify());
        // The table name is fixed while the table is open.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, t.SetTableName(QStringLiteral("other")));
        t.Close();
        // A closed table takes any name; an unusable one is reported by Open().
        t.SetTableName(QStringLiteral("no]such"));
        QVERIFY_THROWS_EXCEPTION(EDataSetError, t.Open());
    }

    // Each row pairs a statement with the one table whose rows it returns, or with an empty text
    // if there is no such table. An alias is dropped and a schema prefix kept, and the name keeps
    // the letter case of the statement.
    void singleTableOfSelect_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::newRow("plain") << "SELECT * FROM employees"
                               << "employees";
        QTest::newRow("where and order")
            << "select id, fio from Employees e where e.id > 0 order by fio"
            << "Employees";
        QTest::newRow("brackets") << "SELECT * FROM [teams] WHERE [owner_id]=0"
                                  << "teams";
        QTest::newRow("schema") << "SELECT * FROM public.teams"
                                << "public.teams";
        // The comma belongs to the subquery, so it must not be taken for a join in the outer FROM.
        QTest::newRow("subquery in where") << "SELECT * FROM a WHERE id IN (SELECT x FROM b, c)"
                                           << "a";
        // The first FROM in the text is inside parentheses; the one that counts is at the outer
        // level.
        QTest::newRow("subquery in columns")
            << "SELECT id, (SELECT count(*) FROM h WHERE h.e = a.id) AS n FROM a AS t"
            << "a";
        QTest::newRow("comma join") << "SELECT * FROM a, b"
                                    << "";
        QTest::newRow("join") << "SELECT * FROM a LEFT JOIN b ON a.id = b.id"
                              << "";
        QTest::newRow("join after alias") << "SELECT * FROM a x JOIN b y ON x.id = y.id"
                                          << "";
        QTest::newRow("union") << "SELECT id FROM a UNION SELECT id FROM b"
                               << "";
        // A grouped or distinct row may stand for many table rows, so no single table is named
        // although just one is read.
        QTest::newRow("group by") << "SELECT name, count(*) FROM a GROUP BY name"
                                  << "";
        QTest::newRow("distinct") << "SELECT DISTINCT name FROM a"
                                  << "";
        QTest::newRow("from a subquery") << "SELECT * FROM (SELECT * FROM a) s"
                                         << "";
        QTest::newRow("not a select") << "UPDATE a SET x = 1"
                                      << "";
        // Words inside literals and comments are not keywords, and in the next row the comma after
        // "--" does not make a join.
        QTest::newRow("from in a literal") << "SELECT 'x FROM y' AS t FROM z"
                                           << "z";
        QTest::newRow("comment") << "SELECT * /* FROM q */ FROM z -- , w"
                                 << "z";
    }
    void singleTableOfSelect()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(TKQuery::SingleTableOf(sql), table);
    }

    void queryOverSeveralTablesIsReadOnly()
    {
        m_conn->Execute(QStringLiteral("CREATE TABLE teams (id INTEGER NOT NULL PRIMARY KEY, "
                                       "name VARCHAR(64))"));
        m_conn->Execute(QStringLiteral("INSERT INTO teams VALUES (1, 'Бригада 1')"));
        auto q = query(QStringLiteral("SELECT s.id, s.fio, t.name FROM staff s LEFT JOIN teams t "
                                      "ON t.id = s.owner_id ORDER BY s.id"));
        q->Open();
        // The origin names the real table, although the statement refers to it by the alias t.
        QCOMPARE(q->Field(2)->Origin(), QStringLiteral("teams.name"));
        QVERIFY(!q->CanModify());
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Edit());
        QVERIFY_THROWS_EXCEPTION(EDataSetError, q->Insert());
        // Naming the table to write to makes the joined result editable at once, without reopening
        // it.
        q->SetUpdateTable(QStringLiteral("staff"));
        QVERIFY(q->CanModify());
        q->SetRecNo(2);
        q->Edit();
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Изменена"));
        // This column comes from teams, so Post() accepts the value but does not write it: the
        // update goes to staff alone, as the check of teams below confirms.
        q->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("только на экране"));
        q->Post();
        auto check = staff();
        check->SetRecNo(2);
        QCOMPARE(check->FieldByName(QStringLiteral("fio"))->AsString(), QStringLiteral("Изменена"));
        auto teams = query(QStringLiteral("SELECT name FROM teams"));
        teams->Open();
        QCOMPARE(teams->Field(0)->AsString(), QStringLiteral("Бригада 1"));
        // The read-only flag wins over the update table.
        q->SetReadOnly(true);
        QVERIFY(!q->CanModify());
    }

    void duplicateColumnNamesGetSuffixes()
    {
        auto q = query(
            QStringLiteral("SELECT a.id, b.id FROM staff a, staff b WHERE a.id = 1 AND b.id = 2"));
        q->Open();
        QCOMPARE(q->Field(0)->FieldName(), QStringLiteral("id"));
        // The second column of the same name gets "_1", so both stay reachable by name; the value
        // 2 shows that it is b.id.
        QCOMPARE(q->Field(1)->FieldName(), QStringLiteral("id_1"));
        QCOMPARE(q->FieldByName(QStringLiteral("id_1"))->AsInteger(), 2);
    }

    void expressionColumnsTakeTheirValuesKind()
    {
        // None of these columns has a declared type to go by, so the field type follows from the
        // result itself.
        auto q = query(QStringLiteral("SELECT count(*) AS n, max(salary) AS m, "
                                      "(SELECT max(fio) FROM staff WHERE id < 3) AS f, "
                                      "NULL AS no_value FROM staff"));
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("n"))->AsInteger(), 4);
        // Checks the family of integer types and not one of them, so the width of a count may
        // differ between back ends.
        QVERIFY(IsIntegerFieldType(q->FieldByName(QStringLiteral("n"))->DataType()));
        QCOMPARE(q->FieldByName(QStringLiteral("m"))->AsFloat(), 1234.5);
        QCOMPARE(q->FieldByName(QStringLiteral("f"))->AsString(), QStringLiteral("Ивашкина Ольга"));
        // A column with no value at all still becomes a field and reads as null.
        QVERIFY(q->FieldByName(QStringLiteral("no_value"))->IsNull());
        QVERIFY(q->FieldByName(QStringLiteral("n"))->ReadOnly());
    }
};

// The moc include after it is needed because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
KADRIX_DB_TEST_MAIN(TestDataSet)
#include "tst_dataset.moc"
