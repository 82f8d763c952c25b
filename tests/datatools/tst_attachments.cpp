// Files attached to records, on each backend: files of 0 B to 20 MB stored and read back with the
// same SHA-256, a damaged stored file refused, hostile stored names that never write outside the
// chosen folder, the private folder of opened files; the attachments window driven by keys and
// clicks (the size thresholds with their questions, adding, deleting, opening, saving one or
// several files); the count column of the employees register following them; the files of an
// employee or a team deleted with it, in the same transaction; and the window's picture.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "AttachmentFiles.h"
#include "AttachmentStore.h"
#include "DataSetModel.h"
#include "DataToolsLayer.h"
#include "FormEmployees.h"
#include "KDataSet.h"
#include "KDbAttachs.h"
#include "KDbGrids.h"
#include "KDbSettings.h"
#include "KDbTreeEditor.h"
#include "KField.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "OpenChildForm.h"
#include "PrintRecord.h"
#include "SqlHelpers.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using KTest::ModalAnswerer;

namespace {

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i + 4 <= size; i += 4) {
        const quint32 v = generator.generate();
        memcpy(bytes.data() + i, &v, 4);
    }
    for (qsizetype i = size - size % 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

QByteArray Sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every file and folder under the root, as paths relative to it, sorted.
QStringList Tree(const QString &root)
{
    QStringList list;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(root).relativeFilePath(it.next());
    list.sort();
    return list;
}

int Count(TKConnection *c, const QString &sql, const QVariantList &params = {})
{
    TKQuery *q = OpenQuery(c, sql, params, 30);
    const int value = q->Field(0)->AsInteger();
    FreeQuery(q);
    return value;
}

// Teams 1 and 2 (2 without employees); employees 1, 4 and 5 in team 1.
void FillRegister(TKConnection *c)
{
    for (const char *sql : {
             "INSERT INTO posts (id, name) VALUES (1, 'Монтажник')",
             "INSERT INTO categories (id, name, visible, cell_color, font_color, font_style) "
             "VALUES (1, 'Основной состав', 1, -1, -1, -1)",
             "INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж'), (2, 0, 'Резерв')",
             "INSERT INTO employees (id, id_teams, fio, birthday, id_categories, id_posts) VALUES "
             "(1, 1, 'Иванов Иван', '1980-05-01', 1, 1), (4, 1, 'Козлова Анна', '1975-11-03', 1, "
             "1), (5, 1, 'Орлов Олег', '1999-02-14', 1, 1)",
         })
        c->Execute(QString::fromUtf8(sql), 30);
}

// Makes the table refuse an operation with an error raised by the database; unlockTable lifts it.
void LockTable(TKConnection *c, const QString &table, const QString &operation)
{
    if (c->Backend() == TDbBackend::SQLite) {
        c->Execute(QStringLiteral("CREATE TRIGGER %1_locked BEFORE %2 ON %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'the table is locked'); END")
                       .arg(table, operation),
            30);
        return;
    }
    c->Execute(QStringLiteral("CREATE FUNCTION %1_locked() RETURNS trigger AS $$ "
                              "BEGIN RAISE EXCEPTION 'the table is locked'; END $$ "
                              "LANGUAGE plpgsql")
                   .arg(table),
        30);
    c->Execute(QStringLiteral("CREATE TRIGGER %1_locked BEFORE %2 ON %1 FOR EACH ROW EXECUTE "
                              "FUNCTION %1_locked()")
                   .arg(table, operation),
        30);
}

void UnlockTable(TKConnection *c, const QString &table)
{
    if (c->Backend() == TDbBackend::SQLite) {
        c->Execute(QStringLiteral("DROP TRIGGER %1_locked").arg(table), 30);
        return;
    }
    c->Execute(QStringLiteral("DROP TRIGGER %1_locked ON %1").arg(table), 30);
    c->Execute(QStringLiteral("DROP FUNCTION %1_locked()").arg(table), 30);
}

// The file dialog takes the files of one folder as a person types them: the folder, then the
// names in quotes.
bool ChooseFiles(QFileDialog *dialog, const QStringList &paths)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->setDirectory(QFileInfo(paths.value(0)).absolutePath());
    QStringList quoted;
    for (const QString &p : paths)
        quoted << u'"' + QFileInfo(p).fileName() + u'"';
    const QString text = paths.size() == 1 ? QFileInfo(paths.at(0)).fileName() : quoted.join(u' ');
    for (int attempt = 0; attempt < 200 && guard && guard->isVisible(); ++attempt) {
        auto *name = guard->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setFocus(Qt::OtherFocusReason);
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        ModalAnswerer::typeText(name, text);
        QTest::keyClick(name, Qt::Key_Return);
        if (guard && guard->isVisible())
            QTest::qWait(50);
    }
    return !guard || !guard->isVisible();
}

ModalAnswerer::Action FilesChosen(const QStringList &paths)
{
    return [paths](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        QVERIFY(ChooseFiles(dialog, paths));
    };
}

// The folder dialog takes the folder typed into its name field.
ModalAnswerer::Action FolderChosen(const QString &folder)
{
    return [folder](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        QVERIFY(ModalAnswerer::chooseFile(dialog, folder));
    };
}

