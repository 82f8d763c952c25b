// The report engine over a real staff table on both backends: nested group totals (COUNT, SUM,
// AVG, MIN, MAX with nulls) equal a reference computed here, groups sorted out of an unsorted
// dataset, empty groups left out and an empty band's totals, a group across a page break with
// its header repeated and page totals, page X of Y (also inside a computation), totals ahead in
// headers, master and detail rows, growing texts and what moves with them, the current-record
// range, the program's variables and report parameters, cursors left alone and errors named.

#include "ReportsTestKit.h"
#include "RptEngine.h"
#include "RptExpr.h"
#include "RptRender.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace KTest;

namespace {

QString num(const QVariant &v)
{
    return RptToText(v);
}

// The totals of a set of rows as the templates below print them.
struct TTotals
{
    qint64 count = 0;
    qint64 salaryCount = 0;
    double salarySum = 0;
    int minAge = 0;
    int maxAge = 0;
    qint64 ageSum = 0;

    void add(const TStaffRow &r)
    {
        if (count == 0 || r.age < minAge)
            minAge = r.age;
        if (count == 0 || r.age > maxAge)
            maxAge = r.age;
        ++count;
        ageSum += r.age;
        if (!r.salary.isNull()) {
            ++salaryCount;
            salarySum += r.salary.toDouble();
        }
    }
    QString text() const
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(count)
            .arg(num(salarySum))
            .arg(salaryCount)
            .arg(minAge)
            .arg(maxAge)
            .arg(num(double(ageSum) / double(count)));
    }
};

const QString kTotals
    = QStringLiteral("[COUNT()]|[SUM(staff.\"salary\")]|[COUNT(staff.\"salary\")]|"
                     "[MIN(staff.\"age\")]|[MAX(staff.\"age\")]|"
                     "[AVG(staff.\"age\")]");

// Staff by team and post: headers, rows, footers with totals, the summary.
TRptReport groupedReport()
{
    TRptReport r;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 5,
        { Text(QStringLiteral("RowText"), QStringLiteral("D|[staff.\"fio\"]")) });
    TRptGroup team;
    team.Condition = QStringLiteral("staff.\"team\"");
    team.Header = Band(TRptBandKind::GroupHeader, QStringLiteral("TeamHeader"), 6,
        { Text(QStringLiteral("TeamTitle"), QStringLiteral("H|[staff.\"team\"]|[COUNT()]")) });
    team.Footer = Band(TRptBandKind::GroupFooter, QStringLiteral("TeamFooter"), 6,
        { Text(QStringLiteral("TeamTotals"), QStringLiteral("T|[staff.\"team\"]|") + kTotals) });
    TRptGroup post;
    post.Condition = QStringLiteral("staff.\"post\"");
    post.Header = Band(TRptBandKind::GroupHeader, QStringLiteral("PostHeader"), 5,
        { Text(QStringLiteral("PostTitle"), QStringLiteral("h|[staff.\"post\"]")) });
    post.Footer = Band(TRptBandKind::GroupFooter, QStringLiteral("PostFooter"), 5,
        { Text(QStringLiteral("PostTotals"),
            QStringLiteral("P|[staff.\"team\"]|[staff.\"post\"]|") + kTotals) });
    data.Groups << team << post;
    r.Data << data;
    r.HasSummary = true;
    r.Summary = Band(TRptBandKind::ReportSummary, QStringLiteral("Summary"), 6,
        { Text(QStringLiteral("ReportTotals"), QStringLiteral("R|") + kTotals) });
    return r;
}

// The reference of groupedReport() over the rows.
QStringList groupedReference(const QList<TStaffRow> &rows)
{
    const QList<TStaffRow> sorted = StaffByTeamAndPost(rows);
    QStringList out;
    TTotals report;
    for (int i = 0; i < sorted.size();) {
        const QString team = sorted.at(i).team;
        int teamCount = 0;
        for (int k = i; k < sorted.size() && sorted.at(k).team == team; ++k)
            ++teamCount;
        out << QStringLiteral("H|%1|%2").arg(team).arg(teamCount);
        TTotals teamTotals;
        while (i < sorted.size() && sorted.at(i).team == team) {
            const QString post = sorted.at(i).post;
            out << QStringLiteral("h|") + post;
            TTotals postTotals;
            while (i < sorted.size() && sorted.at(i).team == team && sorted.at(i).post == post) {
                out << QStringLiteral("D|") + sorted.at(i).fio;
                postTotals.add(sorted.at(i));
                teamTotals.add(sorted.at(i));
                report.add(sorted.at(i));
                ++i;
            }
            out << QStringLiteral("P|%1|%2|").arg(team, post) + postTotals.text();
        }
        out << QStringLiteral("T|%1|").arg(team) + teamTotals.text();
    }
    out << QStringLiteral("R|") + report.text();
    return out;
}

