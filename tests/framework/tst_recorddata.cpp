// Record snapshots over real datasets: value texts, selection flags, the change comparisons with
// their Latin-only case rule, single values, and pasting from a copy buffer.

#include "DbTestKit.h"
#include "KDataSet.h"
#include "KField.h"
#include "RecordData.h"

using KTest::Backend;

namespace {

// Recovers the field names from a list text such as id="1", name="Иванов", which gives id and
// name. It splits at every comma plus blank, so a value holding that pair would yield a false
// name; the values in snap hold none.
QStringList entryNames(const QString &text)
{
    QStringList names;
    // Splitting an empty string gives a list with one empty string, which would not equal the
    // empty list expected when nothing is selected.
    if (text.isEmpty())
        return names;
    for (const QString &part : text.split(QStringLiteral(", ")))
        names << part.section(u'=', 0, 0);
    return names;
}

// The comparison is case-sensitive, unlike the lookups by name in the snapshot functions, which
// find id under "ID". A missing name gives -1, an index for which EntryValueText returns an empty
// string. The snapshot itself must not be null.
int indexOf(const TRecordData *data, const QString &name)
{
    for (size_t i = 0; i < data->Fields.size(); ++i)
        if (data->Fields[i].FieldName == name)
            return int(i);
    return -1;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so every
// row starts with a new database holding the same three records, and edits made by one test cannot
// reach another.
class TestRecordData : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after the database and before the table, because members are destroyed in reverse
    // order: the table goes first, then the connection it uses, then the database.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_table;

    void exec(const QString &sql) { m_conn->Execute(sql, 30); }

    // The table "snap" with one column of each kind the snapshots treat differently.
    void createTable()
    {
        const bool pg = KTest::currentBackend() == Backend::PostgreSQL;
        // The domain must exist before the CREATE TABLE that names it. Being an integer limited to
        // 0 and 1, it accepts the same bound 1 for flag that the BOOLEAN column of the other
        // backend receives.
        if (pg)
            exec(QStringLiteral("CREATE DOMAIN bool01 AS INTEGER CHECK (VALUE IN (0, 1))"));
        // The column order matters to the tests: the expected name lists follow it, and
        // latinOnlyCaseFolding reads name by its index 1.
        exec(QStringLiteral("CREATE TABLE snap (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(32), notes TEXT, born DATE, flag %1, amount %2, "
                            "data %3)")
                 .arg(pg ? "bool01" : "BOOLEAN", pg ? "DOUBLE PRECISION" : "REAL",
                     pg ? "BYTEA" : "BLOB"));
        // The byte array is given its length of 4 because its first byte is zero; a length taken
        // from the C string would be 0. The amount 1.5 is exact in binary, so REAL and DOUBLE
        // PRECISION both return it unchanged and it can be compared for equality.
        m_conn->Execute(QStringLiteral("INSERT INTO snap (id, name, notes, born, flag, amount, "
                                       "data) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            30,
            { 1, QStringLiteral("Иванов"), QStringLiteral("abc"), QDate(2024, 3, 5), 1, 1.5,
                QByteArray("\x00\x01\x02\xff", 4) });
        // The columns left out are null too, which is how born of record 2 serves as the null case
        // in singleValues.
        exec(QStringLiteral("INSERT INTO snap (id, name, notes) VALUES (2, NULL, NULL)"));
        // The empty but non-null memo must stay distinct from the null one of record 2: the two
        // have different value texts.
        exec(QStringLiteral("INSERT INTO snap (id, name, notes) VALUES (3, 'Петров', '')"));
    }

    // The returned pointer is only borrowed; m_table keeps ownership, and a later call would
    // destroy the earlier table.
    TKTable *openTable()
    {
        m_table = std::make_unique<TKTable>();
        m_table->setObjectName(QStringLiteral("tbSnap"));
        m_table->SetConnection(m_conn.get());
        m_table->SetTableName(QStringLiteral("snap"));
        // Ordering by id makes record 1 current after Open and record 3 the last. Several tests
        // take their snapshot without a Locate and depend on this.
        m_table->SetIndexFieldNames(QStringLiteral("id"));
        m_table->Open();
        return m_table.get();
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        // A failed check returns from init() at once, so no connection is opened on a database
        // that could not be set up.
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        createTable();
        openTable();
    }
    void cleanup()
    {
        // Users are released before what they use. Resetting an empty pointer does nothing, so
        // this also works after a test that has already destroyed the table.
        m_table.reset();
        m_conn.reset();
        m_db.reset();
    }

    void valueTexts_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 1 << "id"
                                 << "1";
        QTest::newRow("text") << 1 << "name" << QStringLiteral("Иванов");
        QTest::newRow("null text") << 2 << "name"
                                   << "<NULL>";
        QTest::newRow("null memo") << 2 << "notes"
                                   << "<NULL>";
        // Memo and binary values are shown as a checksum of their bytes in eight hex digits, not
        // as content: the CRC-32 of the three bytes of "abc" is 352441C2. With no bytes it is
        // 00000000, as the empty memo row shows, while a null memo gives <NULL>.
        QTest::newRow("memo abc") << 1 << "notes"
                                  << "{DATA [352441C2]}";
        QTest::newRow("empty memo") << 3 << "notes"
                                    << "{DATA [00000000]}";
        QTest::newRow("binary") << 1 << "data"
                                << "{DATA [3FB23824]}";
        QTest::newRow("date") << 1 << "born"
                              << "05.03.2024";
        QTest::newRow("yes/no") << 1 << "flag"
                                << "True";
        QTest::newRow("float with decimal comma") << 1 << "amount"
                                                  << "1,5";
    }
    void valueTexts()
    {
        QFETCH(int, id);
        QFETCH(QString, field);
        QFETCH(QString, text);
        // A snapshot takes the record that is current when it is made, so the cursor has to be
        // placed first.
        QVERIFY(m_table->Locate(QStringLiteral("id"), id));
        TRecordDataPtr data = CreateRecordData(m_table.get());
        QVERIFY(data);
        const int index = indexOf(data.get(), field);
        QVERIFY(index >= 0);
        QCOMPARE(EntryValueText(data.get(), index), text);
        // The entry puts the value text in quotes after the name, null included: name="<NULL>".
        QCOMPARE(FieldEntryText(data.get(), index), QStringLiteral("%1=\"%2\"").arg(field, text));
    }

    // The snapshot is taken in the middle of an edit and must see the pending value. The three
    // letters occupy six bytes in UTF-8, so a checksum over another encoding would differ. Cancel
    // then drops the edit.
    void cyrillicMemoCrcIsOverItsUtf8Bytes()
    {
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("notes"))->SetAsString(QStringLiteral("абв"));
        TRecordDataPtr data = CreateRecordData(m_table.get());
        QCOMPARE(EntryValueText(data.get(), indexOf(data.get(), QStringLiteral("notes"))),
            QStringLiteral("{DATA [F5A48F99]}"));
        m_table->Cancel();
    }

