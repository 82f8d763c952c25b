// The installed creation script of each backend, read back from the database's catalogue:
// every table and column with its type and required flag, the keys and the indexes, and the
// field types the datasets see.

#include "DbTestKit.h"
#include "DbVersion.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QScopeGuard>

namespace {

// Runs a SELECT and returns each record as a list of strings in the order of the select list, so
// callers address values by position. A NULL becomes a null QString, which Qt compares as equal to
// an empty one. With no records the result is an empty list.
QList<QStringList> rows(TKConnection *c, const QString &sql)
{
    QList<QStringList> result;
    TKQuery *q = OpenQuery(c, sql, 30);
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList row;
        for (int i = 0; i < q->FieldCount(); ++i) {
            const TKField *f = q->Field(i);
            // Yes/no columns as the integers they hold.
            row << (f->IsNull()                              ? QString()
                    : f->DataType() == TFieldType::ftBoolean ? QString::number(f->AsInteger())
                                                             : f->AsString());
        }
        result << row;
    }
    // The values are already copied into result as strings, so nothing returned depends on the
    // query once it is released.
    FreeQuery(q);
    return result;
}

bool isPg(const TKConnection *c)
{
    return c->Backend() == TDbBackend::PostgreSQL;
}

// "name type required" of every column in order; type one of int, bool, text(n), date, datetime,
// blob (anything else is shown as the catalogue has it).
QStringList catalogueColumns(TKConnection *c, const QString &table)
{
    // Both branches reduce their catalogue's spelling to one notation, so a single expected list
    // serves both backends. A table that does not exist yields no records and therefore an empty
    // list, which fails the comparison in everyTable.
    QStringList result;
    if (isPg(c)) {
        const auto list = rows(c,
            QStringLiteral("SELECT column_name, data_type, "
                           "character_maximum_length, is_nullable, "
                           "domain_name FROM information_schema.columns "
                           "WHERE table_schema = current_schema() AND "
                           "table_name = '%1' ORDER BY ordinal_position")
                .arg(table));
        // Positions in r follow the select list: 0 name, 1 data type, 2 text length, 3 nullable, 4
        // domain. A record of fio, character varying, 128, NO becomes "fio text(128) 1".
        for (const QStringList &r : list) {
            // The domain is tested before the data type because PostgreSQL reports a domain column
            // under its underlying type, so bool01 would otherwise pass for an ordinary column. A
            // date needs no branch, as the catalogue already calls it "date".
            QString type = r[1];
            if (r[4] == QLatin1String("bool01"))
                type = QStringLiteral("bool");
            else if (type == QLatin1String("integer"))
                type = QStringLiteral("int");
            else if (type == QLatin1String("character varying"))
                type = QStringLiteral("text(%1)").arg(r[2]);
            else if (type == QLatin1String("timestamp without time zone")
                || type == QLatin1String("timestamp with time zone"))
                type = QStringLiteral("datetime");
            else if (type == QLatin1String("bytea"))
                type = QStringLiteral("blob");
            // The catalogue says whether NULL is allowed, the notation whether a value is
            // required, so "NO" turns into 1.
            result << QStringLiteral("%1 %2 %3")
                          .arg(r[0], type, r[3] == QLatin1String("NO") ? "1" : "0");
        }
        return result;
    }
    // SQLite gives the type as the script declares it. The notnull column is quoted because
    // NOTNULL is also an SQL keyword there, and cid is the column's position in the table.
    const auto list = rows(c,
        QStringLiteral("SELECT name, type, \"notnull\" FROM "
                       "pragma_table_info('%1') ORDER BY cid")
            .arg(table));
    for (const QStringList &r : list) {
        // Upper case makes the comparison independent of how the script spells types. Only INT
        // maps to int: a column declared INTEGER stays as it is and fails the test. The difference
        // matters for keys, since SQLite fills an omitted INTEGER PRIMARY KEY by itself. For
        // VARCHAR(128), mid(8) leaves "128)" and chopped(1) leaves "128".
        QString type = r[1].toUpper();
        if (type == QLatin1String("INT"))
            type = QStringLiteral("int");
        else if (type == QLatin1String("BOOLEAN"))
            type = QStringLiteral("bool");
        else if (type.startsWith(QLatin1String("VARCHAR(")))
            type = QStringLiteral("text(%1)").arg(type.mid(8).chopped(1));
        else if (type == QLatin1String("DATE"))
            type = QStringLiteral("date");
        else if (type == QLatin1String("TIMESTAMP"))
            type = QStringLiteral("datetime");
        else if (type == QLatin1String("BLOB"))
            type = QStringLiteral("blob");
        // The flag reflects the declared constraint. In an ordinary SQLite table a primary key
        // alone does not make a non-INTEGER column NOT NULL, so the script has to say so for "id
        // int 1" to match.
        result
            << QStringLiteral("%1 %2 %3").arg(r[0], type, r[2] == QLatin1String("1") ? "1" : "0");
    }
    return result;
}

