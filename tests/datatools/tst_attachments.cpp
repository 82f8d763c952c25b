// Files attached to records, on each backend: files of 0 B to 20 MB stored and read back with the
// same SHA-256, a damaged stored file refused, hostile stored names that never write outside the
// chosen folder, the private folder of opened files.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "AttachmentFiles.h"
#include "AttachmentStore.h"
#include "DataToolsLayer.h"
#include "KDataSet.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "ToolsLayer.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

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

} // namespace

class TestAttachments : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_oldTemp;

    TKConnection *conn() const { return m_data->Connection(); }
    QString work(const QString &name) const { return m_work->filePath(name); }

    // A row written as another program might have written it.
    void insertRow(int id, const QString &name, const QByteArray &bytes)
    {
        conn()->Execute(QStringLiteral("INSERT INTO ss_attachments (id, object_name, object_id, "
                                       "filename, filesize, filetime, filedata, sha256) "
                                       "VALUES (?, 'employees', 1, ?, ?, ?, ?, ?)"),
            30,
            { id, name, qint64(bytes.size()), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)),
                bytes, QString::fromLatin1(Sha(bytes)) });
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
        m_data = std::make_unique<KTest::SignedInData>();
        QVERIFY(m_data->open(*m_db, true));
    }

    void cleanup()
    {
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
