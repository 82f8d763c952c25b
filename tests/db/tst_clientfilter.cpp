// The client-side filter: parsing, evaluation over rows, and the errors of malformed texts.

#include "ClientFilter.h"
#include "Exceptions.h"
#include "TestSupport.h"

#include <QDateTime>
#include <optional>

namespace {

// A small in-memory row source: every value is optional (nullopt is null).
class TTestRows : public IFilterRowSource
{
public:
    // A field's position in `fields` is its index everywhere else: it is what FilterFieldIndex
    // returns and the second subscript into `rows`. Each row therefore needs one cell per field,
    // in the same order, because the accessors below don't check bounds.
    struct TField
    {
        QString name;
        TFilterValueKind kind;
    };
    using TValue = std::optional<QVariant>;

    std::vector<TField> fields;
    // Indexed as rows[row][field]. matchingIds reads cell 0 of each matching row as its id without
    // a null test, so a source used with it needs a non-null number in the first column.
    std::vector<std::vector<TValue>> rows;
    // Mutable because the interface's methods are const. bindsNamesOnceNotPerRow compares this
    // count before and after evaluation.
    mutable int nameLookups = 0;
    mutable int valueReads = 0;
    // When set, text fields are also offered as UTF-8 (as a column store keeps them).
    bool offerUtf8 = false;
    // Owns the bytes behind the view that FilterTextUtf8 hands out, so a view is good only until
    // the next successful call of that method on the same object.
    mutable QByteArray utf8Buffer;