// Returns the key columns joined by commas in the order of the key, not of the table, for example
// "id_employees,id_records". A table without a primary key gives an empty string.
QString primaryKeyOf(TKConnection *c, const QString &table)
{
    QStringList columns;
    if (isPg(c)) {
        // Here ordinal_position counts within the constraint, unlike in
        // information_schema.columns, where it counts within the table.
        for (const QStringList &r : rows(c,
                 QStringLiteral("SELECT k.column_name FROM "
                                "information_schema.table_constraints t JOIN "
                                "information_schema.key_column_usage k ON k.constraint_name = "
                                "t.constraint_name AND k.table_schema = t.table_schema WHERE "
                                "t.table_schema = current_schema() AND t.table_name = '%1' AND "
                                "t.constraint_type = 'PRIMARY KEY' ORDER BY "
                                "k.ordinal_position")
                     .arg(table)))
            columns << r[0];
    } else {
        // pk is 0 for a column outside the key and otherwise its position in the key counted from
        // 1, so it serves as both filter and sort order. For ss_blockids, name has 1 and id has 2.
        for (const QStringList &r : rows(c,
                 QStringLiteral("SELECT name FROM pragma_table_info('%1') "
                                "WHERE pk > 0 ORDER BY pk")
                     .arg(table)))
            columns << r[0];
    }
    return columns.join(u',');
}

// Translates the notation of catalogueColumns into the type a dataset field should report. Text is
// recognised by its prefix because the length varies; a type outside the notation gives ftUnknown.
TFieldType fieldTypeOf(const QString &type)
{
    if (type == QLatin1String("int"))
        return TFieldType::ftInteger;
    if (type == QLatin1String("bool"))
        return TFieldType::ftBoolean;
    if (type.startsWith(QLatin1String("text(")))
        return TFieldType::ftString;
    if (type == QLatin1String("date"))
        return TFieldType::ftDate;
    if (type == QLatin1String("datetime"))
        return TFieldType::ftDateTime;
    if (type == QLatin1String("blob"))
        return TFieldType::ftBlob;
    return TFieldType::ftUnknown;
}

} // namespace

// All tests share one database and one connection, prepared once. A test that leaves rows behind
// changes what the later ones see, so tests must either have their statements refused or roll them
// back.
class TestSchema : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after m_db so that it is also destroyed first: members are destroyed in reverse
    // order, and the connection is opened on that database.
    std::unique_ptr<TKConnection> m_conn;