QString prepareError(TRptEngine &engine, const TRptReport &report)
{
    try {
        engine.Prepare(report);
    } catch (const ERptError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKQuery> m_staff;
    TRptEngine m_engine;

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        CreateStaffTable(*m_conn);
        m_staff = StaffQuery(*m_conn);
        m_engine.SetDataSets({ m_staff.get() });
        m_engine.SetVariables({});
        m_engine.SetParameterValues({});
        m_engine.SetReportName(QStringLiteral("Проверка"));
    }
    void cleanup()
    {
        m_staff.reset();
        m_conn.reset();
        m_db.reset();
    }

    // Given staff rows in id order, when the report groups them by team and post, then every
    // header, row and total equals the reference, nulls left out of SUM, COUNT(x) and AVG.
    void nestedGroupTotalsEqualReference()
    {
        const auto doc = m_engine.Prepare(groupedReport());
        QCOMPARE(DocumentTexts(*doc), groupedReference(StaffRows()));
        QCOMPARE(doc->PageCount(), 2);
    }

    // A team whose rows the band's filter removes has no group at all; the other totals stay.
    void filteredOutGroupIsNotPrinted()
    {
        TRptReport r = groupedReport();
        r.Data[0].Filter = QStringLiteral("staff.\"team\" <> 'Бета' AND staff.\"age\" > 25");
        QList<TStaffRow> kept;
        for (const TStaffRow &row : StaffRows()) {
            if (row.team != QStringLiteral("Бета") && row.age > 25)
                kept << row;
        }
        const auto doc = m_engine.Prepare(r);
        const QStringList texts = DocumentTexts(*doc);
        QCOMPARE(texts, groupedReference(kept));
        QVERIFY(!texts.join(u'\n').contains(QStringLiteral("Бета")));
    }

    // No row at all: the band prints nothing, unless it is to print its header and footer
    // anyway, with zero totals.
    void emptyBandTotals()
    {
        TRptReport r = groupedReport();
        r.Data[0].Filter = QStringLiteral("staff.\"age\" > 1000");
        QCOMPARE(DocumentTexts(*m_engine.Prepare(r)), QStringList { QStringLiteral("R|0|0|0|||") });
        r.Data[0].PrintIfEmpty = true;
        r.Data[0].HasHeader = true;
        r.Data[0].Header = Band(TRptBandKind::DataHeader, QStringLiteral("Head"), 5,
            { Text(QStringLiteral("HeadText"), QStringLiteral("DH|[COUNT()]")) });
        r.Data[0].HasFooter = true;
        r.Data[0].Footer = Band(TRptBandKind::DataFooter, QStringLiteral("Foot"), 5,
            { Text(QStringLiteral("FootText"), QStringLiteral("DF|") + kTotals) });
        QCOMPARE(DocumentTexts(*m_engine.Prepare(r)),
            (QStringList { QStringLiteral("DH|0"), QStringLiteral("DF|0|0|0|||"),
                QStringLiteral("R|0|0|0|||") }));
    }

    // Given pages that hold a few rows, when a team's rows run over a page break, then its
    // header is printed again at the top of the next page, its totals are still the team's,
    // each page footer counts the rows of its own page, and every footer says "page i of n".
    void groupAcrossPageBreak()
    {
        TRptReport r = groupedReport();
        r.Data[0].Groups.removeLast();
        r.Data[0].Groups[0].Header.ReprintOnNewPage = true;
        r.Page.Height = 100;
        r.Page.MarginTop = 10;
        r.Page.MarginBottom = 10;
        r.HasPageFooter = true;
        r.PageFooter = Band(TRptBandKind::PageFooter, QStringLiteral("PageFooter"), 10,
            { Text(QStringLiteral("PageRows"), QStringLiteral("F|[COUNT()]")),
                Text(QStringLiteral("PageNo"), QStringLiteral("Страница [Page] из [TotalPages]"), 0,
                    170, 5) });
        r.PageFooter.Objects[1].Top = 5;
        const auto doc = m_engine.Prepare(r);
        QVERIFY(doc->PageCount() > 3);

        // The team totals are those of the whole team, however many pages it took.
        const QList<TStaffRow> sorted = StaffByTeamAndPost();
        QMap<QString, TTotals> teams;
        for (const TStaffRow &row : sorted)
            teams[row.team].add(row);
        QStringList expectedTotals;
        for (auto it = teams.constBegin(); it != teams.constEnd(); ++it)
            expectedTotals << QStringLiteral("T|%1|").arg(it.key()) + it.value().text();
        QCOMPARE(DocumentTexts(*doc, QStringLiteral("T|")), expectedTotals);

        bool spanned = false;
        int rowsSeen = 0;
        for (int p = 0; p < doc->PageCount(); ++p) {
            const QStringList texts = PageTexts(*doc, p);
            const int rows = int(PageTexts(*doc, p, QStringLiteral("D|")).size());
            rowsSeen += rows;
            QCOMPARE(PageTexts(*doc, p, QStringLiteral("F|")),
                QStringList { QStringLiteral("F|%1").arg(rows) });
            QCOMPARE(PageTexts(*doc, p, QStringLiteral("Страница")),
                QStringList {
                    QStringLiteral("Страница %1 из %2").arg(p + 1).arg(doc->PageCount()) });
            // A page that starts inside a team starts with that team's header again.
            if (p > 0 && texts.value(0).startsWith(QStringLiteral("H|"))) {
                const QStringList before = PageTexts(*doc, p - 1);
                const int lastHeader
                    = int(before.lastIndexOf(QRegularExpression(QStringLiteral("^H\\|.*"))));
                const bool open = lastHeader >= 0
                    && !before.mid(lastHeader).join(u'\n').contains(QStringLiteral("\nT|"));
                if (open
                    && texts.value(0).section(u'|', 1, 1)
                        == before.at(lastHeader).section(u'|', 1, 1))
                    spanned = true;
            }
        }
        QVERIFY(spanned);
        QCOMPARE(rowsSeen, int(StaffRows().size()));
    }

    // TotalPages inside a computation needs the count before the pages are made: two passes.
    void totalPagesInAComputation()
    {
        TRptReport r;
        TRptDataBand data;
        data.DataSet = QStringLiteral("staff");
        data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 20,
            { Text(QStringLiteral("T"), QStringLiteral("[staff.\"fio\"]")) });
        r.Data << data;
        r.HasPageHeader = true;
        r.PageHeader = Band(TRptBandKind::PageHeader, QStringLiteral("Head"), 6,
            { Text(QStringLiteral("Left"), QStringLiteral("L|[TotalPages - Page]")) });
        const auto doc = m_engine.Prepare(r);
        QVERIFY(doc->PageCount() > 2);
        for (int p = 0; p < doc->PageCount(); ++p)
            QCOMPARE(PageTexts(*doc, p, QStringLiteral("L|")),
                QStringList { QStringLiteral("L|%1").arg(doc->PageCount() - p - 1) });
    }

    // Totals in a header are worked out over the rows still to come: equal to the footer's.
    void headerTotalsAhead()
    {
        TRptReport r = groupedReport();
        r.HasTitle = true;
        r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 8,
            { Text(QStringLiteral("All"), QStringLiteral("A|[COUNT()]|[SUM(staff.\"salary\")]")) });
        const auto doc = m_engine.Prepare(r);
        const QStringList headers = DocumentTexts(*doc, QStringLiteral("H|"));
        const QStringList footers = DocumentTexts(*doc, QStringLiteral("T|"));
        QCOMPARE(headers.size(), footers.size());
        for (int i = 0; i < headers.size(); ++i)
            QCOMPARE(headers.at(i).section(u'|', 2, 2), footers.at(i).section(u'|', 2, 2));
        const QString summary = DocumentTexts(*doc, QStringLiteral("R|")).value(0);
        QCOMPARE(DocumentTexts(*doc, QStringLiteral("A|")),
            QStringList { QStringLiteral("A|%1|%2").arg(
                summary.section(u'|', 1, 1), summary.section(u'|', 2, 2)) });
    }

    // A running total in the row band counts the rows so far; Line and LineThrough number them
    // within the group and through the run.
    void runningTotalsAndLineNumbers()
    {
        TRptReport r;
        TRptDataBand data;
        data.DataSet = QStringLiteral("staff");
        data.Filter = QStringLiteral("staff.\"id\" <= 8");
        TRptGroup g;
        g.Condition = QStringLiteral("staff.\"team\"");
        g.Header = Band(TRptBandKind::GroupHeader, QStringLiteral("G"), 5);
        g.HasFooter = false;
        data.Groups << g;
        data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 5,
            { Text(QStringLiteral("T"), QStringLiteral("[Line]/[LineThrough]/[COUNT()]")) });
        r.Data << data;
        const auto doc = m_engine.Prepare(r);
        QList<TStaffRow> first;
        for (const TStaffRow &row : StaffRows())
            if (row.id <= 8)
                first << row;
        const QList<TStaffRow> sorted = StaffByTeamAndPost(first);
        QStringList expected;
        int line = 0;
        for (int i = 0; i < sorted.size(); ++i) {
            line = i > 0 && sorted.at(i).team == sorted.at(i - 1).team ? line + 1 : 1;
            expected << QStringLiteral("%1/%2/%2").arg(line).arg(i + 1);
        }
        QCOMPARE(DocumentTexts(*doc).filter(QRegularExpression(QStringLiteral("^\\d"))), expected);
    }

    // Each master row is followed by its own detail rows, found by key.
    void masterAndDetail()
    {
        m_conn->Execute(
            QStringLiteral("CREATE TABLE teams (name VARCHAR(32), leader VARCHAR(64))"));
        m_conn->Execute(QStringLiteral("INSERT INTO teams VALUES ('Гамма', 'Петров'), "
                                       "('Альфа', 'Сидоров'), ('Ноль', 'Никто')"));
        auto teams = std::make_unique<TKQuery>();
        teams->setObjectName(QStringLiteral("teams"));
        teams->SetConnection(m_conn.get());
        teams->SetSQL(QStringLiteral("SELECT * FROM teams"));
        teams->Open();
        m_engine.SetDataSets({ m_staff.get(), teams.get() });
        TRptReport r;
        TRptDataBand master;
        master.DataSet = QStringLiteral("teams");
        master.Sort << TRptSortKey { QStringLiteral("teams.\"name\""), false };
        master.Band = Band(TRptBandKind::Data, QStringLiteral("Teams"), 6,
            { Text(QStringLiteral("M"), QStringLiteral("M|[teams.\"name\"]|[teams.\"leader\"]")) });
        TRptDataBand detail;
        detail.DataSet = QStringLiteral("staff");
        detail.DetailKey = QStringLiteral("staff.\"team\"");
        detail.MasterKey = QStringLiteral("teams.\"name\"");
        detail.Band = Band(TRptBandKind::Data, QStringLiteral("Members"), 5,
            { Text(QStringLiteral("S"), QStringLiteral("S|[staff.\"fio\"]")) });
        detail.HasFooter = true;
        detail.Footer = Band(TRptBandKind::DataFooter, QStringLiteral("MembersFooter"), 5,
            { Text(QStringLiteral("C"), QStringLiteral("C|[COUNT()]")) });
        master.Details << detail;
        r.Data << master;
        const auto doc = m_engine.Prepare(r);
        QStringList expected;
        for (const auto &[team, leader] :
            { qMakePair(QStringLiteral("Альфа"), QStringLiteral("Сидоров")),
                qMakePair(QStringLiteral("Гамма"), QStringLiteral("Петров")),
                qMakePair(QStringLiteral("Ноль"), QStringLiteral("Никто")) }) {
            expected << QStringLiteral("M|%1|%2").arg(team, leader);
            int count = 0;
            for (const TStaffRow &row : StaffRows()) {
                if (row.team == team) {
                    expected << QStringLiteral("S|") + row.fio;
                    ++count;
                }
            }
            if (count > 0)
                expected << QStringLiteral("C|%1").arg(count);
        }
        QCOMPARE(DocumentTexts(*doc), expected);
    }

    // A text that grows takes its band down with it and moves what lies below; what stretches
    // to the band reaches its bottom.
    void growingTextMovesWhatIsBelow()
    {
        TRptReport r;
        r.HasTitle = true;
        TRptObject longText = Text(QStringLiteral("Long"),
            QStringLiteral("Очень длинный текст, который не помещается в одну строку узкого "
                           "поля и поэтому переносится на несколько строк по словам."),
            0, 40, 5);
        longText.CanGrow = true;
        TRptObject below = Text(QStringLiteral("Below"), QStringLiteral("ниже"), 0, 40, 5);
        below.Top = 6;
        TRptObject beside = Text(QStringLiteral("Beside"), QStringLiteral("рядом"), 60, 40, 5);
        beside.Top = 6;
        TRptObject cell = Text(QStringLiteral("Cell"), QStringLiteral("ячейка"), 120, 40, 5);
        cell.StretchToBand = true;
        r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 11,
            { longText, below, beside, cell });
        r.Title.CanGrow = true;
        r.HasSummary = true;
        r.Summary = Band(TRptBandKind::ReportSummary, QStringLiteral("After"), 5,
            { Text(QStringLiteral("AfterText"), QStringLiteral("после")) });
        const auto doc = m_engine.Prepare(r);
        const auto &items = doc->Pages.at(0).Items;
        const auto find = [&](const QString &text) -> const TRptItem & {
            for (const TRptItem &item : items)
                if (item.Text == text)
                    return item;
            qFatal("no item");
        };
        const TRptItem &grown = items.at(0);
        QVERIFY(grown.H > 10);
        QVERIFY(!(grown.Flags & TRptItem::SingleLine));
        const float growth = grown.H - 5;
        QCOMPARE(find(QStringLiteral("ниже")).Y, float(10 + 6 + growth));
        QCOMPARE(find(QStringLiteral("рядом")).Y, float(10 + 6));
        const TRptItem &stretched = find(QStringLiteral("ячейка"));
        QCOMPARE(stretched.Y + stretched.H, float(10 + 11 + growth));
        QCOMPARE(find(QStringLiteral("после")).Y, float(10 + 11 + growth));
        QVERIFY(find(QStringLiteral("рядом")).Flags & TRptItem::SingleLine);
    }

    // A band of range "current" prints the dataset's current record; the engine reads rows by
    // index and leaves the cursor where it was.
    void currentRecordAndCursorKept()
    {
        m_staff->SetRecNo(17);
        TRptReport r;
        TRptDataBand data;
        data.DataSet = QStringLiteral("staff");
        data.Range = TRptRange::Current;
        data.Band = Band(TRptBandKind::Data, QStringLiteral("Card"), 5,
            { Text(QStringLiteral("T"), QStringLiteral("[staff.\"id\"]: [staff.\"fio\"]")) });
        r.Data << data;
        r.HasTitle = true;
        r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 5,
            { Text(QStringLiteral("Cur"), QStringLiteral("Сейчас [staff.\"id\"]")) });
        const auto doc = m_engine.Prepare(groupedReport());
        QCOMPARE(m_staff->RecNo(), 17);
        const auto card = m_engine.Prepare(r);
        QCOMPARE(DocumentTexts(*card),
            (QStringList { QStringLiteral("Сейчас 17"), QStringLiteral("17: Сотрудник 017") }));
        QCOMPARE(m_staff->RecNo(), 17);
    }

    // A registered dataset that is closed is opened for the report and closed again.
    void closedDataSetOpenedForTheReport()
    {
        auto closed = StaffQuery(*m_conn, false);
        closed->setObjectName(QStringLiteral("archive"));
        m_engine.SetDataSets({ m_staff.get(), closed.get() });
        TRptReport r;
        TRptDataBand data;
        data.DataSet = QStringLiteral("ARCHIVE");
        data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 5,
            { Text(QStringLiteral("T"), QStringLiteral("[archive.\"id\"]")) });
        r.Data << data;
        const auto doc = m_engine.Prepare(r);
        QCOMPARE(DocumentTexts(*doc).size(), StaffRows().size());
        QVERIFY(!closed->Active());
    }

    // The program's variables match ignoring case; parameters take the user's value, else
    // their default; report variables compute from both.
    void variablesAndParameters()
    {
        m_engine.SetVariables({ QStringLiteral("FilterUser=Возраст > 30"),
            QStringLiteral("Company=ООО \"Ромашка\"=1") });
        TRptReport r;
        r.Parameters << TRptParameter { QStringLiteral("MinAge"), QStringLiteral("Возраст от"),
            TRptParamType::Integer, QStringLiteral("40") };
        r.Parameters << TRptParameter { QStringLiteral("Since"), QStringLiteral("С даты"),
            TRptParamType::Date, QStringLiteral("INCMONTH(ENCODEDATE(2024, 1, 31), 1)") };
        r.Variables << TRptVariable { QStringLiteral("Heading"),
            QStringLiteral("COMPANY + ': ' + filteruser") };
        r.HasTitle = true;
        r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 5,
            { Text(QStringLiteral("T"), QStringLiteral("[Heading] / [minage] / [Since]")) });
        QCOMPARE(DocumentTexts(*m_engine.Prepare(r)),
            QStringList { QStringLiteral("ООО \"Ромашка\"=1: Возраст > 30 / 40 / 29.02.2024") });
        m_engine.SetParameterValues({ { QStringLiteral("MINAGE"), qint64(55) } });
        QCOMPARE(DocumentTexts(*m_engine.Prepare(r)).value(0).section(u'/', 1, 1).trimmed(),
            QStringLiteral("55"));
        QCOMPARE(m_engine.ParameterDefault(r, r.Parameters.at(1)), QVariant(QDate(2024, 2, 29)));
    }

    void failuresNameTheirPlace_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("foundByCheck");
        QTest::newRow("dataset") << QStringLiteral("users") << QStringLiteral("x")
                                 << QStringLiteral(
                                        "бэнд \"Rows\": набор данных \"users\" не найден")
                                 << true;
        QTest::newRow("field") << QStringLiteral("staff") << QStringLiteral("[staff.\"pswd\"]")
                               << QStringLiteral("объект \"Cell\": Ошибка в выражении") << true;
        QTest::newRow("computation")
            << QStringLiteral("staff") << QStringLiteral("[staff.\"age\" / (staff.\"id\" - 5)]")
            << QStringLiteral("деление на ноль") << false;
        QTest::newRow("header total of another band")
            << QStringLiteral("staff") << QStringLiteral("[COUNT(, Other)]")
            << QStringLiteral("нет бэнда данных Other") << true;
    }
    void failuresNameTheirPlace()
    {
        QFETCH(QString, dataSet);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QFETCH(bool, foundByCheck);
        TRptReport r;
        TRptDataBand data;
        data.DataSet = dataSet;
        data.Band = Band(
            TRptBandKind::Data, QStringLiteral("Rows"), 5, { Text(QStringLiteral("Cell"), text) });
        r.Data << data;
        const QString message = prepareError(m_engine, r);
        QVERIFY2(message.startsWith(QStringLiteral("Отчет \"Проверка\"")), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(!m_engine.Check(r).isEmpty(), foundByCheck);
    }

    void checkAcceptsASoundTemplate() { QCOMPARE(m_engine.Check(groupedReport()), QStringList()); }

    // The preparation stops when the progress handler says so.
    void preparationCanBeStopped()
    {
        int calls = 0;
        m_engine.OnProgress = [&calls](int) { return ++calls < 1; };
        TRptReport r = groupedReport();
        bool stopped = false;
        for (int i = 0; i < 12; ++i)
            r.Data << r.Data.first();
        // Data band names must differ for the totals; the copies count rows on their own.
        for (int i = 1; i < r.Data.size(); ++i)
            r.Data[i].Band.Name = QStringLiteral("Rows%1").arg(i);
        try {
            m_engine.Prepare(r);
        } catch (const EAbort &) {
            stopped = true;
        }
        m_engine.OnProgress = nullptr;
        QVERIFY(stopped);
    }

    // A picture from a BLOB field is placed with the bytes of each row.
    void blobPictures()
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_conn->Execute(QStringLiteral("UPDATE staff SET photo = ? WHERE id = 3"), 30, { png });
        m_staff->Requery();
        TRptReport r;
        TRptDataBand data;
        data.DataSet = QStringLiteral("staff");
        data.Filter = QStringLiteral("staff.\"id\" <= 4");
        TRptObject picture;
        picture.Kind = TRptObjectKind::Picture;
        picture.Name = QStringLiteral("Photo");
        picture.ImageExpression = QStringLiteral("staff.\"photo\"");
        data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 12, { picture });
        r.Data << data;
        const auto doc = m_engine.Prepare(r);
        QList<int> images;
        for (const TRptItem &item : doc->Pages.at(0).Items)
            images << item.Image;
        QCOMPARE(images, (QList<int> { -1, -1, 0, -1 }));
        QCOMPARE(doc->Image(0).pixelColor(5, 5), QColor(Qt::red));
        const QImage page = RenderRptPageImage(*doc, 0, 96);
        QVERIFY(!page.isNull());
    }
};

KADRIX_DB_TEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