    // A linear search that ignores case, so "ID" and "iD" both find "id". The first match wins,
    // and -1 means that there is no such field. The count goes up before the search, so failed
    // lookups are counted too.
    int FilterFieldIndex(const QString &name) const override
    {
        ++nameLookups;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    TFilterValueKind FilterFieldKind(int field) const override { return fields[field].kind; }
    // Has to be asked before a value is read: FilterNumber, FilterText and FilterTextUtf8
    // dereference the optional directly, which is undefined behaviour for a null cell.
    bool FilterIsNull(int field, int row) const override { return !rows[row][field].has_value(); }
    double FilterNumber(int field, int row) const override
    {
        ++valueReads;
        const QVariant &v = *rows[row][field];
        // Dates become day numbers on the scale checked by filterNumberOfDateTimeRoundTrips, so
        // they compare as plain doubles. Booleans take the other path: a stored 1 reads as 1.0.
        if (fields[field].kind == TFilterValueKind::DateTime)
            return DateTimeToFilterNumber(v.toDateTime());
        return v.toDouble();
    }
    QString FilterText(int field, int row) const override
    {
        ++valueReads;
        // Works for a cell of any kind. Salary 1500.5 reads as "1500.5", which is what lets
        // "salary like '15*'" find row 1.
        return rows[row][field]->toString();
    }
    bool FilterTextUtf8(int field, int row, std::string_view &text) const override
    {
        // False means that no UTF-8 form is offered, and `text` is left untouched. Fields that
        // aren't text decline even when offerUtf8 is set.
        if (!offerUtf8 || fields[field].kind != TFilterValueKind::Text)
            return false;
        ++valueReads;
        const QVariant &v = *rows[row][field];
        // A QByteArray cell passes through byte for byte, so a test can supply malformed UTF-8. A
        // QString cell is encoded here and is well-formed unless it holds a lone surrogate.
        utf8Buffer = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        text = std::string_view(utf8Buffer.constData(), size_t(utf8Buffer.size()));
        return true;
    }

    // Ids come out in row order, so expected lists must be in that order too. Matches takes only a
    // row number, so the expression has to be one parsed against this same object.
    QList<int> matchingIds(const TKFilterExpression &e) const
    {
        QList<int> ids;
        for (int r = 0; r < int(rows.size()); ++r)
            if (e.Matches(r))
                ids << rows[r][0]->toInt();
        return ids;
    }
};

// The nulls are spread so that each kind of field has one: owner_id in row 2, born in row 3,
// salary and the department in row 4, fio and blocked in row 6. Row 5 holds an empty department
// and a zero salary, which must not be taken for null. Changing a cell can change many expected
// lists in selectsRows_data.
TTestRows employees()
{
    TTestRows t;
    t.fields = { { "id", TFilterValueKind::Number }, { "owner_id", TFilterValueKind::Number },
        { "fio", TFilterValueKind::Text }, { "born", TFilterValueKind::DateTime },
        { "blocked", TFilterValueKind::Boolean }, { "salary", TFilterValueKind::Number },
        { "Отдел", TFilterValueKind::Text } };
    // Without a time the result is midnight. Rows 1 and 5 share the date 5 March 1980 but differ
    // in time (00:00 and 12:00), which separates comparing dates from comparing moments.
    const auto dt = [](int y, int m, int d, int h = 0, int n = 0) {
        return QVariant(QDateTime(QDate(y, m, d), QTime(h, n)));
    };
    using V = TTestRows::TValue;
    t.rows = {
        { V(1), V(0), V("Иванов Иван"), V(dt(1980, 3, 5)), V(0), V(1500.5), V("Склад") },
        { V(2), std::nullopt, V("иванова Анна"), V(dt(1991, 12, 31, 23, 59)), V(1), V(2000),
            V("склад") },
        { V(3), V(1), V("Петров Пётр"), std::nullopt, V(0), V(-10), V("Цех №1") },
        { V(4), V(1), V("O'Brien Шон"), V(dt(2000, 1, 1)), V(1), std::nullopt, std::nullopt },
        { V(5), V(2), V("Ёжиков 50%_скидка"), V(dt(1980, 3, 5, 12, 0)), V(0), V(0), V("") },
        { V(6), V(0), std::nullopt, V(dt(1975, 6, 15)), std::nullopt, V(1e6), V("Офис") },
    };
    return t;
}

} // namespace

// Qt Test pairs slots by name: X_data fills a table, and X runs once for each of its rows, reading
// them with QFETCH. Renaming one of a pair means renaming the other.
class TestClientFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectsRows_data();
    void selectsRows();
    void matchesWholeCharacters_data();
    void matchesWholeCharacters();
    void rejectsMalformedText_data();
    void rejectsMalformedText();
    void bindsNamesOnceNotPerRow();
    void filterNumberOfDateTimeRoundTrips_data();
    void filterNumberOfDateTimeRoundTrips();
};