private Q_SLOTS:
    // Qt Test runs this before the first test and skips the tests if it fails, so they may rely on
    // m_conn and on an installed schema.
    void initTestCase()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // The recorder has to exist before the script runs, so that its list covers the
        // installation. The list must stay empty: creating the schema without any report is part
        // of what is tested.
        KTest::ReportRecorder reports;
        QVERIFY(KTest::CreateProgramSchema(m_conn.get()));
        QCOMPARE(reports.descriptions(), QStringList());
    }
    void cleanupTestCase()
    {
        // The connection goes before the database it uses. This also runs after a failed
        // initTestCase, where resetting a null pointer does nothing.
        m_conn.reset();
        m_db.reset();
    }

    // Each column is written as "name type required", in the table's order. everyTable splits the
    // entry at spaces, so neither a name nor a type may contain one. The key is the comma-joined
    // form that primaryKeyOf returns.
    void everyTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("key");

        QTest::newRow("version") << "version" << QStringList { "version int 1" } << "version";
        QTest::newRow("users") << "users"
                               << QStringList { "id int 1", "login text(32) 1", "type int 1",
                                      "name text(64) 1", "pswd text(255) 0", "deleted bool 1",
                                      "notes text(255) 0" }
                               << "id";
        QTest::newRow("posts") << "posts"
                               << QStringList { "id int 1", "name text(64) 1", "notes text(255) 0" }
                               << "id";
        QTest::newRow("categories")
            << "categories"
            << QStringList { "id int 1", "name text(64) 1", "visible bool 1", "notes text(255) 0",
                   "cell_color int 0", "font_color int 0", "font_style int 0" }
            << "id";
        QTest::newRow("states") << "states"
                                << QStringList { "id int 1", "name text(64) 1", "notes text(255) 0",
                                       "cell_color int 0", "font_color int 0", "font_style int 0" }
                                << "id";
        QTest::newRow("teams") << "teams"
                               << QStringList { "id int 1", "owner_id int 0", "name text(64) 1",
                                      "notes text(255) 0" }
                               << "id";
        QTest::newRow("employees")
            << "employees"
            << QStringList { "id int 1", "id_teams int 1", "fio text(128) 1", "birthday date 1",
                   "citizens text(32) 0", "id_categories int 1", "id_posts int 1",
                   "doc_type text(32) 0", "doc_number text(32) 0", "doc_date date 0",
                   "doc_issued text(128) 0", "phone_1 text(16) 0", "phone_2 text(16) 0",
                   "address_docs text(128) 0", "address_fact text(128) 0", "id_states int 0",
                   "date_incoming date 0", "channel text(32) 0", "date_header date 0",
                   "attestation date 0", "cross_avg text(16) 0", "cross_max text(16) 0",
                   "leaving text(128) 0", "comments_hrm text(255) 0", "reserve_recs text(255) 0",
                   "clothings text(32) 0", "notes text(255) 0", "created datetime 0",
                   "id_creator int 0", "changed datetime 0", "id_changer int 0" }
            << "id";
        // Records are numbered within an employee, so the key takes both columns; they are also
        // the only required ones.
        QTest::newRow("history") << "history"
                                 << QStringList { "id_employees int 1", "id_records int 1",
                                        "id_categories int 0", "id_teams int 0", "id_posts int 0",
                                        "id_states int 0", "changed datetime 0",
                                        "id_changer int 0" }
                                 << "id_employees,id_records";
        QTest::newRow("ss_settings")
            << "ss_settings"
            << QStringList { "id int 1", "value_int int 0", "value_char text(255) 0" } << "id";
        // The key covers both name and id, so the same id may occur under different names.
        QTest::newRow("ss_blockids")
            << "ss_blockids"
            << QStringList { "name text(64) 1", "id int 1", "reserved_at datetime 0",
                   "workstation text(128) 0", "session text(64) 0" }
            << "name,id";
        QTest::newRow("ss_attachments")
            << "ss_attachments"
            << QStringList { "id int 1", "object_name text(64) 1", "object_id int 1",
                   "filename text(255) 1", "filesize int 0", "filetime datetime 0",
                   "filedata blob 0", "sha256 text(64) 0" }
            << "id";
        QTest::newRow("ss_reports") << "ss_reports"
                                    << QStringList { "id int 1", "form text(32) 1", "report blob 0",
                                           "name text(64) 1", "notes text(255) 0" }
                                    << "id";
    }
    // A failed QCOMPARE leaves the function at once, so the dataset is opened only after the
    // catalogue has matched the expected columns and key.
    void everyTable()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QFETCH(QString, key);
        QCOMPARE(catalogueColumns(m_conn.get(), table), columns);
        QCOMPARE(primaryKeyOf(m_conn.get(), table), key);

        // The datasets read the same types and sizes.
        TKTable dataSet;
        dataSet.SetConnection(m_conn.get());
        dataSet.SetTableName(table);
        dataSet.Open();
        // Must precede the loop: equal counts keep columns[i] within range for every field index.
        QCOMPARE(dataSet.FieldCount(), int(columns.size()));
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            // "login text(32) 1" splits into login, text(32) and 1. The last part, the required
            // flag, is checked only against the catalogue above.
            const QStringList parts = columns[i].split(u' ');
            const TKField *field = dataSet.Field(i);
            QCOMPARE(field->FieldName(), parts[0]);
            // Type names are compared instead of enum values, so a mismatch is reported in
            // readable form.
            QCOMPARE(FieldTypeName(field->DataType()), FieldTypeName(fieldTypeOf(parts[1])));
            // Only text has a size in the notation: "text(32)" gives "32)" after mid(5) and 32
            // after chopped(1).
            if (parts[1].startsWith(QLatin1String("text(")))
                QCOMPARE(field->Size(), parts[1].mid(5).chopped(1).toInt());
        }
    }

    // The columns value is matched as the literal end of the index definition, so the parentheses,
    // the order and the space after each comma all count.
    void indexes_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("unique");
        QTest::newRow("users by login") << "ix_users_login"
                                        << "users"
                                        << "(login)" << true;
        QTest::newRow("employees in the register's order") << "ix_employees_order"
                                                           << "employees"
                                                           << "(id_teams, id_posts, fio)" << false;
        QTest::newRow("employees by full name") << "ix_employees_fio"
                                                << "employees"
                                                << "(fio)" << false;
        QTest::newRow("attachments by owner") << "ix_ss_attachments_owner"
                                              << "ss_attachments"
                                              << "(object_name, object_id)" << false;
        QTest::newRow("reports by window") << "ix_ss_reports_form"
                                           << "ss_reports"
                                           << "(form)" << false;
    }
    // PostgreSQL rebuilds the definition from its catalogue, while SQLite keeps the column list as
    // the script wrote it. One expected string can fit both only while the script separates
    // columns with a comma and one space.
    void indexes()
    {
        QFETCH(QString, index);
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(bool, unique);
        const auto found = rows(m_conn.get(),
            isPg(m_conn.get())
                ? QStringLiteral("SELECT tablename, indexdef FROM pg_indexes WHERE "
                                 "schemaname = current_schema() AND indexname = '%1'")
                      .arg(index)
                : QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type = "
                                 "'index' AND name = '%1'")
                      .arg(index));
        // A missing index gives no record, and this check stops the test before found[0] is read.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][0], table);
        // Both backends put the column list last. PostgreSQL, for instance, ends with "USING btree
        // (login)". A partial index would end with its WHERE condition and fail here.
        QVERIFY2(found[0][1].endsWith(columns), qPrintable(found[0][1]));
        // Comparing with the flag checks both directions: a plain index that became unique fails
        // just as a unique one that lost it.
        QCOMPARE(found[0][1].startsWith(QLatin1String("CREATE UNIQUE INDEX")), unique);
    }

    // Keys come from the program: a row without its key is refused on both backends, and so is
    // a yes/no value other than 0 and 1.
    void refusedRows_data()
    {
        QTest::addColumn<QString>("sql");
        // The required name is given, so only the absent id can cause the refusal.
        QTest::newRow("post without key") << "INSERT INTO posts (name) VALUES ('Водитель')";
        QTest::newRow("employee without key")
            << "INSERT INTO employees (id_teams, fio, birthday, id_categories, id_posts) VALUES "
               "(1, 'Иванов Иван Иванович', '1980-01-01', 1, 1)";
        // Every required column is filled and the login is not the administrator's, which leaves
        // the value 2 as the reason for refusal.
        QTest::newRow("deleted flag 2")
            << "INSERT INTO users (id, login, type, name, deleted) VALUES (7, 'u7', 3, 'U', 2)";
        QTest::newRow("visible flag -1")
            << "INSERT INTO categories (id, name, visible) VALUES (7, 'Категория', -1)";
        // Relies on the administrator that the creation script inserts: id 8 is new, but the login
        // repeats and violates the unique index ix_users_login.
        QTest::newRow("second login admin")
            << "INSERT INTO users (id, login, type, name, deleted) VALUES (8, 'admin', 3, 'B', 0)";
        // Both rows carry the key (1, 1) in a single statement, so the refusal discards the first
        // row as well.
        QTest::newRow("second history row number")
            << "INSERT INTO history (id_employees, id_records) VALUES (1, 1), (1, 1)";
        QTest::newRow("employee without birthday")
            << "INSERT INTO employees (id, id_teams, fio, id_categories, id_posts) VALUES "
               "(3, 1, 'Петров', 1, 1)";
    }
    // No transaction is opened here. A refused statement changes nothing, but one wrongly accepted
    // would stay in the shared database; an extra user, for example, would also break
    // firstAdministratorAndVersion.
    void refusedRows()
    {
        QFETCH(QString, sql);
        QVERIFY_THROWS_EXCEPTION(EDbError, m_conn->Execute(sql, 30));
    }

    // Compares whole tables, so a second user or a second version row fails as well as a wrong
    // value. The version expected is the constant the program is built with, which ties the script
    // to KadrixDbVersion.
    void firstAdministratorAndVersion()
    {
        QCOMPARE(rows(m_conn.get(),
                     QStringLiteral("SELECT id, login, type, name, pswd, deleted FROM users")),
            (QList<QStringList> {
                { "1", "admin", "0", QStringLiteral("Администратор"), QString(), "0" } }));
        QCOMPARE(rows(m_conn.get(), QStringLiteral("SELECT version FROM version")),
            (QList<QStringList> { { QString::number(KadrixDbVersion) } }));
    }

    // Given a team, a category, a post and a status with one employee referring to each, the
    // database refuses an employee that refers to an entry that does not exist and the deletion
    // of an entry in use; without a status, or once nothing refers to it, all is accepted.
    void referencesAreKept_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("refused");
        // Values are given in the order id, team, full name, birthday, category, post, status.
        const auto employee = [](const char *values) {
            return QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                  "id_categories, id_posts, id_states) VALUES (%1)")
                .arg(QLatin1String(values));
        };
        // The number 9 stands for an entry that does not exist, since the test creates only
        // entries with id 1. Each of these four rows puts it in a different reference, and
        // employee id 2 avoids a clash with the existing employee 1.
        QTest::newRow("missing team") << employee("2, 9, 'Б', '1980-01-01', 1, 1, 1") << true;
        QTest::newRow("missing category") << employee("2, 1, 'Б', '1980-01-01', 9, 1, 1") << true;
        QTest::newRow("missing post") << employee("2, 1, 'Б', '1980-01-01', 1, 9, 1") << true;
        QTest::newRow("missing status") << employee("2, 1, 'Б', '1980-01-01', 1, 1, 9") << true;
        // A foreign key is not checked for NULL, and id_states is not a required column, so this
        // row is accepted.
        QTest::newRow("no status") << employee("2, 1, 'Б', '1980-01-01', 1, 1, NULL") << false;
        QTest::newRow("moved to a missing team")
            << QStringLiteral("UPDATE employees SET id_teams = 9 WHERE id = 1") << true;
        QTest::newRow("team in use") << QStringLiteral("DELETE FROM teams WHERE id = 1") << true;
        QTest::newRow("category in use")
            << QStringLiteral("DELETE FROM categories WHERE id = 1") << true;
        QTest::newRow("post in use") << QStringLiteral("DELETE FROM posts WHERE id = 1") << true;
        QTest::newRow("status in use") << QStringLiteral("DELETE FROM states WHERE id = 1") << true;
        // The first statement removes the only reference to status 1, after which the second may
        // delete it. The semicolon is where referencesAreKept divides them.
        QTest::newRow("status no longer in use") << QStringLiteral(
            "UPDATE employees SET id_states = NULL WHERE id = 1; "
            "DELETE FROM states WHERE id = 1") << false;
    }
    // The refusal must come from the statement itself: nothing is ever committed, so a constraint
    // deferred until commit would go unnoticed. SQLite enforces foreign keys per connection,
    // through its foreign_keys setting, so the result also depends on how m_conn was opened.
    void referencesAreKept()
    {
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        TKConnection *c = m_conn.get();
        c->BeginTrans();
        // The guard rolls back on every way out, including the early return of a failed check and
        // an exception. Each data row therefore starts without these entries and can use id 1
        // again.
        const auto undo = qScopeGuard([c] { c->RollbackTrans(); });
        c->Execute(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Север')"));
        // The required column visible is left out, so this insert works only because the column
        // has a default.
        c->Execute(QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'Рабочие')"));
        c->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Грузчик')"));
        c->Execute(QStringLiteral("INSERT INTO states (id, name) VALUES (1, 'Работает')"));
        // The employee comes last because the team, category, post and status it refers to must
        // already exist.
        c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                  "id_categories, id_posts, id_states) VALUES "
                                  "(1, 1, 'А', '1980-01-01', 1, 1, 1)"));
        // The split is purely textual, so no statement in the data may contain a semicolon inside
        // a quoted value.
        const QStringList statements = sql.split(u';', Qt::SkipEmptyParts);
        // Runs all statements but the last, which carries the verdict: with one statement the loop
        // does nothing, with two it runs the first. An exception here fails the test even when a
        // refusal is expected.
        for (int i = 0; i + 1 < statements.size(); ++i)
            c->Execute(statements[i].trimmed());
        // The refused statement has to be the final one, because PostgreSQL accepts nothing but a
        // rollback in a transaction after an error. An accepted statement needs no check of its
        // own, since an exception would fail the test.
        if (refused)
            QVERIFY_THROWS_EXCEPTION(EDbError, c->Execute(statements.last().trimmed()));
        else
            c->Execute(statements.last().trimmed());
    }
};

// The class is declared in a source file, so the moc output is included below it; Qt Test finds
// the slots and their _data partners through that meta-object.
KADRIX_DB_TEST_MAIN(TestSchema)
#include "tst_schema.moc"
