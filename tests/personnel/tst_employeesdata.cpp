// The employees data shared by the register and the employee dialog: the query's client-side
// fields, row number and age, formats from the settings, status colouring of grid cells, and
// the change history (when a row is needed, its numbering, its values, failures).

#include "PersonnelTestKit.h"

#include "AppStyleRecord.h"
#include "AuditFields.h"
#include "DataSetModel.h"
#include "EmployeesData.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbSettings.h"
#include "KField.h"
#include "RecordData.h"
#include "SqlHelpers.h"

#include <QHeaderView>

using KTest::Backend;

namespace {

// Used both to create the user and to sign in, so the two calls in prepare() cannot disagree.
const QString kPassword = QStringLiteral("Пароль-123");
// The SQL and the expected strings spell this id out as 50 (id_creator in prepare(), the last cell
// of the history rows), so changing it here alone breaks those checks.
constexpr int kUser = 50;

// One row of a query as "a|b|c", null as "<null>"; one line per row.
QStringList rows(TKConnection *connection, const QString &sql)
{
    // The query belongs to this helper from here until FreeQuery below; callers get plain strings
    // and hold nothing of the result set.
    TKQuery *q = OpenQuery(connection, sql, 30);
    QStringList result;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList cells;
        // NULL gets its own marker because AsString alone could not tell it from an empty text,
        // and the history checks depend on that difference.
        for (TKField *f : q->Fields())
            cells << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
        result << cells.join(u'|');
    }
    FreeQuery(q);
    return result;
}

// Makes the table refuse inserts or deletes with an error raised by the database.
void lockHistory(TKConnection *connection, const QString &operation)
{
    // SQLite takes the RAISE inside the trigger body, while the other backend needs a separate
    // trigger function. The names are fixed, so a second call in the same database would fail on
    // the existing trigger; each test calls this at most once on its own database.
    if (KTest::currentBackend() == Backend::SQLite) {
        connection->Execute(QStringLiteral("CREATE TRIGGER history_locked BEFORE %1 ON history "
                                           "BEGIN SELECT RAISE(ABORT, 'history is locked'); END")
                                .arg(operation));
        return;
    }
    // The function has to exist before the trigger that names it. It needs no RETURN, since the
    // exception leaves it first.
    connection->Execute(QStringLiteral("CREATE FUNCTION history_locked() RETURNS trigger AS $$ "
                                       "BEGIN RAISE EXCEPTION 'history is locked'; END $$ "
                                       "LANGUAGE plpgsql"));
    // Being a row trigger, it fires only when a row is really touched: a DELETE that matches
    // nothing still succeeds under the lock.
    connection->Execute(QStringLiteral("CREATE TRIGGER history_locked BEFORE %1 ON history FOR "
                                       "EACH ROW EXECUTE FUNCTION history_locked()")
                            .arg(operation));
}