    void missingSnapshotOrIndexGivesNothing()
    {
        QVERIFY(!CreateRecordData(nullptr));
        QCOMPARE(EntryValueText(nullptr, 0), QString());
        QCOMPARE(FieldEntryText(nullptr, 0), QString());
        TRecordDataPtr data = CreateRecordData(m_table.get());
        // The two indexes just outside the valid range: -1, which is also what indexOf returns for
        // a missing name, and the field count, one past the last entry.
        QCOMPARE(EntryValueText(data.get(), -1), QString());
        QCOMPARE(EntryValueText(data.get(), int(data->Fields.size())), QString());
        QCOMPARE(RecordDataText(nullptr, rdfAll), QString());
        // The pointer is passed in a way that lets the function empty it, as the next check shows,
        // and a second call on the emptied pointer must do no harm.
        FreeRecordData(data);
        QVERIFY(!data);
        FreeRecordData(data);
    }

    // The snapshot keeps its values while the dataset moves and changes, and a destroyed
    // dataset leaves it without a dataset rather than with dangling fields.
    void snapshotOutlivesTheRecord()
    {
        TRecordDataPtr data = CreateRecordData(m_table.get());
        // The edit falls on record 3 while the snapshot was taken from record 1, so both the move
        // and the posted change would show if values were read from the dataset on demand.
        m_table->Last();
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Другой"));
        m_table->Post();
        QCOMPARE(EntryValueText(data.get(), indexOf(data.get(), QStringLiteral("name"))),
            QStringLiteral("Иванов"));
        QCOMPARE(FieldAsInteger(data.get(), QStringLiteral("id")), 1);

        m_table.reset();
        QVERIFY(!data->DataSet);
        // The list text needs the dataset and is empty once that is gone. The text of a single
        // entry comes from the stored values and is still available.
        QCOMPARE(RecordDataText(data.get(), rdfAll), QString());
        QCOMPARE(EntryValueText(data.get(), indexOf(data.get(), QStringLiteral("name"))),
            QStringLiteral("Иванов"));
    }

