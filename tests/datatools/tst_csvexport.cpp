// The CSV export over a real database and real list views, driven through its dialog: 10,000
// hostile records read back by Python's csv module into the same values (each separator, with and
// without quoting, UTF-8 and Windows-1251), the quoting rules line by line, the header of
// physical names, the choice of records, the return value and the record editor's log line,
// cancelling and failing without a file, the remembered parameters and parameter files, and a
// screenshot of the dialog.

#include "AppHelpers.h"
#include "DataToolsLayer.h"
#include "ExpCsv.h"
#include "ExportTestKit.h"
#include "FileNameEdit.h"
#include "FormProgress.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TmplList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using KTest::ModalAnswerer;

namespace {

// Each test opens a child window or list, queues an answer for the modal export dialog, starts the
// export, and then compares its return value and the written bytes with expected data. The queue
// comes first because the export call does not return until the dialog is answered. init() gives
// every test a new database, output folder, main window and settings file, and cleanup() takes
// them down in dependency order. The Hostile helpers derive a record's values from its id alone,
// so the same formulas fill the table and predict the file.
constexpr int kHostileRecords = 10000;

// Texts that break naive CSV writers and readers.
const QStringList &HostileTexts()
{
    // There are 18 entries, and HostileText() picks one by id % 18. The last two differ on
    // purpose: QString() is null and becomes a database NULL, while the empty literal is not null
    // and still gets the id prefix.
    static const QStringList texts = { QStringLiteral("a;b"), QStringLiteral("a,b"),
        QStringLiteral("a\tb"), QStringLiteral("\"quoted\""), QStringLiteral("he said \"hi\""),
        QStringLiteral("line\rbreak"), QStringLiteral("line\nbreak"),
        QStringLiteral("line\r\nbreak"), QStringLiteral("   leading spaces"),
        QStringLiteral("trailing  "), QStringLiteral("=1+1"), QStringLiteral("+7 (495)"),
        QStringLiteral("-2"), QStringLiteral("@sum"),
        QStringLiteral("Съешь же ещё этих мягких "
                       "французских булок"),
        QStringLiteral("\"; \r\n,\t\""), QString(), QStringLiteral("") };
    return texts;
}

// The text of record id; null every seventeenth, empty every eighteenth.
QVariant HostileText(int id)
{
    const QString &t = HostileTexts().at(id % HostileTexts().size());
    // Nulls are decided first, so id 70 (70 % 18 = 16) is NULL although it is also divisible by
    // five.
    if (t.isNull())
        return QVariant();
    // The id prefix makes a wrong or shifted record show up in the comparison. Id 1 gives "1 a,b"
    // and id 17 gives "17 " with a trailing space. Ids divisible by five are cut to length 0, so
    // id 5 stores an empty text; the limit of 1000 leaves the others whole.
    return QStringLiteral("%1 %2").arg(id).arg(t).left(id % 5 == 0 ? 0 : 1000);
}

QVariant HostileNumber(int id)
{
    // Every result is a multiple of 0.5, which binary floating point holds exactly, so no rounding
    // can blur the comparison. Id 1 gives 1.5, id 2 gives -0.5, id 4 gives -1 and id 7 is NULL.
    if (id % 7 == 0)
        return QVariant();
    return id % 2 ? QVariant(id + 0.5) : QVariant(-id * 0.25);
}

// The program's text of those numbers (AsString: Russian decimal comma).
QString NumberText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // Fifteen significant digits with 'g' drop trailing zeros, so -0.5 becomes "-0,5" and -1 stays
    // "-1" without a decimal part.
    return QString::number(v.toDouble(), 'g', 15).replace(u'.', u',');
}

// Beside the staff table, whose creation gave PostgreSQL the Boolean domain.
void CreateHostileTable(TKConnection &connection)
{
    connection.Execute(QStringLiteral("CREATE TABLE hostile (id INTEGER NOT NULL PRIMARY KEY, "
                                      "txt TEXT, num FLOAT, flag bool01, day DATE)"));
    // One transaction: a commit per row would cost the test most of its time.
    connection.BeginTrans();
    // Ids start at 1 so that record id lands at index id of the rows read back, index 0 being the
    // header.
    for (int id = 1; id <= kHostileRecords; ++id) {
        connection.Execute(
            QStringLiteral("INSERT INTO hostile (id, txt, num, flag, day) VALUES (?, ?, ?, ?, ?)"),
            30,
            { id, HostileText(id), HostileNumber(id),
                id % 3 == 0 ? QVariant() : QVariant(id % 3 - 1),
                id % 11 == 0 ? QVariant() : QVariant(QDate(2000, 1, 1).addDays(id)) });
    }
    connection.CommitTrans();
}

// Null and empty texts both come out as an empty string, since a CSV field cannot tell them apart.
// Id 1 expects "1", "1 a,b", "1,5", "Нет" and "02.01.2000".
QStringList HostileExpected(int id)
{
    // These two formulas repeat the ones in CreateHostileTable() and must change together with
    // them. id % 3 - 1 gives 0 (Нет) for id 1 and 1 (Да) for id 2, and id 3 is NULL.
    const QVariant flag = id % 3 == 0 ? QVariant() : QVariant(id % 3 - 1);
    const QVariant day = id % 11 == 0 ? QVariant() : QVariant(QDate(2000, 1, 1).addDays(id));
    return { QString::number(id), HostileText(id).toString(), NumberText(HostileNumber(id)),
        flag.isNull() ? QString() : (flag.toInt() ? QStringLiteral("Да") : QStringLiteral("Нет")),
        day.isNull() ? QString() : day.toDate().toString(QStringLiteral("dd.MM.yyyy")) };
}

