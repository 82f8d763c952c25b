// The styles library through the program's LoadTheme/SaveTheme/EditTheme: the theme file, the
// style editor and the failures of a missing library or entry point.
#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "Exceptions.h"
#include "ModalAnswerer.h"
#include "StylesLibrary.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLibrary>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstring>
#include <functional>

using KTest::ModalAnswerer;

namespace {

// Main window that counts the style-changed events it receives, so a test can tell how often the
// record was applied to the windows.
class StyledMainWindow : public QMainWindow
{
public:
    int styleEvents = 0;

protected:
    bool event(QEvent *e) override
    {
        // Returning true here consumes the event, so QMainWindow sees only the other types.
        if (e->type() == TStyleChangedEvent::eventType()) {
            ++styleEvents;
            return true;
        }
        return QMainWindow::event(e);
    }
};

// Resolves a name against the program folder, read from the environment on each call.
// QDir::filePath returns an absolute name unchanged.
QString programFile(const QString &name)
{
    return QDir(qEnvironmentVariable("KADRIX_PROGRAM_FOLDER")).filePath(name);
}

// The same starting point that init() gives AppStyle(), as a separate copy to build expected
// records from.
TAppStyleRecord defaults()
{
    TAppStyleRecord r;
    SetDefaultAppStyle(r);
    return r;
}

// The name goes through SetFontRecordName because the record holds it as a length plus a byte
// buffer; the other fields are plain assignments.
void setFont(TFontRecord &f, const QString &name, int size, uint8_t style, uint8_t pitch,
    uint8_t charset, int32_t color)
{
    SetFontRecordName(f, name);
    f.Size = size;
    f.Style = style;
    f.Pitch = pitch;
    f.Charset = charset;
    f.Color = color;
}

// Every field differs from its default.
TAppStyleRecord changedRecord()
{
    TAppStyleRecord r = defaults();
    // The list holds addresses, so the loop changes r itself. Inverting, rather than assigning
    // constants, makes each flag differ from its default whatever that default is.
    for (bool *flag : { &r.MainToolBar, &r.MainStatusBar, &r.OneWindowPerRegister, &r.DataToolBar,
             &r.DataToolCaptions, &r.DataStatusBar, &r.DataFindPanel, &r.FindFocusGrid,
             &r.FindAnywhere, &r.Ctl3D, &r.InfoPanel })
        *flag = !*flag;
    // Colours keep red in the lowest byte: this one is red 0x56, green 0x34, blue 0x12.
    r.FormColor = 0x00123456;
    r.DialogPanelColor = int32_t(0x8000000D); // highlight
    r.TreeColor = 0x00ABCDEF;
    r.GridColor = int32_t(0x80000012); // button text
    r.ExtraColors[0] = 0x00010203;
    r.ExtraColors[1] = clSysInfoBk;
    r.ExtraColors[2] = clNoColor;
    r.ExtraColors[3] = int32_t(0x80000019); // a system number without a name
    r.InfoPanelColor = 0;
    r.InfoTextColor = 0x00FFFFFF;
    setFont(r.MainFont, QStringLiteral("Гарнитура Тест"), 15, 1 | 2 | 4 | 8, 2, 204, 255);
    // The name is full of characters that have a meaning in a file of sections and key=value
    // lines, so the round trip shows that they come back as plain text.
    setFont(r.TreeFont, QStringLiteral("Sans=Serif; [Bold] #1"), 11, 2, 1, 0, int32_t(0x8000000E));
    // 300 Cyrillic letters take 600 bytes in UTF-8, more than the record holds. The round trip
    // expects a stored length of 254, which is 127 whole letters.
    setFont(r.GridFont, QString(300, QChar(0x0416)), 1000, 4, 0, 238, 0x00FF00FF);
    setFont(r.InfoLabelsFont, QStringLiteral("DejaVu Sans Mono"), 1, 8, 2, 255, clSysWindow);
    setFont(r.InfoTextsFont, QStringLiteral("DejaVu Serif"), 27, 0, 1, 2, 0);
    return r;
}

// Compares raw bytes, not fields: what lies in a font name buffer past NameLength counts too, so
// two records with the same visible name can still differ.
bool sameRecord(const TAppStyleRecord &a, const TAppStyleRecord &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Names the first field where two records differ, for readable failures.
QByteArray firstDifference(const TAppStyleRecord &a, const TAppStyleRecord &b)
{
    const auto *pa = reinterpret_cast<const uint8_t *>(&a);
    const auto *pb = reinterpret_cast<const uint8_t *>(&b);
    // The result is a byte offset, to be matched against the member offsets of TAppStyleRecord; an
    // empty result means the records are equal.
    for (size_t i = 0; i < sizeof a; ++i) {
        if (pa[i] != pb[i])
            return "records differ at byte " + QByteArray::number(qulonglong(i));
    }
    return QByteArray();
}

// A file that can't be opened gives an empty string. In the damaged-values test that shows up as a
// replacement that changed nothing.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Bytes are written exactly as given, without text mode, so line ends and binary content survive.
// A failed check here returns only from this helper: it marks the test as failed, but the caller
// carries on.
void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The text with the value of section/key replaced.
QString replaceValue(
    const QString &text, const QString &section, const QString &key, const QString &value)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    QString current;
    for (QString &line : lines) {
        // The current section is tracked because a key such as Size can occur under more than one
        // font. The header name is the line without its first and last character, so "[View]" (6
        // characters) gives the 4 of "View"; this needs lines that end in a bare \n. Matching the
        // key together with "=" keeps a longer key with the same beginning from matching. When
        // nothing matches, the text comes back unchanged.
        if (line.startsWith(QLatin1Char('[')))
            current = line.mid(1, line.size() - 2);
        else if (current == section && line.startsWith(key + QLatin1Char('=')))
            line = key + QLatin1Char('=') + value;
    }
    return lines.join(QLatin1Char('\n'));
}

// Runs an operation and returns the class and message of what it raised ("" when nothing).
QString raised(const std::function<void()> &operation)
{
    // Only EKadrixException and its descendants become text, in the form "EDllException: message";
    // any other exception passes through to the caller.
    try {
        operation();
    } catch (const EKadrixException &e) {
        return QString::fromLatin1(e.className()) + QLatin1String(": ") + e.message();
    }
    return QString();
}

// The damaged fields, by the number in the table of damagedValuesKeepTheCurrentOnes.
void copyField(int field, const TAppStyleRecord &from, TAppStyleRecord &to)
{
    // The caller starts from the saved record and uses this to put back the one field whose
    // damaged value had to be ignored. A new case needs a row with the same number in the data
    // table.
    switch (field) {
    case 0:
        to.MainStatusBar = from.MainStatusBar;
        break;
    case 1:
        to.FormColor = from.FormColor;
        break;
    case 2:
        to.GridFont.Size = from.GridFont.Size;
        break;
    case 3:
        to.GridFont.Style = from.GridFont.Style;
        break;
    case 4:
        to.GridFont.Pitch = from.GridFont.Pitch;
        break;
    case 5:
        to.GridFont.Charset = from.GridFont.Charset;
        break;
    // The whole buffer is copied, not just NameLength bytes, because sameRecord would also see
    // leftovers of the long saved name.
    case 6:
        to.GridFont.NameLength = from.GridFont.NameLength;
        std::memcpy(to.GridFont.Name, from.GridFont.Name, sizeof to.GridFont.Name);
        break;
    case 7:
        to.GridFont.Color = from.GridFont.Color;
        break;
    // The file numbers these colours from 1, so key ExtraColor2 is element 1 here.
    case 8:
        to.ExtraColors[1] = from.ExtraColors[1];
        break;
    case 9:
        to.InfoPanel = from.InfoPanel;
        break;
    // QFAIL leaves only this helper; the test is marked as failed while its caller continues.
    default:
        QFAIL("unknown field");
    }
}

// The named child; a missing one ends the run here rather than somewhere inside a dialog.
template <typename T> T *childOf(QWidget *root, const char *name)
{
    // Searches all descendants by object name and type. The editor's controls carry the names of
    // the record's fields, such as MainToolBar or GridFont.
    T *child = root->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("%s has no child %s", root->metaObject()->className(), name);
    return child;
}

// Finds a button by its caption and ends the run when there is none, so callers can click the
// result without a null check.
QAbstractButton *buttonOf(QWidget *root, const QString &text)
{
    QAbstractButton *button = ModalAnswerer::findButton(root, text);
    if (!button)
        qFatal("%s has no button %s", root->metaObject()->className(), qPrintable(text));
    return button;
}

// Brings a page to the front so that its controls are visible before a test works with them.
// Without a tab widget or a matching title the editor stays as it is.
void showTab(QWidget *editor, const QString &title)
{
    auto *tabs = editor->findChild<QTabWidget *>();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    }
}

} // namespace

