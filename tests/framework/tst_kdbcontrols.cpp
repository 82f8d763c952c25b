// Data-aware controls over a real table: edit masks (syntax, edit texts, values, dates), every
// control following the dataset's state, values shown and written back, maximum lengths from
// field sizes, the lookup combo writing its key, check box values and field texts.

#include "AppStyleRecord.h"
#include "DbTestKit.h"
#include "DialogTemplate.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KEditMask.h"
#include "KField.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QVBoxLayout>

using KTest::Backend;

namespace {

// Which control a data row is about. The test tables carry it as an int column, so rows store
// int(Kind::Edit) and the test bodies turn it back with Kind(kind) before switching on it.
enum class Kind { Edit, Memo, CheckBox, ComboBox, Lookup };

// Supplies the first half of the row names in controlsFollowState_data, such as "check box,
// browse". The switch has no default, which lets a compiler warn when an enumerator is added
// without a name here.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Edit:
        return QStringLiteral("edit");
    case Kind::Memo:
        return QStringLiteral("memo");
    case Kind::CheckBox:
        return QStringLiteral("check box");
    case Kind::ComboBox:
        return QStringLiteral("combo box");
    case Kind::Lookup:
        return QStringLiteral("lookup");
    }
    // Reached only for a value outside the enumeration; the row would then start with an empty
    // name.
    return QString();
}

} // namespace

// Fixture and tests in one class. Qt Test runs init() before and cleanup() after every data row,
// so each database row starts with a new database, one person record with id 1 and two posts. The
// usual path of a test is: set field properties, bind controls with addControl(), put m_person
// into edit state, act as the user would, then call postAndReread() and compare what the database
// gives back. Controls reach m_person through m_source, and lookup lists reach m_posts through
// m_postsSource.
class TestKDbControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // The members are declared in order of dependence: database, connection, tables, window.
    // Destruction runs in reverse, so the controls go before the tables they show and the tables
    // before their connection. cleanup() tears down by the same principle.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_person;
    std::unique_ptr<TKTable> m_posts;
    std::unique_ptr<QWidget> m_window;
    // A plain pointer into the window's children: once m_window is reset it is stale until the
    // next init() assigns it. A test that deletes the source itself has to set it to null.
    TKDataSource *m_source = nullptr; // owned by m_window
    TKDataSource *m_postsSource = nullptr; // owned by m_window

    // The values in params stand for the question marks of the statement, in order. The statement
    // goes straight to the connection, past the tables, so an open table shows the change only
    // after Requery().
    void exec(const QString &sql, const QVariantList &params = {})
    {
        m_conn->Execute(sql, 30, params);
    }

    void createTables()
    {
        // The two backends differ in column types. On PostgreSQL the flag column is an integer
        // domain limited to 0 and 1 and the amount is DOUBLE PRECISION; otherwise they are BOOLEAN
        // and REAL. The same insert, with 1 for the flag, serves both.
        const bool pg = KTest::currentBackend() == Backend::PostgreSQL;
        if (pg)
            exec(QStringLiteral("CREATE DOMAIN bool01 AS INTEGER CHECK (VALUE IN (0, 1))"));
        // The domain has to exist before the person table names it as a column type. The order of
        // posts and person is free, since post_id is a plain integer without a foreign key.
        exec(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(40) NOT NULL)"));
        // The sizes are part of the tests: maxLengthFromFieldSize expects 20 for name and 8 for
        // flag, and no limit for the TEXT and number columns. Changing a size here means changing
        // those rows too.
        exec(QStringLiteral("CREATE TABLE person (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(20) NOT NULL, phone VARCHAR(16), passport VARCHAR(32), "
                            "born DATE, seen TIMESTAMP, amount %1, notes TEXT, active %2, "
                            "flag VARCHAR(8), post_id INTEGER)")
                 .arg(pg ? "DOUBLE PRECISION" : "REAL", pg ? "bool01" : "BOOLEAN"));
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (?, ?)"),
            { 10, QStringLiteral("Инженер") });
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (?, ?)"),
            { 20, QStringLiteral("Мастер") });
        // The record most tests start from. Its values are repeated as expectations further down:
        // the time 10:30 must survive a date-only mask, the amount 1.5 is shown as "1,50", and the
        // notes hold exactly one line break. The passport is left out and therefore null, which
        // the null text rows rely on.
        exec(QStringLiteral("INSERT INTO person (id, name, phone, born, seen, amount, notes, "
                            "active, flag, post_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { 1, QStringLiteral("Иванов"), QStringLiteral("900-111-22-33"), QDate(2024, 3, 5),
                QDateTime(QDate(2024, 3, 5), QTime(10, 30, 0)), 1.5,
                QStringLiteral("строка 1\nстрока 2"), 1, QStringLiteral("Y"), 10 });
    }

    TKField *field(const QString &name) const { return m_person->FieldByName(name); }

    // Posts the edit, reads the table again and goes back to the record.
    void postAndReread()
    {
        // Post must come first, because Requery reads from the database and would not see a value
        // still being edited. Locate then returns to the record whatever position the requery
        // left. A failed QVERIFY returns from this helper but not from the calling test, which
        // goes on after the failure is recorded.
        m_person->Post();
        m_person->Requery();
        QVERIFY(m_person->Locate(QStringLiteral("id"), 1));
    }

    // Creates a control as a child of m_window, so the window deletes it in cleanup(). Setting
    // source and field is enough to show the current value: several tests compare the text right
    // after this call, without showing the window or running the event loop.
    template <class Control> Control *addControl(const QString &fieldName)
    {
        auto *control = new Control(m_window.get());
        m_window->layout()->addWidget(control);
        control->SetDataSource(m_source);
        control->SetDataField(fieldName);
        return control;
    }

    // A lookup has two bindings. Its own field, post_id of the person, comes through m_source; the
    // list comes through m_postsSource, where id is the key and name the text shown. With post_id
    // 10 it therefore shows "Инженер".
    TKDbLookupComboBox *addLookup()
    {
        auto *combo = addControl<TKDbLookupComboBox>(QStringLiteral("post_id"));
        combo->SetListSource(m_postsSource);
        combo->SetKeyField(QStringLiteral("id"));
        combo->SetListField(QStringLiteral("name"));
        return combo;
    }

    // Focus changes are delivered to widgets of the active window, and many tests depend on them
    // because leaving a control writes its value. The result must be checked by the caller, since
    // with an inactive window later comparisons would fail for a misleading reason.
    bool showWindow()
    {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get());
    }

    // Replaces the text as a user does: select all, then type.
    static void retype(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        // Typing an empty text sends no keys and would leave the selected text in place, so
        // emptying a control needs the Delete key. Under a mask this empties the slots and the
        // literals stay.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            KTest::ModalAnswerer::typeText(edit, text);
    }