// Ctrl+F4 in the window, which closes it.
void CloseByKeys(QWidget *form)
{
    QApplication::setActiveWindow(form);
    auto *list = form->findChild<QTreeWidget *>(QStringLiteral("ListView"));
    QVERIFY(list);
    list->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(list, Qt::Key_F4, Qt::ControlModifier);
}

// Closes the window with the keys once the answer that holds it ends, also after a failed check.
struct TCloseAfter
{
    QPointer<QWidget> form;
    ~TCloseAfter()
    {
        if (form)
            QTimer::singleShot(0, form, [target = form] {
                if (target)
                    CloseByKeys(target);
            });
    }
};

// A click on the row's rectangle, with Ctrl to add it to the selection.
void ClickRow(QTreeWidget *list, QTreeWidgetItem *row, Qt::KeyboardModifiers modifiers = {})
{
    list->scrollToItem(row);
    const QRect rect = list->visualItemRect(row);
    QVERIFY(list->viewport()->rect().contains(rect.center()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The rows of the list as "caption|size|time".
QStringList Rows(const TKSortListView *list)
{
    QStringList rows;
    for (int i = 0; i < list->Count(); ++i) {
        const QTreeWidgetItem *row = list->Item(i);
        rows << QStringLiteral("%1|%2|%3").arg(row->text(0), row->text(1), row->text(2));
    }
    return rows;
}

} // namespace

// What the desktop was asked to open.
class TOpenRecorder : public QObject
{
    Q_OBJECT
public:
    TOpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~TOpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList files;
public Q_SLOTS:
    void open(const QUrl &url) { files << url.toLocalFile(); }
};

class TestAttachments : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_oldTemp;
    TKQuery *m_list = nullptr; // of the window opened by openWindow

    TKConnection *conn() const { return m_data->Connection(); }
    QString work(const QString &name) const { return m_work->filePath(name); }

    // A row written as another program might have written it.
    void insertRow(int id, const QString &name, const QByteArray &bytes, int owner = 1,
        const QString &objectName = QStringLiteral("employees"))
    {
        conn()->Execute(QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, "
                                       "filename, filesize, filetime, filedata, sha256) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            30,
            { id, objectName, owner, name, qint64(bytes.size()),
                QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)), bytes,
                QString::fromLatin1(Sha(bytes)) });
    }

    int filesOf(int owner, const QString &objectName = QStringLiteral("employees"))
    {
        return Count(conn(),
            QStringLiteral("SELECT Count(*) FROM ss_attachments WHERE object_name = ? AND "
                           "object_id = ?"),
            { objectName, owner });
    }

    void setLimits(int warnKb, int maxKb)
    {
        QVERIFY(WriteSettingInt(conn(), sidAttachWarnSize, warnKb));
        QVERIFY(WriteSettingInt(conn(), sidAttachMaxSize, maxKb));
    }

    // The attachments window of an employee, shown (not modal) and active, over a list query
    // of its own; closeWindow frees both.
    std::unique_ptr<TFormDbAttachs> openWindow(int employee, bool canChange = true)
    {
        m_list = OpenAttachmentList(conn(), QStringLiteral("employees"), employee);
        auto form = std::make_unique<TFormDbAttachs>(m_main.get());
        form->setWindowFlags(Qt::Window);
        form->CreateForm();
        form->SetOwner(m_list, QStringLiteral("employees"), employee, QStringLiteral("Персонал"), 0,
            canChange, ReadAttachmentLimits(conn()));
        form->LoadData();
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            return nullptr;
        form->ListView->setFocus(Qt::OtherFocusReason);
        form->UpdateActions();
        return form;
    }

    void closeWindow(std::unique_ptr<TFormDbAttachs> &form)
    {
        form.reset();
        FreeQuery(m_list);
        m_list = nullptr;
    }

    // Keys into the window's list, as a person presses them.
    void press(TFormDbAttachs *form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A dialog that closed gave the activation back to some window: the person looks at
        // this one again.
        QApplication::setActiveWindow(form);
        form->ListView->setFocus(Qt::OtherFocusReason);
        form->UpdateActions();
        QTest::keyClick(form->ListView, Qt::Key(key), modifiers);
    }

    // Attaches the files through "Добавить" (Ctrl+Ins) and the open dialog.
    void attach(TFormDbAttachs *form, const QStringList &files, ModalAnswerer &answers)
    {
        answers.enqueue(FilesChosen(files));
        press(form, Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
    }

    QString makeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = work(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return WriteFile(path, bytes) ? path : QString();
    }

    TFormEmployees *openRegister()
    {
        return qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
    }

    // The grid row of the employee, -1 when it is not shown.
    int gridRow(TFormEmployees *w, int employee)
    {
        TKDataSet *ds = w->Employees;
        for (int i = 0; i < ds->RecordCount(); ++i) {
            if (ds->FieldByName(QStringLiteral("id"))->ValueAt(i).toInt() == employee)
                return i;
        }
        return -1;
    }

    int gridColumn(TFormEmployees *w, const QString &field)
    {
        return w->DbGrid->DataModel()->ColumnOfField(w->Employees->FieldByName(field));
    }

    QString countCell(TFormEmployees *w, int employee)
    {
        const int row = gridRow(w, employee);
        const QModelIndex index
            = w->DbGrid->model()->index(row, gridColumn(w, QStringLiteral("attachs_cnt")));
        return w->DbGrid->model()->data(index).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        InstallGridTools();
        InstallDataTools();
    }

    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        // The user's temporary folder of this test alone.
        m_oldTemp = qgetenv("TMPDIR");
        QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("tmp")));
        qputenv("TMPDIR", work(QStringLiteral("tmp")).toUtf8());
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        m_data = std::make_unique<KTest::SignedInData>();
        QVERIFY(m_data->open(*m_db, true));
        FillRegister(conn());
        m_data->addUser(10, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        QVERIFY(m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ")));
    }

    void cleanup()
    {
        if (m_main)
            m_main->CloseAllChildren();
        FreeQuery(m_list);
        m_list = nullptr;
        m_main.reset();
        m_data.reset();
        m_db.reset();
        if (m_oldTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTemp);
        m_work.reset();
        m_folder.reset();
        QCOMPARE(WaitCount(), 0);
    }

    // Given files of 0 B, 1 B, 1 MB and 20 MB of random bytes, each is stored and written back
    // with the same bytes, size, SHA-256 and last-write time.
    void filesRoundTripWithTheirChecksum_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("0 B") << 0;
        QTest::newRow("1 B") << 1;
        QTest::newRow("1 MB") << 1024 * 1024;
        QTest::newRow("20 MB") << 20 * 1024 * 1024;
    }
    void filesRoundTripWithTheirChecksum()
    {
        QFETCH(int, size);
        const QByteArray bytes = RandomBytes(size, quint32(size + 7));
        const QString source = work(QStringLiteral("исходный файл.bin"));
        QVERIFY(WriteFile(source, bytes));
        const QDateTime written(QDate(2023, 11, 2), QTime(9, 15, 42));
        QCOMPARE(SetFileLastWriteTime(source, written.toUTC()), 0);

        TKQuery *list = OpenAttachmentList(conn(), QStringLiteral("employees"), 7);
        const int id = StoreAttachment(list, QStringLiteral("employees"), 7, source);
        QCOMPARE(list->RecordCount(), 1);
        QCOMPARE(list->FieldByName(QStringLiteral("id"))->AsInteger(), id);
        QCOMPARE(list->FieldByName(QStringLiteral("filename"))->AsString(),
            QStringLiteral("исходный файл.bin"));
        QCOMPARE(list->FieldByName(QStringLiteral("filesize"))->AsLargeInt(), qint64(size));
        QCOMPARE(list->FieldByName(QStringLiteral("sha256"))->AsString(),
            QString::fromLatin1(Sha(bytes)));
        QCOMPARE(list->FieldByName(QStringLiteral("filetime"))->AsDateTime(), written);
        // The key came from the shared allocation and its reservation is released.
        QCOMPARE(Count(conn(), QStringLiteral("SELECT Count(*) FROM ss_blockids")), 0);

        const QString copy = work(QStringLiteral("копия.bin"));
        ExtractAttachment(list, copy);
        FreeQuery(list);
        const QByteArray back = ReadFile(copy);
        QCOMPARE(back.size(), bytes.size());
        QCOMPARE(Sha(back), Sha(bytes));
        if (size > 0)
            QCOMPARE(QFileInfo(copy).lastModified(), written);
    }

    // Given a stored file whose bytes changed in the database (or whose row lost some), reading
    // it is refused with the reason and nothing is written.
    void damagedFileIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("other bytes") << QStringLiteral("UPDATE ss_attachments SET filedata = ?")
                                     << QStringLiteral("контрольная сумма SHA-256 не совпадает");
        QTest::newRow("bytes lost") << QStringLiteral("UPDATE ss_attachments SET filedata = ?, "
                                                      "sha256 = NULL")
                                    << QStringLiteral("9 байт вместо 10");
    }
    void damagedFileIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        insertRow(1, QStringLiteral("отчет.txt"), QByteArray("0123456789"));
        conn()->Execute(damage, 30,
            { damage.contains(QLatin1String("NULL")) ? QByteArray("012345678")
                                                     : QByteArray("0123456780") });
        TKQuery *list = OpenAttachmentList(conn(), QStringLiteral("employees"), 1);
        const QString target = work(QStringLiteral("отчет.txt"));
        QString message;
        try {
            ExtractAttachment(list, target);
        } catch (const EKadrixException &e) {
            message = e.message();
        }
        FreeQuery(list);
        QVERIFY2(message.contains(QStringLiteral("Файл \"отчет.txt\" в базе данных поврежден")),
            qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!QFileInfo::exists(target));
    }

    // Names a stored row may carry become names inside the folder: no way up or out, no hidden
    // file, no device, no control character, at most 255 bytes.
    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("safe");
        QTest::newRow("up and out") << QStringLiteral("../../x") << QStringLiteral("x");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("sub-folder") << QStringLiteral("a/b") << QStringLiteral("b");
        QTest::newRow("other separator")
            << QStringLiteral("..\\..\\Windows\\win.ini") << QStringLiteral("win.ini");
        QTest::newRow("device") << QStringLiteral("CON") << QStringLiteral("_CON");
        QTest::newRow("device with extension")
            << QStringLiteral("lpt1.txt") << QStringLiteral("_lpt1.txt");
        QTest::newRow("hidden") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("файл");
        QTest::newRow("empty") << QString() << QStringLiteral("файл");
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt")
                             << QStringLiteral("ab.txt");
        QTest::newRow("line break")
            << QStringLiteral("отчет\nвторой.txt") << QStringLiteral("отчетвторой.txt");
        QTest::newRow("reversed extension") << QStringLiteral("счет") + QChar(0x202E)
                + QStringLiteral("fdp.exe") << QStringLiteral("счетfdp.exe");
        QTest::newRow("reserved characters")
            << QStringLiteral("a<b>c:d\"e|f?g*h") << QStringLiteral("a_b_c_d_e_f_g_h");
        QTest::newRow("trailing dots") << QStringLiteral("отчет. . ") << QStringLiteral("отчет");
        QTest::newRow("long Cyrillic") << QString(300, QChar(0x0416)) + QStringLiteral(".txt")
                                       << QString(125, QChar(0x0416)) + QStringLiteral(".txt");
    }
    void hostileNamesStayInside()
    {
        QFETCH(QString, stored);
        QFETCH(QString, safe);
        QCOMPARE(SafeAttachmentFileName(stored), safe);
        QVERIFY(SafeAttachmentFileName(stored).toUtf8().size() <= 255);
    }

    // Given rows with hostile names (as another program may have written them), saving them all
    // into a folder writes each inside it and nothing anywhere else; a name that clashes gets a
    // number instead of overwriting a file already there.
    void savingHostileRowsWritesOnlyIntoTheFolder()
    {
        QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("outside")));
        QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("target/inner")));
        const QString target = work(QStringLiteral("target/inner"));
        QVERIFY(WriteFile(QDir(target).filePath(QStringLiteral("b")), "already here"));
        // 300 characters; PostgreSQL holds at most the 255 of the column.
        const QString longName = QString(conn()->Backend() == TDbBackend::SQLite ? 296 : 251, u'я')
            + QStringLiteral(".txt");
        QStringList names = { QStringLiteral("../../x"), QStringLiteral("../outside/y"),
            work(QStringLiteral("outside/z")), QStringLiteral("a/b"), QStringLiteral("CON"),
            QStringLiteral(".bashrc"), longName, QStringLiteral("две\nстроки.txt"),
            QStringLiteral("b") };
        // PostgreSQL text cannot hold NUL; SQLite keeps what it is given.
        if (conn()->Backend() == TDbBackend::SQLite)
            names << QStringLiteral("nul") + QChar(0) + QStringLiteral("/../../w");
        for (int i = 0; i < names.size(); ++i)
            insertRow(i + 1, names.at(i), QByteArray::number(i + 1));
        const QStringList before = Tree(m_work->path());

        TKQuery *list = OpenAttachmentList(conn(), QStringLiteral("employees"), 1);
        QCOMPARE(list->RecordCount(), names.size());
        for (list->First(); !list->Eof(); list->Next()) {
            const QString path = FreeFilePathIn(target,
                SafeAttachmentFileName(list->FieldByName(QStringLiteral("filename"))->AsString()));
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(target).absoluteFilePath());
            ExtractAttachment(list, path);
        }
        FreeQuery(list);

        QStringList added = Tree(m_work->path());
        for (const QString &p : before)
            added.removeOne(p);
        QStringList expected = { "x", "y", "z", "b (2)", "_CON", "bashrc",
            QString(125, u'я') + QStringLiteral(".txt"), "двестроки.txt" };
        if (conn()->Backend() == TDbBackend::SQLite)
            expected << "w";
        for (QString &e : expected)
            e.prepend(QStringLiteral("target/inner/"));
        // "b" twice: once from "a/b", once as itself, each beside the file already there.
        expected << QStringLiteral("target/inner/b (3)");
        expected.sort();
        QCOMPARE(added, expected);
        QCOMPARE(ReadFile(QDir(target).filePath(QStringLiteral("b"))), QByteArray("already here"));
        QCOMPARE(ReadFile(QDir(target).filePath(QStringLiteral("b (2)"))), QByteArray("4"));
        QCOMPARE(ReadFile(QDir(target).filePath(QStringLiteral("b (3)"))), QByteArray("9"));
    }

    // Given the thresholds of the settings (read when the window opens), a file is stored
    // without a word, after a Yes to the question, or refused with the error; a size equal to a
    // threshold passes it, and 0 switches a test off.
    void thresholdsDecide_data()
    {
        QTest::addColumn<int>("warnKb");
        QTest::addColumn<int>("maxKb");
        QTest::addColumn<int>("sizeKb");
        QTest::addColumn<QString>("box"); // "", "question", "error"
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stored");
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("512 KB silent") << 1024 << 10240 << 512 << "" << 0 << true;
        QTest::newRow("1024 KB exactly silent") << 1024 << 10240 << 1024 << "" << 0 << true;
        QTest::newRow("2000 KB asks, yes") << 1024 << 10240 << 2000 << "question" << yes << true;
        QTest::newRow("2000 KB asks, no") << 1024 << 10240 << 2000 << "question" << no << false;
        QTest::newRow("20000 KB refused") << 1024 << 10240 << 20000 << "error" << 0 << false;
        QTest::newRow("no hard limit: 20000 KB asks")
            << 1024 << 0 << 20000 << "question" << yes << true;
        QTest::newRow("no limits: 20000 KB silent") << 0 << 0 << 20000 << "" << 0 << true;
    }
    void thresholdsDecide()
    {
        QFETCH(int, warnKb);
        QFETCH(int, maxKb);
        QFETCH(int, sizeKb);
        QFETCH(QString, box);
        QFETCH(int, answer);
        QFETCH(bool, stored);
        setLimits(warnKb, maxKb);
        const QString file = makeFile(QStringLiteral("большой.bin"), RandomBytes(sizeKb * 1024, 3));
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.enqueue(FilesChosen({ file }));
        if (box == QLatin1String("question"))
            answers.press(QMessageBox::StandardButton(answer));
        else if (box == QLatin1String("error"))
            answers.press(QMessageBox::Ok);
        press(form.get(), Qt::Key_Insert, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        const QString kb = QLocale(QLocale::Russian).toString(double(sizeKb), 'f', 2);
        if (box == QLatin1String("question")) {
            const ModalAnswerer::Seen &q = answers.seen().at(1);
            QCOMPARE(q.title, QStringLiteral("Подтверждение"));
            QCOMPARE(q.text,
                QStringLiteral("Файл \"большой.bin\" слишком большой - %1 кБ. Вы уверены, что "
                               "хотите загрузить его в базу данных?")
                    .arg(kb));
            QCOMPARE(q.defaultButton, QStringLiteral("Нет"));
        } else if (box == QLatin1String("error")) {
            const ModalAnswerer::Seen &e = answers.seen().at(1);
            QCOMPARE(e.title, QStringLiteral("Ошибка"));
            QCOMPARE(e.text,
                QStringLiteral("Файл \"большой.bin\" слишком большой - %1 кБ. Файл не будет "
                               "загружен в базу данных!")
                    .arg(kb));
        } else {
            QCOMPARE(answers.seen().size(), 1);
        }
        QCOMPARE(filesOf(1), stored ? 1 : 0);
        QCOMPARE(form->ListView->Count(), stored ? 1 : 0);
        QCOMPARE(form->Changed(), stored);
        if (stored) {
            // The new row is the selected one.
            QCOMPARE(form->ListView->Selected(), form->ListView->Item(0));
            QCOMPARE(
                form->ListView->Item(0)->text(1), QString::asprintf("%8.2f Kb", double(sizeKb)));
        }
        QCOMPARE(reports.count(), 0);
        closeWindow(form);
    }

    // Given files of 0 B to 20 MB attached through the window, each saved back through it
    // ("Сохранить", Ctrl+S, the save dialog proposing the stored name) has the same SHA-256.
    void windowRoundTripKeepsTheBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("0 B") << 0;
        QTest::newRow("1 B") << 1;
        QTest::newRow("1 MB") << 1024 * 1024;
        QTest::newRow("20 MB") << 20 * 1024 * 1024;
    }
    void windowRoundTripKeepsTheBytes()
    {
        QFETCH(int, size);
        setLimits(0, 0);
        const QByteArray bytes = RandomBytes(size, quint32(size + 11));
        const QString file = makeFile(QStringLiteral("in/данные.bin"), bytes);
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        attach(form.get(), { file }, answers);
        QCOMPARE(form->ListView->Count(), 1);

        const QString copy = work(QStringLiteral("out/копия.bin"));
        QVERIFY(QDir().mkpath(work(QStringLiteral("out"))));
        QString proposed;
        answers.enqueue([&proposed, copy](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                proposed = name->text();
            QVERIFY(ModalAnswerer::chooseFile(dialog, copy));
        });
        ClickRow(form->ListView, form->ListView->Item(0));
        press(form.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(proposed, QStringLiteral("данные.bin"));
        const QByteArray back = ReadFile(copy);
        QCOMPARE(back.size(), bytes.size());
        QCOMPARE(Sha(back), Sha(bytes));
        QCOMPARE(reports.count(), 0);
        closeWindow(form);
    }

    // Given two files of the same name attached to one record, both are listed; saved together
    // into a folder they land side by side, and a file already there is kept.
    void severalFilesGoIntoTheFolder()
    {
        setLimits(0, 0);
        const QString a = makeFile(QStringLiteral("a/отчет.txt"), "первый");
        const QString b = makeFile(QStringLiteral("b/отчет.txt"), "второй");
        const QString c = makeFile(QStringLiteral("a/план.txt"), "план");
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        attach(form.get(), { a, c }, answers);
        attach(form.get(), { b }, answers);
        QCOMPARE(form->ListView->Count(), 3);
        QCOMPARE(form->StatusBar->panelText(0), QStringLiteral("Персонал"));
        QCOMPARE(form->StatusBar->panelText(1), QStringLiteral("Id: 1"));
        QCOMPARE(form->StatusBar->panelText(2), QStringLiteral("Объектов: 3"));

        const QString folder = work(QStringLiteral("folder"));
        QVERIFY(makeFile(QStringLiteral("folder/отчет.txt"), "был здесь").size() > 0);
        press(form.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form->ListView->selectedItems().size(), 3);
        answers.enqueue(FolderChosen(folder));
        press(form.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(
            answers.seen().last().title, QStringLiteral("Выберите каталог для сохранения файлов"));
        QCOMPARE(Tree(folder),
            (QStringList { "отчет (2).txt", "отчет (3).txt", "отчет.txt", "план.txt" }));
        QCOMPARE(
            ReadFile(QDir(folder).filePath(QStringLiteral("отчет.txt"))), QByteArray("был здесь"));
        const QSet<QByteArray> saved { ReadFile(
                                           QDir(folder).filePath(QStringLiteral("отчет (2).txt"))),
            ReadFile(QDir(folder).filePath(QStringLiteral("отчет (3).txt"))) };
        QCOMPARE(saved, (QSet<QByteArray> { "первый", "второй" }));
        QCOMPARE(reports.count(), 0);
        closeWindow(form);
    }

    // Given a selected file, "Удалить" (Ctrl+Del) asks, and Yes deletes it from the database
    // and the list; No keeps everything. Without the right to change, nothing can be deleted.
    void deletingAsksFirst()
    {
        insertRow(1, QStringLiteral("первый.txt"), "1");
        insertRow(2, QStringLiteral("второй.txt"), "2");
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        ClickRow(form->ListView, FindItemByKey(form->ListView, 2));
        answers.press(QMessageBox::No);
        press(form.get(), Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        const ModalAnswerer::Seen &q = answers.seen().at(0);
        QCOMPARE(q.title, QStringLiteral("Предупреждение"));
        QCOMPARE(q.text,
            QStringLiteral(
                "Удалить выделенные файлы ( 1 ) из списка прикрепленных файлов (вложений)?"));
        QCOMPARE(q.icon, QMessageBox::Question);
        QCOMPARE(q.defaultButton, QStringLiteral("Нет"));
        QCOMPARE(filesOf(1), 2);
        QVERIFY(!form->Changed());

        // One at a time: the question names the file.
        press(form.get(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!form->ListView->MultiSelect());
        ClickRow(form->ListView, FindItemByKey(form->ListView, 2));
        answers.press(QMessageBox::Yes);
        press(form.get(), Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(1).text,
            QStringLiteral("Удалить файл \"второй.txt\" из списка прикрепленных файлов "
                           "(вложений)?"));
        QCOMPARE(filesOf(1), 1);
        QCOMPARE(Rows(form->ListView).size(), 1);
        QCOMPARE(ItemKey(form->ListView->Item(0)), 1);
        QCOMPARE(form->StatusBar->panelText(2), QStringLiteral("Объектов: 1"));
        QVERIFY(form->Changed());
        QCOMPARE(reports.count(), 0);
        closeWindow(form);

        std::unique_ptr<TFormDbAttachs> viewer = openWindow(1, false);
        QVERIFY(viewer);
        ClickRow(viewer->ListView, viewer->ListView->Item(0));
        viewer->UpdateActions();
        QVERIFY(!viewer->AttachDelete->isEnabled());
        QVERIFY(!viewer->AttachAdd->isEnabled());
        QVERIFY(viewer->AttachSave->isEnabled());
        QVERIFY(viewer->AttachOpen->isEnabled());
        closeWindow(viewer);
    }

    // Given a file opened from the window (Ctrl+Enter or a double click), it is written into the
    // private folder under its safe name, readable by the user only, with its stored time, and
    // handed to the desktop; a file of that name there is replaced. A damaged file is reported
    // and handed to nobody.
    void openingUsesThePrivateFolder()
    {
        insertRow(1, QStringLiteral("../../письмо.txt"), "новое содержимое");
        insertRow(2, QStringLiteral("испорчен.txt"), "0123456789");
        conn()->Execute(QStringLiteral("UPDATE ss_attachments SET filedata = ? WHERE id = 2"), 30,
            { QByteArray("0123456780") });
        const QString folder = PrivateAttachmentFolder();
        QVERIFY(WriteFile(folder + QStringLiteral("письмо.txt"), "старое"));
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        const QStringList before = Tree(m_work->path());
        TOpenRecorder opened;
        KTest::ReportRecorder reports;

        ClickRow(form->ListView, FindItemByKey(form->ListView, 1));
        press(form.get(), Qt::Key_Return, Qt::ControlModifier);
        const QString file = folder + QStringLiteral("письмо.txt");
        QCOMPARE(opened.files, QStringList { QFileInfo(file).absoluteFilePath() });
        QCOMPARE(ReadFile(file), QByteArray("новое содержимое"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(QFileInfo(file).lastModified(), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
        QCOMPARE(Tree(m_work->path()), before);

        // A double click on the row does the same.
        QTreeWidgetItem *row = FindItemByKey(form->ListView, 1);
        QTest::mouseDClick(form->ListView->viewport(), Qt::LeftButton, Qt::NoModifier,
            form->ListView->visualItemRect(row).center());
        QCOMPARE(opened.files.size(), 2);

        ClickRow(form->ListView, FindItemByKey(form->ListView, 2));
        press(form.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(opened.files.size(), 2);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("испорчен.txt")));
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка открытия файла из списка вложений!") });
        QVERIFY2(reports.all().at(0).ExceptMessage.contains(QStringLiteral("поврежден")),
            qPrintable(reports.summary()));
        closeWindow(form);
    }

    // Given the register, the count column shows the number of each employee's files (empty
    // without any) and follows the files attached and deleted through the window that a double
    // click on the column (or F12) opens.
    void countColumnFollowsTheFiles()
    {
        insertRow(1, QStringLiteral("паспорт.pdf"), "1", 4);
        insertRow(2, QStringLiteral("договор.pdf"), "2", 4);
        setLimits(0, 0);
        const QString file = makeFile(QStringLiteral("фото.png"), "png");
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(w->Attachments->isVisible());
        QCOMPARE(countCell(w, 4), QStringLiteral("2"));
        QCOMPARE(countCell(w, 1), QString());
        QVERIFY(w->DbGrid->CellShowsAttachment(gridRow(w, 4), gridColumn(w, "attachs_cnt")));
        QVERIFY(!w->DbGrid->CellShowsAttachment(gridRow(w, 1), gridColumn(w, "attachs_cnt")));
        QCOMPARE(
            w->DbGrid->model()->headerData(gridColumn(w, "attachs_cnt"), Qt::Horizontal).toString(),
            QStringLiteral("Файлы"));

        // A double click on employee 1's count cell opens its window: a file is attached.
        ModalAnswerer answers;
        answers.enqueue([file](QWidget *modal) {
            const TCloseAfter closer { modal };
            auto *form = qobject_cast<TFormDbAttachs *>(modal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Прикрепленные файлы"));
            QCOMPARE(form->StatusBar->panelText(1), QStringLiteral("Id: 1"));
            form->AddFiles({ file });
            QTimer::singleShot(0, form,
                [form] { QTest::keyClick(form->ListView, Qt::Key_F4, Qt::ControlModifier); });
        });
        const QRect cell = w->DbGrid->visualRect(
            w->DbGrid->model()->index(gridRow(w, 1), gridColumn(w, QStringLiteral("attachs_cnt"))));
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        QTest::mouseClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(w->DbGrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QVERIFY(answers.waitDone());
        QCOMPARE(countCell(w, 1), QStringLiteral("1"));
        QCOMPARE(filesOf(1), 1);

        // F12 on employee 4: one of its files deleted.
        QVERIFY(w->Employees->Locate(QStringLiteral("id"), 4));
        answers.enqueue([](QWidget *modal) {
            auto *form = qobject_cast<TFormDbAttachs *>(modal);
            QVERIFY(form);
            QCOMPARE(form->ListView->Count(), 2);
            QTimer::singleShot(0, form, [form] {
                const TCloseAfter closer { form };
                QApplication::setActiveWindow(form);
                ClickRow(form->ListView, FindItemByKey(form->ListView, 1));
                form->DeleteSelected();
            });
        });
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        QTest::keyClick(w->DbGrid, Qt::Key_F12);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        QCOMPARE(countCell(w, 4), QStringLiteral("1"));
        QCOMPARE(filesOf(4), 1);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    // Given an employee with files, deleting it deletes them in the same transaction: when the
    // files cannot be deleted the employee stays, and when the employee cannot be deleted its
    // files stay.
    void employeeGoesWithItsFiles()
    {
        insertRow(1, QStringLiteral("a.txt"), "a", 4);
        insertRow(2, QStringLiteral("b.txt"), "b", 4);
        insertRow(3, QStringLiteral("c.txt"), "c", 5);
        insertRow(4, QStringLiteral("d.txt"), "d", 5, QStringLiteral("teams"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        const auto remove = [&](int employee) {
            QVERIFY(w->Employees->Locate(QStringLiteral("id"), employee));
            QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
            answers.press(QMessageBox::Yes);
            w->ExecuteAction(w->Delete);
            QVERIFY(answers.waitDone());
        };
        const auto employees = [&](int id) {
            return Count(
                conn(), QStringLiteral("SELECT Count(*) FROM employees WHERE id = ?"), { id });
        };
        remove(4);
        QCOMPARE(employees(4), 0);
        QCOMPARE(filesOf(4), 0);
        QCOMPARE(filesOf(5), 1);
        QCOMPARE(filesOf(5, QStringLiteral("teams")), 1); // another owner of the same key
        QCOMPARE(reports.count(), 0);

        LockTable(conn(), QStringLiteral("ss_attachments"), QStringLiteral("DELETE"));
        remove(5);
        QCOMPARE(employees(5), 1);
        QCOMPARE(filesOf(5), 1);
        QVERIFY(reports.descriptions().contains(
            QStringLiteral("Ошибка удаления прикрепленных файлов!")));
        UnlockTable(conn(), QStringLiteral("ss_attachments"));

        reports.clear();
        LockTable(conn(), QStringLiteral("employees"), QStringLiteral("DELETE"));
        remove(5);
        QCOMPARE(employees(5), 1);
        QCOMPARE(filesOf(5), 1);
        QVERIFY(reports.count() >= 1);
        UnlockTable(conn(), QStringLiteral("employees"));
    }

    // Given a team with files, its tree node opens them (Ctrl+F12) and deleting the team
    // deletes them.
    void teamFilesGoWithTheTeam()
    {
        insertRow(1, QStringLiteral("график.xlsx"), "x", 2, QStringLiteral("teams"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        QVERIFY(KTest::SelectGroup(w->TreeView, 2));
        QVERIFY(KTest::FocusInMain(m_main.get(), w->TreeView));
        QStringList rows;
        answers.enqueue([&rows](QWidget *modal) {
            auto *form = qobject_cast<TFormDbAttachs *>(modal);
            QVERIFY(form);
            rows = Rows(form->ListView);
            CloseByKeys(form);
        });
        w->UpdateActions();
        QVERIFY(w->TreeAttachments->isEnabled());
        QTest::keyClick(w->TreeView, Qt::Key_F12, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.at(0).startsWith(QStringLiteral("график.xlsx|    0.00 Kb|05.03.2024")));

        answers.press(QMessageBox::Yes);
        QVERIFY(KTest::FocusInMain(m_main.get(), w->TreeView));
        w->ExecuteAction(w->Delete);
        QVERIFY(answers.waitDone());
        QCOMPARE(Count(conn(), QStringLiteral("SELECT Count(*) FROM teams WHERE id = 2")), 0);
        QCOMPARE(filesOf(2, QStringLiteral("teams")), 0);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    // Given a file attached by another workstation meanwhile, "Обновить" (F5) lists it, and the
    // selected row stays selected.
    void refreshShowsFilesAttachedElsewhere()
    {
        insertRow(1, QStringLiteral("первый.txt"), "1");
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        ClickRow(form->ListView, form->ListView->Item(0));
        auto other = KTest::OpenConnection(*m_db);
        other->Execute(QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, "
                                      "filename, filesize, filedata) VALUES (2, 'employees', 1, "
                                      "'второй.txt', 1, ?)"),
            30, { QByteArray("2") });
        QCOMPARE(form->ListView->Count(), 1);
        press(form.get(), Qt::Key_F5);
        QCOMPARE(form->ListView->Count(), 2);
        QCOMPARE(ItemKey(form->ListView->Selected()), 1);
        QCOMPARE(form->StatusBar->panelText(2), QStringLiteral("Объектов: 2"));
        closeWindow(form);
    }

    // Given a file's row, "Печать записи" (Ctrl+R) prints its texts under the column captions.
    void rowPrintsAsText()
    {
        insertRow(1, QStringLiteral("договор.pdf"), RandomBytes(2048, 5));
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        QString printed;
        answers.enqueue([&printed](QWidget *modal) {
            auto *print = qobject_cast<TFormPrintRecord *>(modal);
            QVERIFY(print);
            printed = print->RichEdit->toPlainText();
            print->CancelBtn->click();
        });
        ClickRow(form->ListView, form->ListView->Item(0));
        press(form.get(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(printed.split(u'\n'),
            (QStringList { "Имя файла:", "договор.pdf", "", "Размер:", "    2.00 Kb", "",
                "Изменен:", "05.03.2024 14:30:15", "" }));
        QCOMPARE(reports.count(), 0);
        closeWindow(form);
    }

    void screenshotOfTheWindow()
    {
        insertRow(1, QStringLiteral("Паспорт Иванова.pdf"), RandomBytes(183 * 1024, 1));
        insertRow(2, QStringLiteral("Договор 2024-17.docx"), RandomBytes(46 * 1024, 2));
        insertRow(3, QStringLiteral("Фото.jpg"), RandomBytes(1450 * 1024, 3));
        std::unique_ptr<TFormDbAttachs> form = openWindow(1);
        QVERIFY(form);
        ClickRow(form->ListView, form->ListView->Item(1));
        form->UpdateActions();
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            form->grab().toImage(), m_folder->path(), QStringLiteral("attachments.png")));
        closeWindow(form);
    }

    // The folder of opened files is the user's alone; one that someone else put in its place
    // (a link to elsewhere) is refused rather than written into.
    void openedFilesFolderIsPrivate()
    {
        const QString folder = PrivateAttachmentFolder();
        QCOMPARE(QFileInfo(QDir::cleanPath(folder)).absolutePath(),
            QFileInfo(work(QStringLiteral("tmp"))).absoluteFilePath());
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::geteuid());
        // Opened to others meanwhile: closed again.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(PrivateAttachmentFolder(), folder);
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("elsewhere")));
        QVERIFY(QFile::link(work(QStringLiteral("elsewhere")), QDir::cleanPath(folder)));
        QString message;
        try {
            PrivateAttachmentFolder();
        } catch (const EKadrixException &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("не принадлежит текущему пользователю")),
            qPrintable(message));
    }
};

KADRIX_DB_TEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