void TestClientFilter::selectsRows_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("ids");

    using L = QList<int>;
    QTest::newRow("empty text matches all") << "   " << L { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("owner zero or null") << "[owner_id]=0 OR [owner_id]=NULL" << L { 1, 2, 6 };
    QTest::newRow("not null") << "owner_id <> NULL" << L { 1, 3, 4, 5, 6 };
    QTest::newRow("is null / is not null")
        << "salary IS NULL or fio is not null and id>5" << L { 4 };
    // Row 2 has a null owner, so the comparison is false for it even with <>. The next case
    // negates a comparison instead: the false result for row 2 turns true, so row 2 is selected.
    // The logic has two values, unlike SQL's three.
    QTest::newRow("null never compares") << "owner_id <> 1" << L { 1, 5, 6 };
    QTest::newRow("not of comparison with null") << "NOT (owner_id = 1)" << L { 1, 2, 5, 6 };
    QTest::newRow("like prefix, case-insensitive cyrillic") << "fio LIKE 'Ив*'" << L { 1, 2 };
    QTest::newRow("like with percent") << "fio LIKE 'ИВАН%'" << L { 1, 2 };
    QTest::newRow("like anywhere") << "fio like '*ов*'" << L { 1, 2, 3, 5 };
    QTest::newRow("like suffix") << "fio like '%анна'" << L { 2 };
    QTest::newRow("like one character")
        << "fio like 'Петров П?тр' or fio like 'O_Brien*'" << L { 3, 4 };
    // Row 3 is spelled with "ё". Case is folded but "ё" and "е" stay different letters, so nothing
    // matches.
    QTest::newRow("yo is its own letter") << "fio like 'Петров Петр'" << L {};
    QTest::newRow("like exact without wildcards") << "fio LIKE 'иванов иван'" << L { 1 };
    QTest::newRow("like several pieces") << "fio like 'Ё*50*ка'" << L { 5 };
    // A star accepts any text, even an empty one, but row 6 has a null fio and is left out. NOT
    // LIKE in the next case leaves it out as well.
    QTest::newRow("like star alone matches non-null") << "fio like '*'" << L { 1, 2, 3, 4, 5 };
    QTest::newRow("not like") << "fio NOT LIKE 'Ив*'" << L { 3, 4, 5 };
    QTest::newRow("like on a number field uses its text") << "salary like '15*'" << L { 1 };
    QTest::newRow("doubled quote in string") << "fio = 'o''brien шон'" << L { 4 };
    QTest::newRow("text equality ignores case") << "[Отдел] = 'СКЛАД'" << L { 1, 2 };
    // Row 4 starts with a Latin letter, which sorts before Cyrillic. Row 5 stays out because the
    // order is that of case-folded characters: "ё" is U+0451, above "и" at U+0438. Comparing the
    // raw capitals would let it in, as U+0401 is below U+0418.
    QTest::newRow("text less than") << "fio < 'И'" << L { 4 };
    QTest::newRow("empty text is not null") << "Отдел = ''" << L { 5 };
    QTest::newRow("numbers") << "salary >= 1500.5 AND salary < 1e6" << L { 1, 2 };
    QTest::newRow("negative number") << "salary = -10 or salary <= -100" << L { 3 };
    QTest::newRow("value on the left") << "2000 <= salary" << L { 2, 6 };
    // Quoted text is converted for a number field, and a decimal comma is accepted: '1500,5'
    // equals the stored 1500.5.
    QTest::newRow("number as quoted text") << "salary = '1500,5'" << L { 1 };
    QTest::newRow("boolean true") << "blocked = TRUE" << L { 2, 4 };
    // The stored value is 1, so a boolean field is compared by truth and not by number: any of
    // TRUE, 1 or -1 would stand for true. Row 6 is null and matches neither true nor false.
    QTest::newRow("boolean as -1") << "blocked = -1" << L { 2, 4 };
    QTest::newRow("boolean false") << "blocked = 0" << L { 1, 3, 5 };
    QTest::newRow("boolean quoted") << "blocked <> 'True'" << L { 1, 3, 5 };
    // A literal without a time means midnight, so row 1 matches and row 5, at noon on the same
    // day, doesn't. The case with 11:59 below picks up row 5.
    QTest::newRow("date literal day first with dots") << "born = #05.03.1980#" << L { 1 };
    QTest::newRow("date as string") << "born >= '31.12.1991'" << L { 2, 4 };
    QTest::newRow("date with time") << "born > #05.03.1980 11:59#" << L { 2, 4, 5 };
    QTest::newRow("date slash is month first") << "born < #03/06/1980#" << L { 1, 5, 6 };
    QTest::newRow("date ISO") << "born >= '2000-01-01'" << L { 4 };
    QTest::newRow("precedence: AND before OR") << "id = 1 OR id = 2 AND blocked = 0" << L { 1 };
    QTest::newRow("parentheses") << "(id = 1 OR id = 2) AND blocked = 0" << L { 1 };
    QTest::newRow("nested not") << "NOT NOT (id = 3)" << L { 3 };
    QTest::newRow("keywords in any case")
        << "id=1 or ID=2 Or iD=3 aNd not fio like 'x*'" << L { 1, 2, 3 };
    QTest::newRow("bracketed reserved word as a name") << "[id] > 5" << L { 6 };
    QTest::newRow("field compared with field") << "owner_id < id and id <= 2" << L { 1 };
    QTest::newRow("constant true") << "1=1" << L { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("constant false") << "1=0 or 'a'='b'" << L {};
    QTest::newRow("not equal as !=") << "id != 1 and id < 3" << L { 2 };
}

void TestClientFilter::selectsRows()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, ids);
    // The same rows whether the source hands out texts as QString or as UTF-8.
    for (const bool utf8 : { false, true }) {
        // A fresh source for each pass, declared before the expression so that it outlives it.
        // Fields such as salary decline UTF-8, so the second pass also covers a mix of both forms.
        TTestRows rows = employees();
        rows.offerUtf8 = utf8;
        const auto e = TKFilterExpression::Parse(filter, rows);
        QCOMPARE(rows.matchingIds(*e), ids);
    }
}

