// The expression language of report templates: literals, precedence, NULL rules, comparisons in
// Russian order, the functions, IIF computing only its chosen branch, fields and names through
// the resolver, totals and look-ups handed to the context, texts with holes, and the parser's
// limits and refusals.

#include "RptExpr.h"
#include "TestSupport.h"

#include <QDate>

namespace {

// Two datasets with a few fields, two names and a total: what a test expression may read.
class TFixture : public IRptNameResolver, public IRptEvalContext
{
public:
    // Keys are upper case because ResolveField folds what it is asked for before searching. PHONE
    // is present with a null value, so it resolves like any other field and serves the NULL rows,
    // unlike a key that is absent and gets refused.
    QMap<QString, QVariant> fields {
        { QStringLiteral("EMPLOYEES.FIO"), QStringLiteral("Иванов Иван") },
        { QStringLiteral("EMPLOYEES.AGE"), qint64(42) },
        { QStringLiteral("EMPLOYEES.SALARY"), 1234.5 },
        { QStringLiteral("EMPLOYEES.BIRTHDAY"), QDate(1982, 3, 15) },
        { QStringLiteral("EMPLOYEES.PHONE"), QVariant() },
        { QStringLiteral("TEAMS.NAME"), QStringLiteral("Бригада №1") },
    };
    // A field's slot is its index here: ResolveField appends the key and FieldValue reads it back
    // by position. Entries must not be removed or reordered while a compiled expression still
    // holds their slots.
    QStringList slots;
    QMap<QString, QVariant> names { { QStringLiteral("FILTERUSER"), QStringLiteral("Все") },
        { QStringLiteral("LIMIT"), qint64(10) } };
    // The same scheme for provider names, numbered separately from the field slots.
    QStringList nameSlots;
    // Counts FieldValue calls, not resolutions, so a test can tell whether a compiled field was
    // really read.
    int fieldReads = 0;
    // One entry per accepted total, in the order the compiler asked for them; the index doubles as
    // the slot.
    QList<QPair<TRptAggregate, QString>> aggregates;

    bool ResolveField(const QString &ds, const QString &f, int &slot, QString &error) override
    {
        // Folding makes employees."fio" and EMPLOYEES.FIO the same key, so rows may spell a field
        // in any case.
        const QString key = (ds + u'.' + f).toUpper();
        if (!fields.contains(key)) {
            error = QStringLiteral("нет поля %1").arg(key);
            return false;
        }
        // The size is taken before the append, so the first field gets slot 0. Resolving the same
        // field twice simply yields two slots with the same key.
        slot = int(slots.size());
        slots << key;
        return true;
    }
    bool ResolveName(const QString &name, TRptNameBinding &binding, QString &error) override
    {
        TRptSystemValue system;
        // System names are tried first, so a provider entry with the same name would be hidden.
        // Here the slot carries the enum value itself, not an index into nameSlots.
        if (RptSystemValueFromName(name, system)) {
            binding.kind = TRptNameBinding::System;
            binding.slot = int(system);
            return true;
        }
        if (!names.contains(name.toUpper())) {
            error = QStringLiteral("нет имени %1").arg(name);
            return false;
        }
        binding.kind = TRptNameBinding::Provider;
        binding.slot = int(nameSlots.size());
        nameSlots << name.toUpper();
        return true;
    }
    bool ResolveAggregate(TRptAggregate kind, const TRptExprNodePtr &, const QString &band,
        int &slot, QString &error) override
    {
        // An empty band means the expression named none, as in COUNT(), and is accepted. The band
        // is compared case-sensitively, unlike fields and provider names.
        if (!band.isEmpty() && band != QLatin1String("MasterData1")) {
            error = QStringLiteral("нет бэнда %1").arg(band);
            return false;
        }
        slot = int(aggregates.size());
        aggregates << qMakePair(kind, band);
        return true;
    }
    bool ResolveLookup(const QString &ds, const QString &key, const QString &result, int &slot,
        QString &error) override
    {
        if (ds != QLatin1String("teams")) {
            error = QStringLiteral("нет набора данных %1").arg(ds);
            return false;
        }
        Q_UNUSED(key);
        Q_UNUSED(result);
        // A fixed, recognisable number: finding 7 in the text built by LookupValue proves that the
        // slot set here came back at evaluation.
        slot = 7;
        return true;
    }