// The stored numbers keep red in the low byte: 255 is pure red, and 13434879 is hex CCFFFF, that
// is red 255, green 255, blue 204, the pale yellow of category 1.
QColor windowsColor(int value)
{
    return StyleColorToQColor(value);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a data-driven
// one, so every case starts from a new database with the same three employees. A slot ending in
// _data only fills the table for the slot of the same name. Tests may therefore edit, post and
// lock tables freely without undoing it.
class TestEmployeesData : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after the database and before the queries, so that even without cleanup() the
    // members are destroyed in a workable order: queries first, then the signed-in data, then the
    // database.
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<TKQuery> m_teams;
    std::unique_ptr<QObject> m_owner; // owns the employees query
    // A plain pointer into m_owner, valid only as long as that object lives; prepare() sets it
    // anew for each test.
    TKQuery *m_employees = nullptr;

    // Dereferences m_data, so it can be used only once prepare() has created that object.
    TKConnection *connection() const { return m_data->Connection(); }
    void exec(const QString &sql) { connection()->Execute(sql, 30); }

    // Two teams, posts and categories, two statuses and three employees:
    //   1 Иванов: team 1, category 1 (pale yellow, red text), status 1 (no colours, style 3);
    //   2 Петров: team 2, category 2 (no marking), no status;
    //   3 Сидорова: team 2, category 2, status 2 (grey on silver, no style).
    bool prepare()
    {
        // Failures come back as false rather than through QVERIFY, because that macro returns
        // without a value and so fits only void functions; init() turns the result into a test
        // failure.
        m_db = std::make_unique<KTest::TestDatabase>();
        if (!m_db->isValid())
            return false;
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        m_data->addUser(kUser, QStringLiteral("кадровик"), 1, kPassword);
        // Teams, posts, categories and statuses go in before the employees that refer to them,
        // which keeps the order right if the database enforces those references.
        exec(QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Бригада 01'), "
                            "(2, 0, 'Бригада 02')"));
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Грузчик'), (2, 'Водитель')"));
        // In the colour and style columns -1 stands for "not set". It differs from 0, which is a
        // real value: black as a colour, or no styles at all.
        exec(QStringLiteral("INSERT INTO categories (id, name, visible, cell_color, font_color, "
                            "font_style) VALUES (1, 'Рабочие', 1, 13434879, 255, 0), "
                            "(2, 'Стажеры', 1, -1, -1, -1)"));
        exec(QStringLiteral("INSERT INTO states (id, name, cell_color, font_color, font_style) "
                            "VALUES (1, 'Работает', -1, -1, 3), (2, 'Уволен', 12632256, "
                            "8421504, -1)"));
        // The employees differ on purpose: the first has every reference and creation data, the
        // second lacks a status, and only the third has a status with its own colours.
        exec(QStringLiteral(
            "INSERT INTO employees (id, id_teams, fio, birthday, id_categories, id_posts, "
            "id_states, created, id_creator) VALUES "
            "(1, 1, 'Иванов Иван Иванович', '1980-06-15', 1, 1, 1, '2024-01-10 09:15:00', 50), "
            "(2, 2, 'Петров Петр Петрович', '1991-02-01', 2, 2, NULL, NULL, NULL), "
            "(3, 2, 'Сидорова Анна Павловна', '1975-11-30', 2, 1, 2, NULL, NULL)"));
        // Signing in comes after the user is added and before any query is created. It also makes
        // user 50 the one that FillAuditFields later records as the changer.
        if (!m_data->signIn(QStringLiteral("кадровик"), kPassword))
            return false;
        // The owner must exist before the query, which is created as its child.
        m_owner = std::make_unique<QObject>();
        m_teams = std::make_unique<TKQuery>();
        m_teams->setObjectName(QStringLiteral("teams"));
        m_teams->SetConnection(connection());
        m_teams->SetSQL(QStringLiteral("SELECT * FROM teams ORDER BY id"));
        m_employees = CreateEmployeesQuery(m_owner.get(), m_teams.get(), m_data.get());
        // Ordering by id ties row positions to employees: rows 0, 1 and 2 are ids 1, 2 and 3. The
        // grid tests and the numbering test address rows by position and rely on this.
        m_employees->SetSQL(QStringLiteral("SELECT * FROM employees ORDER BY id"));
        return m_data->OpenDataSet(m_employees, false, 0);
    }

    // The employee's record edited with one change, as snapshots before and after.
    std::pair<TRecordDataPtr, TRecordDataPtr> changed(int id, const QString &field)
    {
        // An unknown id gives two null snapshots, which is why callers check both before using
        // them. On success the query is left in edit mode, and the caller must end that with
        // Cancel or Post.
        if (!m_employees->Locate(QStringLiteral("id"), id))
            return {};
        TRecordDataPtr before = CreateRecordData(m_employees);
        m_employees->Edit();
        // With an empty field name both snapshots hold the same values, which serves as the "edit
        // without change" case.
        if (!field.isEmpty()) {
            TKField *f = m_employees->FieldByName(field);
            // The new value must differ from the old one whatever the type: a text gets a suffix,
            // an id 2 becomes 1 and another id becomes 2. Both ids exist in all four reference
            // tables, so the changed record can also be posted.
            if (IsStringFieldType(f->DataType()))
                f->SetAsString(f->AsString() + QStringLiteral(" (уточнено)"));
            else
                f->SetAsInteger(f->AsInteger() == 2 ? 1 : 2);
        }
        // Taken while the edit is still pending, so it holds the new values before anything
        // reaches the database.
        TRecordDataPtr after = CreateRecordData(m_employees);
        return { std::move(before), std::move(after) };
    }

    // The cells come out as record number, category, team, post, status, changer. "1|1|1|1|2|50"
    // is thus record 1 with category, team and post 1, status 2, made by user 50.
    QStringList history(int employeeId)
    {
        return rows(connection(),
            QStringLiteral("SELECT id_records, id_categories, id_teams, id_posts, id_states, "
                           "id_changer FROM history WHERE id_employees=%1 ORDER BY id_records")
                .arg(employeeId));
    }