void TestClientFilter::matchesWholeCharacters_data()
{
    QTest::addColumn<QVariant>("text"); // a QString, or raw bytes for the UTF-8 form only
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("matches");
    // The emoji takes two UTF-16 units and four UTF-8 bytes, yet one "?" must consume all of it in
    // both forms.
    QTest::newRow("? takes a character outside the BMP")
        << QVariant("Тест 😀 x") << "t LIKE 'тест ? X'" << true;
    QTest::newRow("pattern with such a character")
        << QVariant("Тест 😀 x") << "t LIKE '*😀*'" << true;
    QTest::newRow("equality with such a character")
        << QVariant("ТЕСТ 😀 X") << "t = 'тест 😀 x'" << true;
    // U+10400 folds to U+10428. Each is a surrogate pair in UTF-16, so folding one unit at a time
    // would miss the match.
    QTest::newRow("deseret letters fold") << QVariant("𐐀") << "t = '𐐨'" << true;
    QTest::newRow("greek and latin-1") << QVariant("ÅNGSTRÖM Σ") << "t LIKE 'ångström σ'" << true;
    QTest::newRow("star runs collapse") << QVariant("abc") << "t LIKE 'a***c'" << true;
    // If the star takes nothing, "aa" fits but the pattern's "b" meets the third "a". The star has
    // to take the first "a" and leave "aab" for the rest.
    QTest::newRow("backtracking over repeats") << QVariant("aaab") << "t LIKE '*aab'" << true;
    QTest::newRow("run then one character") << QVariant("xyz") << "t LIKE '*?z'" << true;
    QTest::newRow("too short for the pattern") << QVariant("ab") << "t LIKE 'a?b'" << false;
    QTest::newRow("empty pattern matches empty text") << QVariant("") << "t LIKE ''" << true;
    QTest::newRow("empty pattern, some text") << QVariant("a") << "t LIKE ''" << false;
    QTest::newRow("wildcards are literal in equality") << QVariant("a*") << "t = 'a*'" << true;
    QTest::newRow("equality is not a pattern") << QVariant("abc") << "t = 'a*'" << false;
    // After C++ unescaping the filter holds 10\%*, so the percent sign is literal and only the
    // star is a wildcard. "10% скидка" fits, while "100 скидка" in the next case has a 0 where the
    // percent sign must be.
    QTest::newRow("escaped percent is literal")
        << QVariant("10% скидка") << "t LIKE '10\\%*' ESCAPE '\\'" << true;
    QTest::newRow("escaped percent is no run")
        << QVariant("100 скидка") << "t LIKE '10\\%*' ESCAPE '\\'" << false;
    QTest::newRow("escaped underscore is no character")
        << QVariant("aXb") << "t LIKE 'a!_b' ESCAPE '!'" << false;
    // The C++ text is a\b and the pattern reaches the parser as A\\B, where the doubled escape
    // stands for one backslash.
    QTest::newRow("escaped escape, exact length")
        << QVariant("a\\b") << "t LIKE 'A\\\\B' ESCAPE '\\'" << true;
    // 0xFF is never valid in UTF-8, and 0xC3 lacks its continuation byte, so each reads as one
    // replacement character and takes one "?". The literal is split because "c" and "d" are hex
    // digits and would otherwise be absorbed into the \xC3 escape.
    QTest::newRow("malformed UTF-8 reads as a replacement") << QVariant(QByteArray("ab\xFF\xC3"
                                                                                   "cd"))
                                                            << "t LIKE 'ab??cd'" << true;
    QTest::newRow("cut-off sequence at the end")
        << QVariant(QByteArray("ab\xD0")) << "t LIKE 'ab?'" << true;
}

