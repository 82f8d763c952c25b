// The three ready reports of the employees register, over the register window itself on demo
// data, read back from their PDF with pdftotext: the staff list holds every employee's name and
// each team's count and the total; the employee card every field of the current employee and
// each of his history rows; the history of a period exactly the changes of the period. The
// creation and update scripts store exactly these templates; a page of each is kept as a picture.

#include "../personnel/PersonnelTestKit.h"
#include "ReportsTestKit.h"
#include "WindowTestKit.h"

#include "DataSetModel.h"
#include "DbVersion.h"
#include "DemoData.h"
#include "FormEmployees.h"
#include "KDbGrids.h"
#include "KField.h"
#include "OpenChildForm.h"
#include "ReportsForm.h"
#include "ReportsLayer.h"
#include "RptDesigner.h"
#include "RptEngine.h"
#include "RptExport.h"
#include "RptFormat.h"
#include "RptPreview.h"
#include "SqlHelpers.h"
#include "TestSupport.h"
#include "UserData.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace KTest;

namespace {

QString readyFile(const QString &name)
{
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../sql/reports/") + name;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// The ready reports: the file of the template in the sources and the name it is stored under.
const QList<QPair<QString, QString>> &readyReports()
{
    static const QList<QPair<QString, QString>> list {
        { QStringLiteral("StaffList.xml"), QStringLiteral("Список сотрудников по бригадам") },
        { QStringLiteral("EmployeeCard.xml"), QStringLiteral("Личная карточка сотрудника") },
        { QStringLiteral("HistoryPeriod.xml"), QStringLiteral("История изменений за период") },
    };
    return list;
}

// The stored template of the register's report with that name; empty when there is none.
QByteArray storedTemplate(TKConnection *c, const QString &name)
{
    TKQuery *q = OpenQuery(c,
        QStringLiteral("SELECT report FROM ss_reports WHERE form = 'FormEmployees' AND name = '%1'")
            .arg(QuoteSql(name)),
        30);
    const QByteArray bytes = q->IsEmpty() ? QByteArray() : q->Field(0)->AsBytes();
    FreeQuery(q);
    return bytes;
}

// The text of the PDF: laid out as on the page, or in reading order (a wrapped cell's lines
// one after the other).
QString pdfText(const QString &file, bool layout = true)
{
    QProcess p;
    QStringList args { file, QStringLiteral("-") };
    if (layout)
        args.prepend(QStringLiteral("-layout"));
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first page of the PDF as a picture, by pdftoppm.
QImage pdfPage(const QString &file, const QString &folder)
{
    QProcess p;
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    p.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"), QStringLiteral("-f"),
            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), file, prefix });
    p.waitForFinished(60000);
    const QStringList made = QDir(folder).entryList({ QStringLiteral("page*.png") });
    return made.isEmpty() ? QImage() : QImage(QDir(folder).filePath(made.first()));
}

// The PDF's words in reading order without the numbers between them: a name wrapped in its
// cell comes out whole although the row's number is read between its lines.
QString wordsOnly(const QString &text)
{
    static const QRegularExpression numbers(QStringLiteral("\\b[0-9.:]+\\b"));
    return QString(text).replace(numbers, QStringLiteral(" ")).simplified();
}

QList<QStringList> rows(TKConnection *c, const QString &sql)
{
    TKQuery *q = OpenQuery(c, sql, 30);
    QList<QStringList> list;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        for (int i = 0; i < q->FieldCount(); ++i)
            values << q->Field(i)->AsString();
        list << values;
    }
    FreeQuery(q);
    return list;
}

} // namespace