// The constructor takes its connection from KTest::StaffConnection(), so init() must have set that
// before the window is opened.
class TFormHostile : public TDbTemplate
{
public:
    explicit TFormHostile(QWidget *parent = nullptr)
        : TDbTemplate(parent)
    {
        setObjectName(QStringLiteral("FormHostile"));
        // The title and the name "hostile" both appear in the log line that
        // hostileRecordsReadBack() compares, so changing either one breaks that test.
        setWindowTitle(QStringLiteral("Трудные записи"));
        tbHostile = new TKTable(this);
        tbHostile->setObjectName(QStringLiteral("hostile"));
        tbHostile->SetConnection(KTest::StaffConnection());
        tbHostile->SetTableName(QStringLiteral("hostile"));
        // The read-back test compares row n with record n, so the records have to come in id
        // order.
        tbHostile->SetIndexFieldNames(QStringLiteral("id"));
        tbHostile->SetTag(1);
        SetDataSet(tbHostile);
    }
    TKTable *tbHostile;
};

class TListWindow : public QWidget
{
public:
    TListWindow()
    {
        // The two object names together form the settings group that okNeedsFileName() looks for,
        // in capitals: FORMTEAMS.LVRESULT.
        setObjectName(QStringLiteral("FormTeams"));
        auto *layout = new QVBoxLayout(this);
        list = new TKSortListView(this);
        list->setObjectName(QStringLiteral("lvResult"));
        list->setHeaderLabels({ QStringLiteral("Бригада"), QStringLiteral("Человек") });
        // The quotes inside the names make the writer double them: Бригада "1" has to be written
        // as "Бригада ""1""".
        for (int i = 1; i <= 3; ++i)
            list->AddItem(QStringLiteral("Бригада \"%1\"").arg(i), { QString::number(i * 10) }, i);
        layout->addWidget(list);
    }
    TKSortListView *list;
};