void TestClientFilter::matchesWholeCharacters()
{
    QFETCH(QVariant, text);
    QFETCH(QString, filter);
    QFETCH(bool, matches);
    TTestRows rows;
    rows.fields = { { "t", TFilterValueKind::Text } };
    rows.rows = { { TTestRows::TValue(text) } };
    const bool bytesOnly = text.typeId() == QMetaType::QByteArray;
    for (const bool utf8 : { false, true }) {
        // Raw bytes are meant for the UTF-8 form alone, so these cases run one pass instead of
        // two.
        if (bytesOnly && !utf8)
            continue;
        rows.offerUtf8 = utf8;
        const auto e = TKFilterExpression::Parse(filter, rows);
        QVERIFY2(e->Matches(0) == matches, utf8 ? "UTF-8" : "UTF-16");
    }
}

// Each message is a fragment that the error must contain; the first case spells out nearly the
// whole text. Positions count characters from 1: in "id=1 and [Нет такого]=2" nine characters come
// before the bracket, hence position 10.
void TestClientFilter::rejectsMalformedText_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown field") << "fio2 = 'x'"
                                   << "Ошибка в условии фильтра \"fio2 = 'x'\": поле \"fio2\" не "
                                      "найдено (позиция 1)!";
    QTest::newRow("unknown bracketed field") << "id=1 and [Нет такого]=2"
                                             << "поле \"Нет такого\" не найдено (позиция 10)";
    QTest::newRow("unclosed quote") << "fio = 'abc"
                                    << "не закрыта кавычка (позиция 7)";
    QTest::newRow("unclosed parenthesis") << "(id = 1 or id = 2"
                                          << "не закрыта скобка, открытая в позиции 1";
    QTest::newRow("extra closing parenthesis") << "id = 1)"
                                               << "лишний текст \")\"";
    QTest::newRow("missing operator") << "id 1"
                                      << "ожидался оператор сравнения вместо \"1\"";
    QTest::newRow("missing value") << "id ="
                                   << "условие не закончено";
    QTest::newRow("dangling and") << "id = 1 AND"
                                  << "условие не закончено";
    QTest::newRow("unclosed bracket") << "[id = 1"
                                      << "не закрыта скобка \"[\"";
    QTest::newRow("empty bracket") << "[] = 1"
                                   << "пустое имя поля";
    QTest::newRow("bad character") << "id = 1 ; drop"
                                   << "недопустимый символ \";\"";
    QTest::newRow("arithmetic is not part of the syntax") << "id = owner_id + 0"
                                                          << "недопустимый символ \"+\"";
    // The reported number ends at the first character that can't belong to it, so "12abc" is
    // quoted as "12a".
    QTest::newRow("bad number") << "id = 12abc"
                                << "неверное число \"12a\"";
    QTest::newRow("text for number field") << "salary = 'много'"
                                           << "значение \"много\" не является числом для поля "
                                              "\"salary\"";
    // The literal has the right form, but February has no 31st day, so the calendar check rejects
    // it.
    QTest::newRow("bad date") << "born = #31.02.2000#"
                              << "неверная дата \"31.02.2000\"";
    QTest::newRow("unclosed date") << "born = #01.01.2000"
                                   << "не закрыт знак \"#\" даты";
    QTest::newRow("null with less") << "id < NULL"
                                    << "NULL сравнивается только операторами";
    QTest::newRow("like without string") << "fio LIKE 5"
                                         << "после LIKE ожидался образец";
    QTest::newRow("like on a value") << "'a' LIKE 'a'"
                                     << "слева от LIKE должно стоять имя поля";
    QTest::newRow("not without like") << "fio NOT = 'a'"
                                      << "после NOT ожидалось LIKE";
    // Constants of one kind may be compared without a field, as "1=1" and "'a'='b'" show in
    // selectsRows_data. Here a text meets a number, and no field is there to decide the type of
    // the comparison.
    QTest::newRow("no field at all") << "'a' = 1"
                                     << "в сравнении нет имени поля";
    QTest::newRow("boolean with a date") << "blocked = #01.01.2000#"
                                         << "логическое поле \"blocked\" нельзя сравнивать с датой";
    QTest::newRow("text with boolean") << "fio = true"
                                       << "текстовое поле \"fio\" нельзя сравнивать";
    QTest::newRow("only a keyword") << "AND"
                                    << "ожидалось поле или значение вместо \"AND\"";
}