private Q_SLOTS:
    void init()
    {
        ResetWait();
        // The settings are global to the process and are read when a query opens, so they must be
        // back at their defaults before prepare() opens the employees.
        SystemParameters() = TSystemParameters();
        QVERIFY(prepare());
    }
    void cleanup()
    {
        // Taken down in the reverse of the order of creation: the employees query refers to the
        // teams query, both use the connection held by m_data, and that connection uses the
        // database.
        m_owner.reset();
        m_teams.reset();
        m_data.reset();
        m_db.reset();
        // Without this, the formats loaded by one test would stay in the global settings after it
        // ends.
        SystemParameters() = TSystemParameters();
    }

    // ---- the query -----------------------------------------------------------------------

    void queryCarriesTheRegisterFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("centred");
        // The kinds travel through the data table as ints and are compared as ints, so a mismatch
        // prints both numbers.
        const int data = int(TFieldKind::fkData), lookup = int(TFieldKind::fkLookup),
                  calc = int(TFieldKind::fkCalculated);
        QTest::newRow("number") << "number" << calc << "Номер" << true << false;
        QTest::newRow("age") << "age" << calc << "Возраст" << true << true;
        QTest::newRow("teams") << "teams" << lookup << "Бригада" << true << false;
        QTest::newRow("categories") << "categories" << lookup << "Категория" << true << false;
        QTest::newRow("posts") << "posts" << lookup << "Должность" << true << false;
        QTest::newRow("states") << "states" << lookup << "Статус" << true << false;
        QTest::newRow("creator") << "creator" << lookup << "Пользователь, создавший запись" << true
                                 << false;
        QTest::newRow("changer") << "changer" << lookup << "Пользователь, изменивший запись" << true
                                 << false;
        // The two style labels start with a Latin C.
        QTest::newRow("font_style")
            << "font_style" << lookup << "C\u0442\u0438\u043b\u044c шрифта [#]" << false << false;
        QTest::newRow("font_color")
            << "font_color" << lookup << "Цвет текста [#]" << false << false;
        QTest::newRow("cell_color") << "cell_color" << lookup << "Цвет фона [#]" << false << false;
        // The escapes spell the Cyrillic rest of the word. Typed wholly in Cyrillic, the label
        // would look the same on screen and still fail the comparison.
        QTest::newRow("states_font_style")
            << "states_font_style" << lookup << "C\u0442\u0438\u043b\u044c шрифта статуса [#]"
            << false << false;
        QTest::newRow("states_font_color")
            << "states_font_color" << lookup << "Цвет текста статуса [#]" << false << false;
        QTest::newRow("states_cell_color")
            << "states_cell_color" << lookup << "Цвет фона статуса [#]" << false << false;
        // In this table the [#] suffix goes with hidden columns: the raw keys and the colour and
        // style values. The readable lookups, such as "categories" for this key, have no suffix
        // and are visible.
        QTest::newRow("id_categories")
            << "id_categories" << data << "Категория [#]" << false << false;
        QTest::newRow("id_changer")
            << "id_changer" << data << "Пользователь, изменивший запись [#]" << false << false;
        QTest::newRow("fio") << "fio" << data << "Фамилия Имя Отчество" << true << false;
        QTest::newRow("birthday") << "birthday" << data << "Дата рождения" << true << true;
        QTest::newRow("cross_max")
            << "cross_max" << data << "Размер максимального переезда" << true << true;
        QTest::newRow("changed") << "changed" << data << "Дата изменения записи" << true << true;
    }
    void queryCarriesTheRegisterFields()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(bool, visible);
        QFETCH(bool, centred);
        QCOMPARE(m_employees->objectName(), QStringLiteral("employees"));
        const TKField *f = m_employees->FindField(field);
        // FindField is checked first because a missing field gives null, and the comparisons below
        // would dereference it.
        QVERIFY(f);
        QCOMPARE(int(f->FieldKind()), kind);
        QCOMPARE(f->DisplayLabel(), label);
        QCOMPARE(f->Visible(), visible);
        // Comparing two booleans checks both directions: a column listed as not centred fails if
        // it turns out centred.
        QCOMPARE(f->Alignment() == Qt::AlignHCenter, centred);
    }

    // Every column of the table is there with its label; the lookups give the names.
    void queryReadsNamesAndAuditTimes()
    {
        // A label equal to the raw column name counts as missing. The loop follows
        // EmployeeColumns(), so a column added there without a label fails here by name.
        for (const QString &column : EmployeeColumns())
            QVERIFY2(m_employees->FindField(column)
                    && m_employees->FindField(column)->DisplayLabel() != column,
                qPrintable(column));
        QVERIFY(m_employees->FindField(QStringLiteral("fio"))->Required());
        QVERIFY(!m_employees->FindField(QStringLiteral("id_states"))->Required());
        QVERIFY(m_employees->Locate(QStringLiteral("id"), 1));
        const auto text = [this](const char *name) {
            return m_employees->FieldByName(QLatin1String(name))->DisplayText();
        };
        QCOMPARE(text("teams"), QStringLiteral("Бригада 01"));
        QCOMPARE(text("categories"), QStringLiteral("Рабочие"));
        QCOMPARE(text("posts"), QStringLiteral("Грузчик"));
        QCOMPARE(text("states"), QStringLiteral("Работает"));
        QCOMPARE(text("creator"), QStringLiteral("кадровик"));
        QCOMPARE(text("created"), QStringLiteral("10.01.2024 09:15:00"));
        // This value comes from the status record, not from the employee: status 1 is stored with
        // style 3, and the lookup brings it into the employee's row.
        QCOMPARE(text("states_font_style"), QStringLiteral("3"));
        const TKField *created = m_employees->FieldByName(QStringLiteral("created"));
        QCOMPARE(created->DisplayFormat(), QStringLiteral("dd.mm.yyyy hh:nn:ss"));
        QCOMPARE(created->EditMask(), QStringLiteral("!99/99/9999 99:99:99;1;_"));
    }

    // ---- number and age ------------------------------------------------------------------

    void ageCountsYearsOf365AndAQuarterDays_data()
    {
        QTest::addColumn<QDateTime>("birthday");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("age");
        const QDateTime born(QDate(2000, 1, 1), QTime(0, 0));
        // 18 × 365.25 = 6574.5 days.
        QTest::newRow("exactly 18 years") << born << born.addDays(6574).addSecs(12 * 3600) << 18;
        // 6573.5 / 365.25 is about 17.997, and the fraction is dropped, not rounded.
        QTest::newRow("a day less") << born << born.addDays(6573).addSecs(12 * 3600) << 17;
        // 6574 / 365.25 is about 17.999, still 17. Together with the first row this shows that the
        // time of day counts: twelve hours more make it 18.
        QTest::newRow("half a day less") << born << born.addDays(6574) << 17;
        QTest::newRow("the same day") << born << born.addSecs(3600) << 0;
        // The distance counts, whichever comes first.
        QTest::newRow("born after now") << born.addDays(6575) << born << 18;
    }
    void ageCountsYearsOf365AndAQuarterDays()
    {
        QFETCH(QDateTime, birthday);
        QFETCH(QDateTime, now);
        QFETCH(int, age);
        QCOMPARE(EmployeeAge(birthday, now), age);
    }

    // Rows are numbered by their position; a new row is 1 and has no age without a birthday.
    void rowsAreNumberedAndAgedAtTheGivenMoment()
    {
        const QDateTime now(QDate(2024, 6, 15), QTime(12, 0));
        // A fixed moment replaces the query's own handler, so the expected ages do not drift as
        // the calendar moves on. The rows already loaded were calculated by the old handler, hence
        // the RecalcFields() that follows.
        m_employees->OnCalcFields = [now](TKDataSet &ds) { CalcEmployeeFields(ds, now); };
        m_employees->RecalcFields();
        const TKField *number = m_employees->FieldByName(QStringLiteral("number"));
        const TKField *age = m_employees->FieldByName(QStringLiteral("age"));
        QStringList numbers, ages;
        for (int i = 0; i < m_employees->RecordCount(); ++i) {
            numbers << number->DisplayTextAt(i);
            ages << age->DisplayTextAt(i);
        }
        QCOMPARE(numbers, QStringList({ "1", "2", "3" }));
        // 15.06.1980 is 44 years to the day; 01.02.1991 is 33; 30.11.1975 is 48.
        QCOMPARE(ages, QStringList({ "44", "33", "48" }));
        m_employees->Append();
        QCOMPARE(number->AsInteger(), 1);
        QVERIFY(age->IsNull());
        // Drops the appended row, which has no name although that field is required and so is not
        // meant to be posted.
        m_employees->Cancel();
    }

    // The query's own handler takes the current moment.
    void ownHandlerAgesAtTheCurrentMoment()
    {
        QVERIFY(m_employees->Locate(QStringLiteral("id"), 2));
        const TKField *age = m_employees->FieldByName(QStringLiteral("age"));
        const QDateTime born(QDate(1991, 2, 1), QTime(0, 0));
        // The field was calculated a little earlier than this call to the clock. The two can
        // differ only if the employee passes a full year between them.
        QCOMPARE(age->AsInteger(), EmployeeAge(born, QDateTime::currentDateTime()));
        QCOMPARE(m_employees->FieldByName(QStringLiteral("number"))->AsInteger(), 2);
    }

    // ---- formats -------------------------------------------------------------------------

    void formatsComeFromTheSettingsAtEachOpening()
    {
        // Writing only stores the values in the database; LoadSystemParameters below brings them
        // into the global settings, and reopening the query brings them into the fields. The test
        // goes through the three steps in that order.
        QVERIFY(WriteSettingText(connection(), sidDateFormat, QStringLiteral("dd/mm/yy")));
        QVERIFY(WriteSettingText(connection(), sidDateMask, QStringLiteral("!99/99/99;1;_")));
        // The doubled backslashes are C++ escaping: the stored mask has a single one, which marks
        // the dash after it as a literal character.
        QVERIFY(WriteSettingText(connection(), sidPhoneMask, QStringLiteral("000\\-00\\-00;1;_")));
        QVERIFY(WriteSettingText(
            connection(), sidDocNumberMask, QStringLiteral("00\\ 00\\ 000000;1;_")));
        QVERIFY(LoadSystemParameters(connection(), SystemParameters()));
        // Not yet: the query was opened with the defaults.
        const TKField *birthday = m_employees->FieldByName(QStringLiteral("birthday"));
        QCOMPARE(birthday->DisplayFormat(), QStringLiteral("dd.mm.yyyy"));
        // The field pointer taken above is used again after the reopening, so the field objects
        // have to survive Close().
        m_employees->Close();
        QVERIFY(m_data->OpenDataSet(m_employees, false, 0));
        for (const char *name :
            { "birthday", "doc_date", "date_incoming", "date_header", "attestation" }) {
            const TKField *f = m_employees->FieldByName(QLatin1String(name));
            QCOMPARE(f->DisplayFormat(), QStringLiteral("dd/mm/yy"));
            QCOMPARE(f->EditMask(), QStringLiteral("!99/99/99;1;_"));
        }
        QCOMPARE(m_employees->FieldByName(QStringLiteral("phone_1"))->EditMask(),
            QStringLiteral("000\\-00\\-00;1;_"));
        QCOMPARE(m_employees->FieldByName(QStringLiteral("phone_2"))->EditMask(),
            QStringLiteral("000\\-00\\-00;1;_"));
        QCOMPARE(m_employees->FieldByName(QStringLiteral("doc_number"))->EditMask(),
            QStringLiteral("00\\ 00\\ 000000;1;_"));
        // Reopening does not promise a position, so the row is located again before its text is
        // read.
        QVERIFY(m_employees->Locate(QStringLiteral("id"), 1));
        QCOMPARE(birthday->DisplayText(), QStringLiteral("15/06/80"));
        // The audit times keep their own format.
        QCOMPARE(m_employees->FieldByName(QStringLiteral("created"))->DisplayText(),
            QStringLiteral("10.01.2024 09:15:00"));
    }

    // ---- status colouring ----------------------------------------------------------------

    void statusCellsTakeTheStatusMarking()
    {
        TKDbStyledGrid grid;
        grid.SetDataSet(m_employees);
        // The handler adds only the status marking. The category colours seen on the name column
        // come from the grid itself, since the handler leaves that column alone.
        grid.OnGetCellParams = EmployeeStatusCellParams;
        TKField *states = m_employees->FieldByName(QStringLiteral("states"));
        TKField *fio = m_employees->FieldByName(QStringLiteral("fio"));
        // Columns are found through the model because grid positions depend on field order and
        // visibility; a negative index would mean the field has no column.
        const int statesColumn = grid.DataModel()->ColumnOfField(states);
        const int fioColumn = grid.DataModel()->ColumnOfField(fio);
        QVERIFY(statesColumn >= 0 && fioColumn >= 0);
        // Petrov's category has no marking, so his name cell shows the plain background against
        // which the other rows are compared.
        const QColor base = grid.CellParams(1, fioColumn).Background;

        // Row 0: the status has -1 colours and style 3 over a marked category.
        const auto ivanovState = grid.CellParams(0, statesColumn);
        const auto ivanovName = grid.CellParams(0, fioColumn);
        QCOMPARE(ivanovName.Background, windowsColor(13434879));
        QCOMPARE(ivanovState.Background, ivanovName.Background);
        QCOMPARE(ivanovState.Font.Color, windowsColor(255));
        QVERIFY(ivanovState.Font.Font.bold());
        QVERIFY(ivanovState.Font.Font.italic());
        QVERIFY(!ivanovState.Font.Font.underline());
        QVERIFY(!ivanovName.Font.Font.bold());

        // Row 1: no status, nothing changes.
        const auto petrovState = grid.CellParams(1, statesColumn);
        QCOMPARE(petrovState.Background, base);
        QVERIFY(!petrovState.Font.Font.bold());

        // Row 2: the status's own colours, on its cells only.
        const auto sidorovaState = grid.CellParams(2, statesColumn);
        QCOMPARE(sidorovaState.Background, windowsColor(12632256));
        QCOMPARE(sidorovaState.Font.Color, windowsColor(8421504));
        QVERIFY(!sidorovaState.Font.Font.bold());
        QCOMPARE(grid.CellParams(2, fioColumn).Background, base);
    }

    // The key column is coloured as well; a highlighted cell and other columns are left alone.
    void statusColouringAppliesToTheKeyOnly_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("id_states") << "id_states" << false << true;
        QTest::newRow("states") << "states" << false << true;
        QTest::newRow("states highlighted") << "states" << true << false;
        QTest::newRow("posts") << "posts" << false << false;
        // The name merely begins with "states". Matching by prefix instead of by exact name would
        // colour this column too.
        QTest::newRow("states_cell_color") << "states_cell_color" << false << false;
    }
    void statusColouringAppliesToTheKeyOnly()
    {
        QFETCH(QString, field);
        QFETCH(bool, highlight);
        QFETCH(bool, coloured);
        TKDbStyledGrid grid;
        grid.SetDataSet(m_employees);
        // The font and background are passed in and changed in place. Black and white differ from
        // the status's grey and silver, so an untouched value is easy to tell from a coloured one.
        TCellFont font { grid.StyledFont(0), QColor(Qt::black) };
        QColor background(Qt::white);
        // Row 2 is Sidorova, the only employee whose status sets both colours. The handler is
        // called directly, without the grid, so that the highlight flag can be chosen freely.
        EmployeeStatusCellParams(
            grid, m_employees->FieldByName(field), 2, font, background, highlight, false);
        QCOMPARE(background == windowsColor(12632256), coloured);
        QCOMPARE(font.Color == windowsColor(8421504), coloured);
    }

    // ---- history -------------------------------------------------------------------------

    void historyIsNeededForTheseSaves_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("needed");
        // Only status, team, category and post count as history. Other fields, such as the name
        // here or the notes below, can change without a row.
        QTest::newRow("edit of the name only") << int(etEdit) << "fio" << false;
        QTest::newRow("edit without change") << int(etEdit) << "" << false;
        QTest::newRow("edit of the status") << int(etEdit) << "id_states" << true;
        QTest::newRow("edit of the team") << int(etEdit) << "id_teams" << true;
        QTest::newRow("edit of the category") << int(etEdit) << "id_categories" << true;
        QTest::newRow("edit of the post") << int(etEdit) << "id_posts" << true;
        QTest::newRow("move to another team") << int(etMove) << "id_teams" << true;
        QTest::newRow("group change of the notes") << int(etModify) << "notes" << false;
        QTest::newRow("group change of the post") << int(etModify) << "id_posts" << true;
        // A new record has nothing to compare with, so a row is needed even though no field is
        // listed as changed.
        QTest::newRow("insert") << int(etInsert) << "" << true;
        QTest::newRow("import") << int(etImport) << "" << true;
        QTest::newRow("view") << int(etView) << "" << false;
        // The mode outweighs the difference: the status does change between the snapshots, yet
        // deleting calls for no row.
        QTest::newRow("delete") << int(etDelete) << "id_states" << false;
    }
    void historyIsNeededForTheseSaves()
    {
        QFETCH(int, mode);
        QFETCH(QString, change);
        QFETCH(bool, needed);
        auto [before, after] = changed(1, change);
        QVERIFY(before && after);
        // The snapshots keep their values after the edit is cancelled, so nothing has to be saved
        // to test the decision.
        m_employees->Cancel();
        // Inserts and imports pass null as the earlier state, because the record did not exist
        // before the save.
        const bool inserting = mode == etInsert || mode == etImport;
        QCOMPARE(HistoryNeeded(TEditMode(mode), inserting ? nullptr : before.get(), after.get()),
            needed);
    }

    // Given an employee saved with a new status, the history gets one row with the four values
    // after the save, the change time and who made it.
    void statusChangeWritesOneRowWithAllFourValues()
    {
        // Called with no field just to get the earlier snapshot and enter edit mode; the status is
        // set afterwards, so the second snapshot is already out of date.
        auto [before, ignored] = changed(1, QString());
        m_employees->FieldByName(QStringLiteral("id_states"))->SetAsInteger(2);
        // Has to come before Post, so that the change time and user 50 are saved with the record
        // and reach the snapshot from which the history row is written.
        m_data->FillAuditFields(m_employees);
        m_employees->Post();
        const TRecordDataPtr after = CreateRecordData(m_employees);
        QVERIFY(HistoryNeeded(etEdit, before.get(), after.get()));
        QVERIFY(WriteHistoryRow(connection(), after.get()));
        QCOMPARE(history(1), QStringList({ "1|1|1|1|2|50" }));
        // The change time is the saved one, to the second.
        QCOMPARE(rows(connection(), QStringLiteral("SELECT changed FROM history")),
            rows(connection(), QStringLiteral("SELECT changed FROM employees WHERE id=1")));

        // Saved again with only the notes changed: no new row is called for.
        auto [again, notes] = changed(1, QStringLiteral("notes"));
        m_data->FillAuditFields(m_employees);
        m_employees->Post();
        // The audit fields are filled for this save as well, and they do not make a row necessary.
        // The temporary snapshot lives until the whole expression ends, so its raw pointer is
        // valid during the call.
        QVERIFY(!HistoryNeeded(etEdit, again.get(), CreateRecordData(m_employees).get()));
        QCOMPARE(history(1).size(), 1);
    }

    // The first row of an employee is 1; later rows follow its highest number, gaps included,
    // and other employees' rows do not count. Empty ids go in as NULL.
    void rowsAreNumberedPerEmployee()
    {
        QVERIFY(m_employees->Locate(QStringLiteral("id"), 2));
        const TRecordDataPtr petrov = CreateRecordData(m_employees);
        QVERIFY(WriteHistoryRow(connection(), petrov.get()));
        QCOMPARE(history(2), QStringList({ "1|2|2|2|<null>|<null>" }));
        // These rows separate the possible rules: the highest number of employee 2 plus one gives
        // 6, counting that employee's rows would give 3, and the highest number of all would give
        // 10.
        exec(
            QStringLiteral("INSERT INTO history (id_employees, id_records) VALUES (2, 5), (1, 9)"));
        QVERIFY(WriteHistoryRow(connection(), petrov.get()));
        QCOMPARE(history(2),
            QStringList({ "1|2|2|2|<null>|<null>", "5|<null>|<null>|<null>|<null>|<null>",
                "6|2|2|2|<null>|<null>" }));
        // Petrov was never changed, so his empty change time has to arrive as NULL rather than as
        // a zero date or the current moment.
        QCOMPARE(rows(connection(),
                     QStringLiteral("SELECT changed FROM history WHERE "
                                    "id_employees=2 AND id_records=6")),
            QStringList({ "<null>" }));
    }

    // A history row that cannot be written is reported; the employee's record is untouched.
    void failedHistoryRowIsReported()
    {
        lockHistory(connection(), QStringLiteral("INSERT"));
        QVERIFY(m_employees->Locate(QStringLiteral("id"), 3));
        const TRecordDataPtr sidorova = CreateRecordData(m_employees);
        // Must exist before the write it is to observe; the comparison below also proves that
        // exactly one report was made, which makes first() usable.
        KTest::ReportRecorder reports;
        QVERIFY(!WriteHistoryRow(connection(), sidorova.get()));
        QCOMPARE(reports.descriptions(),
            QStringList({ QStringLiteral("Ошибка добавления записи в историю изменений!") }));
        QVERIFY(
            reports.all().first().SqlStatement.startsWith(QLatin1String("INSERT INTO history")));
        // The refused insert must leave no partial row behind.
        QVERIFY(history(3).isEmpty());
        QCOMPARE(rows(connection(), QStringLiteral("SELECT fio FROM employees WHERE id=3")),
            QStringList({ "Сидорова Анна Павловна" }));
    }

    // Deleting an employee's history takes only its rows; a refused delete answers false.
    void employeeHistoryIsDeletedOrTheDeletionRefused()
    {
        exec(QStringLiteral("INSERT INTO history (id_employees, id_records) VALUES (1, 1), "
                            "(1, 2), (2, 1)"));
        QVERIFY(DeleteEmployeeHistory(connection(), 1));
        QVERIFY(history(1).isEmpty());
        QCOMPARE(history(2).size(), 1);
        // Nothing left to delete is no failure.
        QVERIFY(DeleteEmployeeHistory(connection(), 1));

        // Locked only now, as the first deletion above had to succeed. Employee 2 still has one
        // row, and the row trigger needs it in order to fire.
        lockHistory(connection(), QStringLiteral("DELETE"));
        KTest::ReportRecorder reports;
        QVERIFY(!DeleteEmployeeHistory(connection(), 2));
        QCOMPARE(history(2).size(), 1);
        QCOMPARE(reports.count(), 1);
        // The report must name the table in quotes; the recorded summary is printed if it does
        // not.
        QVERIFY2(reports.descriptions().first().contains(QLatin1String("'history'")),
            qPrintable(reports.summary()));
    }

    // The history query: labels, hidden and centred columns, lookups, the text of one employee.
    void historyQueryReadsOneEmployeeInOrder()
    {
        // Record 2 is inserted before record 1 and one row belongs to another employee, so the
        // result is right only if HistorySql both sorts and filters.
        exec(QStringLiteral(
            "INSERT INTO history (id_employees, id_records, id_categories, id_teams, id_posts, "
            "id_states, changed, id_changer) VALUES (1, 2, 1, 2, 2, 2, '2024-03-01 10:00:00', 50), "
            "(1, 1, 1, 1, 1, 1, '2024-01-10 09:15:00', 50), (2, 1, 2, 2, 2, NULL, NULL, NULL)"));
        // Created without an owner, so the unique_ptr is what frees it, at the end of the test and
        // before cleanup() closes the connection it uses.
        std::unique_ptr<TKQuery> q(CreateHistoryQuery(nullptr, m_data.get()));
        QCOMPARE(q->objectName(), QStringLiteral("history"));
        QVERIFY(OpenDataSetSql(connection(), q.get(), HistorySql(1), 0));
        QCOMPARE(q->RecordCount(), 2);
        QStringList shown;
        for (q->First(); !q->Eof(); q->Next())
            shown << QStringList(
                { q->FieldByName(QStringLiteral("id_records"))->DisplayText(),
                    q->FieldByName(QStringLiteral("changed"))->DisplayText(),
                    q->FieldByName(QStringLiteral("categories"))->DisplayText(),
                    q->FieldByName(QStringLiteral("posts"))->DisplayText(),
                    q->FieldByName(QStringLiteral("states"))->DisplayText(),
                    q->FieldByName(QStringLiteral("changer"))->DisplayText(),
                    q->FieldByName(QStringLiteral("states_cell_color"))->DisplayText() })
                         .join(u'|');
        // The last cell is the status's background as a number: -1 for the first row, whose status
        // has no colour, and 12632256 for the second.
        QCOMPARE(shown,
            QStringList({ "1|10.01.2024 09:15:00|Рабочие|Грузчик|Работает|кадровик|-1",
                "2|01.03.2024 10:00:00|Рабочие|Водитель|Уволен|кадровик|12632256" }));
        QVERIFY(!q->FieldByName(QStringLiteral("id_employees"))->Visible());
        QCOMPARE(q->FieldByName(QStringLiteral("id_records"))->DisplayLabel(),
            QStringLiteral("Номер записи"));
        QCOMPARE(q->FieldByName(QStringLiteral("id_teams"))->DisplayLabel(),
            QStringLiteral("Номер бригады"));
        for (const char *name : { "id_records", "id_teams", "changed" })
            QCOMPARE(q->FieldByName(QLatin1String(name))->Alignment(), Qt::AlignHCenter);
        // History rows are added only through WriteHistoryRow, so the query that shows them must
        // refuse editing.
        QVERIFY(!q->CanModify());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the full class definition.
KADRIX_DB_TEST_MAIN(TestEmployeesData)
#include "tst_employeesdata.moc"