// A list window with no data set behind it, used to drive the export key over rows picked in a
// multi-select list.
class TFormResults : public TListTemplate
{
public:
    explicit TFormResults(QWidget *parent = nullptr)
        : TListTemplate(parent)
    {
        setObjectName(QStringLiteral("FormResults"));
        setWindowTitle(QStringLiteral("Итоги по бригадам"));
        ListView->setHeaderLabels({ QStringLiteral("Бригада"), QStringLiteral("Человек") });
        ListView->SetMultiSelect(true);
    }

protected:
    bool OpenData() override
    {
        // Clearing first keeps a repeated call from adding the four rows a second time.
        ListView->clear();
        for (int i = 1; i <= 4; ++i)
            ListView->AddItem(QStringLiteral("Бригада №%1").arg(i), { QString::number(i * 10) }, i);
        return true;
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file, so callers notice
// it only through their comparison with the expected content.
QByteArray FileBytes(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a UTF-8 file as written, without the mark: split at the CR LF outside quotes.
QStringList RawLines(const QString &fileName)
{
    QByteArray bytes = FileBytes(fileName);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    QStringList lines;
    QString line;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A doubled inner quote flips the flag twice and leaves it as it was, so "Щукина ""Мила"";
        // Ольга" counts as one quoted stretch. This works because the writer puts any field
        // containing a quote in quotes.
        if (c == u'"')
            inQuotes = !inQuotes;
        // Only the full CR LF pair outside quotes ends a line. Inside quotes it stays in the text,
        // which is why record 6 of the staff table comes back as one line with its line break.
        if (!inQuotes && c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            lines << line;
            line.clear();
            ++i;
            continue;
        }
        line += c;
    }
    // A file ending in CR LF adds no empty last line here, while an unfinished last line is still
    // returned.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

// The slots share no state beyond the members that init() rebuilds, so they can run singly or in
// any order.
class TestCsvExport : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the main window goes before the
    // connection and the connection before the database, as in cleanup().
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    std::unique_ptr<QTemporaryDir> m_out;

    QString outFile(const QString &name) const { return m_out->filePath(name); }

    template <class Form> Form *open()
    {
        // The cast gives null when no window of the asked class comes back, so every caller checks
        // the pointer before using it.
        auto *w = dynamic_cast<Form *>(OpenChildForm(FormClassOf<Form>(), 0, false, 0));
        // The data is read in full before a test compares the record count or clicks on grid rows.
        if (w)
            w->DataSet()->ReadAll();
        return w;
    }

    void pressExportKey(TDbCustomTemplate *w)
    {
        // The action states are refreshed before the key is sent, because a disabled action would
        // not respond to its shortcut.
        w->UpdateActions();
        // Qt delivers shortcuts only in the active window, so activation and focus have to come
        // before the key press.
        QApplication::setActiveWindow(m_main.get());
        w->DbGrid->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->DbGrid, Qt::Key_F, Qt::ControlModifier);
    }

    static void answerDialog(
        ModalAnswerer &answerer, const std::function<void(TFormCsvExport *)> &drive, bool ok = true)
    {
        // The callback runs later, once the modal dialog is up and its event loop is running. It
        // keeps its own copy of drive, but what drive captures by reference must live until the
        // test has called waitDone().
        answerer.enqueue([drive, ok](QWidget *modal) {
            auto *form = qobject_cast<TFormCsvExport *>(modal);
            // An unexpected modal window is closed instead of left open, so that the blocked
            // export call can return and the test can fail on its checks.
            if (!form) {
                qWarning("not the CSV export dialog: %s", modal->metaObject()->className());
                modal->close();
                return;
            }
            QApplication::setActiveWindow(form);
            if (!QTest::qWaitForWindowActive(form))
                qWarning("the export dialog did not become active");
            // An empty function is allowed and means the dialog is only confirmed or cancelled;
            // cancelReturnsMinusOne() passes nullptr.
            if (drive)
                drive(form);
            QPushButton *button = ok ? form->OkBtn : form->CancelBtn;
            // The click is posted to the event loop so that this callback has returned before the
            // button closes the dialog or leads to another modal question. The button is also the
            // timer's context object, so the click is dropped if the button is destroyed first.
            QTimer::singleShot(0, button, [button] { KTest::ClickWidget(button); });
        });
    }

    static void typeFileName(TFormCsvExport *form, const QString &fileName)
    {
        // A widget on a hidden tab page cannot take keyboard focus, so the parameters page has to
        // be in front before typing.
        form->PageControl->setCurrentWidget(form->tsParams);
        KTest::TypeInto(form->edFileName->Edit(), fileName);
    }

private Q_SLOTS:
    void initTestCase() { InstallDataTools(); }

    void init()
    {
        // The dialog remembers its parameters in this file. Without the removal, one test's
        // choices would become the next one's starting state, and the tests toggle check boxes
        // relying on their defaults.
        QFile::remove(GetProgramIniName());
        m_out = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // Set before any window is built, since the form constructors read the connection from
        // here.
        KTest::StaffConnection() = m_conn.get();
        // This has to precede CreateHostileTable(), which uses the bool01 domain.
        KTest::CreateStaffTable(*m_conn);
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // init() can stop before the main window exists, hence the check. Child windows close
        // first, while the connection their tables use is still alive.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        // The shared pointer is cleared before the connection is destroyed, so nothing can pick up
        // a dangling address.
        KTest::StaffConnection() = nullptr;
        m_conn.reset();
        m_db.reset();
        // Every test, including the cancelled and failed exports, must leave the wait counter at
        // zero and no progress window showing.
        QCOMPARE(WaitCount(), 0);
        QVERIFY(!ProgressShown());
    }

    // ---- the file -----------------------------------------------------------------------------

    // 10,000 records of separators, quotes, line breaks, leading spaces, formula-like texts,
    // Cyrillic, empty texts and nulls read back into exactly the same values.
    void hostileRecordsReadBack_data()
    {
        QTest::addColumn<int>("divider");
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<int>("encoding");
        // The divider is an index into rbDivider and also the argument of CsvSeparator(): 0 is the
        // semicolon, 1 the comma, 2 the tab. The three rows try every separator, both quoting
        // modes and both encodings, but not every combination.
        QTest::newRow("semicolon, quoted, UTF-8") << 0 << true << int(ceUtf8Bom);
        QTest::newRow("comma, bare, UTF-8") << 1 << false << int(ceUtf8Bom);
        // The texts hold only ASCII and Russian letters, which Windows-1251 can represent, so no
        // message about lost characters is expected and unexpectedCount() stays 0.
        QTest::newRow("tab, quoted, Windows-1251") << 2 << true << int(ceWindows1251);
    }
    void hostileRecordsReadBack()
    {
        QFETCH(int, divider);
        QFETCH(bool, quoted);
        QFETCH(int, encoding);
        CreateHostileTable(*m_conn);
        auto *w = open<TFormHostile>();
        QVERIFY(w);
        QCOMPARE(w->tbHostile->RecordCount(), kHostileRecords);
        QStringList logged;
        w->KDbEditor->SetLogEnable(true);
        w->KDbEditor->SetTag(4);
        // The callback writes into a local list, which is valid only while this test function
        // runs.
        w->KDbEditor->OnSaveToLog
            = [&](TKDbCustomEditor *, int, const QString &text) { logged << text; };
        const QString file = outFile(QStringLiteral("hostile.csv"));
        ModalAnswerer answerer;
        // The question mark is a marker: the later check for an empty proposal can pass only if
        // the dialog callback really ran.
        QString proposed = QStringLiteral("?");
        answerDialog(answerer, [&](TFormCsvExport *form) {
            // Read before typing, because typing replaces the proposed name.
            proposed = form->edFileName->FileName();
            typeFileName(form, file);
            KTest::ClickWidget(form->rbDivider[divider]);
            // The box is ticked by default, so a single click turns quoting off.
            if (!quoted)
                KTest::ClickWidget(form->cbQuoted);
            if (encoding == ceWindows1251) {
                form->cbEncoding->setFocus();
                // The End key moves a combo box to its last entry, so this relies on Windows-1251
                // being last in the list.
                QTest::keyClick(form->cbEncoding, Qt::Key_End);
            }
        });
        pressExportKey(w);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(proposed, QString());
        TKStatusBar *bar = m_main->StatusBar();
        // The message is either the simple text or in the panel whose number is the bar's tag,
        // depending on the bar's mode.
        QCOMPARE(bar->simplePanel() ? bar->simpleText() : bar->panelText(bar->tag()),
            QStringLiteral("Операция выполнена успешно!"));
        QCOMPARE(logged,
            QStringList { QStringLiteral("\"Трудные записи\" [hostile]: Экспорт данных в CSV файл "
                                         "\"%1\". Всего выгружено %2 записей.")
                              .arg(file)
                              .arg(kHostileRecords) });
        // Only the current user may read and write the file. ReadUser | WriteUser is 0x0600; the
        // mask 0x0777 keeps the user, group and other bits and drops the separate owner bits at
        // 0x7000.
        QCOMPARE(QFile::permissions(file) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        const QByteArray bytes = FileBytes(file);
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), encoding == ceUtf8Bom);
        // The last record is closed with CR LF like the others.
        QVERIFY(bytes.endsWith("\r\n"));

        QString error;
        const QString separator = QString(CsvSeparator(divider));
        // utf-8-sig removes the byte order mark; with plain UTF-8 it would stick to the first
        // header name, "id".
        const QList<QStringList> rows = KTest::ReadCsv(file, separator,
            encoding == ceUtf8Bom ? QStringLiteral("utf-8-sig") : QStringLiteral("cp1251"), &error);
        // One header line plus 10,000 records makes 10,001 rows. The reader's error text is shown
        // when the count differs.
        QVERIFY2(rows.size() == kHostileRecords + 1, qPrintable(error));
        QCOMPARE(rows.first(),
            QStringList({ QStringLiteral("id"), QStringLiteral("txt"), QStringLiteral("num"),
                QStringLiteral("flag"), QStringLiteral("day") }));
        for (int id = 1; id <= kHostileRecords; ++id) {
            if (rows.at(id) != HostileExpected(id)) {
                QFAIL(qPrintable(QStringLiteral("record %1: %2 instead of %3")
                                     .arg(id)
                                     .arg(rows.at(id).join(u'|'), HostileExpected(id).join(u'|'))));
            }
        }
    }