void TestClientFilter::rejectsMalformedText()
{
    QFETCH(QString, filter);
    QFETCH(QString, message);
    const TTestRows rows = employees();
    try {
        TKFilterExpression::Parse(filter, rows);
        // Reached only if Parse didn't throw. An exception of another type isn't caught here and
        // fails the test through Qt Test.
        QFAIL("the filter text was accepted");
    } catch (const EDataSetError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY(e.message().startsWith(QStringLiteral("Ошибка в условии фильтра \"")));
    }
}

void TestClientFilter::bindsNamesOnceNotPerRow()
{
    // Given 1,000 rows, when a filter naming three fields is evaluated over all of them,
    // then field names were looked up only while compiling.
    TTestRows rows = employees();
    // Copied before the clear, because the thousand rows are built by cycling through these six.
    const auto base = rows.rows;
    rows.rows.clear();
    for (int i = 0; i < 1000; ++i)
        rows.rows.push_back(base[size_t(i % 6)]);
    // Row 1 matches by its owner, row 2 by its name and row 6 by both owner and salary. Rows 3, 4
    // and 5 fail all three parts: their salaries are -10, null and 0.
    const auto e = TKFilterExpression::Parse("[owner_id]=0 OR fio LIKE 'Ив*' OR salary > 0", rows);
    const int lookups = rows.nameLookups;
    QCOMPARE(lookups, 3);
    int matched = 0;
    for (int r = 0; r < 1000; ++r)
        matched += e->Matches(r) ? 1 : 0;
    QCOMPARE(rows.nameLookups, lookups);
    QVERIFY(rows.valueReads > 0);
    // Ids 1, 2 and 6 of every six rows match: 166 full cycles and ids 1-4 of the last.
    QCOMPARE(matched, 166 * 3 + 2);
}

// The number counts days from 30 December 1899, with the time of day as a fraction. It stays
// linear below zero: 18:00 on the 29th is six hours before the start, so -0.25. OLE automation
// dates would write that moment as -1.75.
void TestClientFilter::filterNumberOfDateTimeRoundTrips_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<double>("number");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("noon next day") << QDateTime(QDate(1899, 12, 31), QTime(12, 0)) << 1.5;
    QTest::newRow("modern") << QDateTime(QDate(2007, 3, 5), QTime(6, 0)) << 39146.25;
    QTest::newRow("before epoch") << QDateTime(QDate(1899, 12, 29), QTime(18, 0)) << -0.25;
}

void TestClientFilter::filterNumberOfDateTimeRoundTrips()
{
    QFETCH(QDateTime, value);
    QFETCH(double, number);
    // The sample times are whole quarters of a day, which a double holds exactly, so the way back
    // can be compared for equality.
    QCOMPARE(DateTimeToFilterNumber(value), number);
    QCOMPARE(FilterNumberToDateTime(number), value);
}

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included after it;
// without that include its meta-object code would be missing at link time.
KADRIX_TEST_MAIN(TestClientFilter)
#include "tst_clientfilter.moc"