// The tests share process-wide state: the record behind AppStyle(), the registered main window,
// the library folder and the theme file in the program folder. init() puts these back before each
// test function and data row, so rows don't depend on their order.
class TestKStyles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the other tests. If the library isn't in the folder, Qt Test runs none of
    // them, so a wrong path doesn't appear as many unrelated failures.
    void initTestCase()
    {
        qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_STYLES_FOLDER);
        QVERIFY(QFile::exists(QStringLiteral(KADRIX_TEST_STYLES_FOLDER "/libkstyles.so")));
    }

    void init()
    {
        // With an empty override the folder comes from KADRIX_LIBRARY_FOLDER, which initTestCase()
        // has set.
        SetStylesLibraryFolder(QString());
        SetDefaultAppStyle(AppStyle());
        // A file left by an earlier row would be loaded by the next one, and would break the test
        // that expects no file after SaveTheme without saving.
        QFile::remove(programFile(QString::fromLatin1(kThemeFileName)));
        m_main = new StyledMainWindow;
        SetMainForm(m_main);
    }

    void cleanup()
    {
        // The window is unregistered before it is deleted, so the program never holds a pointer to
        // a destroyed window.
        SetMainForm(nullptr);
        delete m_main;
        m_main = nullptr;
    }

    void saveThenLoadRoundTrip_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("bare name in the program folder") << QString::fromLatin1(
            kThemeFileName) << programFile(QString::fromLatin1(kThemeFileName));
        // The temporary folder is a member of the test object, so this path stays valid from the
        // data function through every row.
        const QString absolute = m_otherFolder.filePath(QStringLiteral("other.thm"));
        QTest::newRow("absolute path") << absolute << absolute;
    }

    void saveThenLoadRoundTrip()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expectedPath);
        // init() removes only the file in the program folder; the absolute path needs its own
        // removal for the existence check below to mean anything.
        QFile::remove(expectedPath);
        const TAppStyleRecord changed = changedRecord();
        AppStyle() = changed;
        SaveTheme(fileName, true);
        QVERIFY(QFile::exists(expectedPath));
        // Saving sends one style event and the later load sends another, hence 1 here and 2 below.
        QCOMPARE(m_main->styleEvents, 1);

        // Back to the defaults, from which every field of the changed record differs, so a match
        // after loading can only have come from the file.
        SetDefaultAppStyle(AppStyle());
        LoadTheme(fileName);
        QVERIFY2(sameRecord(AppStyle(), changed), firstDifference(AppStyle(), changed).constData());
        QCOMPARE(m_main->styleEvents, 2);
        // The long name went through the file cut at a character boundary.
        QCOMPARE(int(AppStyle().GridFont.NameLength), 254);
    }

    // A missing file is not an error: the record stays as it was, nothing is raised, and the main
    // window still gets its one event.
    void missingThemeFileKeepsTheRecord()
    {
        const TAppStyleRecord changed = changedRecord();
        AppStyle() = changed;
        LoadTheme(QStringLiteral("no-such-theme.thm"));
        QVERIFY(sameRecord(AppStyle(), changed));
        QCOMPARE(m_main->styleEvents, 1);
    }

    void damagedValuesKeepTheCurrentOnes_data()
    {
        // Each row replaces one value with text that must be refused. The last column is the case
        // number in copyField().
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("field");
        QTest::newRow("flag as a word") << "View"
                                        << "MainStatusBar"
                                        << "maybe" << 0;
        QTest::newRow("flag 2") << "View"
                                << "MainStatusBar"
                                << "2" << 0;
        QTest::newRow("flag empty") << "View"
                                    << "InfoPanel"
                                    << "" << 9;
        // This value has the right length but a bad digit; the next row has good digits but only
        // five of them.
        QTest::newRow("colour not hex") << "Colors"
                                        << "FormColor"
                                        << "#12345G" << 1;
        QTest::newRow("colour too short") << "Colors"
                                          << "FormColor"
                                          << "#12345" << 1;
        QTest::newRow("colour unknown name") << "Colors"
                                             << "FormColor"
                                             << "clPurple" << 1;
        QTest::newRow("colour empty") << "Colors"
                                      << "FormColor"
                                      << "" << 1;
        QTest::newRow("raw colour too short") << "Colors"
                                              << "ExtraColor2"
                                              << "0x12" << 8;
        QTest::newRow("size 0") << "GridFont"
                                << "Size"
                                << "0" << 2;
        QTest::newRow("size a word") << "GridFont"
                                     << "Size"
                                     << "big" << 2;
        // changedRecord() gives this same font a size of 1000, which loads correctly, so the upper
        // limit lies between 1000 and 100000.
        QTest::newRow("size too large") << "GridFont"
                                        << "Size"
                                        << "100000" << 2;
        // One unknown word makes the whole list invalid: the expected Style is the current one,
        // with no part of the list applied.
        QTest::newRow("style unknown word") << "GridFont"
                                            << "Style"
                                            << "bold,heavy" << 3;
        QTest::newRow("pitch unknown") << "GridFont"
                                       << "Pitch"
                                       << "wide" << 4;
        // Charset values here fit in one byte. Cut to eight bits, 300 would become 44 and the -1
        // of the next row would become 255; both must be refused instead.
        QTest::newRow("charset too large") << "GridFont"
                                           << "Charset"
                                           << "300" << 5;
        QTest::newRow("charset negative") << "GridFont"
                                          << "Charset"
                                          << "-1" << 5;
        QTest::newRow("empty font name") << "GridFont"
                                         << "Name"
                                         << "" << 6;
        QTest::newRow("font colour a word") << "GridFont"
                                            << "Color"
                                            << "red" << 7;
    }

    void damagedValuesKeepTheCurrentOnes()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, field);
        const QString path = programFile(QString::fromLatin1(kThemeFileName));
        const TAppStyleRecord changed = changedRecord();
        AppStyle() = changed;
        SaveTheme(QString::fromLatin1(kThemeFileName), true);
        const QString text = readText(path);
        const QString damaged = replaceValue(text, section, key, value);
        // Guards against a section or key that replaceValue() didn't find; without this the test
        // would load an undamaged file.
        QVERIFY(damaged != text);
        writeText(path, damaged.toUtf8());

        // The current record differs from the saved one in every field, so it is visible for each
        // field whether it came from the file or was kept.
        const TAppStyleRecord current = defaults();
        AppStyle() = current;
        LoadTheme(QString::fromLatin1(kThemeFileName));
        // All fields come from the file except the damaged one, which keeps its current value: a
        // bad line doesn't stop the others from loading.
        TAppStyleRecord expected = changed;
        copyField(field, current, expected);
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
    }

    void partialOrForeignFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("mainToolBar");
        QTest::addColumn<int>("gridFontSize");
        // The content mixes \n and \r\n line ends on purpose; both known keys must load, and the
        // unknown key and section must be skipped.
        QTest::newRow("some keys, unknown keys and sections") << QByteArray(
            "; comment\n[View]\nMainToolBar=1\nBogus=1\n[Nonsense]\nX=1\n"
            "[GridFont]\r\nSize=20\r\n") << true << 20;
        QTest::newRow("keys outside any section")
            << QByteArray("MainToolBar=1\nSize=20\n") << false << 0;
        QByteArray binary;
        // 37 is odd, so every run of 256 steps gives each byte value once, in scattered order (i =
        // 7 gives 259 % 256 = 3). 4096 bytes hold 16 such runs, with zero bytes and line breaks
        // among them.
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 37) % 256));
        QTest::newRow("binary garbage") << binary << false << 0;
        QTest::newRow("empty file") << QByteArray() << false << 0;
    }

    void partialOrForeignFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, mainToolBar);
        QFETCH(int, gridFontSize);
        writeText(programFile(QString::fromLatin1(kThemeFileName)), content);
        TAppStyleRecord expected = defaults();
        // Rows that must change nothing pass false, which relies on this flag being off by
        // default.
        expected.MainToolBar = mainToolBar;
        // A size of 0 in the table means that the default size stays.
        if (gridFontSize)
            expected.GridFont.Size = gridFontSize;
        LoadTheme(QString::fromLatin1(kThemeFileName));
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
    }

    void unreadableThemeFileIsReportedAndChangesNothing()
    {
        const QString path = programFile(QStringLiteral("folder.thm"));
        // A folder under the theme's name exists but can't be read as a file, so the failure
        // doesn't depend on file permissions. mkpath also succeeds when the folder is left from an
        // earlier run.
        QVERIFY(QDir().mkpath(path));
        const TAppStyleRecord changed = changedRecord();
        AppStyle() = changed;
        const QString error = raised([] { LoadTheme(QStringLiteral("folder.thm")); });
        QVERIFY2(error.startsWith(
                     QStringLiteral("ESystemError: Не удалось прочитать файл темы оформления \"")),
            qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("folder.thm")));
        QVERIFY(sameRecord(AppStyle(), changed));
    }

    void unwritableThemeFileIsReportedAndTheWindowsStillFollow()
    {
        // The parent folder doesn't exist, so the file can't be created.
        const QString path = programFile(QStringLiteral("missing-folder/Kadrix.thm"));
        AppStyle().MainStatusBar = false;
        const QString error = raised([&] { SaveTheme(path, true); });
        QVERIFY2(error.startsWith(
                     QStringLiteral("ESystemError: Не удалось записать файл темы оформления \"")),
            qPrintable(error));
        // The window got its event although SaveTheme raised: a failed write doesn't keep the new
        // record from being applied.
        QCOMPARE(m_main->styleEvents, 1);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!AppStyle().MainStatusBar);
    }

    // With false as the second argument SaveTheme writes no file but still sends the style event.
    void saveWithoutSaveOnlyAppliesTheRecord()
    {
        AppStyle().DataToolBar = false;
        SaveTheme(QString::fromLatin1(kThemeFileName), false);
        QVERIFY(!QFile::exists(programFile(QString::fromLatin1(kThemeFileName))));
        QCOMPARE(m_main->styleEvents, 1);
    }

    void withoutAMainWindowNothingIsSent()
    {
        // The window object still exists and counts, but is no longer registered, so a count of 0
        // at the end shows that nothing was sent to it. Saving and loading must work all the same.
        SetMainForm(nullptr);
        AppStyle().MainToolBar = true;
        SaveTheme(QString::fromLatin1(kThemeFileName), true);
        SetDefaultAppStyle(AppStyle());
        LoadTheme(QString::fromLatin1(kThemeFileName));
        QVERIFY(AppStyle().MainToolBar);
        QCOMPARE(m_main->styleEvents, 0);
    }

    void styleEventNumberIsReserved()
    {
        QCOMPARE(int(TStyleChangedEvent::eventType()), kStyleChangedEventType);
        // registerEventType returns the requested number only while it is free. Getting another
        // one shows that the number is already taken in this process and can't be handed to other
        // code.
        QVERIFY(QEvent::registerEventType(kStyleChangedEventType) != kStyleChangedEventType);
    }

    void missingLibraryRaisesTheLoadError_data()
    {
        QTest::addColumn<int>("operation"); // 0 load, 1 save, 2 edit
        QTest::addColumn<bool>("throughEnvironment");
        QTest::newRow("load") << 0 << false;
        QTest::newRow("save") << 1 << false;
        QTest::newRow("edit") << 2 << false;
        QTest::newRow("load, folder from the environment") << 0 << true;
    }

    void missingLibraryRaisesTheLoadError()
    {
        QFETCH(int, operation);
        QFETCH(bool, throughEnvironment);
        // The folder exists but holds no library, so the load itself fails.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        // This works because init() has cleared the override; the other rows set the override
        // instead.
        if (throughEnvironment)
            qputenv("KADRIX_LIBRARY_FOLDER", empty.path().toUtf8());
        else
            SetStylesLibraryFolder(empty.path());
        QCOMPARE(StylesLibraryFolder(), empty.path());
        const TAppStyleRecord before = AppStyle();
        const QString error = raised([operation] {
            if (operation == 0)
                LoadTheme(QString::fromLatin1(kThemeFileName));
            else if (operation == 1)
                SaveTheme(QString::fromLatin1(kThemeFileName), true);
            else
                EditTheme();
        });
        // The variable belongs to the whole process and init() doesn't restore it. It is put back
        // before the comparisons below, since a failing one leaves the function at once.
        qputenv("KADRIX_LIBRARY_FOLDER", KADRIX_TEST_STYLES_FOLDER);
        QCOMPARE(error,
            QStringLiteral("EDllException: Ошибка загрузки динамической библиотеки "
                           "'libkstyles.so'!"));
        QVERIFY(sameRecord(AppStyle(), before));
        // The error comes before anything is applied: no event is sent and the record is
        // untouched.
        QCOMPARE(m_main->styleEvents, 0);
    }

    // The library has every entry point but DllSetStyles; each entry it has marks the record.
    void missingEntryPointRaisesBeforeAnythingRuns_data()
    {
        QTest::addColumn<int>("operation"); // 0 load, 1 save, 2 edit
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral(
            "EDllException: Процедура 'DllSetStyles' не найдена в динамической библиотеке "
            "'libkstyles.so'!");
        QTest::newRow("load needs DllSetStyles") << 0 << missing;
        QTest::newRow("save needs DllSetStyles") << 1 << missing;
        // Editing doesn't apply the record, so it has no need of DllSetStyles and must succeed
        // with this library.
        QTest::newRow("edit does not") << 2 << QString();
    }

    void missingEntryPointRaisesBeforeAnythingRuns()
    {
        QFETCH(int, operation);
        QFETCH(QString, error);
        SetStylesLibraryFolder(QStringLiteral(KADRIX_TEST_STYLES_WITHOUT_SET_FOLDER));
        const TAppStyleRecord before = AppStyle();
        bool changed = false;
        const QString got = raised([&] {
            if (operation == 0)
                LoadTheme(QString::fromLatin1(kThemeFileName));
            else if (operation == 1)
                SaveTheme(QString::fromLatin1(kThemeFileName), true);
            else
                changed = EditTheme();
        });
        QCOMPARE(got, error);
        // For load and save the record must be byte for byte the same. A mark in it would mean
        // that an entry point ran before the missing one was noticed.
        TAppStyleRecord expected = before;
        if (operation == 2) {
            QVERIFY(changed);
            // Flipping Ctl3D is the mark that this library's edit entry leaves.
            expected.Ctl3D = !expected.Ctl3D;
        }
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
        QCOMPARE(m_main->styleEvents, 0);
    }

    // The library is in the process only for the length of an operation, also one that failed.
    void libraryIsFreedAfterEachOperation_data()
    {
        QTest::addColumn<int>("operation"); // 0 load, 1 save, 2 edit
        QTest::addColumn<QString>("folder");
        const QString real = QStringLiteral(KADRIX_TEST_STYLES_FOLDER);
        const QString withoutSet = QStringLiteral(KADRIX_TEST_STYLES_WITHOUT_SET_FOLDER);
        QTest::newRow("load") << 0 << real;
        QTest::newRow("save") << 1 << real;
        QTest::newRow("edit") << 2 << real;
        QTest::newRow("load without DllSetStyles") << 0 << withoutSet;
        QTest::newRow("save without DllSetStyles") << 1 << withoutSet;
    }

    void libraryIsFreedAfterEachOperation()
    {
        QFETCH(int, operation);
        QFETCH(QString, folder);
        SetStylesLibraryFolder(folder);
        ModalAnswerer answerer;
        // EditTheme blocks in its dialog, so the answer has to be queued before the call.
        if (operation == 2)
            answerer.pressButton(QStringLiteral("Отмена"));
        // The text is ignored on purpose: the rows without DllSetStyles do raise, and only the
        // state afterwards matters here.
        raised([operation] {
            if (operation == 0)
                LoadTheme(QString::fromLatin1(kThemeFileName));
            else if (operation == 1)
                SaveTheme(QString::fromLatin1(kThemeFileName), true);
            else
                EditTheme();
        });
        QCOMPARE(answerer.pending(), 0);
        // Linux lists every file mapped into the process here, loaded libraries included.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Qt itself must be in the list; otherwise the absence of the styles library below would
        // prove nothing.
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY2(!mapped.contains("libkstyles.so"), "the styles library is still loaded");
    }

    void editorFlags_data()
    {
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("changed");
        QTest::newRow("toggle, OK") << QStringList { "MainToolBar" } << "OK" << true;
        QTest::newRow("toggle, Cancel") << QStringList { "MainToolBar" } << "Отмена" << false;
        QTest::newRow("nothing, OK") << QStringList {} << "OK" << false;
        // Two clicks cancel out, so EditTheme must report whether the record ended up different,
        // not whether the user touched anything.
        QTest::newRow("toggled back, OK")
            << QStringList { "FindAnywhere", "FindAnywhere" } << "OK" << false;
        QTest::newRow("the flags without a menu toggle, OK")
            << QStringList { "OneWindowPerRegister", "FindFocusGrid", "FindAnywhere", "Ctl3D" }
            << "OK" << true;
    }

    void editorFlags()
    {
        QFETCH(QStringList, toggles);
        QFETCH(QString, button);
        QFETCH(bool, changed);
        const TAppStyleRecord before = AppStyle();
        ModalAnswerer answerer;
        // Queued before EditTheme, which returns only when the dialog closes. The captures are
        // copies because the function runs later.
        answerer.enqueue([toggles, button](QWidget *editor) {
            for (const QString &key : toggles)
                childOf<QCheckBox>(editor, qPrintable(key))->click();
            buttonOf(editor, button)->click();
        });
        QCOMPARE(EditTheme(), changed);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().value(0).title, QStringLiteral("Настройка интерфейса"));

        TAppStyleRecord expected = before;
        if (button == QLatin1String("OK")) {
            // Maps control names to record members. Every name used in the toggles column must be
            // listed, since a missing one would give a null member pointer that the loop below
            // dereferences.
            const QHash<QString, bool TAppStyleRecord::*> flags = {
                { QStringLiteral("MainToolBar"), &TAppStyleRecord::MainToolBar },
                { QStringLiteral("FindAnywhere"), &TAppStyleRecord::FindAnywhere },
                { QStringLiteral("OneWindowPerRegister"), &TAppStyleRecord::OneWindowPerRegister },
                { QStringLiteral("FindFocusGrid"), &TAppStyleRecord::FindFocusGrid },
                { QStringLiteral("Ctl3D"), &TAppStyleRecord::Ctl3D },
            };
            // One flip per click, so a name listed twice ends at its starting value, as in the
            // "toggled back" row.
            for (const QString &key : toggles)
                expected.*flags.value(key) = !(expected.*flags.value(key));
        }
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
        QCOMPARE(m_main->styleEvents, 0); // editing alone does not apply
    }

    // Given the editor, when the user picks a grid font and colours in the standard dialogs and
    // changes pitch and character set, then exactly those fields change.
    void editorEditsColoursAndFonts()
    {
        const TAppStyleRecord before = AppStyle();
        // The answers are used in the order in which modal windows need one: editor, font dialog,
        // editor again, colour dialog, and the editor's OK. Changing the order of the steps means
        // changing the queue.
        ModalAnswerer answerer;
        answerer.enqueue([](QWidget *editor) {
            showTab(editor, QStringLiteral("Таблицы и деревья"));
            auto *font = childOf<QWidget>(editor, "GridFont");
            QAbstractButton *choose = buttonOf(font, QStringLiteral("Шрифт..."));
            // The click opens a nested modal dialog and would not return until that closes.
            // Posting it through a zero timer lets this answer finish first, so the next one can
            // serve the font dialog.
            QTimer::singleShot(0, choose, &QAbstractButton::click);
        });
        answerer.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<QFontDialog *>(modal);
            QVERIFY(dialog);
            QFont f(QStringLiteral("DejaVu Serif"), 14);
            f.setBold(true);
            dialog->setCurrentFont(f);
            dialog->accept();
        });
        answerer.enqueue([](QWidget *editor) {
            auto *grid = childOf<QWidget>(editor, "GridColor")->findChild<QComboBox *>();
            // One key press moves to the next entry of the list, so the values expected below
            // depend on the order of entries in these boxes.
            QTest::keyClick(grid, Qt::Key_Down); // window -> window text
            auto *tree = childOf<QWidget>(editor, "TreeFont");
            QTest::keyClick(childOf<QComboBox>(tree, "Pitch"), Qt::Key_Down);
            QTest::keyClick(childOf<QComboBox>(tree, "Charset"), Qt::Key_Down);
            showTab(editor, QStringLiteral("Окна"));
            auto *pick = childOf<QWidget>(editor, "FormColor")->findChild<QToolButton *>();
            // Deferred for the same reason as the font button: the colour dialog is modal too.
            QTimer::singleShot(0, pick, &QAbstractButton::click);
        });
        answerer.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<QColorDialog *>(modal);
            QVERIFY(dialog);
            dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
            dialog->accept();
        });
        answerer.pressButton(QStringLiteral("OK"));

        QVERIFY(EditTheme());
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);

        // Only the fields touched above are changed in the copy, so a side effect on any other
        // field fails the comparison.
        TAppStyleRecord expected = before;
        SetFontRecordName(expected.GridFont, QStringLiteral("DejaVu Serif"));
        expected.GridFont.Size = 14;
        // Bit 1 stands for bold, the only style set in the dialog.
        expected.GridFont.Style = 1;
        expected.GridColor = clSysWindowText;
        expected.TreeFont.Pitch = 1;
        expected.TreeFont.Charset = 204;
        // The colour picked was red 0x12, green 0x34, blue 0x56; with red in the lowest byte it is
        // stored as 0x00563412.
        expected.FormColor = 0x00563412;
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
    }

    void editorDefaultsButtonRestoresTheDefaults()
    {
        // Every field starts away from its default, so the button has to restore them all.
        AppStyle() = changedRecord();
        ModalAnswerer answerer;
        answerer.enqueue([](QWidget *editor) {
            buttonOf(editor, QStringLiteral("По умолчанию"))->click();
            buttonOf(editor, QStringLiteral("OK"))->click();
        });
        QVERIFY(EditTheme());
        QVERIFY(answerer.waitDone());
        const TAppStyleRecord expected = defaults();
        QVERIFY2(
            sameRecord(AppStyle(), expected), firstDifference(AppStyle(), expected).constData());
    }

    // DllEditStylesSave (not used by the program) writes what the last edit changed.
    void editStylesSaveWritesTheEditedRecord()
    {
        // The entry points are called directly here, without the program's wrappers, so errors are
        // read from DllStylesError instead of being raised.
        QLibrary library(QStringLiteral(KADRIX_TEST_STYLES_FOLDER "/libkstyles.so"));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        auto load = reinterpret_cast<TDllLoadStyles>(library.resolve("DllLoadStyles"));
        auto edit = reinterpret_cast<TDllEditStyles>(library.resolve("DllEditStyles"));
        auto editSave = reinterpret_cast<TDllEditStylesSave>(library.resolve("DllEditStylesSave"));
        auto lastError = reinterpret_cast<TDllStylesError>(library.resolve("DllStylesError"));
        QVERIFY(load && edit && editSave && lastError);

        const QString path = programFile(QStringLiteral("edited.thm"));
        QFile::remove(path);
        TAppStyleRecord record = defaults();
        // DllEditStylesSave takes no arguments: it relies on what the library keeps between calls,
        // so this load, the edit and the save must happen in this order within one loading of the
        // library.
        load("edited.thm", &record);
        QCOMPARE(QByteArray(lastError()), QByteArray());
        editSave();
        QVERIFY(!QFile::exists(path)); // nothing edited yet

        ModalAnswerer answerer;
        answerer.enqueue([](QWidget *editor) {
            childOf<QCheckBox>(editor, "MainToolBar")->click();
            buttonOf(editor, QStringLiteral("OK"))->click();
        });
        QVERIFY(edit(nullptr, m_main, &record));
        QVERIFY(answerer.waitDone());
        editSave();
        QCOMPARE(QByteArray(lastError()), QByteArray());
        // Read back into a fresh record, so the toggled flag can only come from the file.
        TAppStyleRecord reloaded = defaults();
        load("edited.thm", &reloaded);
        QVERIFY(reloaded.MainToolBar);
        QVERIFY(sameRecord(reloaded, record));

        // With the file gone, a second save that wrote anything would create it again.
        QVERIFY(QFile::remove(path));
        editSave(); // that edit is saved already
        QVERIFY(!QFile::exists(path));
        // Destroying a QLibrary object doesn't unload the library, so without this call it would
        // stay in the process together with the state it keeps.
        library.unload();
    }

private:
    StyledMainWindow *m_main = nullptr; // owned by the test, one per test function
    QTemporaryDir m_otherFolder;
};

KADRIX_TEST_MAIN(TestKStyles)

#include "tst_kstyles.moc"