    // Quoting, line by line: text values in quotes with inner quotes doubled, other values bare,
    // empty values as empty fields; without quoting only the fields that need it.
    void quotingRules_data()
    {
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<int>("divider");
        QTest::addColumn<QStringList>("lines");
        const QString lf = QStringLiteral("\r\n");
        // Quotes depend on the column's type, not on the value: 12345,67 is bare, while "-5" in
        // the notes is quoted as text. An empty text field keeps its pair of quotes (fio of record
        // 4), whereas an empty number or date leaves nothing between the separators (record 2).
        QTest::newRow("quoted")
            << true << 0
            << QStringList {
                   QStringLiteral(
                       "\"id\";\"fio\";\"born\";\"salary\";\"active\";\"hired\";\"notes\""),
                   QStringLiteral("1;\"Иванов Иван Иванович\";15.03.1980;12345,67;Да;10.01.2020 "
                                  "10:30:00;\"=1+1\""),
                   QStringLiteral("2;\"Петрова Анна\";;;Нет;;\"+7 (495) 123-45-67\""),
                   QStringLiteral("3;\"Сидоров-Кузнецов Пётр\";01.07.1975;-0,5;;03.02.2001;\"-5\""),
                   QStringLiteral("4;\"\";29.02.2000;0;Да;31.12.2019 23:59:00;\"@home\""),
                   QStringLiteral("6;\"Щукина \"\"Мила\"\"; Ольга\";01.01.1990;3,14;Да;;\"строка 1")
                       + lf + QStringLiteral("строка 2\"")
               };
        // Only record 6 needs quotes here: its name holds quotes and a semicolon, and its notes
        // hold a line break.
        QTest::newRow("bare")
            << false << 0
            << QStringList { QStringLiteral("id;fio;born;salary;active;hired;notes"),
                   QStringLiteral(
                       "1;Иванов Иван Иванович;15.03.1980;12345,67;Да;10.01.2020 10:30:00;=1+1"),
                   QStringLiteral("2;Петрова Анна;;;Нет;;+7 (495) 123-45-67"),
                   QStringLiteral("3;Сидоров-Кузнецов Пётр;01.07.1975;-0,5;;03.02.2001;-5"),
                   QStringLiteral("4;;29.02.2000;0;Да;31.12.2019 23:59:00;@home"),
                   QStringLiteral("6;\"Щукина \"\"Мила\"\"; Ольга\";01.01.1990;3,14;Да;;\"строка 1")
                       + lf + QStringLiteral("строка 2\"") };
        // With the comma as separator the decimal comma forces quotes, so 12345,67 becomes
        // "12345,67" and -0,5 becomes "-0,5", while the whole number 0 stays bare.
        QTest::newRow("bare, comma")
            << false << 1
            << QStringList { QStringLiteral("id,fio,born,salary,active,hired,notes"),
                   QStringLiteral("1,Иванов Иван Иванович,15.03.1980,\"12345,67\",Да,10.01.2020 "
                                  "10:30:00,=1+1"),
                   QStringLiteral("2,Петрова Анна,,,Нет,,+7 (495) 123-45-67"),
                   QStringLiteral("3,Сидоров-Кузнецов Пётр,01.07.1975,\"-0,5\",,03.02.2001,-5"),
                   QStringLiteral("4,,29.02.2000,0,Да,31.12.2019 23:59:00,@home"),
                   QStringLiteral(
                       "6,\"Щукина \"\"Мила\"\"; Ольга\",01.01.1990,\"3,14\",Да,,\"строка 1")
                       + lf + QStringLiteral("строка 2\"") };
    }
    void quotingRules()
    {
        QFETCH(bool, quoted);
        QFETCH(int, divider);
        QFETCH(QStringList, lines);
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("staff.csv"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            typeFileName(form, file);
            KTest::ClickWidget(form->rbDivider[divider]);
            if (!quoted)
                KTest::ClickWidget(form->cbQuoted);
        });
        QString fileName;
        QCOMPARE(w->KDbEditor->DoExportToCsv(), int(KTest::StaffRows().size()));
        QVERIFY(answerer.waitDone());
        QStringList written = RawLines(file);
        // Record 5 holds a long text; the others are compared whole.
        QCOMPARE(written.size(), 7);
        // Index 0 is the header, so index 5 is record 5. The remaining six lines are the header
        // and records 1 to 4 and 6.
        written.removeAt(5);
        QCOMPARE(written, lines);
    }

    // No header line when unticked; a list source quotes every value and names its columns by
    // caption; the name written comes back.
    void listWithoutHeader()
    {
        TListWindow window;
        // The name is given without an extension on purpose: the export adds .csv and hands the
        // full name back through fileName.
        const QString file = outFile(QStringLiteral("teams"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            typeFileName(form, file);
            KTest::ClickWidget(form->cbHeaders);
        });
        QString fileName = QStringLiteral("предложенное.csv");
        QCOMPARE(ExportListToCsv(window.list, fileName, false), 3);
        QVERIFY(answerer.waitDone());
        QCOMPARE(fileName, file + QStringLiteral(".csv"));
        QCOMPARE(RawLines(fileName),
            QStringList({ QStringLiteral("\"Бригада \"\"1\"\"\";\"10\""),
                QStringLiteral("\"Бригада \"\"2\"\"\";\"20\""),
                QStringLiteral("\"Бригада \"\"3\"\"\";\"30\"") }));

        // The second call proposes the name left in fileName by the first, and the header box is
        // ticked again, so the earlier untick was not carried over. A failed check here leaves
        // only the callback, but the failure is still recorded.
        answerDialog(answerer, [&](TFormCsvExport *form) {
            QCOMPARE(form->edFileName->FileName(), fileName);
            QVERIFY(form->cbHeaders->isChecked());
        });
        // Answers are used in the order they were queued: first the dialog, then the question
        // about the existing file.
        answerer.press(QMessageBox::Yes); // replace
        QCOMPARE(ExportListToCsv(window.list, fileName, false), 3);
        QVERIFY(answerer.waitDone());
        QCOMPARE(RawLines(fileName).first(), QStringLiteral("\"Бригада\";\"Человек\""));
    }

    // OK starts the export only with a file name.
    void okNeedsFileName()
    {
        TListWindow window;
        ModalAnswerer answerer;
        bool emptyDisabled = false, typedEnabled = false;
        answerDialog(
            answerer,
            [&](TFormCsvExport *form) {
                // The states are stored in local flags and checked after the export call returns,
                // so a wrong state cannot cut the callback short.
                emptyDisabled = !form->OkBtn->isEnabled();
                typeFileName(form, outFile(QStringLiteral("x.csv")));
                typedEnabled = form->OkBtn->isEnabled();
            },
            false);
        QString fileName;
        QCOMPARE(ExportListToCsv(window.list, fileName, true), -1);
        QVERIFY(answerer.waitDone());
        QVERIFY(emptyDisabled);
        QVERIFY(typedEnabled);
        QVERIFY(!QFile::exists(outFile(QStringLiteral("x.csv"))));
        // A cancelled dialog must not store its parameters. Either the settings file does not
        // exist at all, or it has no group for this list.
        QVERIFY(!QFileInfo::exists(GetProgramIniName())
            || !QSettings(GetProgramIniName(), QSettings::IniFormat)
                    .childGroups()
                    .contains(QStringLiteral("EXPORT_CSV_FORMTEAMS.LVRESULT")));
    }

    // The button beside the file box asks for the name in a save dialog of CSV files.
    void fileDialogPicksName()
    {
        TListWindow window;
        const QString file = outFile(QStringLiteral("picked"));
        ModalAnswerer answerer;
        QString title, filter, picked;
        answerDialog(
            answerer,
            [&](TFormCsvExport *form) {
                // The nested answer is set up before the click, because the click opens a second
                // modal dialog and does not return until that one is closed.
                KTest::TNestedAnswer nested(form, [&](QWidget *modal) {
                    auto *dialog = qobject_cast<QFileDialog *>(modal);
                    title = modal->windowTitle();
                    filter = dialog ? dialog->nameFilters().join(u'|') : QString();
                    ModalAnswerer::chooseFile(dialog, file);
                });
                KTest::ClickWidget(form->edFileName->Button());
                // The chosen name has no extension, yet the box already shows it with .csv, before
                // any export runs.
                picked = form->edFileName->FileName();
            },
            false);
        QString fileName;
        QCOMPARE(ExportListToCsv(window.list, fileName, false), -1);
        QVERIFY(answerer.waitDone());
        QCOMPARE(title, QStringLiteral("Имя создаваемого текстового файла с разделителями"));
        QCOMPARE(filter, QStringLiteral("CSV-файлы (*.csv)|Все файлы (*.*)"));
        QCOMPARE(picked, file + QStringLiteral(".csv"));
    }

    // Windows-1251 has no Chinese: such characters become '?', and the user is told.
    void windows1251Unencodable()
    {
        m_conn->Execute(QStringLiteral("UPDATE staff SET fio = ? WHERE id = 1"), 30,
            { QStringLiteral("Ли 漢字 €") });
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("cp.csv"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            typeFileName(form, file);
            form->cbEncoding->setFocus();
            QTest::keyClick(form->cbEncoding, Qt::Key_End);
        });
        answerer.press(QMessageBox::Ok);
        QCOMPARE(w->KDbEditor->DoExportToCsv(), int(KTest::StaffRows().size()));
        QVERIFY(answerer.waitDone());
        // Entry 0 is the export dialog itself and entry 1 is the message that follows it.
        QVERIFY(answerer.seen().at(1).text.contains(QStringLiteral("Windows-1251")));
        const QList<QStringList> rows
            = KTest::ReadCsv(file, QStringLiteral(";"), QStringLiteral("cp1251"), nullptr);
        QCOMPARE(rows.at(1).at(1), QStringLiteral("Ли ?? €"));
    }

    // The list windows' export key writes the rows picked in a multi-select list, in list order.
    void listWindowExportKey()
    {
        auto *w
            = dynamic_cast<TFormResults *>(OpenChildForm(FormClassOf<TFormResults>(), 0, false, 0));
        QVERIFY(w);
        QApplication::setActiveWindow(m_main.get());
        // The rows are picked in reverse, 3 and then 1, so the file shows list order and not click
        // order. Rows count from 0, so these are Бригада №4 and №2.
        for (const auto &[row, modifiers] :
            { std::pair { 3, Qt::KeyboardModifiers(Qt::NoModifier) },
                std::pair { 1, Qt::KeyboardModifiers(Qt::ControlModifier) } }) {
            const QRect rect = w->ListView->visualItemRect(w->ListView->Item(row));
            QTest::mouseClick(w->ListView->viewport(), Qt::LeftButton, modifiers, rect.center());
        }
        QCOMPARE(w->ListView->selectedItems().size(), 2);
        const QString file = outFile(QStringLiteral("results.csv"));
        ModalAnswerer answerer;
        bool selectedMode = false;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            // With two rows picked, the dialog is expected to start in the selected mode without a
            // click.
            selectedMode = form->rbSelected->isChecked();
            typeFileName(form, file);
        });
        // The same preparation as in pressExportKey(), but with the list view taking the focus in
        // place of the grid.
        w->UpdateActions();
        w->ListView->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->ListView, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(answerer.waitDone());
        QVERIFY(selectedMode);
        QCOMPARE(RawLines(file),
            QStringList({ QStringLiteral("\"Бригада\";\"Человек\""),
                QStringLiteral("\"Бригада №2\";\"20\""),
                QStringLiteral("\"Бригада №4\";\"40\"") }));
    }

    // ---- the records ----------------------------------------------------------------------------

    void selectedRecords()
    {
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        w->DbGrid->SetMultiSelect(true);
        // Grid rows 5 and 2 are records 6 and 3. They are clicked in reverse order, and the file
        // must still list 3 before 6.
        for (const auto &[row, modifiers] :
            { std::pair { 5, Qt::KeyboardModifiers(Qt::NoModifier) },
                std::pair { 2, Qt::KeyboardModifiers(Qt::ControlModifier) } }) {
            const QRect rect = w->DbGrid->visualRect(w->DbGrid->model()->index(row, 1));
            QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, modifiers, rect.center());
        }
        const QString file = outFile(QStringLiteral("selected.csv"));
        ModalAnswerer answerer;
        QString count;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            count = form->edCount->text();
            QVERIFY(form->rbSelected->isChecked());
            typeFileName(form, file);
        });
        QCOMPARE(w->KDbEditor->DoExportToCsv(), 2);
        QVERIFY(answerer.waitDone());
        QCOMPARE(count, QStringLiteral("2"));
        const QList<QStringList> rows
            = KTest::ReadCsv(file, QStringLiteral(";"), QStringLiteral("utf-8-sig"), nullptr);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1).first(), QStringLiteral("3"));
        QCOMPARE(rows.at(2).first(), QStringLiteral("6"));
    }

    // Mode "all" writes every record there is, also those added after the dialog opened.
    void allRecordsEvenWhenGrown()
    {
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        const QString file = outFile(QStringLiteral("grown.csv"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            typeFileName(form, file);
            TKDataSet *ds = w->tbStaff;
            // The record is added while the dialog is already open, so a count taken at opening
            // would stop at six; the export must return seven.
            ds->Append();
            ds->FieldByName(QStringLiteral("id"))->SetAsInteger(7);
            ds->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Новиков"));
            ds->Post();
        });
        QCOMPARE(w->KDbEditor->DoExportToCsv(), 7);
        QVERIFY(answerer.waitDone());
        // The four empty columns between the name and the notes are bare, and the unset notes
        // still get quotes as a text column.
        QCOMPARE(RawLines(file).last(), QStringLiteral("7;\"Новиков\";;;;;\"\""));
    }

    // ---- cancel and failure
    // ------------------------------------------------------------------------

    // Cancelling the dialog or the progress returns -1 and leaves no file; a file there before
    // stays as it was.
    void cancelReturnsMinusOne()
    {
        // The large table keeps the export running long enough for the watcher to reach its cancel
        // button.
        CreateHostileTable(*m_conn);
        auto *w = open<TFormHostile>();
        QVERIFY(w);
        ModalAnswerer answerer;
        answerDialog(answerer, nullptr, false);
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        QVERIFY(answerer.waitDone());

        const QString file = outFile(QStringLiteral("big.csv"));
        {
            // The inner scope closes the file before the export starts, so its content is on disk.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old file");
        }
        bool clicked = false;
        QTimer watcher;
        // A zero interval fires on each pass of the event loop, so the watcher gets its turn
        // whenever the export processes events.
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, this, [&] {
            TFormProgress *progress = ProgressForm();
            // Waiting for position 200 makes sure that writing is under way, and the flag limits
            // the watcher to one click.
            if (clicked || !progress || progress->position() < 200)
                return;
            auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("CancelBtn"));
            if (cancel && cancel->isEnabled()) {
                clicked = true;
                KTest::ClickWidget(cancel);
            }
        });
        watcher.start();
        answerDialog(answerer, [&](TFormCsvExport *form) { typeFileName(form, file); });
        answerer.press(QMessageBox::Yes); // replace
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        watcher.stop();
        QVERIFY(answerer.waitDone());
        // Without this check, a -1 from some other cause would pass for a cancelled progress.
        QVERIFY(clicked);
        QCOMPARE(FileBytes(file), QByteArray("old file"));
        // Hidden files are listed too, so a leftover partial or temporary file would show up
        // beside big.csv.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("big.csv") });
    }

    // A file that cannot be created returns -1 after the error report.
    void fileThatCannotBeCreated()
    {
        KTest::ReportRecorder reports;
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        // The name is 260 characters long, over the 255-byte limit that common Linux file systems
        // set for one name, so creating it fails although the folder is writable.
        const QString file = outFile(QString(256, u'x') + QStringLiteral(".csv"));
        ModalAnswerer answerer;
        answerDialog(answerer, [&](TFormCsvExport *form) { typeFileName(form, file); });
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        QVERIFY(answerer.waitDone());
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка экспорта данных в файл: \"%1\"!").arg(file) });
        QVERIFY(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // ---- parameters ---------------------------------------------------------------------------

    // The dialog's choices come back at the next opening, as the settings file keeps them.
    void parametersSurviveRestart()
    {
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        ModalAnswerer answerer;
        QStringList before;
        answerDialog(answerer, [&](TFormCsvExport *form) {
            typeFileName(form, outFile(QStringLiteral("kept.csv")));
            KTest::ClickWidget(form->rbDivider[2]);
            KTest::ClickWidget(form->cbHeaders);
            KTest::ClickWidget(form->cbQuoted);
            form->PageControl->setCurrentWidget(form->tsColumns);
            // Unticking born sends it to the end of the list, which leaves notes sixth. Two
            // Ctrl+Up presses then lift notes above hired and active, giving the order checked
            // below.
            KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("born")));
            KTest::ClickRow(form->lvColumns, KTest::ListRow(form, QStringLiteral("notes")));
            QTest::keyClick(form->lvColumns, Qt::Key_Up, Qt::ControlModifier);
            QTest::keyClick(form->lvColumns, Qt::Key_Up, Qt::ControlModifier);
            before = KTest::ListState(form);
        });
        QCOMPARE(w->KDbEditor->DoExportToCsv(), int(KTest::StaffRows().size()));
        QVERIFY(answerer.waitDone());
        QCOMPARE(before,
            QStringList({ QStringLiteral("+id"), QStringLiteral("+fio"), QStringLiteral("+salary"),
                QStringLiteral("+notes"), QStringLiteral("+active"), QStringLiteral("+hired"),
                QStringLiteral("-born") }));
        QSettings ini(GetProgramIniName(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("EXPORT_CSV_FORMSTAFF.STAFF"));
        QCOMPARE(ini.value(QStringLiteral("RestoreParameters")).toString(), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("Divider")).toString(), QStringLiteral("2"));
        QCOMPARE(ini.value(QStringLiteral("Headers")).toString(), QStringLiteral("0"));
        QCOMPARE(ini.value(QStringLiteral("Quoted")).toString(), QStringLiteral("0"));
        // Items are numbered from 0 in list order. Each holds the column's original position, its
        // name, its caption and the tick, -1 for ticked and 0 for not: notes was column 6 and now
        // stands at 3.
        QCOMPARE(ini.value(QStringLiteral("Item_3")).toString(),
            QStringLiteral("6;notes;Примечание;-1"));
        QCOMPARE(ini.value(QStringLiteral("Item_6")).toString(),
            QStringLiteral("2;born;Дата рождения;0"));
        ini.endGroup();

        // This deletes the window that w pointed to, so w is assigned anew before its next use.
        m_main->CloseAllChildren();
        w = open<KTest::TFormStaff>();
        QVERIFY(w);
        QStringList after;
        // The starting values are the opposite of those expected, so the checks fail if the
        // callback never ran.
        bool tab = false, headers = true, quotes = true;
        answerDialog(
            answerer,
            [&](TFormCsvExport *form) {
                after = KTest::ListState(form);
                tab = form->rbDivider[2]->isChecked();
                headers = form->cbHeaders->isChecked();
                quotes = form->cbQuoted->isChecked();
            },
            false);
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        QVERIFY(answerer.waitDone());
        QCOMPARE(after, before);
        QVERIFY(tab);
        QVERIFY(!headers);
        QVERIFY(!quotes);
    }

    // A parameter file round-trips; one of another window is refused with a message.
    void parameterFileRoundTrips()
    {
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        const QString params = outFile(QStringLiteral("staff.exc"));
        const QString other = outFile(QStringLiteral("other.exc"));
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The group name belongs to another window, which is what makes the dialog refuse this
            // file.
            f.write("[EXPORT_CSV_FORMOTHER.OTHER]\nDivider=1\n");
        }
        KTest::ReportRecorder reports;
        ModalAnswerer answerer;
        QStringList saved, loaded, refused;
        bool comma = false, nested = true;
        // The returned handler keeps its own copy of the file name, because it runs after this
        // lambda has returned.
        const auto chooser = [](const QString &file) {
            return [file](QWidget *modal) {
                ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), file);
            };
        };
        answerDialog(
            answerer,
            [&](TFormCsvExport *form) {
                KTest::ClickWidget(form->rbDivider[1]);
                form->PageControl->setCurrentWidget(form->tsColumns);
                KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("id")));
                saved = KTest::ListState(form);
                {
                    KTest::TNestedAnswer answer(form, chooser(params));
                    QTest::keyClick(form->lvColumns, Qt::Key_S, Qt::ControlModifier);
                    nested &= answer.done();
                }
                // The tick and the separator are changed back after saving, so loading has
                // something to restore and cannot pass by doing nothing.
                KTest::ClickRowCheck(form->lvColumns, KTest::ListRow(form, QStringLiteral("id")));
                form->PageControl->setCurrentWidget(form->tsParams);
                KTest::ClickWidget(form->rbDivider[0]);
                form->PageControl->setCurrentWidget(form->tsColumns);
                {
                    // Each nested answer lives in its own scope, so it is finished before the next
                    // one is set up for the same form.
                    KTest::TNestedAnswer answer(form, chooser(params));
                    QTest::keyClick(form->lvColumns, Qt::Key_O, Qt::ControlModifier);
                    nested &= answer.done();
                }
                loaded = KTest::ListState(form);
                comma = form->rbDivider[1]->isChecked();
                {
                    KTest::TNestedAnswer answer(form, chooser(other));
                    QTest::keyClick(form->lvColumns, Qt::Key_O, Qt::ControlModifier);
                    nested &= answer.done();
                }
                refused = KTest::ListState(form);
            },
            false);
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        QVERIFY(answerer.waitDone());
        QVERIFY(nested);
        QCOMPARE(loaded, saved);
        // The refused file must leave the dialog exactly as the previous load set it, with the
        // comma still chosen.
        QCOMPARE(refused, saved);
        QVERIFY(comma);
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка загрузки параметров экспорта из файла \"%1\"!")
                              .arg(other) });
        QSettings file(params, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("EXPORT_CSV_FORMSTAFF.STAFF/Divider")).toString(),
            QStringLiteral("1"));
    }

    void screenshot()
    {
        auto *w = open<KTest::TFormStaff>();
        QVERIFY(w);
        const QString folder = QStringLiteral("/tmp/shots-export");
        QDir().mkpath(folder);
        ModalAnswerer answerer;
        bool saved = true;
        answerDialog(
            answerer,
            [&](TFormCsvExport *form) {
                // The name is only for the picture: the dialog is cancelled, so nothing is written
                // to that path.
                typeFileName(form, QStringLiteral("/home/kadry/Документы/Сотрудники.csv"));
                saved &= KTest::SaveScreenshot(
                    form->grab().toImage(), folder, QStringLiteral("csv-export-params.png"));
                form->PageControl->setCurrentWidget(form->tsColumns);
                // Pending events are handled first, so the newly shown page is laid out before it
                // is grabbed.
                QCoreApplication::processEvents();
                saved &= KTest::SaveScreenshot(
                    form->grab().toImage(), folder, QStringLiteral("csv-export-columns.png"));
            },
            false);
        QCOMPARE(w->KDbEditor->DoExportToCsv(), -1);
        QVERIFY(answerer.waitDone());
        QVERIFY(saved);
    }
};

// The class has Q_OBJECT in a source file, so its generated moc code is included after the class;
// Qt Test finds the slots through it.
KADRIX_DB_TEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