    // Rows with integral set to false skip the integer and SQL checks, so their 0 and "" are only
    // fillers. A null value and an unknown name give the same results: -1, "NULL" and -1.0.
    void singleValues_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("integral");
        QTest::addColumn<int>("asInteger");
        QTest::addColumn<QString>("asSql");
        QTest::addColumn<double>("asFloat");
        QTest::newRow("key, name in other case") << 1 << "ID" << true << 1 << "1" << 1.0;
        QTest::newRow("float") << 1 << "amount" << false << 0 << "" << 1.5;
        // Dates become a count of days from 30 December 1899: 1 January 2024 is 45292, and 64 days
        // later 5 March is 45356.
        QTest::newRow("date as day number") << 1 << "born" << false << 0 << "" << 45356.0;
        QTest::newRow("null") << 2 << "born" << true << -1 << "NULL" << -1.0;
        QTest::newRow("unknown name") << 1 << "no_such_field" << true << -1 << "NULL" << -1.0;
    }
    void singleValues()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(bool, integral);
        QFETCH(int, asInteger);
        QFETCH(QString, asSql);
        QFETCH(double, asFloat);
        QVERIFY(m_table->Locate(QStringLiteral("id"), id));
        TRecordDataPtr data = CreateRecordData(m_table.get());
        if (integral) {
            QCOMPARE(FieldAsInteger(data.get(), name), asInteger);
            QCOMPARE(FieldAsSqlText(data.get(), name), asSql);
        }
        QCOMPARE(FieldAsFloat(data.get(), name), asFloat);
        // The expected -1.0 also marks the rows whose field must be reported as null, so a row
        // with a real value of -1 would not fit this table. An unknown name must still return an
        // entry, one flagged null.
        QCOMPARE(FindFieldData(data.get(), name).IsNull, asFloat == -1.0);
    }

    // A pure date comes back with the time 00:00, and a text field gives an invalid date-time.
    void dateTimeOfASnapshot()
    {
        TRecordDataPtr data = CreateRecordData(m_table.get());
        QCOMPARE(FieldAsDateTime(data.get(), QStringLiteral("born")),
            QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
        QVERIFY(!FieldAsDateTime(data.get(), QStringLiteral("name")).isValid());
    }

    // Which entries each flag lists: id is the key (required), name is required and tagged
    // 255, notes is hidden, born tagged 5.
    void selectionFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("names");
        const QStringList all = { "id", "name", "notes", "born", "flag", "amount", "data" };
        QTest::newRow("every field") << 0x01 << all;
        QTest::newRow("required") << 0x02 << QStringList { "id", "name" };
        QTest::newRow("visible") << 0x04
                                 << QStringList { "id", "name", "born", "flag", "amount", "data" };
        QTest::newRow("hidden") << 0x08 << QStringList { "notes" };
        QTest::newRow("index") << 0x10 << QStringList { "id" };
        QTest::newRow("named id") << 0x20 << QStringList { "id" };
        QTest::newRow("tag 0") << 0x40 << QStringList { "id", "notes", "flag", "amount", "data" };
        QTest::newRow("tagged") << 0x80 << QStringList { "name", "born" };
        QTest::newRow("tag 255") << 0x100 << QStringList { "name" };
        // Flags combine as a union, and a field matching several is listed once, in field order.
        // 0xB6 is 0x80 + 0x20 + 0x10 + 0x04 + 0x02; the visible fields already cover all but the
        // hidden, untagged notes. 0xB2 lacks 0x04, leaving id and name as required and born as
        // tagged.
        QTest::newRow("new and deleted records (0xB6)")
            << 0xB6 << QStringList { "id", "name", "born", "flag", "amount", "data" };
        QTest::newRow("changed records (0xB2)") << 0xB2 << QStringList { "id", "name", "born" };
        QTest::newRow("none") << 0 << QStringList();
    }
    void selectionFlags()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, names);
        // Required is set to true or false on every field, so the expected lists do not depend on
        // what the dataset derived from the table definition. These properties are set before the
        // snapshots are taken.
        for (TKField *f : m_table->Fields())
            f->SetRequired(
                f->FieldName() == QLatin1String("id") || f->FieldName() == QLatin1String("name"));
        m_table->FieldByName(QStringLiteral("name"))->SetTag(255);
        m_table->FieldByName(QStringLiteral("born"))->SetTag(5);
        m_table->FieldByName(QStringLiteral("notes"))->SetVisible(false);
        TRecordDataPtr data = CreateRecordData(m_table.get());

        const QString text = RecordDataText(data.get(), flags);
        QCOMPARE(entryNames(text), names);
        // The first 31 characters end just after the opening brace of the memo text, so this
        // checks the separators and quotes without repeating the checksum.
        if (flags == 0x01)
            QCOMPARE(text.left(31), QStringLiteral("id=\"1\", name=\"Иванов\", notes=\"{"));
        // Against an equal snapshot only the marked entries are listed.
        TRecordDataPtr same = CreateRecordData(m_table.get());
        QCOMPARE(ChangedFieldsText(data.get(), same.get(), flags), text);
    }

    // Value texts that differ only in the case of A–Z are the same; any other difference,
    // Cyrillic letter case included, is a change.
    void latinOnlyCaseFolding_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("Latin case") << "ivanov"
                                    << "IVANOV" << false;
        QTest::newRow("mixed Latin case") << "Ivan Petrov"
                                          << "iVAN pETROV" << false;
        QTest::newRow("Cyrillic case")
            << QStringLiteral("Иванов") << QStringLiteral("ИВАНОВ") << true;
        QTest::newRow("accented Latin case") << QStringLiteral("é") << QStringLiteral("É") << true;
        QTest::newRow("other letters") << "ivanov"
                                       << "ivanoff" << true;
        QTest::newRow("blank added") << "ivanov"
                                     << "ivanov " << true;
        // The null QString makes the test call Clear(), while "" stores an empty string. The texts
        // are then <NULL> and nothing, so this counts as a change, listed as name="".
        QTest::newRow("null to empty") << QString() << "" << true;
    }
    void latinOnlyCaseFolding()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        TKField *name = m_table->FieldByName(QStringLiteral("name"));
        m_table->Edit();
        if (before.isNull())
            name->Clear();
        else
            name->SetAsString(before);
        // Both snapshots come from one unposted edit of the same record, so name is the only field
        // that can differ. Cancel follows once both are taken, and the stored record stays as it
        // was.
        TRecordDataPtr oldData = CreateRecordData(m_table.get());
        name->SetAsString(after);
        TRecordDataPtr newData = CreateRecordData(m_table.get());
        m_table->Cancel();

        QCOMPARE(SameValueText(EntryValueText(oldData.get(), 1), EntryValueText(newData.get(), 1)),
            !changed);
        // With flags 0 no entry is listed unless it changed, and the value shown is that of the
        // first argument, the newer snapshot.
        QCOMPARE(ChangedFieldsText(newData.get(), oldData.get(), 0),
            changed ? QStringLiteral("name=\"%1\"").arg(after) : QString());
        QCOMPARE(AnyFieldChanged(newData.get(), oldData.get(), QStringLiteral("name")), changed);
        QCOMPARE(AnyFieldChanged(newData.get(), oldData.get(), QStringLiteral("*")), changed);
    }

    void anyFieldChangedWordList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("changed");
        QTest::newRow("the changed field") << "born" << true;
        QTest::newRow("letter case of the name ignored") << "BORN" << true;
        QTest::newRow("among others") << "notes,flag;born" << true;
        QTest::newRow("after a line break") << "notes\r\nborn" << true;
        // The list is cut at the comma alone, leaving " born" with its leading blank, which
        // matches no field. The changed born is therefore missed, whereas PasteFromCopyBuffer does
        // trim its names.
        QTest::newRow("words are not trimmed") << "notes, born" << false;
        QTest::newRow("unchanged fields only") << "notes;name" << false;
        QTest::newRow("any field") << "*" << true;
        QTest::newRow("empty list") << "" << false;
    }
    void anyFieldChangedWordList()
    {
        QFETCH(QString, list);
        QFETCH(bool, changed);
        TRecordDataPtr oldData = CreateRecordData(m_table.get());
        m_table->Edit();
        // Moves born by one day, from 5 to 6 March, and leaves the other fields equal.
        m_table->FieldByName(QStringLiteral("born"))->SetAsDate(QDate(2024, 3, 6));
        TRecordDataPtr newData = CreateRecordData(m_table.get());
        m_table->Cancel();
        QCOMPARE(AnyFieldChanged(newData.get(), oldData.get(), list), changed);
    }

    // Snapshots of datasets with different field counts, or without a dataset, are never
    // compared.
    void incomparableSnapshotsNeverChange()
    {
        // The query has two fields against the seven of the table, and its id 3 differs from the
        // current id 1. Even so nothing may be reported, not even with rdfAll, which otherwise
        // lists unchanged fields.
        TKQuery narrow;
        narrow.SetConnection(m_conn.get());
        narrow.SetSQL(QStringLiteral("SELECT id, name FROM snap WHERE id = 3"));
        narrow.Open();
        TRecordDataPtr wide = CreateRecordData(m_table.get());
        TRecordDataPtr small = CreateRecordData(&narrow);
        QVERIFY(small->Fields.size() != wide->Fields.size());
        QCOMPARE(ChangedFieldsText(wide.get(), small.get(), 0), QString());
        QCOMPARE(ChangedFieldsText(wide.get(), small.get(), rdfAll), QString());
        QVERIFY(!AnyFieldChanged(wide.get(), small.get(), QStringLiteral("*")));
        QVERIFY(!AnyFieldChanged(wide.get(), nullptr, QStringLiteral("*")));

        // A default snapshot has no dataset. Comparing it with itself keeps the field counts
        // equal, so the count check cannot be what gives the empty result.
        TRecordData empty;
        QCOMPARE(ChangedFieldsText(&empty, &empty, rdfAll), QString());
        QCOMPARE(RecordDataText(&empty, rdfAll), QString());
    }

    // Lookup fields are never listed; calculated ones are listed as record text but never
    // count as changes.
    void lookupAndCalculatedFields()
    {
        m_table->Close();
        TKQuery names;
        names.SetConnection(m_conn.get());
        names.SetSQL(QStringLiteral("SELECT id, name FROM snap"));
        names.Open();
        m_table->AddLookupField(QStringLiteral("same_name"), TFieldType::ftString, 32,
            QStringLiteral("id"), &names, QStringLiteral("id"), QStringLiteral("name"));
        m_table->AddCalcField(QStringLiteral("counter"), TFieldType::ftInteger);
        int counter = 0;
        // Each calculation yields a new number, so two snapshots of the same record differ in
        // counter although no stored data changed.
        m_table->OnCalcFields = [&counter](TKDataSet &ds) {
            ds.FieldByName(QStringLiteral("counter"))->SetAsInteger(++counter);
        };
        m_table->Open();

        TRecordDataPtr first = CreateRecordData(m_table.get());
        // Seven table columns plus the lookup and the calculated field: the snapshot stores both
        // extra ones, and only the listing functions leave them out.
        QCOMPARE(int(first->Fields.size()), 9);
        QCOMPARE(FindFieldData(first.get(), QStringLiteral("same_name")).Value.toString(),
            QStringLiteral("Иванов"));
        QCOMPARE(entryNames(RecordDataText(first.get(), rdfAll)),
            (QStringList { "id", "name", "notes", "born", "flag", "amount", "data", "counter" }));
        // A snapshot compared with itself has no differences, so rdfAll alone selects these names,
        // and counter is missing even then.
        QCOMPARE(entryNames(ChangedFieldsText(first.get(), first.get(), rdfAll)),
            (QStringList { "id", "name", "notes", "born", "flag", "amount", "data" }));

        m_table->RecalcFields();
        TRecordDataPtr second = CreateRecordData(m_table.get());
        QVERIFY(FieldAsInteger(second.get(), QStringLiteral("counter"))
            != FieldAsInteger(first.get(), QStringLiteral("counter")));
        QCOMPARE(ChangedFieldsText(second.get(), first.get(), 0), QString());
        QVERIFY(!AnyFieldChanged(second.get(), first.get(), QStringLiteral("*")));
        // Naming the calculated field outright does not make it count either, although the check
        // above proved that its values differ.
        QVERIFY(!AnyFieldChanged(second.get(), first.get(), QStringLiteral("counter")));
        // The table lives until cleanup(), but its lookup field and its handler refer to the local
        // query and counter, so it is closed before those go out of scope.
        m_table->Close();
    }

    // Pasting writes the listed data fields only from snapshots of this very dataset; a null
    // value clears the field.
    void pastingOnlyFromTheSameDataSet()
    {
        TKTable other;
        other.SetConnection(m_conn.get());
        other.SetTableName(QStringLiteral("snap"));
        other.Open();
        QVERIFY(other.Locate(QStringLiteral("id"), 3));

        TCopyBuffer buffer;
        AddToCopyBuffer(&other, buffer); // "Петров", from another dataset of the table
        // A null dataset still adds an entry, an empty one, so pasting has to step over null
        // snapshots in the buffer.
        AddToCopyBuffer(nullptr, buffer); // taken from no dataset
        QCOMPARE(buffer.size(), size_t(2));
        QVERIFY(!buffer[1]);

        m_table->Append();
        PasteFromCopyBuffer(m_table.get(), buffer, QStringLiteral("name;notes"));
        // The first snapshot does hold a name, but its dataset is another object on the same
        // table. The new record therefore stays null: identity of the dataset decides, not the
        // table name.
        QVERIFY(m_table->FieldByName(QStringLiteral("name"))->IsNull());

        m_table->Cancel();
        QVERIFY(m_table->Locate(QStringLiteral("id"), 1));
        // The buffer now has three entries, and only this last one belongs to m_table.
        AddToCopyBuffer(m_table.get(), buffer); // "Иванов", "abc", 1.5
        QVERIFY(m_table->Locate(QStringLiteral("id"), 2));
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("amount"))->SetAsFloat(7);
        // Names are trimmed and matched without regard to case, and commas, semicolons and line
        // breaks all separate them. As amount is not listed, it must keep the 7 set above instead
        // of taking 1.5 from the snapshot.
        PasteFromCopyBuffer(m_table.get(), buffer, QStringLiteral(" NAME ,\nnotes; id "));
        QCOMPARE(
            m_table->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Иванов"));
        QCOMPARE(m_table->FieldByName(QStringLiteral("notes"))->AsString(), QStringLiteral("abc"));
        // The key is pasted like any other listed field, so the pending record 2 now carries id 1.
        // Posting it would break the primary key; the test cancels instead.
        QCOMPARE(m_table->FieldByName(QStringLiteral("id"))->AsInteger(), 1);
        QCOMPARE(m_table->FieldByName(QStringLiteral("amount"))->AsFloat(), 7.0);
        m_table->Cancel();

        // A null value in the snapshot clears the field.
        TCopyBuffer nulls;
        // Cancel has restored record 2, so the snapshot sees its stored nulls and not the values
        // just pasted.
        AddToCopyBuffer(m_table.get(), nulls); // record 2: name and notes null
        QVERIFY(m_table->Locate(QStringLiteral("id"), 1));
        m_table->Edit();
        PasteFromCopyBuffer(m_table.get(), nulls, QStringLiteral("notes"));
        QVERIFY(m_table->FieldByName(QStringLiteral("notes"))->IsNull());
        // The snapshot's name is null as well, but it was not listed, so the name of record 1
        // survives.
        QCOMPARE(
            m_table->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Иванов"));
        m_table->Cancel();

        ClearCopyBuffer(buffer);
        QVERIFY(buffer.empty());
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc code is included after
// it, where the full class definition is visible.
KADRIX_DB_TEST_MAIN(TestRecordData)
#include "tst_recorddata.moc"