private Q_SLOTS:
    void init()
    {
        // The mask functions need no database.
        if (QByteArray(QTest::currentTestFunction()).startsWith("mask"))
            return;
        // Reached for every test whose name does not begin with "mask". The name decides: a test
        // that needs the tables must not start with that word, or it would run with null pointers.
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        createTables();
        m_posts = std::make_unique<TKTable>();
        m_posts->setObjectName(QStringLiteral("tbPosts"));
        m_posts->SetConnection(m_conn.get());
        m_posts->SetTableName(QStringLiteral("posts"));
        // Sorting by id fixes the order the tests count on: lookup entry 0 is key 10, entry 1 is
        // key 20, and an appended key 30 comes last.
        m_posts->SetIndexFieldNames(QStringLiteral("id"));
        m_posts->Open();
        m_person = std::make_unique<TKTable>();
        m_person->setObjectName(QStringLiteral("tbPerson"));
        m_person->SetConnection(m_conn.get());
        m_person->SetTableName(QStringLiteral("person"));
        // With this order Open() stands on id 1, also when a test has inserted a second person.
        m_person->SetIndexFieldNames(QStringLiteral("id"));
        m_person->Open();
        m_window = std::make_unique<QWidget>();
        new QVBoxLayout(m_window.get());
        m_source = new TKDataSource(m_window.get());
        // Without automatic editing, input is refused until a test calls Edit() or Insert(). The
        // one row about automatic editing turns it on itself.
        m_source->SetAutoEdit(false);
        m_source->SetDataSet(m_person.get());
        m_postsSource = new TKDataSource(m_window.get());
        m_postsSource->SetDataSet(m_posts.get());
    }
    void cleanup()
    {
        // The window goes first, taking the controls and both data sources with it, so that
        // nothing is bound any more when the tables close. Resetting an empty pointer does
        // nothing, which covers the mask tests and the test that has already destroyed m_person.
        m_window.reset();
        m_person.reset();
        m_posts.reset();
        m_conn.reset();
        m_db.reset();
    }

    // ---- edit masks -----------------------------------------------------------------------

    void maskSyntax_data()
    {
        // A mask has three parts separated by semicolons: the picture, a flag telling whether
        // literals belong to the value, and the character shown in an empty slot. The last two may
        // be missing.
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("emptyText");
        QTest::addColumn<int>("slots");
        QTest::addColumn<bool>("saveLiterals");
        QTest::addColumn<QString>("blank");
        QTest::addColumn<bool>("trimLeading");
        QTest::addColumn<QString>("qtMask");
        // The slash is the date separator and shows as a dot when no other is given. The digit
        // codes are crossed between the two notations: 9 is an optional digit here and 0 in a Qt
        // mask, while 0 is a required digit here and 9 in a Qt mask. Hence 99/99/9999 becomes
        // 00\.00\.0000.
        QTest::newRow("date") << "!99/99/9999;1;_"
                              << "__.__.____" << 8 << true << "_" << true << "00\\.00\\.0000;_";
        // The escaped 9 is a literal, not a slot, so the slots are 2 + 3 + 2 + 2 = 9. It must stay
        // escaped in the Qt mask as well, where a bare 9 would ask for a digit.
        QTest::newRow("phone") << "\\900\\-000\\-00\\-00;1;_"
                               << "9__-___-__-__" << 9 << true << "_" << false
                               << "\\999\\-999\\-99\\-99;_";
        QTest::newRow("passport") << "0000\\-000000;1;_"
                                  << "____-______" << 10 << true << "_" << false
                                  << "9999\\-999999;_";
        QTest::newRow("no literals saved, own blank")
            << "0000\\-000000;0;*"
            << "****-******" << 10 << false << "*" << false << "9999\\-999999;*";
        // The switches take no slot: > turns letters to upper case, < to lower case, and <> ends
        // the conversion, which a Qt mask writes as an exclamation mark. That leaves six slots
        // from ten characters.
        QTest::newRow("case switches") << ">LL<ll<>cC"
                                       << "______" << 6 << true << "_" << false << ">AA<aa!xX;_";
        QTest::newRow("time separator, no flags")
            << "99:99"
            << "__:__" << 4 << true << "_" << false << "00\\:00;_";
        // An underscore inside the picture is a literal blank and not an empty slot: the edit text
        // has a space at index 2, and three slots are counted.
        QTest::newRow("blank literal and sign")
            << "#9_9"
            << "__ _" << 3 << true << "_" << false << "#0\\ 0;_";
        // An empty flag counts as 1, so literals are saved; the third part is still read and makes
        // the hyphen the blank character.
        QTest::newRow("empty flag keeps saving") << "aA;;-"
                                                 << "--" << 2 << true << "-" << false << "nN;-";
        // The escaped semicolon is a literal and does not end the picture, so there are four
        // slots. No Qt mask is expected, because in Qt's notation a semicolon sets off the blank
        // character.
        QTest::newRow("escaped separator") << "99\\;99;0;_"
                                           << "__;__" << 4 << false << "_" << false << "";
        QTest::newRow("no mask characters") << ""
                                            << "" << 0 << true << "_" << false << "";
    }
    void maskSyntax()
    {
        QFETCH(QString, mask);
        QFETCH(QString, emptyText);
        QFETCH(int, slots);
        QFETCH(bool, saveLiterals);
        QFETCH(QString, blank);
        QFETCH(bool, trimLeading);
        QFETCH(QString, qtMask);
        const TKEditMask m(mask);
        QCOMPARE(m.EmptyEditText(), emptyText);
        QCOMPARE(m.SlotCount(), slots);
        // A mask without slots counts as empty, and such a mask means that the control is not
        // masked at all.
        QCOMPARE(m.IsEmpty(), slots == 0);
        QCOMPARE(m.SaveLiterals(), saveLiterals);
        QCOMPARE(QString(m.Blank()), blank);
        QCOMPARE(m.TrimLeading(), trimLeading);
        QCOMPARE(m.QtInputMask(), qtMask);
    }

    // Each row goes from a field value to the edit text and from that text back to a value. The
    // last column differs from the first where the mask normalises the value, for example by
    // adding literals or changing the case.
    void maskTexts_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QString>("valueBack");
        const QString phone = QStringLiteral("\\900\\-000\\-00\\-00;1;_");
        QTest::newRow("phone with literals") << phone << "900-123-45-67"
                                             << "900-123-45-67"
                                             << "900-123-45-67";
        // A value stored without literals is still accepted: the first 9 matches the literal, the
        // other nine digits fill the slots, and the dashes are put in. As this mask saves
        // literals, the value comes back with the dashes.
        QTest::newRow("phone digits only") << phone << "9001234567"
                                           << "900-123-45-67"
                                           << "900-123-45-67";
        // An edit text with nothing filled in gives an empty value, without the literal 9 or the
        // dashes. This is how a cleared phone ends up as null and not as a row of separators.
        QTest::newRow("phone empty") << phone << ""
                                     << "9__-___-__-__"
                                     << "";
        QTest::newRow("passport") << "0000\\-000000;1;_"
                                  << "1234-567890"
                                  << "1234-567890"
                                  << "1234-567890";
        QTest::newRow("passport without literals") << "0000\\-000000;0;_"
                                                   << "1234567890"
                                                   << "1234-567890"
                                                   << "1234567890";
        // Two digits for three slots: the exclamation mark pushes them to the right and the blank
        // comes first. The leading blank is dropped again on the way back. The next row is the
        // same without the mark, where the blank comes last.
        QTest::newRow("! fills from the right") << "!999;0;_"
                                                << "12"
                                                << "_12"
                                                << "12";
        QTest::newRow("trailing blanks dropped") << "999;0;_"
                                                 << "12"
                                                 << "12_"
                                                 << "12";
        QTest::newRow("upper case") << ">LLL;1;_"
                                    << "abc"
                                    << "ABC"
                                    << "ABC";
        QTest::newRow("Cyrillic letters") << "LL;1;_"
                                          << "жу"
                                          << "жу"
                                          << "жу";
        // A character that does not suit its slot uses the slot up and leaves it blank; the rest
        // is not shifted. The "1" is lost, "a" stays second, and the blank before it is returned
        // as a space to keep the position.
        QTest::newRow("wrong characters stay blank") << "LL;1;_"
                                                     << "1a"
                                                     << "_a"
                                                     << " a";
        QTest::newRow("sign") << "#99;1;_"
                              << "-12"
                              << "-12"
                              << "-12";
    }
    void maskTexts()
    {
        QFETCH(QString, mask);
        QFETCH(QString, value);
        QFETCH(QString, editText);
        QFETCH(QString, valueBack);
        const TKEditMask m(mask);
        QCOMPARE(m.EditTextFromValue(value), editText);
        // Starts from the expected edit text and not from the result of the call above, so each
        // direction is checked on its own.
        QCOMPARE(m.ValueFromEditText(editText), valueBack);
    }

    // Validate returns the index of the first offending character in the edit text, literals
    // counted, or -1 when the text can be written.
    void maskValidate_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<int>("badPosition");
        QTest::addColumn<QString>("value");
        const QString phone = QStringLiteral("\\900\\-000\\-00\\-00;1;_");
        QTest::newRow("phone complete") << phone << "900-123-45-67" << -1 << "900-123-45-67";
        // Required slots matter only once something is typed. An untouched mask is accepted and
        // gives an empty value, otherwise a field could not be left empty.
        QTest::newRow("phone untouched") << phone << "9__-___-__-__" << -1 << "";
        // Counting "900-12_" from zero puts the first missing digit at index 6. In the value,
        // blanks between filled parts turn into spaces, while the spaces at the end are cut off
        // after the last dash.
        QTest::newRow("phone missing digits") << phone << "900-12_-__-__" << 6 << "900-12 -  -";
        QTest::newRow("passport missing first") << "0000\\-000000;1;_"
                                                << "_234-567890" << 0 << " 234-567890";
        QTest::newRow("optional digits may stay blank") << "!99/99/9999;1;_"
                                                        << "5_.3_.2024" << -1 << "5 .3 .2024";
        // ValueFromEditText does not validate: it returns "12a4" although Validate reports index
        // 2. Callers have to validate before they use the value.
        QTest::newRow("letter in a digit position") << "0000;0;_"
                                                    << "12a4" << 2 << "12a4";
    }
    void maskValidate()
    {
        QFETCH(QString, mask);
        QFETCH(QString, editText);
        QFETCH(int, badPosition);
        QFETCH(QString, value);
        const TKEditMask m(mask);
        QCOMPARE(m.Validate(editText), badPosition);
        QCOMPARE(m.ValueFromEditText(editText), value);
    }

    // The mask says how many digits each part has, and the display format says which part is which
    // and what separates them. An empty format means day, month, year with dots.
    void maskDates_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("editText");
        const QDateTime march5(QDate(2024, 3, 5), QTime(0, 0));
        QTest::newRow("dd.mm.yyyy") << "!99/99/9999;1;_"
                                    << "dd.mm.yyyy" << march5 << "05.03.2024";
        QTest::newRow("dd/mm/yyyy") << "!99/99/9999;1;_"
                                    << "dd/mm/yyyy" << march5 << "05/03/2024";
        QTest::newRow("mm/dd/yyyy") << "!99/99/9999;1;_"
                                    << "mm/dd/yyyy" << march5 << "03/05/2024";
        QTest::newRow("yyyy-mm-dd") << "!9999/99/99;1;_"
                                    << "yyyy-mm-dd" << march5 << "2024-03-05";
        QTest::newRow("two-digit year") << "!99/99/99;1;_"
                                        << "" << march5 << "05.03.24";
        // Survives the way there and back only because 87 is read as 1987 by the rule that short
        // years from 30 belong to the last century. A date in 1925 would not fit in this table.
        QTest::newRow("two-digit year of the last century")
            << "!99/99/99;1;_"
            << "" << QDateTime(QDate(1987, 11, 30), QTime(0, 0)) << "30.11.87";
        QTest::newRow("date and time")
            << "!99/99/9999 99:99:99;1;_"
            << "dd.mm.yyyy hh:nn:ss" << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))
            << "05.03.2024 14:07:09";
        // The edit text has no seconds, so the value must have none either, or the comparison
        // after reading it back would fail.
        QTest::newRow("hours and minutes")
            << "!99/99/9999 99:99;1;_"
            << "dd.mm.yyyy hh:nn" << QDateTime(QDate(2024, 3, 5), QTime(8, 5))
            << "05.03.2024 08:05";
        // A mask with time parts alone reads back on 30 December 1899. The value has to carry that
        // day to compare equal.
        QTest::newRow("time only")
            << "99:99:99;1;_"
            << "" << QDateTime(QDate(1899, 12, 30), QTime(23, 59, 58)) << "23:59:58";
    }
    void maskDates()
    {
        QFETCH(QString, mask);
        QFETCH(QString, format);
        QFETCH(QDateTime, value);
        QFETCH(QString, editText);
        // The separator goes in when the mask is built and the order when the layout is made. Both
        // come from the same format: "mm/dd/yyyy" gives slashes and puts the month first, so 5
        // March reads 03/05/2024.
        const TKEditMask m(mask, DateSeparatorOfFormat(format));
        const TKEditMask::TDateTimeLayout layout = m.DateTimeLayout(DateOrderOfFormat(format));
        QVERIFY(layout.IsValid());
        QCOMPARE(m.EditTextFromDateTime(layout, value), editText);
        bool ok = false;
        QCOMPARE(m.DateTimeFromEditText(layout, editText, &ok), value);
        QVERIFY(ok);
        // A null date shows the untouched mask, the counterpart of an untouched mask being read as
        // no date.
        QCOMPARE(m.EditTextFromDateTime(layout, QDateTime()), m.EmptyEditText());
    }

    void maskDateFromEditText_data()
    {
        QTest::addColumn<QString>("editText");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDate>("date");
        // An empty text succeeds with a null date, so callers must look at both the flag and the
        // value: a failure has a null date too.
        QTest::newRow("nothing typed is no date") << "__.__.____" << true << QDate();
        QTest::newRow("one-digit parts") << "5_.3_.2024" << true << QDate(2024, 3, 5);
        // Two digits in a four-digit year slot are read as a short year and not as the year 24.
        QTest::newRow("short year") << "05.03.24__" << true << QDate(2024, 3, 5);
        QTest::newRow("short year before 30 is this century")
            << "05.03.29__" << true << QDate(2029, 3, 5);
        QTest::newRow("short year from 30 is the last")
            << "05.03.30__" << true << QDate(1930, 3, 5);
        QTest::newRow("no such day") << "32.01.2024" << false << QDate();
        QTest::newRow("not a leap year") << "29.02.2023" << false << QDate();
        QTest::newRow("leap year") << "29.02.2024" << true << QDate(2024, 2, 29);
        // Once any part is filled in, a missing one is an error and is not treated as an empty
        // date.
        QTest::newRow("month missing") << "05.__.2024" << false << QDate();
    }
    void maskDateFromEditText()
    {
        QFETCH(QString, editText);
        QFETCH(bool, ok);
        QFETCH(QDate, date);
        const TKEditMask m(QStringLiteral("!99/99/9999;1;_"));
        // Starts as the opposite of the expected flag, so a call that forgets to set it fails the
        // row whichever result is expected.
        bool good = !ok;
        const QDateTime value = m.DateTimeFromEditText(m.DateTimeLayout(), editText, &good);
        QCOMPARE(good, ok);
        QCOMPARE(value.date(), date);
    }

    // Two-digit years: today's rule for ordinary dates; dates in the past never come after
    // today, and an edited one keeps the century it had.
    void shortYears_data()
    {
        QTest::addColumn<int>("shortYear");
        QTest::addColumn<QDate>("dayOfYear"); // its month and day
        QTest::addColumn<bool>("past");
        QTest::addColumn<QDate>("held");
        QTest::addColumn<int>("year");
        // The year 2000 is only a carrier: the test takes the month and the day from these dates.
        const QDate june1(2000, 6, 1), dec31(2000, 12, 31), jan1(2000, 1, 1);
        QTest::newRow("ordinary below 30") << 25 << june1 << false << QDate() << 2025;
        QTest::newRow("ordinary 29") << 29 << june1 << false << QDate() << 2029;
        QTest::newRow("ordinary from 30") << 30 << june1 << false << QDate() << 1930;
        QTest::newRow("ordinary keeps its rule whatever was held")
            << 25 << june1 << false << QDate(1925, 6, 15) << 2025;
        QTest::newRow("past, this century") << 25 << june1 << true << QDate() << 2025;
        // By the ordinary rule 27 is 2027, which lies after the test's today of 21 December 2026.
        // For a past date the century is taken back, giving 1927.
        QTest::newRow("past, would be ahead") << 27 << june1 << true << QDate() << 1927;
        // This row and the next show that whole dates are compared and not just years: 1 January
        // 2026 lies before today and stays, while 31 December 2026 lies after it and becomes 1926.
        QTest::newRow("past, this year before today") << 26 << jan1 << true << QDate() << 2026;
        QTest::newRow("past, this year after today") << 26 << dec31 << true << QDate() << 1926;
        QTest::newRow("past, from 30") << 80 << june1 << true << QDate() << 1980;
        // The held year 1925 ends in the typed digits 25, so it is kept although 2025 would also
        // be in the past. In the next row 24 does not match the held year and the usual rule gives
        // 2024.
        QTest::newRow("past, edited keeps its century")
            << 25 << june1 << true << QDate(1925, 6, 15) << 1925;
        QTest::newRow("past, other digits than held")
            << 24 << june1 << true << QDate(1925, 6, 15) << 2024;
    }
    void shortYears()
    {
        QFETCH(int, shortYear);
        QFETCH(QDate, dayOfYear);
        QFETCH(bool, past);
        QFETCH(QDate, held);
        QFETCH(int, year);
        // A constant day stands in for the clock, so the rows around 2026 give the same result
        // whenever the test runs.
        const QDate today(2026, 12, 21);
        QCOMPARE(ExpandShortYear(shortYear, dayOfYear.month(), dayOfYear.day(), past, held, today),
            year);
    }

    // Given a date of birth of 1925 under a two-digit year mask, typing a new day keeps 1925 in
    // a past-dates control; an ordinary date control keeps today's rule.
    void shortYearOfAPastDateKeepsItsCentury_data()
    {
        QTest::addColumn<bool>("past");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        // The control itself uses the real date, so the rows about a year ahead are built from the
        // clock. If the current year were 2027, the typed year would be 28; the past control
        // expects 1928 and the ordinary one 2028.
        const int ahead = QDate::currentDate().year() + 1;
        // Keeps two digits for years such as 2101, where the number alone would be "1" and leave a
        // slot of the mask empty.
        const QString aheadDigits = QString::number(ahead % 100).rightJustified(2, u'0');
        const QDate aheadPivot(ahead % 100 < 30 ? 2000 + ahead % 100 : 1900 + ahead % 100, 1, 1);
        QTest::newRow("past, edited day") << true << "160625" << QDate(1925, 6, 16);
        QTest::newRow("ordinary, edited day") << false << "160625" << QDate(2025, 6, 16);
        QTest::newRow("past, year ahead of today")
            << true << QStringLiteral("0101") + aheadDigits << QDate(ahead - 100, 1, 1);
        QTest::newRow("ordinary, year ahead of today")
            << false << QStringLiteral("0101") + aheadDigits << aheadPivot;
    }
    void shortYearOfAPastDateKeepsItsCentury()
    {
        QFETCH(bool, past);
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        field(QStringLiteral("born"))->SetEditMask(QStringLiteral("!99/99/99;1;_"));
        field(QStringLiteral("born"))->SetDisplayFormat(QStringLiteral("dd.mm.yy"));
        auto *edit = addControl<TKDbEdit>(QStringLiteral("born"));
        // Bound only to have somewhere for the focus to go; the first control writes its text when
        // it loses the focus.
        auto *other = addControl<TKDbEdit>(QStringLiteral("name"));
        edit->SetPastDates(past);
        QVERIFY(showWindow());
        m_person->Edit();
        // The date is set after Edit() and before typing, so that 1925 is the value the control
        // holds when the short year is expanded. Typing 16.06.25 then gives 1925 in a past-dates
        // control and 2025 in an ordinary one.
        field(QStringLiteral("born"))->SetAsDate(QDate(1925, 6, 15));
        retype(edit, typed);
        other->setFocus(); // leaving the control writes the value
        postAndReread();
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), stored);
    }

    // Masks that must not be taken for dates. A date needs three parts made of digits, with a year
    // of two or four, and a time after it needs at least hours and minutes. A control could
    // otherwise try to read a phone number as a date.
    void maskNotDates_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::newRow("phone") << "\\900\\-000\\-00\\-00;1;_";
        QTest::newRow("two parts") << "99/99";
        QTest::newRow("three-digit year") << "99/99/999";
        QTest::newRow("letters") << "LL/99/9999";
        QTest::newRow("one time part") << "99/99/9999 99";
    }
    void maskNotDates()
    {
        QFETCH(QString, mask);
        QVERIFY(!TKEditMask(mask).DateTimeLayout().IsValid());
    }

    // ---- controls and the dataset's state -------------------------------------------------

    void controlsFollowState_data()
    {
        // Builds every pair of five kinds and eight states, 40 rows. The state travels as text and
        // the test body compares it with the same strings; a state spelled differently there would
        // match no branch and be tested as plain browse.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("editable");
        const struct
        {
            const char *state;
            bool editable;
        } states[] = { { "browse", false }, { "browse with auto edit", true }, { "edit", true },
            { "insert", true }, { "read-only field", false }, { "read-only control", false },
            { "closed", false }, { "no data source", false } };
        for (Kind kind : { Kind::Edit, Kind::Memo, Kind::CheckBox, Kind::ComboBox, Kind::Lookup }) {
            for (const auto &s : states) {
                QTest::addRow("%s, %s", qPrintable(kindName(kind)), s.state)
                    << int(kind) << QString::fromLatin1(s.state) << s.editable;
            }
        }
    }
    // Checks the same answer twice: first CanEdit(), then what real keys and clicks do to the
    // widget. Each widget takes part in both ways, so a control that reports the right state but
    // still lets input through fails here.
    void controlsFollowState()
    {
        QFETCH(int, kind);
        QFETCH(QString, state);
        QFETCH(bool, editable);
        TKDbControl *control = nullptr;
        QString fieldName;
        // The assignment inside each call also keeps the field name, which the read-only field
        // state needs below.
        switch (Kind(kind)) {
        case Kind::Edit:
            control = addControl<TKDbEdit>(fieldName = QStringLiteral("name"));
            break;
        case Kind::Memo:
            control = addControl<TKDbMemo>(fieldName = QStringLiteral("notes"));
            break;
        case Kind::CheckBox:
            control = addControl<TKDbCheckBox>(fieldName = QStringLiteral("active"));
            break;
        case Kind::ComboBox:
            control = addControl<TKDbComboBox>(fieldName = QStringLiteral("flag"));
            break;
        case Kind::Lookup:
            control = addLookup();
            fieldName = QStringLiteral("post_id");
            break;
        }
        if (state == QLatin1String("browse with auto edit"))
            m_source->SetAutoEdit(true);
        else if (state == QLatin1String("edit"))
            m_person->Edit();
        else if (state == QLatin1String("insert"))
            m_person->Insert();
        else if (state == QLatin1String("read-only field")) {
            m_person->Edit();
            // The flag is set during an edit that is then cancelled. The second Edit() leaves the
            // dataset in edit state, so that the field's flag is the only thing that can refuse
            // input.
            field(fieldName)->SetReadOnly(true);
            m_person->Cancel();
            m_person->Edit();
        } else if (state == QLatin1String("read-only control")) {
            // The dataset is put into edit state first, so a refusal can only come from the
            // control's own flag. The row without a data source does the same for the missing
            // source.
            m_person->Edit();
            control->SetReadOnly(true);
        } else if (state == QLatin1String("closed"))
            m_person->Close();
        else if (state == QLatin1String("no data source")) {
            m_person->Edit();
            control->SetDataSource(nullptr);
        }
        QCOMPARE(control->CanEdit(), editable);

        // What the user can do with the control.
        QVERIFY(showWindow());
        // TKDbControl is the side the controls share; the widget behind it has to be asked for.
        // The casts below rely on kind, which also chose the class that was created.
        QWidget *widget = control->ControlWidget();
        widget->setFocus();
        switch (Kind(kind)) {
        case Kind::Edit: {
            auto *edit = static_cast<TKDbEdit *>(widget);
            QCOMPARE(edit->isReadOnly(), !editable);
            const QString before = edit->text();
            // Puts the cursor at the end without a selection, so the typed letters are appended. A
            // selection left by the focus change would be replaced and the comparison with the old
            // text would fail.
            edit->end(false);
            QTest::keyClicks(edit, "xy");
            QCOMPARE(edit->text(), editable ? before + QStringLiteral("xy") : before);
            break;
        }
        case Kind::Memo: {
            auto *memo = static_cast<TKDbMemo *>(widget);
            QCOMPARE(memo->isReadOnly(), !editable);
            const QString before = memo->toPlainText();
            memo->moveCursor(QTextCursor::End);
            QTest::keyClicks(memo, "xy");
            QCOMPARE(memo->toPlainText(), editable ? before + QStringLiteral("xy") : before);
            break;
        }
        case Kind::CheckBox: {
            auto *box = static_cast<TKDbCheckBox *>(widget);
            const bool before = box->isChecked();
            // A check box reacts to clicks on its indicator or label. This one has no label and is
            // stretched by the layout, so the click goes near the left edge and not to the middle.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QCOMPARE(box->isChecked(), editable ? !before : before);
            break;
        }
        case Kind::ComboBox: {
            auto *combo = static_cast<TKDbComboBox *>(widget);
            QCOMPARE(combo->lineEdit()->isReadOnly(), !editable);
            const QString before = combo->currentText();
            combo->lineEdit()->end(false);
            QTest::keyClicks(combo, "xy");
            QCOMPARE(combo->currentText(), editable ? before + QStringLiteral("xy") : before);
            break;
        }
        case Kind::Lookup: {
            auto *combo = static_cast<TKDbLookupComboBox *>(widget);
            const int before = combo->currentIndex();
            QTest::keyClick(combo, Qt::Key_Down);
            // Only whether the entry moves is compared. With key 10 the combo stands on entry 0,
            // and the Down key takes it to entry 1 if the state allows it.
            QCOMPARE(combo->currentIndex() != before, editable);
            break;
        }
        }
        // Typing in browse state starts the edit only through AutoEdit.
        if (state == QLatin1String("browse") || state == QLatin1String("browse with auto edit"))
            QCOMPARE(m_person->State(), editable ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    }

    // The controls are created once and stay bound while the dataset goes through edit, post,
    // another record, close and reopen. No window is shown, so this is about notifications and not
    // about focus.
    void stateChangesReachTheControls()
    {
        // Given controls shown in browse state, when the dataset enters edit state, then they
        // take input; after the post they refuse it again.
        auto *edit = addControl<TKDbEdit>(QStringLiteral("name"));
        auto *memo = addControl<TKDbMemo>(QStringLiteral("notes"));
        auto *combo = addControl<TKDbComboBox>(QStringLiteral("flag"));
        QVERIFY(edit->isReadOnly() && memo->isReadOnly() && combo->lineEdit()->isReadOnly());
        m_person->Edit();
        QVERIFY(!edit->isReadOnly() && !memo->isReadOnly() && !combo->lineEdit()->isReadOnly());
        m_person->Post();
        QVERIFY(edit->isReadOnly() && memo->isReadOnly() && combo->lineEdit()->isReadOnly());
        // Moving to another record or reopening shows the current values.
        exec(QStringLiteral("INSERT INTO person (id, name, flag) VALUES (2, 'Петров', 'N')"));
        // The second person was inserted past the table, so the rows must be read again before
        // Locate can find it.
        m_person->Requery();
        QVERIFY(m_person->Locate(QStringLiteral("id"), 2));
        QCOMPARE(edit->text(), QStringLiteral("Петров"));
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(combo->currentText(), QStringLiteral("N"));
        // Closing clears the controls at once, unlike taking the dataset away from the source
        // further down, where the event loop has to run first.
        m_person->Close();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(combo->currentText(), QString());
        m_person->Open();
        QCOMPARE(edit->text(), QStringLiteral("Иванов"));
        QCOMPARE(combo->currentText(), QStringLiteral("Y"));
        // Without a dataset the controls are cleared through their event queue.
        m_source->SetDataSet(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(combo->currentText(), QString());
        QCOMPARE(memo->toPlainText(), QString());
        QVERIFY(edit->isReadOnly());
    }

    // ---- values shown and written ---------------------------------------------------------

    void editWritesValue_data()
    {
        // The typed column holds keystrokes and not the final text. The type of the stored variant
        // chooses how the field is compared, and an invalid variant means that the field must be
        // null.
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        const QString dateMask = QStringLiteral("!99/99/9999;1;_");
        QTest::newRow("text") << "name"
                              << ""
                              << "" << QStringLiteral("Пётр") << QVariant("Пётр")
                              << QStringLiteral("Пётр");
        // Under a mask the separators are not typed: the eight digits 06042023 jump over them and
        // give 06.04.2023. The rows without a mask have to type them.
        QTest::newRow("masked date dd.mm.yyyy")
            << "born" << dateMask << "dd.mm.yyyy"
            << "06042023" << QVariant(QDate(2023, 4, 6)) << "06.04.2023";
        QTest::newRow("masked date dd/mm/yyyy")
            << "born" << dateMask << "dd/mm/yyyy"
            << "06042023" << QVariant(QDate(2023, 4, 6)) << "06/04/2023";
        QTest::newRow("unmasked date dd/mm/yyyy")
            << "born"
            << ""
            << "dd/mm/yyyy"
            << "06/04/2023" << QVariant(QDate(2023, 4, 6)) << "06/04/2023";
        QTest::newRow("unmasked date, no format")
            << "born"
            << ""
            << ""
            << "06.04.2023" << QVariant(QDate(2023, 4, 6)) << "06.04.2023";
        // Emptying a masked date stores null, and the control goes on showing the blank mask.
        QTest::newRow("masked date cleared") << "born" << dateMask << "dd.mm.yyyy"
                                             << "" << QVariant() << "__.__.____";
        QTest::newRow("date-time mask")
            << "seen"
            << "!99/99/9999 99:99:99;1;_"
            << "dd.mm.yyyy hh:nn:ss"
            << "07052023123456" << QVariant(QDateTime(QDate(2023, 5, 7), QTime(12, 34, 56)))
            << "07.05.2023 12:34:56";
        // The column holds a date and a time but the mask shows only the date. Typing a new day
        // must keep the 10:30 already stored and not reset it to midnight.
        QTest::newRow("date mask keeps the time")
            << "seen" << dateMask << "dd.mm.yyyy"
            << "07052023" << QVariant(QDateTime(QDate(2023, 5, 7), QTime(10, 30))) << "07.05.2023";
        // Nine digits are typed for a ten-digit number, because the first 9 is a literal of the
        // mask. A tenth key would have no slot to go to.
        QTest::newRow("phone") << "phone"
                               << "\\900\\-000\\-00\\-00;1;_"
                               << ""
                               << "001234567" << QVariant("900-123-45-67") << "900-123-45-67";
        QTest::newRow("phone cleared") << "phone"
                                       << "\\900\\-000\\-00\\-00;1;_"
                                       << ""
                                       << "" << QVariant() << "9__-___-__-__";
        QTest::newRow("passport") << "passport"
                                  << "0000\\-000000;1;_"
                                  << ""
                                  << "1234567890" << QVariant("1234-567890") << "1234-567890";
        // The stored value and the shown text differ here: the dash is left out of the field and
        // put back for display.
        QTest::newRow("passport without literals")
            << "passport"
            << "0000\\-000000;0;_"
            << ""
            << "1234567890" << QVariant("1234567890") << "1234-567890";
        QTest::newRow("decimal comma") << "amount"
                                       << ""
                                       << ""
                                       << "12,25" << QVariant(12.25) << "12,25";
        // An emptied control writes null and not an empty string.
        QTest::newRow("emptied text clears") << "flag"
                                             << ""
                                             << ""
                                             << "" << QVariant() << QString();
    }
    void editWritesValue()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, mask);
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // Mask and format belong to the field and not to the control; the edit picks them up when
        // it is bound below.
        field(fieldName)->SetEditMask(mask);
        field(fieldName)->SetDisplayFormat(format);
        auto *edit = addControl<TKDbEdit>(fieldName);
        auto *other = addControl<TKDbEdit>(QStringLiteral("name"));
        QVERIFY(showWindow());
        QCOMPARE(edit->IsMasked(), !mask.isEmpty());
        m_person->Edit();
        retype(edit, typed);
        other->setFocus(); // leaving the control writes the value
        // Cleared by the write on leaving the control, so the post that follows has nothing left
        // to collect from it.
        QVERIFY(!edit->DataLink().Modified());
        postAndReread();
        const TKField *f = field(fieldName);
        if (!stored.isValid()) {
            QVERIFY(f->IsNull());
        } else if (stored.typeId() == QMetaType::QDate) {
            QCOMPARE(f->AsDate(), stored.toDate());
        } else if (stored.typeId() == QMetaType::QDateTime) {
            QCOMPARE(f->AsDateTime(), stored.toDateTime());
        } else if (stored.typeId() == QMetaType::Double) {
            QCOMPARE(f->AsFloat(), stored.toDouble());
        } else {
            QCOMPARE(f->AsString(), stored.toString());
        }
        // For a masked line edit text() leaves out the blank characters; displayText() returns
        // what is on screen, which is what the expected "__.__.____" needs.
        QCOMPARE(edit->displayText(), shown);
    }

    void incompleteMaskIsRefused()
    {
        // Given a phone mask, when only part of the number is typed, then writing fails with a
        // Russian message naming the field, the text stays and the stored value is kept.
        field(QStringLiteral("phone"))->SetEditMask(QStringLiteral("\\900\\-000\\-00\\-00;1;_"));
        field(QStringLiteral("phone"))->SetDisplayLabel(QStringLiteral("Телефон 1"));
        auto *edit = addControl<TKDbEdit>(QStringLiteral("phone"));
        QVERIFY(showWindow());
        m_person->Edit();
        // After the literal 9 the keys 0, 0, 1, 2 fill the first four slots and leave five blank.
        // The mask asks for required digits, so the text cannot be written.
        retype(edit, QStringLiteral("0012"));
        QCOMPARE(edit->displayText(), QStringLiteral("900-12_-__-__"));
        try {
            edit->UpdateRecord();
            QFAIL("an incomplete value was written");
        } catch (const EDataSetError &e) {
            // The message must use the display label the user sees, in quotes, and not the column
            // name.
            QVERIFY2(e.message().contains(QStringLiteral("'Телефон 1'")), qPrintable(e.message()));
        }
        // The text counts as not yet written after a refusal. That is why the post below tries it
        // again and fails too, instead of silently keeping the old number.
        QVERIFY(edit->DataLink().Modified());
        QCOMPARE(edit->displayText(), QStringLiteral("900-12_-__-__"));
        QCOMPARE(field(QStringLiteral("phone"))->AsString(), QStringLiteral("900-111-22-33"));
        // The post fails the same way before anything reaches the database.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, m_person->Post());
        // A refused post leaves the edit open, so the user can correct the text or cancel.
        QCOMPARE(m_person->State(), TDataSetState::dsEdit);
        // Cancel drops the pending text together with the edit and shows the stored number again.
        m_person->Cancel();
        QCOMPARE(edit->displayText(), QStringLiteral("900-111-22-33"));
        QVERIFY(!edit->DataLink().Modified());
    }

    void invalidDateIsRefused_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("typed");
        // Both rows enter 31 February: under the mask as bare digits, without it with the slashes
        // of the display format.
        QTest::newRow("masked") << "!99/99/9999;1;_"
                                << "31022024";
        QTest::newRow("unmasked") << ""
                                  << "31/02/2024";
    }
    void invalidDateIsRefused()
    {
        QFETCH(QString, mask);
        QFETCH(QString, typed);
        field(QStringLiteral("born"))->SetEditMask(mask);
        field(QStringLiteral("born"))->SetDisplayFormat(QStringLiteral("dd/mm/yyyy"));
        auto *edit = addControl<TKDbEdit>(QStringLiteral("born"));
        QVERIFY(showWindow());
        m_person->Edit();
        retype(edit, typed);
        QVERIFY_THROWS_EXCEPTION(EDataSetError, edit->UpdateRecord());
        // A refusal must not touch the field: it keeps the date of the inserted record and does
        // not become null.
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), QDate(2024, 3, 5));
    }

    void editShowsDisplayTextUntilFocused()
    {
        // A display format applies while the control is not being edited; focused in edit
        // state it shows the value as it is typed.
        field(QStringLiteral("amount"))->SetDisplayFormat(QStringLiteral("#,##0.00 р."));
        auto *edit = addControl<TKDbEdit>(QStringLiteral("amount"));
        auto *other = addControl<TKDbEdit>(QStringLiteral("name"));
        QVERIFY(showWindow());
        // Numbers stand to the right as the field says, texts to the left.
        QVERIFY(edit->alignment() & Qt::AlignRight);
        QVERIFY(other->alignment() & Qt::AlignLeft);
        // Changing the field afterwards reaches a control that is already bound.
        field(QStringLiteral("name"))->SetAlignment(Qt::AlignHCenter);
        QVERIFY(other->alignment() & Qt::AlignHCenter);
        other->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("1,50 р."));
        edit->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("1,50 р.")); // browse: nothing to edit
        // The focus leaves before Edit() is called and comes back after it, so the control
        // receives the focus with the dataset already in edit state.
        other->setFocus();
        m_person->Edit();
        edit->setFocus();
        // The text to edit has no currency sign and no padding zero, so the number can be typed
        // over. Leaving without a change brings back "1,50 р.".
        QCOMPARE(edit->text(), QStringLiteral("1,5"));
        other->setFocus();
        QCOMPARE(edit->text(), QStringLiteral("1,50 р."));
    }

    void maxLengthFromFieldSize_data()
    {
        // In ownLimit 0 means that the control has no limit of its own, and in expected 0 means no
        // limit at all. With both present the control's limit is used: 5 against a field size of
        // 20 gives 5.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("ownLimit");
        QTest::addColumn<int>("expected");
        QTest::newRow("edit, VARCHAR(20)") << int(Kind::Edit) << "name" << 0 << 20;
        QTest::newRow("edit, own limit wins") << int(Kind::Edit) << "name" << 5 << 5;
        QTest::newRow("edit, TEXT has no limit") << int(Kind::Edit) << "notes" << 0 << 0;
        QTest::newRow("edit, number has no limit") << int(Kind::Edit) << "amount" << 0 << 0;
        QTest::newRow("memo, VARCHAR(20)") << int(Kind::Memo) << "name" << 0 << 20;
        QTest::newRow("memo, TEXT") << int(Kind::Memo) << "notes" << 0 << 0;
        QTest::newRow("combo box, VARCHAR(8)") << int(Kind::ComboBox) << "flag" << 0 << 8;
    }
    void maxLengthFromFieldSize()
    {
        QFETCH(int, kind);
        QFETCH(QString, fieldName);
        QFETCH(int, ownLimit);
        QFETCH(int, expected);
        m_person->Edit();
        // Longer than the widest limit in the table, so a limit always shows as a cut: 40 letters
        // become 20 or 8.
        const QString longText(40, u'ж');
        QString result;
        switch (Kind(kind)) {
        case Kind::Edit: {
            auto *edit = addControl<TKDbEdit>(fieldName);
            edit->SetMaxLength(ownLimit);
            // 32767 is the default maximum of a Qt line edit, which stands for "no limit" here.
            QCOMPARE(edit->maxLength(), expected > 0 ? expected : 32767);
            retype(edit, longText);
            result = edit->text();
            break;
        }
        case Kind::Memo: {
            auto *memo = addControl<TKDbMemo>(fieldName);
            // Qt's multi-line editors have no maximum length to ask for, so for the memo only the
            // text that arrives can be checked.
            memo->SetMaxLength(ownLimit);
            memo->selectAll();
            KTest::ModalAnswerer::typeText(memo, longText);
            result = memo->toPlainText();
            break;
        }
        case Kind::ComboBox: {
            auto *combo = addControl<TKDbComboBox>(fieldName);
            combo->SetMaxLength(ownLimit);
            QCOMPARE(combo->lineEdit()->maxLength(), expected);
            combo->lineEdit()->selectAll();
            KTest::ModalAnswerer::typeText(combo, longText);
            result = combo->currentText();
            break;
        }
        default:
            QFAIL("no such control");
        }
        // Without a limit the 40 letters must arrive whole. This holds for the number field too,
        // where the length is checked and nothing is written.
        QCOMPARE(result.size(), expected > 0 ? expected : longText.size());
    }

    void memoShowsAndWritesLines()
    {
        auto *memo = addControl<TKDbMemo>(QStringLiteral("notes"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("строка 1\nстрока 2"));
        m_person->Edit();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        KTest::ModalAnswerer::typeText(memo, QStringLiteral("третья"));
        // Without a focus change nothing writes the memo by itself, so the test asks for it. The
        // new line and its text must come back with the line breaks unchanged.
        memo->UpdateRecord();
        postAndReread();
        QCOMPARE(field(QStringLiteral("notes"))->AsString(),
            QStringLiteral("строка 1\nстрока 2\nтретья"));
    }

    void memoLeavesEnterToTheDialog_data()
    {
        QTest::addColumn<bool>("wantReturns");
        QTest::newRow("Enter adds a line") << true;
        QTest::newRow("Enter moves on") << false;
    }
    void memoLeavesEnterToTheDialog()
    {
        QFETCH(bool, wantReturns);
        // The Enter key is handled together with the dialog, so the controls live in its client
        // area and not in m_window. The dialog is a local object and takes them away before
        // cleanup() deletes m_source.
        TDialogTemplate dialog;
        dialog.CreateForm();
        auto *layout = new QVBoxLayout(dialog.ClientArea());
        auto *memo = new TKDbMemo(dialog.ClientArea());
        auto *next = new TKDbEdit(dialog.ClientArea());
        layout->addWidget(memo);
        layout->addWidget(next);
        memo->SetDataSource(m_source);
        memo->SetDataField(QStringLiteral("notes"));
        memo->SetWantReturns(wantReturns);
        m_person->Edit();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        // The notes start with one line break. If the memo wants returns, Enter adds a second and
        // the focus stays; otherwise the text is unchanged and the next control has the focus.
        QCOMPARE(memo->toPlainText().count(u'\n'), wantReturns ? 2 : 1);
        QCOMPARE(memo->hasFocus(), wantReturns);
        QCOMPARE(next->hasFocus(), !wantReturns);
    }

    void checkBoxValues_data()
    {
        // The initial and written columns are texts for both kinds of field. For the Boolean field
        // "1" and "0" mean true and false, and an empty text means null.
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("valueChecked");
        QTest::addColumn<QString>("valueUnchecked");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("written");
        QTest::newRow("Boolean true") << "active"
                                      << "True"
                                      << "False"
                                      << "1" << true << "0";
        QTest::newRow("Boolean false") << "active"
                                       << "True"
                                       << "False"
                                       << "0" << false << "1";
        // Null shows as unchecked, so the first click checks the box and writes true.
        QTest::newRow("Boolean null") << "active"
                                      << "True"
                                      << "False"
                                      << "" << false << "1";
        // The checked value may list several texts separated by semicolons. Each of them shows as
        // checked, in any case, but the first is the one written, as the row with "?" shows:
        // clicking that box stores "Y".
        QTest::newRow("text, first checked value") << "flag"
                                                   << "Y;Да"
                                                   << "N"
                                                   << "Y" << true << "N";
        QTest::newRow("text, second checked value, any case") << "flag"
                                                              << "Y;Да"
                                                              << "N"
                                                              << "да" << true << "N";
        QTest::newRow("text, other value") << "flag"
                                           << "Y;Да"
                                           << "N"
                                           << "?" << false << "Y";
        // With an empty unchecked value, clearing the box stores null.
        QTest::newRow("text, empty unchecked value clears") << "flag"
                                                            << "Y"
                                                            << ""
                                                            << "Y" << true << "";
    }
    void checkBoxValues()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, valueChecked);
        QFETCH(QString, valueUnchecked);
        QFETCH(QString, initial);
        QFETCH(bool, checked);
        QFETCH(QString, written);
        m_person->Edit();
        if (initial.isEmpty())
            field(fieldName)->Clear();
        else if (fieldName == QLatin1String("active"))
            field(fieldName)->SetAsBoolean(initial == QLatin1String("1"));
        else
            field(fieldName)->SetAsString(initial);
        // The starting value goes through the database before the control exists. The post also
        // ends the edit state, so Edit() is called again before the click.
        postAndReread();
        auto *box = addControl<TKDbCheckBox>(fieldName);
        box->SetValueChecked(valueChecked);
        box->SetValueUnchecked(valueUnchecked);
        QCOMPARE(box->isChecked(), checked);
        m_person->Edit();
        box->click();
        QVERIFY(!box->DataLink().Modified()); // written at once
        postAndReread();
        const TKField *f = field(fieldName);
        if (written.isEmpty())
            QVERIFY(f->IsNull());
        else if (fieldName == QLatin1String("active"))
            QCOMPARE(f->AsBoolean(), written == QLatin1String("1"));
        else
            QCOMPARE(f->AsString(), written);
        QCOMPARE(box->isChecked(), !checked);
    }

    void comboBoxTakesTypedAndPickedText()
    {
        auto *combo = addControl<TKDbComboBox>(QStringLiteral("flag"));
        combo->addItems({ QStringLiteral("Да"), QStringLiteral("Нет") });
        // The stored "Y" is not among the items and is still shown: the list offers texts but does
        // not restrict them.
        QCOMPARE(combo->currentText(), QStringLiteral("Y"));
        m_person->Edit();
        combo->lineEdit()->selectAll();
        KTest::ModalAnswerer::typeText(combo, QStringLiteral("Ф"));
        combo->UpdateRecord();
        QCOMPARE(field(QStringLiteral("flag"))->AsString(), QStringLiteral("Ф"));
        QCOMPARE(combo->count(), 2); // typed texts are not added to the list
        // Emitting the signal does not change the current entry, which still shows the typed text.
        // The control therefore has to take the text from the index it is given: entry 1 is "Нет".
        Q_EMIT combo->activated(1); // picked from the list: written at once
        QCOMPARE(field(QStringLiteral("flag"))->AsString(), QStringLiteral("Нет"));
        postAndReread();
        QCOMPARE(combo->currentText(), QStringLiteral("Нет"));
    }

    // ---- lookup combo -----------------------------------------------------------------------

    void lookupComboWritesKey()
    {
        auto *combo = addLookup();
        combo->SetNullValueKey(QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("Инженер"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Мастер"));
        QCOMPARE(combo->currentText(), QStringLiteral("Инженер"));
        QCOMPARE(combo->KeyValue().toInt(), 10);

        // Picking an entry writes its key, not its text.
        m_person->Edit();
        QVERIFY(showWindow());
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        // The key is in the field as soon as the entry changes; neither leaving the control nor
        // UpdateRecord() is needed.
        QCOMPARE(field(QStringLiteral("post_id"))->AsInteger(), 20);
        QCOMPARE(combo->currentText(), QStringLiteral("Мастер"));

        // A key the list does not hold shows nothing; a change elsewhere is shown.
        field(QStringLiteral("post_id"))->SetAsInteger(99);
        // The field keeps the unknown key 99; only the display is empty. Going back to 10 finds
        // the entry again.
        QCOMPARE(combo->currentIndex(), -1);
        field(QStringLiteral("post_id"))->SetAsInteger(10);
        QCOMPARE(combo->currentText(), QStringLiteral("Инженер"));

        // The null key clears the field.
        QTest::keyClick(combo, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(field(QStringLiteral("post_id"))->IsNull());
        QCOMPARE(combo->currentIndex(), -1);
        postAndReread();
        QVERIFY(field(QStringLiteral("post_id"))->IsNull());

        // Picking from the drop-down list.
        m_person->Edit();
        // The dataset is in edit state again at this point, as the post above had ended it. The
        // field is null, so the 20 checked below can only come from this pick.
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QVERIFY(view->isVisible());
        const QModelIndex second = view->model()->index(1, 0);
        view->setCurrentIndex(second);
        // Item views take mouse events on their viewport, and visualRect() gives the row's place
        // in its coordinates. A click sent to the view itself would not pick the row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
        QCOMPARE(field(QStringLiteral("post_id"))->AsInteger(), 20);
        postAndReread();
        QCOMPARE(field(QStringLiteral("post_id"))->AsInteger(), 20);
        QCOMPARE(combo->currentText(), QStringLiteral("Мастер"));
    }

    void lookupListFollowsItsDataSet()
    {
        auto *combo = addLookup();
        m_posts->Append();
        m_posts->FieldByName(QStringLiteral("id"))->SetAsInteger(30);
        m_posts->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Бригадир"));
        m_posts->Post();
        // The post alone makes the list load again. The new entry comes last because its id 30 is
        // the highest, and the person's own entry stays selected.
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("Бригадир"));
        QCOMPARE(combo->currentText(), QStringLiteral("Инженер"));
        m_posts->Close();
        QCOMPARE(combo->count(), 0);
        m_posts->Open();
        QCOMPARE(combo->count(), 3);
        // The empty list had no entry for key 10. When it is filled again the selection is found
        // from the field, which never changed.
        QCOMPARE(combo->currentText(), QStringLiteral("Инженер"));
        // Another list dataset given to the list source is taken at once.
        m_postsSource->SetDataSet(nullptr);
        // Taking the dataset away empties the list through the event queue, so the loop has to run
        // before the count is checked. Giving it back fills the list at once.
        QCoreApplication::processEvents();
        QCOMPARE(combo->count(), 0);
        m_postsSource->SetDataSet(m_posts.get());
        QCOMPARE(combo->count(), 3);
    }

    // ---- field text -------------------------------------------------------------------------

    void dbTextShowsFieldText_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("nullText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "name"
                              << "" << QStringLiteral("Иванов");
        QTest::newRow("memo in whole") << "notes"
                                       << "" << QStringLiteral("строка 1\nстрока 2");
        QTest::newRow("display format") << "amount"
                                        << "" << QStringLiteral("1,50");
        QTest::newRow("null without null text") << "passport"
                                                << "" << QString();
        QTest::newRow("null with null text")
            << "passport" << QStringLiteral("(нет)") << QStringLiteral("(нет)");
        // The null text stands for a null field and not for a missing one: with an unknown name
        // the control stays empty, and binding it does not fail.
        QTest::newRow("no such field") << "nothing" << QStringLiteral("(нет)") << QString();
    }
    void dbTextShowsFieldText()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, nullText);
        QFETCH(QString, expected);
        field(QStringLiteral("amount"))->SetDisplayFormat(QStringLiteral("0.00"));
        auto *text = addControl<TKDbText>(fieldName);
        text->SetNullText(nullText);
        // The text on the label and FieldText() must agree, including the null text and the line
        // break of the memo.
        QCOMPARE(text->text(), expected);
        QCOMPARE(text->FieldText(), expected);
        QVERIFY(!text->HasReadOnly());
    }

    void dbTextWaitsForEnabledControls()
    {
        auto *text = addControl<TKDbText>(QStringLiteral("name"));
        // Changes made between DisableControls() and EnableControls() reach the field but not the
        // controls. Enabling them brings the label up to date without a further change, so the two
        // calls have to come in pairs.
        m_person->DisableControls();
        m_person->Edit();
        field(QStringLiteral("name"))->SetAsString(QStringLiteral("Сидоров"));
        QCOMPARE(text->text(), QStringLiteral("Иванов"));
        m_person->EnableControls();
        QCOMPARE(text->text(), QStringLiteral("Сидоров"));
    }

    void dataSourceGoingAwayUnbindsControls()
    {
        auto *edit = addControl<TKDbEdit>(QStringLiteral("name"));
        QCOMPARE(edit->text(), QStringLiteral("Иванов"));
        delete m_source;
        // Deleting a child takes it out of m_window, so the window will not delete it twice. The
        // pointer would still be stale, hence the null.
        m_source = nullptr;
        // The binding is gone at once, but the old text is cleared only when the event loop runs.
        QCOMPARE(edit->DataSource(), nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(edit->text(), QString());
        m_person->Edit(); // nothing reaches the control any more
        field(QStringLiteral("name"))->SetAsString(QStringLiteral("Сидоров"));
        QCOMPARE(edit->text(), QString());
        // A dataset that goes away leaves its controls empty too.
        auto *source = new TKDataSource(m_window.get());
        source->SetDataSet(m_person.get());
        edit->SetDataSource(source);
        // The edit kept its field name while it had no source, so a new source is enough to show
        // the value, here the one not yet posted.
        QCOMPARE(edit->text(), QStringLiteral("Сидоров"));
        // The table is destroyed while still in edit state and with a control bound to it. The
        // source must forget it at once; cleanup() later resets an empty pointer.
        m_person.reset();
        QCOMPARE(source->DataSet(), nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(edit->text(), QString());
    }

    void windowDeletesDataSourceBeforeItsControls()
    {
        // Given a window owning a data source created before its controls (and so deleted
        // first), when the window is deleted, then nothing touches the controls half-way.
        auto *window = new QWidget;
        // Qt deletes children in the order they were added, so the source created first dies while
        // the box and the lookup still exist. Creating it later would no longer test this case.
        auto *source = new TKDataSource(window);
        source->SetDataSet(m_person.get());
        auto *layout = new QVBoxLayout(window);
        auto *box = new TKDbCheckBox(QStringLiteral("Активен"), window);
        box->SetDataSource(source);
        box->SetDataField(QStringLiteral("active"));
        layout->addWidget(box);
        auto *lookup = new TKDbLookupComboBox(window);
        lookup->SetDataSource(source);
        lookup->SetDataField(QStringLiteral("post_id"));
        // One source serves as data source and as list source, so its end reaches the lookup
        // through both bindings.
        lookup->SetListSource(source);
        lookup->SetKeyField(QStringLiteral("id"));
        layout->addWidget(lookup);
        QVERIFY(box->isChecked());
        QPointer<TKDbCheckBox> guard(box);
        delete window;
        // Losing a source queues work for the controls. Running the loop after they are gone shows
        // that none of it still reaches them.
        QCoreApplication::processEvents();
        QVERIFY(guard.isNull());
        // The links the two controls held on the dataset must be released. m_source is attached to
        // the same dataset but has no controls in this test, so the expected count is zero.
        QCOMPARE(m_person->DataLinks().size(), 0);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its meta-object
// code has to be included after the class is complete.
KADRIX_DB_TEST_MAIN(TestKDbControls)
#include "tst_kdbcontrols.moc"