    QVariant FieldValue(int slot) override
    {
        // Counted before the read, so even a read of a null field shows up in the tally.
        ++fieldReads;
        return fields.value(slots.at(slot));
    }
    QVariant NameValue(const TRptNameBinding &b) override
    {
        // The kind decides how the slot is read: as an enum value for system names, as a position
        // in nameSlots for provider names.
        if (b.kind == TRptNameBinding::System) {
            switch (TRptSystemValue(b.slot)) {
            case TRptSystemValue::Page:
                return qint64(3);
            case TRptSystemValue::TotalPages:
                return qint64(12);
            case TRptSystemValue::Date:
                // A fixed leap day keeps the date rows independent of the clock and lets them
                // reach the month-end cases.
                return QDate(2024, 2, 29);
            default:
                return QVariant();
            }
        }
        return names.value(nameSlots.at(b.slot));
    }
    // The value gives away the slot: the first total resolved yields 100, the second 101.
    QVariant AggregateValue(int slot) override { return qint64(100 + slot); }
    QVariant LookupValue(int slot, const QVariant &key) override
    {
        return QStringLiteral("look %1 %2").arg(slot).arg(key.toString());
    }

    // Compiles and evaluates against the same object because the slots handed out while compiling
    // index this fixture's own lists; another fixture could not interpret them.
    QVariant eval(const QString &text)
    {
        return TRptExpression::Compile(text, *this).Evaluate(*this);
    }
};

// Returns the message of the refusal, or an empty string when the text compiles. A fresh fixture
// for each call keeps slots from one expression out of the next.
QString compileError(const QString &text)
{
    TFixture f;
    try {
        TRptExpression::Compile(text, f);
    } catch (const ERptError &e) {
        return e.message();
    }
    return QString();
}

// Catches errors from compiling as well as from evaluating; the caller tells them apart by the
// message prefix.
QString evalError(const QString &text)
{
    TFixture f;
    try {
        f.eval(text);
    } catch (const ERptError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(QVariant)

class TestReportExpr : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with values() by the _data suffix and runs that slot once per row.
    // Expected values are written with exact types, such as qint64(12) against 12.0, because
    // values() compares the type too.
    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char *name, const QString &text, const QVariant &v) {
            QTest::newRow(name) << text << v;
        };
        row("integer", QStringLiteral("12"), qint64(12));
        row("float", QStringLiteral("1.5"), 1.5);
        row("text", QStringLiteral("'it''s'"), QStringLiteral("it's"));
        // 2 + 12 - 2 is 12, yet the result is expected as a double: the division makes it so even
        // though 6 / 3 is exact.
        row("precedence", QStringLiteral("2 + 3 * 4 - 6 / 3"), 12.0);
        row("parentheses", QStringLiteral("(2 + 3) * 4"), qint64(20));
        row("unary minus", QStringLiteral("-(2 - 5) * -1"), qint64(-3));
        // div and mod bind like multiplication: 17 div 5 is 3, times 10 is 30, plus 17 mod 5,
        // which is 2, gives 32.
        row("div mod", QStringLiteral("17 div 5 * 10 + 17 mod 5"), qint64(32));
        // The product, 9e19, is beyond the 64-bit integer maximum of about 9.22e18, so it must
        // turn into a double instead of wrapping round.
        row("integer overflow goes float", QStringLiteral("9000000000000000000 * 10"), 9e19);
        row("join text and number", QStringLiteral("'Стр. ' + Page + ' из ' + TotalPages"),
            QStringLiteral("Стр. 3 из 12"));
        // In a join a null counts as empty text, while in the arithmetic of the next row it makes
        // the whole result null.
        row("join null", QStringLiteral("'Тел.: ' + employees.\"phone\""),
            QStringLiteral("Тел.: "));
        row("null arithmetic", QStringLiteral("employees.\"phone\" * 2"), QVariant());
        // Equality with NULL gives a plain true or false, not null as in SQL, and ordering against
        // a null gives false.
        row("null equals null", QStringLiteral("employees.\"phone\" = NULL"), true);
        row("value equals null", QStringLiteral("employees.\"age\" = NULL"), false);
        row("null less", QStringLiteral("employees.\"phone\" < 5"), false);
        // The second half is what plain code-point order would get wrong: there 'Ё' sorts before
        // 'е'. In Russian order the two letters rank together, so 'ж' against 'л' decides.
        row("russian order", QStringLiteral("'Ёлкин' < 'Жуков' AND 'ежов' < 'Ёлкин'"), true);
        row("number against text", QStringLiteral("employees.\"age\" = '42'"), true);
        row("date compare", QStringLiteral("employees.\"birthday\" < ENCODEDATE(1990, 1, 1)"),
            true);
        row("date minus date", QStringLiteral("ENCODEDATE(2024, 3, 1) - ENCODEDATE(2024, 2, 1)"),
            qint64(29));
        row("date plus days", QStringLiteral("Date + 1"), QDate(2024, 3, 1));
        // NOT must cover the whole comparison 1 > 2, not just the 1.
        row("not and or", QStringLiteral("NOT 1 > 2 AND (FALSE OR 3 >= 3)"), true);
        row("iif", QStringLiteral("IIF(employees.\"age\" >= 18, 'взрослый', 'ребенок')"),
            QStringLiteral("взрослый"));
        // Division by zero is an evaluation error, so this row passes only if the untaken branch
        // is neither computed nor folded while compiling.
        row("iif lazy", QStringLiteral("IIF(TRUE, 1, 1 / 0)"), qint64(1));
        row("upper lower", QStringLiteral("UPPER('ёжик') + LOWER('ЁЖ')"), QStringLiteral("ЁЖИКёж"));
        row("trim length", QStringLiteral("LENGTH(TRIM('  абв  '))"), qint64(3));
        // Positions start at 1, so characters 1 to 6 are the surname.
        row("copy", QStringLiteral("COPY(employees.\"fio\", 1, 6)"), QStringLiteral("Иванов"));
        row("copy past end", QStringLiteral("COPY('абв', 9, 2)"), QString());
        row("left right", QStringLiteral("LEFT('абвгд', 2) + RIGHT('абвгд', 2)"),
            QStringLiteral("абгд"));
        // The space before the second word is character 7 of the field, and a text that is not
        // found gives 0, so the sum is 7.
        row("pos", QStringLiteral("POS(' Иван', employees.\"fio\") + POS('я', 'абв')"), qint64(7));
        row("replace", QStringLiteral("REPLACE('а-б-в', '-', ', ')"), QStringLiteral("а, б, в"));
        row("round", QStringLiteral("ROUND(2.345, 2)"), 2.35);
        // A half goes up to 3, where rounding to even would give 2. Without a digits argument the
        // result is an integer.
        row("round whole", QStringLiteral("ROUND(2.5)"), qint64(3));
        // TRUNC cuts towards zero: -2 + 4 is 2, where rounding down would give -3 + 4 = 1.
        row("trunc abs", QStringLiteral("TRUNC(-2.7) + ABS(-4)"), qint64(2));
        row("format float", QStringLiteral("FORMATFLOAT('#,##0.00', employees.\"salary\")"),
            QStringLiteral("1 234,50"));
        row("format date", QStringLiteral("FORMATDATETIME('dddddd', employees.\"birthday\")"),
            QStringLiteral("15 марта 1982 г."));
        row("year month day", QStringLiteral("YEAR(Date) * 10000 + MONTH(Date) * 100 + DAY(Date)"),
            qint64(20240229));
        // 29 February 2025 does not exist, so the day is pulled back to the last one of the month.
        row("incmonth leap", QStringLiteral("INCMONTH(Date, 12)"), QDate(2025, 2, 28));
        row("incday incyear", QStringLiteral("INCYEAR(INCDAY(Date, 1), -1)"), QDate(2023, 3, 1));
        // From 15 March 1982 to 29 February 2024 the years differ by 42, but that year's birthday
        // has not come yet, so 41 are complete.
        row("age", QStringLiteral("YEARSBETWEEN(employees.\"birthday\", Date)"), qint64(41));
        row("age on birthday",
            QStringLiteral("YEARSBETWEEN(ENCODEDATE(2000, 2, 29), ENCODEDATE(2024, 2, 29))"),
            qint64(24));
        // Both directions use the decimal comma: VAL reads 2,25, doubling gives 4.5, and the join
        // writes it as 4,5.
        row("str val", QStringLiteral("STR(1.5) + '|' + VAL('2,25') * 2"),
            QStringLiteral("1,5|4,5"));
        row("isnull nvl",
            QStringLiteral("IIF(ISNULL(employees.\"phone\"), NVL(NULL, 'нет'), 'да')"),
            QStringLiteral("нет"));
        row("provider name any case", QStringLiteral("filteruser"), QStringLiteral("Все"));
        row("variable arithmetic", QStringLiteral("Limit * 2"), qint64(20));
        // COUNT is resolved first and gets slot 0, SUM gets slot 1, so the fixture returns 100 +
        // 101.
        row("total", QStringLiteral("COUNT() + SUM(employees.\"age\")"), qint64(201));
        row("lookup", QStringLiteral("LOOKUP('teams', 'id', 5, 'name')"),
            QStringLiteral("look 7 5"));
        row("field without quotes", QStringLiteral("employees.age + 1"), qint64(43));
    }
    void values()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        TFixture f;
        const QVariant v = f.eval(text);
        // Nullness is compared first and on its own, so a null result passes whatever type it
        // carries, and a null on one side alone fails here.
        QCOMPARE(RptIsNull(v), RptIsNull(expected));
        if (!RptIsNull(expected)) {
            // QVariant equality converts between numeric types, so without this check an integer
            // 12 would pass for 12.0.
            QCOMPARE(v.typeId(), expected.typeId());
            QCOMPARE(v, expected);
        }
    }

    void iifComputesOnlyItsBranch()
    {
        TFixture f;
        const TRptExpression e = TRptExpression::Compile(
            QStringLiteral("IIF(Page > 5, employees.\"fio\", 'коротко')"), f);
        QCOMPARE(e.Evaluate(f), QVariant(QStringLiteral("коротко")));
        // Page is 3, so the condition is false and the field belongs to the untaken branch; a
        // count of zero shows that it was not fetched.
        QCOMPARE(f.fieldReads, 0);
    }

    void totalsReachTheResolver()
    {
        TFixture f;
        TRptExpression::Compile(
            QStringLiteral("SUM(employees.\"age\", MasterData1) + COUNT() + AVG(1) + MIN(2) + "
                           "MAX(3) + COUNT(employees.\"phone\")"),
            f);
        // Nothing is evaluated: the list is filled by ResolveAggregate during compilation. It
        // follows the text from left to right, so index 1 is the first COUNT and index 4 is MAX.
        QCOMPARE(f.aggregates.size(), 6);
        QCOMPARE(f.aggregates.at(0).first, TRptAggregate::Sum);
        QCOMPARE(f.aggregates.at(0).second, QStringLiteral("MasterData1"));
        QCOMPARE(f.aggregates.at(1).first, TRptAggregate::Count);
        QCOMPARE(f.aggregates.at(4).first, TRptAggregate::Max);
    }

    // Each reason is a fragment of the expected message. Some, such as "нет имени", are the
    // fixture's own words, which shows that the resolver's error text is carried into the
    // exception.
    void refusedWhenCompiled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown function")
            << QStringLiteral("SHELL('ls')") << QStringLiteral("неизвестная функция SHELL");
        QTest::newRow("unknown name") << QStringLiteral("Password") << QStringLiteral("нет имени");
        QTest::newRow("unknown field")
            << QStringLiteral("employees.\"pswd\"") << QStringLiteral("нет поля");
        QTest::newRow("arguments") << QStringLiteral("UPPER('a', 'b')")
                                   << QStringLiteral("неверное число аргументов функции UPPER");
        QTest::newRow("iif arguments")
            << QStringLiteral("IIF(1, 2)") << QStringLiteral("IIF требует 3 аргумента");
        QTest::newRow("sum without value")
            << QStringLiteral("SUM()") << QStringLiteral("SUM требует выражение");
        // The value may be left out before the comma, so this gets as far as the band check in
        // ResolveAggregate and is refused there.
        QTest::newRow("unknown band")
            << QStringLiteral("COUNT(, Users)") << QStringLiteral("нет бэнда Users");
        QTest::newRow("lookup elsewhere") << QStringLiteral("LOOKUP('users', 'id', 1, 'pswd')")
                                          << QStringLiteral("нет набора данных users");
        // The joined text would name an allowed dataset, but the name must be a literal because
        // the resolver needs it at compile time.
        QTest::newRow("lookup computed name")
            << QStringLiteral("LOOKUP('te' + 'ams', 'id', 1, 'name')")
            << QStringLiteral("должен быть текстом в кавычках");
        QTest::newRow("unclosed text")
            << QStringLiteral("'abc") << QStringLiteral("не закрыты кавычки");
        QTest::newRow("stray sign")
            << QStringLiteral("1 + ;") << QStringLiteral("недопустимый символ ';'");
        QTest::newRow("missing paren")
            << QStringLiteral("(1 + 2") << QStringLiteral("ожидается ')'");
        QTest::newRow("trailing") << QStringLiteral("1 2") << QStringLiteral("лишний текст");
        QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("пустое выражение");
        QTest::newRow("quoted without dataset")
            << QStringLiteral("\"fio\"") << QStringLiteral("без набора данных");
        // At 401 characters the text is well under the length limit, so it is the nesting that
        // gets refused.
        QTest::newRow("too deep") << QString(200, u'(') + u'1' + QString(200, u')')
                                  << QStringLiteral("слишком глубокая вложенность");
        // A chain of unary signs nests without any parentheses and has to count towards the same
        // depth limit.
        QTest::newRow("too deep minus")
            << QString(300, u'-') + u'1' << QStringLiteral("слишком глубокая вложенность");
        // 1 + 1100 * 4 is 4401 characters, above 4096, with no nesting that could trigger the
        // depth limit instead.
        QTest::newRow("too long") << QStringLiteral("1") + QStringLiteral(" + 1").repeated(1100)
                                  << QStringLiteral("длиннее 4096 знаков");
        // Builds a call with 21 arguments. The expected reason is the general limit on arguments,
        // not the wrong-count message of a particular function.
        QString manyArgs = QStringLiteral("NVL(1");
        for (int i = 0; i < 20; ++i)
            manyArgs += QStringLiteral(", 1");
        QTest::newRow("too many arguments")
            << manyArgs + u')' << QStringLiteral("слишком много аргументов");
    }
    void refusedWhenCompiled()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const QString message = compileError(text);
        // An expression that compiles after all gives an empty message, so it fails here too.
        QVERIFY2(message.startsWith(QStringLiteral("Ошибка в выражении")), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    void failuresWhenComputed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // The divisor is zero only because Page is 3 in the fixture, something known no earlier
        // than evaluation.
        QTest::newRow("division") << QStringLiteral("employees.\"age\" / (Page - 3)")
                                  << QStringLiteral("деление на ноль");
        QTest::newRow("mod") << QStringLiteral("5 mod 0") << QStringLiteral("деление на ноль");
        QTest::newRow("not a number")
            << QStringLiteral("employees.\"fio\" * 2") << QStringLiteral("не является числом");
        QTest::newRow("not a date")
            << QStringLiteral("YEAR('вчера')") << QStringLiteral("не является датой");
        QTest::newRow("bad date") << QStringLiteral("ENCODEDATE(2023, 2, 29)")
                                  << QStringLiteral("неверная дата");
    }
    void failuresWhenComputed()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const QString message = evalError(text);
        // This prefix differs from the compile-time one, so a row refused already by the parser
        // would fail instead of passing by accident.
        QVERIFY2(
            message.startsWith(QStringLiteral("Ошибка вычисления выражения")), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    void holesOfTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("holes");
        QTest::newRow("plain") << QStringLiteral("Список сотрудников") << QStringList();
        QTest::newRow("two") << QStringLiteral("Стр. [Page] из [TotalPages]")
                             << QStringList { QStringLiteral("Page"),
                                    QStringLiteral("TotalPages") };
        // A doubled bracket stands for a literal one and opens no hole; the closing bracket after
        // it is then ordinary text, and [Page] is the one hole left.
        QTest::newRow("literal bracket")
            << QStringLiteral("[[сноска] [Page]") << QStringList { QStringLiteral("Page") };
        // Brackets inside a quoted text neither end nor open a hole, so the scan has to follow the
        // quotes of the expression.
        QTest::newRow("bracket in quotes")
            << QStringLiteral("[IIF(Page = 1, ']', '[')]")
            << QStringList { QStringLiteral("IIF(Page = 1, ']', '[')") };
        QTest::newRow("field") << QStringLiteral("ФИО: [employees.\"fio\"]")
                               << QStringList { QStringLiteral("employees.\"fio\"") };
    }
    void holesOfTexts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, holes);
        // Expressions works from the text alone, with no resolver; Compile below must agree with
        // it on whether there are holes at all.
        QCOMPARE(TRptTextTemplate::Expressions(text), holes);
        TFixture f;
        const TRptTextTemplate t = TRptTextTemplate::Compile(text, f);
        QCOMPARE(t.IsConstant(), holes.isEmpty());
    }

    void singleHoleIsRecognised()
    {
        TFixture f;
        const TRptTextTemplate field
            = TRptTextTemplate::Compile(QStringLiteral("[employees.\"fio\"]"), f);
        QVERIFY(field.SingleExpression());
        int slot = -1;
        QVERIFY(field.SingleExpression()->IsField(slot));
        // value() gives an empty string for an index out of range, so a slot left at -1 fails the
        // comparison rather than tripping an assertion.
        QCOMPARE(f.slots.value(slot), QStringLiteral("EMPLOYEES.FIO"));
        const TRptTextTemplate pages = TRptTextTemplate::Compile(QStringLiteral("[TotalPages]"), f);
        QVERIFY(pages.SingleExpression()->IsSystem(TRptSystemValue::TotalPages));
        const TRptTextTemplate mixed
            = TRptTextTemplate::Compile(QStringLiteral("из [TotalPages]"), f);
        // The literal text before the hole makes this more than a lone expression, so there is
        // none to return; the hole is still reachable as the last part.
        QVERIFY(!mixed.SingleExpression());
        QVERIFY(mixed.Parts().back().Expression.Uses(TRptSystemValue::TotalPages));
    }

    void formattedValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("float") << QVariant(1234.5) << QString() << QStringLiteral("1234,5");
        QTest::newRow("float format")
            << QVariant(1234.5) << QStringLiteral("#,##0.00") << QStringLiteral("1 234,50");
        QTest::newRow("int format")
            << QVariant(qint64(7)) << QStringLiteral("000") << QStringLiteral("007");
        QTest::newRow("date") << QVariant(QDate(2024, 1, 5)) << QString()
                              << QStringLiteral("05.01.2024");
        QTest::newRow("date format") << QVariant(QDate(2024, 1, 5)) << QStringLiteral("dddddd")
                                     << QStringLiteral("5 января 2024 г.");
        // A time of exactly midnight is dropped and the value prints as a bare date; the next row
        // shows that any other time is written out with seconds.
        QTest::newRow("midnight") << QVariant(QDateTime(QDate(2024, 1, 5), QTime(0, 0)))
                                  << QString() << QStringLiteral("05.01.2024");
        QTest::newRow("datetime") << QVariant(QDateTime(QDate(2024, 1, 5), QTime(9, 7, 3)))
                                  << QString() << QStringLiteral("05.01.2024 09:07:03");
        QTest::newRow("bool") << QVariant(true) << QString() << QStringLiteral("Да");
        // A null gives empty text even when a numeric format is set; it is not shown as a zero.
        QTest::newRow("null") << QVariant() << QStringLiteral("0.00") << QString();
    }
    void formattedValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(RptFormatValue(value, format), expected);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
KADRIX_TEST_MAIN(TestReportExpr)
#include "tst_reportexpr.moc"