class TestReportPdf : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<SignedInData> m_data;
    std::unique_ptr<TTestMainForm> m_main;
    TFormEmployees *m_window = nullptr;
    QTemporaryDir m_dir;

    TKConnection *conn() const { return m_data->Connection(); }

    // The register's ready report as the creation script stored it.
    TRptReport readyTemplate(const QString &name)
    {
        const QByteArray stored = storedTemplate(conn(), name);
        if (stored.isEmpty())
            qFatal("no stored report %s", qPrintable(name));
        return ReadReportTemplate(stored, name);
    }

    // The datasets and variables the register's catalogue hands over.
    void setUp(TRptEngine &engine, TFormEmployees *w)
    {
        engine.SetDataSets({ w->Employees, w->Teams, w->History });
        engine.SetVariables({ QStringLiteral("FilterTree="), QStringLiteral("FilterUser=") });
    }

    QString exportPdf(const TRptDocument &doc, const QString &name)
    {
        const QString file = m_dir.filePath(name + QStringLiteral(".pdf"));
        ExportRptDocument(doc, TRptExportFormat::Pdf, file);
        return file;
    }

    void keepPicture(const QString &pdf, const QString &name)
    {
        QTemporaryDir pages;
        const QImage page = pdfPage(pdf, pages.path());
        QVERIFY(!page.isNull());
        QVERIFY(SaveShot(page, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The reports alone: the register's filter tools would narrow the rows the ready reports
        // are checked against.
        InstallReports();
        m_folder = std::make_unique<TempProgramFolder>();
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = ShowTestMainForm();
        QVERIFY(m_main);
        m_data = std::make_unique<SignedInData>();
        QVERIFY(m_data->open(*m_db, false));
        TDemoDataOptions options;
        options.Employees = 300;
        options.Today = QDate(2024, 6, 30);
        options.ScriptFolder
            = QFileInfo(InstalledScript(*conn(), QStringLiteral("CreateDb.sql"))).absolutePath();
        QVERIFY(CreateDemoDatabase(conn(), options).History > 0);
        const int userId
            = rows(conn(), QStringLiteral("SELECT max(id) FROM users")).value(0).value(0).toInt()
            + 1;
        m_data->addUser(
            userId, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
        m_window = qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
        QVERIFY(m_window);
        QTRY_VERIFY(m_window->Employees->Active() && !m_window->Employees->Reading());
    }
    void cleanupTestCase()
    {
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
    }

    // Given the register showing every team, when the staff list is printed to PDF, then the
    // PDF names every employee, gives each team its count and the total count, and numbers
    // its pages.
    void staffListNamesEveryEmployeeAndCountsTeams()
    {
        TRptEngine engine;
        setUp(engine, m_window);
        engine.SetReportName(QStringLiteral("Список сотрудников по бригадам"));
        const auto doc
            = engine.Prepare(readyTemplate(QStringLiteral("Список сотрудников по бригадам")));
        const QString pdf = exportPdf(*doc, QStringLiteral("staff"));
        const QString text = pdfText(pdf);
        const QString reading = wordsOnly(pdfText(pdf, false));
        const QList<QStringList> employees
            = rows(conn(), QStringLiteral("SELECT fio FROM employees"));
        QCOMPARE(employees.size(), 300);
        for (const QStringList &e : employees)
            QVERIFY2(reading.contains(e.at(0)), qPrintable(e.at(0)));
        const QList<QStringList> teams = rows(conn(),
            QStringLiteral("SELECT t.name, count(*) FROM employees e JOIN teams t ON t.id = "
                           "e.id_teams GROUP BY t.id, t.name"));
        const QStringList lines = text.split(u'\n');
        for (const QStringList &t : teams) {
            // The team's heading, then its count before the next heading.
            const int heading = int(lines.indexOf(QRegularExpression(
                QStringLiteral("^\\s*Бригада: %1\\s*$").arg(QRegularExpression::escape(t.at(0))))));
            QVERIFY2(heading >= 0, qPrintable(t.at(0)));
            int count = -1;
            for (int i = heading + 1; i < lines.size() && count < 0; ++i) {
                const QRegularExpressionMatch m
                    = QRegularExpression(QStringLiteral("Итого по бригаде: (\\d+) чел\\."))
                          .match(lines.at(i));
                if (m.hasMatch())
                    count = m.captured(1).toInt();
            }
            QCOMPARE(count, t.at(1).toInt());
        }
        QVERIFY(text.contains(QStringLiteral("Всего сотрудников: 300 чел.")));
        QVERIFY(text.contains(QStringLiteral("Страница %1 из %1").arg(doc->PageCount())));
        keepPicture(pdf, QStringLiteral("ready-staff-list.png"));
    }

    // The card of the current employee: every field the register holds for him, and his
    // history rows.
    void employeeCardHoldsEveryFieldAndTheHistory()
    {
        TKDataSet *employees = m_window->Employees;
        // The employee with the longest history.
        const int id = rows(conn(),
            QStringLiteral("SELECT id_employees FROM history GROUP BY "
                           "id_employees ORDER BY count(*) DESC, "
                           "id_employees LIMIT 1"))
                           .value(0)
                           .value(0)
                           .toInt();
        QVERIFY(employees->Locate(QStringLiteral("id"), id));
        TRptEngine engine;
        setUp(engine, m_window);
        engine.SetReportName(QStringLiteral("Личная карточка сотрудника"));
        const auto doc
            = engine.Prepare(readyTemplate(QStringLiteral("Личная карточка сотрудника")));
        const QString pdf = exportPdf(*doc, QStringLiteral("card"));
        const QString text = pdfText(pdf, false).simplified();
        for (const char *name : { "fio", "birthday", "citizens", "teams", "posts", "categories",
                 "states", "doc_type", "doc_number", "doc_date", "doc_issued", "phone_1",
                 "address_docs", "address_fact", "date_incoming", "channel", "clothings" }) {
            const QString value
                = employees->FieldByName(QLatin1String(name))->DisplayText().simplified();
            if (!value.isEmpty())
                QVERIFY2(text.contains(value), qPrintable(QLatin1String(name) + u' ' + value));
        }
        const int history = rows(conn(),
            QStringLiteral("SELECT count(*) FROM history WHERE "
                           "id_employees = %1")
                .arg(id))
                                .value(0)
                                .value(0)
                                .toInt();
        QVERIFY(history > 1);
        QVERIFY2(text.contains(QStringLiteral("Всего записей: %1").arg(history)), qPrintable(text));
        QVERIFY(employees->FieldByName(QStringLiteral("id"))->AsInteger() == id);
        keepPicture(pdf, QStringLiteral("ready-employee-card.png"));
    }

    // The history of a period holds exactly the changes made in it.
    void historyOfAPeriodHoldsItsChanges()
    {
        const TRptReport report = readyTemplate(QStringLiteral("История изменений за период"));
        TRptEngine engine;
        setUp(engine, m_window);
        engine.SetReportName(QStringLiteral("История изменений за период"));
        const QDate from(2024, 1, 1);
        const QDate to(2024, 3, 31);
        engine.SetParameterValues(
            { { QStringLiteral("DateFrom"), from }, { QStringLiteral("DateTo"), to } });
        const auto doc = engine.Prepare(report);
        const QString pdf = exportPdf(*doc, QStringLiteral("history"));
        const QString text = pdfText(pdf);
        const QList<QStringList> changes = rows(conn(),
            QStringLiteral("SELECT h.changed FROM history h WHERE h.changed >= '2024-01-01' AND "
                           "h.changed < '2024-04-01'"));
        QVERIFY(!changes.isEmpty());
        QVERIFY2(text.contains(QStringLiteral("Всего изменений за период: %1").arg(changes.size())),
            qPrintable(text.right(2000)));
        QVERIFY(text.contains(QStringLiteral("с 01.01.2024 по 31.03.2024")));
        keepPicture(pdf, QStringLiteral("ready-history-period.png"));
    }

    // The register's own catalogue (its reports action) lists the three ready reports; a
    // double click on the staff list opens it in the designer, and "Печать" shows it made
    // from the register's rows.
    void registerCatalogueDesignsAndPrintsTheStaffList()
    {
        const QString staffList = QStringLiteral("Список сотрудников по бригадам");
        ModalAnswerer answers;
        QStringList names, texts, bands;
        QString designerTitle, previewTitle;
        int pages = 0;
        answers.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormReports *>(modal);
            QVERIFY2(form, qPrintable(modal->metaObject()->className()));
            answers.ignore(form);
            QTimer::singleShot(0, form, [&, form] {
                QApplication::setActiveWindow(form);
                form->UpdateActions();
                QAbstractItemModel *model = form->DbGrid->model();
                const int column = form->DbGrid->DataModel()->ColumnOfField(
                    form->qrReports->FieldByName(QStringLiteral("name")));
                int row = -1;
                for (int r = 0; r < model->rowCount(); ++r) {
                    names << model->index(r, column).data().toString();
                    if (names.last() == staffList)
                        row = r;
                }
                QVERIFY(SaveShot(form->grab().toImage(), QStringLiteral("register-catalogue.png")));
                QVERIFY(row >= 0);
                const QRect rect = form->DbGrid->visualRect(model->index(row, column));
                QTest::mouseClick(form->DbGrid->viewport(), Qt::LeftButton, {}, rect.center());
                answers.enqueue([&](QWidget *second) {
                    auto *designer = qobject_cast<TFormRptDesigner *>(second);
                    QVERIFY2(designer, qPrintable(second->metaObject()->className()));
                    answers.ignore(designer);
                    QTimer::singleShot(0, designer, [&, designer] {
                        designerTitle = designer->windowTitle();
                        for (QTreeWidgetItemIterator it(designer->FieldTree); *it; ++it)
                            bands << (*it)->text(0);
                        // Wide enough for the whole page at its zoom.
                        designer->resize(1500, 1000);
                        QCoreApplication::processEvents();
                        QVERIFY(SaveShot(
                            designer->grab().toImage(), QStringLiteral("designer-staff-list.png")));
                        designer->FieldTree->setFocus(Qt::OtherFocusReason);
                        QTest::keyClick(designer->FieldTree, Qt::Key_Escape);
                    });
                });
                QTest::mouseDClick(form->DbGrid->viewport(), Qt::LeftButton, {}, rect.center());
                QVERIFY(answers.waitDone());
                answers.enqueue([&](QWidget *third) {
                    auto *preview = qobject_cast<TFormRptPreview *>(third);
                    QVERIFY2(preview, qPrintable(third->metaObject()->className()));
                    QTimer::singleShot(0, preview, [&, preview] {
                        previewTitle = preview->windowTitle();
                        pages = preview->Document() ? preview->Document()->PageCount() : 0;
                        if (preview->Document())
                            texts = DocumentTexts(*preview->Document());
                        QVERIFY(SaveShot(
                            preview->grab().toImage(), QStringLiteral("preview-staff-list.png")));
                        preview->View->setFocus(Qt::OtherFocusReason);
                        QTest::keyClick(preview->View, Qt::Key_Escape);
                    });
                });
                form->UpdateActions();
                QTest::mouseClick(
                    form->btnPrint, Qt::LeftButton, {}, form->btnPrint->rect().center());
            });
        });
        QApplication::setActiveWindow(m_main.get());
        m_window->DbGrid->setFocus(Qt::OtherFocusReason);
        m_window->UpdateActions();
        QVERIFY(m_window->DataSetReportList->isEnabled());
        QTest::keyClick(m_window->DbGrid, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(answers.waitDone(20000));
        QCOMPARE(answers.unexpectedCount(), 0);
        QStringList sorted = names;
        sorted.sort();
        QStringList ready;
        for (const auto &r : readyReports())
            ready << r.second;
        ready.sort();
        QCOMPARE(sorted, ready);
        QVERIFY2(designerTitle.contains(staffList), qPrintable(designerTitle));
        // The field list offers the register's datasets.
        QVERIFY2(bands.contains(m_window->Employees->objectName()), qPrintable(bands.join(u'|')));
        QVERIFY2(previewTitle.contains(staffList), qPrintable(previewTitle));
        QVERIFY(pages > 1);
        // The tree's node reaches the report as FilterTree.
        QVERIFY(m_window->TreeView->Selected());
        const QString filter
            = QStringLiteral("Отбор: %1: %2;")
                  .arg(m_window->TreeCaption(), m_window->TreeView->Selected()->text(0));
        QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                     [&filter](const QString &t) { return t.trimmed() == filter; }),
            qPrintable(filter));
        const QList<QStringList> employees
            = rows(conn(), QStringLiteral("SELECT fio FROM employees"));
        const QString all = texts.join(u'\n');
        for (const QStringList &e : employees)
            QVERIFY2(all.contains(e.at(0)), qPrintable(e.at(0)));
        // Nothing was changed: the stored template is still the one of the sources.
        QVERIFY(ReadReportTemplate(storedTemplate(conn(), staffList), staffList)
            == ReadReportTemplate(
                fileBytes(readyFile(QStringLiteral("StaffList.xml"))), staffList));
    }

    // The creation script stores exactly the templates of the sources, compressed, for the
    // register's window, each once.
    void creationScriptStoresTheReadyTemplates()
    {
        QCOMPARE(rows(conn(), QStringLiteral("SELECT count(*) FROM ss_reports")).value(0).value(0),
            QStringLiteral("3"));
        for (const auto &[file, name] : readyReports()) {
            const QByteArray stored = storedTemplate(conn(), name);
            QVERIFY2(IsCompressedReportTemplate(stored), qPrintable(name));
            QVERIFY2(ReadReportTemplate(stored, name)
                    == ReadReportTemplate(fileBytes(readyFile(file)), file),
                qPrintable(name));
            CheckReportExpressions(ReadReportTemplate(stored, name), name);
        }
    }

    // Given a database of version 2 whose register has a report of a ready report's name, the
    // update script adds the other two under the next ids and keeps that one as it was.
    void updateScriptAddsTheReadyReports()
    {
        TestDatabase old;
        QVERIFY2(old.isValid(), qPrintable(old.error()));
        auto c = OpenConnection(old);
        QTemporaryDir scripts;
        const QString backend = c->Backend() == TDbBackend::PostgreSQL
            ? QStringLiteral("postgresql")
            : QStringLiteral("sqlite");
        const QString v2 = scripts.filePath(QStringLiteral("CreateDb_2.sql"));
        QVERIFY(QFile::copy(
            QStringLiteral(QT_TESTCASE_SOURCEDIR "/../db/fixtures/%1/CreateDb_2.sql").arg(backend),
            v2));
        {
            ModalAnswerer refuser;
            TDbVersionControl creator(c.get());
            QVERIFY(creator.ExecScriptFile(0, v2));
            QCOMPARE(refuser.seen().size(), 0);
            QCOMPARE(creator.GetDbVersion(), 2);
        }
        c->Execute(QStringLiteral("INSERT INTO ss_reports (id, form, report, name, notes) VALUES "
                                  "(5, 'FormEmployees', ?, 'Список сотрудников по бригадам', "
                                  "'свой'), (9, 'FormPosts', NULL, 'Должности', NULL)"),
            30, { QByteArray("own bytes") });
        for (int n = 2; n < KadrixDbVersion; ++n) {
            const QString name = TDbVersionControl::ScriptFileName(n);
            QVERIFY(QFile::copy(InstalledScript(*c, name), scripts.filePath(name)));
        }
        ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes); // update now
        answers.press(QMessageBox::Yes); // without a rescue copy
        TDbVersionControl version(c.get());
        version.SetScriptFolder(scripts.path());
        version.RescueCopySupported = [] { return false; };
        QVERIFY(version.CheckDbVersion());
        QCOMPARE(reports.descriptions(), QStringList());
        QCOMPARE(version.GetDbVersion(), KadrixDbVersion);
        QCOMPARE(rows(c.get(),
                     QStringLiteral("SELECT id, form, name, notes FROM ss_reports ORDER BY id")),
            (QList<QStringList> {
                { QStringLiteral("5"), QStringLiteral("FormEmployees"),
                    QStringLiteral("Список сотрудников по бригадам"), QStringLiteral("свой") },
                { QStringLiteral("9"), QStringLiteral("FormPosts"), QStringLiteral("Должности"),
                    QString() },
                { QStringLiteral("10"), QStringLiteral("FormEmployees"),
                    QStringLiteral("Личная карточка сотрудника"),
                    QStringLiteral("Все сведения о текущем сотруднике и история его изменений") },
                { QStringLiteral("11"), QStringLiteral("FormEmployees"),
                    QStringLiteral("История изменений за период"),
                    QStringLiteral("Изменения бригады, должности, категории и статуса за "
                                   "выбранный период") } }));
        QCOMPARE(storedTemplate(c.get(), QStringLiteral("Список сотрудников по бригадам")),
            QByteArray("own bytes"));
        QVERIFY(
            ReadReportTemplate(
                storedTemplate(c.get(), QStringLiteral("Личная карточка сотрудника")), QString())
            == ReadReportTemplate(
                fileBytes(readyFile(QStringLiteral("EmployeeCard.xml"))), QString()));
    }
};

KADRIX_DB_TEST_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
