// The application style record: its defaults, colour conversions and font copies.
#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPalette>
#include <QScreen>

#include <cstring>

namespace {

// Written in main before the QApplication is created and read by the first test. By the time tests
// run, that early state can no longer be observed.
bool g_fontsEmptyBeforeApplication = false;

// The font is built on the first call, which main makes after creating the application; a global
// QFont would be built before it. The family and size are the values that
// fontsFilledOnceTheApplicationExists expects to find in the record.
const QFont &applicationFont()
{
    static const QFont font(QStringLiteral("DejaVu Serif"), 13);
    return font;
}

// Reads a field by its byte position instead of its name, so the tests pin the layout of the
// record as well as its values. For example, offset 12 with int32_t reads bytes 12 to 15. Copying
// with memcpy avoids alignment and aliasing trouble; the offset plus the size of T must stay
// within the record.
template <typename T> T fieldAt(const TAppStyleRecord &record, int offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char *>(&record) + offset, sizeof value);
    return value;
}

// Starts from a zeroed record so that no byte is left undefined. As the tests below use them,
// pitch is 0 for default, 1 for variable and 2 for fixed, and style adds up 1 for bold, 2 for
// italic, 4 for underline and 8 for strike-out.
TFontRecord makeFontRecord(const QString &name, int size, uint8_t pitch, uint8_t style,
    int32_t color = 255, uint8_t charset = 204)
{
    TFontRecord r {};
    SetFontRecordName(r, name);
    r.Size = size;
    r.Pitch = pitch;
    r.Style = style;
    r.Color = color;
    r.Charset = charset;
    return r;
}

// Counts font and palette changes a widget receives.
class ChangeCounter : public QObject
{
public:
    int fonts = 0;
    int palettes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange)
            ++fonts;
        else if (event->type() == QEvent::PaletteChange)
            ++palettes;
        // False lets the event go on to the widget, so counting does not disturb the change being
        // counted.
        return false;
    }
};

} // namespace

// The tests share the application palette set in initTestCase and the one record returned by
// AppStyle(). They read that record but do not change it, since the defaults rows compare it with
// the default values.
class TestStyleRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A palette in which every role has its own colour, so that a wrong role shows.
        QPalette p;
        // The counter runs on through all three groups and is itself the red part, so colours also
        // differ between groups: 1 gives (1, 7, 13), 2 gives (2, 14, 26), and 20 gives (20, 140,
        // 4) after the wrap at 256.
        int n = 1;
        for (int group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                p.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                    QColor(n % 256, (n * 7) % 256, (n * 13) % 256));
                ++n;
            }
        }
        QApplication::setPalette(p);
    }

    // Drops the main window registered by defaultFontsPreferTheMainWindowsFont, a local that is
    // gone by then. Left in place, it could be used as a font source by a later
    // SetDefaultAppStyle.
    void cleanup() { SetMainForm(nullptr); }

    // Given the record was first used before the application existed, its fonts come from the
    // application font on the first use after it does.
    void fontsFilledOnceTheApplicationExists()
    {
        QVERIFY(g_fontsEmptyBeforeApplication);
        const TAppStyleRecord &r = AppStyle();
        for (const TFontRecord *f :
            { &r.MainFont, &r.TreeFont, &r.GridFont, &r.InfoLabelsFont, &r.InfoTextsFont }) {
            QCOMPARE(FontRecordName(*f), QStringLiteral("DejaVu Serif"));
            QCOMPARE(f->Size, 13);
            QCOMPARE(f->Color, int32_t(clSysWindowText));
            QCOMPARE(int(f->Charset), 1);
            QCOMPARE(int(f->Pitch), 0);
            QCOMPARE(int(f->Style), 0);
        }
    }

    // The size column selects the type read in defaults(): 1 for a flag byte, 4 for a colour. The
    // offsets leave three gaps of 272 bytes, such as 20 to 291 between DialogPanelColor and
    // TreeColor; the fonts are checked by other tests. Moving a field in the record breaks its row
    // here.
    void defaults_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("expected");
        auto flag = [](const char *name, int offset, bool value) {
            QTest::newRow(name) << offset << 1 << qint64(value);
        };
        auto color = [](const char *name, int offset, int32_t value) {
            QTest::newRow(name) << offset << 4 << qint64(value);
        };
        flag("MainToolBar", 0, false);
        flag("MainStatusBar", 1, true);
        flag("OneWindowPerRegister", 2, true);
        // Offset 3 is skipped: it is a padding byte, which defaults() checks separately.
        flag("DataToolBar", 4, true);
        flag("DataToolCaptions", 5, true);
        flag("DataStatusBar", 6, true);
        flag("DataFindPanel", 7, true);
        flag("FindFocusGrid", 8, true);
        flag("FindAnywhere", 9, false);
        flag("Ctl3D", 10, true);
        color("FormColor", 12, clSysBtnFace);
        color("DialogPanelColor", 16, clSysWindow);
        color("TreeColor", 292, clSysWindow);
        color("GridColor", 568, clSysWindow);
        color("ExtraColor1", 844, clSysWindowText);
        color("ExtraColor2", 848, 255);
        color("ExtraColor3", 852, 15400938);
        color("ExtraColor4", 856, 16641022);
        flag("InfoPanel", 860, true);
        color("InfoPanelColor", 864, clSysInfoBk);
        color("InfoTextColor", 868, clSysBtnFace);
    }

    void defaults()
    {
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(qint64, expected);
        TAppStyleRecord r;
        // Filling the record with a pattern first exposes any field that SetDefaultAppStyle fails
        // to write, which a zeroed record would hide for flags that are false.
        std::memset(&r, 0xAB, sizeof r);
        SetDefaultAppStyle(r);
        // The shared record must hold the same defaults as one filled explicitly, so each
        // expectation is checked on both.
        for (const TAppStyleRecord *record : { &r, &AppStyle() }) {
            if (size == 1)
                QCOMPARE(qint64(fieldAt<uint8_t>(*record, offset)), expected);
            else
                QCOMPARE(qint64(fieldAt<int32_t>(*record, offset)), expected);
        }
        // Padding is cleared, so that two records compare byte by byte.
        QCOMPARE(int(fieldAt<uint8_t>(r, 3)), 0);
        // Byte 11 fills the gap between the flag at 10 and the four-byte colour at 12. Both
        // padding bytes held 0xAB before the call, so a zero proves that they were written.
        QCOMPARE(int(fieldAt<uint8_t>(r, 11)), 0);
    }

    // Checks the order of preference for the default fonts: a font passed by the caller comes
    // first, then that of the registered main window.
    void defaultFontsPreferTheMainWindowsFont()
    {
        QWidget main;
        main.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 15));
        SetMainForm(&main);
        TAppStyleRecord r;
        SetDefaultAppStyle(r);
        QCOMPARE(FontRecordName(r.GridFont), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(r.GridFont.Size, 15);

        const QFont given(QStringLiteral("DejaVu Sans"), 8);
        // The main window is still registered with its own font, so this shows that the explicit
        // font wins over it.
        SetDefaultAppStyle(r, &given);
        QCOMPARE(FontRecordName(r.InfoTextsFont), QStringLiteral("DejaVu Sans"));
        QCOMPARE(r.InfoTextsFont.Size, 8);
    }

    void styleColorToQColor_data()
    {
        QTest::addColumn<qint64>("color");
        QTest::addColumn<QColor>("expected");
        const QPalette p = QApplication::palette();
        // Builds a system colour from the flag and an index, for indexes that have no named
        // constant here. The OR is done unsigned, and the value then becomes an int32_t like the
        // colour fields of the record.
        auto sys = [](int index) { return qint64(int32_t(uint32_t(kSystemColorFlag) | index)); };
        QTest::newRow("red 255") << qint64(255) << QColor(255, 0, 0);
        // Red sits in the lowest byte: 0x40 is red, 0x80 green and 0xFF blue, the reverse of the
        // usual RRGGBB notation.
        QTest::newRow("0x00BBGGRR") << qint64(0x00FF8040) << QColor(0x40, 0x80, 0xFF);
        QTest::newRow("black") << qint64(0) << QColor(0, 0, 0);
        QTest::newRow("white") << qint64(0x00FFFFFF) << QColor(255, 255, 255);
        QTest::newRow("button face") << qint64(clSysBtnFace) << p.color(QPalette::Button);
        QTest::newRow("window") << qint64(clSysWindow) << p.color(QPalette::Base);
        QTest::newRow("window text") << qint64(clSysWindowText) << p.color(QPalette::Text);
        QTest::newRow("info background") << qint64(clSysInfoBk) << p.color(QPalette::ToolTipBase);
        QTest::newRow("info text") << sys(23) << p.color(QPalette::ToolTipText);
        QTest::newRow("button text") << sys(18) << p.color(QPalette::ButtonText);
        QTest::newRow("highlight") << sys(13) << p.color(QPalette::Highlight);
        QTest::newRow("highlight text") << sys(14) << p.color(QPalette::HighlightedText);
        // The only row that takes its colour from the disabled group, which is why the palette
        // needs different colours per group and not just per role.
        QTest::newRow("grey text") << sys(17) << p.color(QPalette::Disabled, QPalette::Text);
        QTest::newRow("button shadow") << sys(16) << p.color(QPalette::Dark);
        QTest::newRow("button highlight") << sys(20) << p.color(QPalette::Light);
        QTest::newRow("menu text") << sys(7) << p.color(QPalette::WindowText);
        QTest::newRow("unused system index 25") << sys(25) << QColor();
        QTest::newRow("system index past the end") << sys(31) << QColor();
        QTest::newRow("system index far out") << sys(0x123456) << QColor();
        QTest::newRow("no colour") << qint64(clNoColor) << QColor();
        QTest::newRow("minus one") << qint64(-1) << QColor();
        // Neither a plain colour, whose high byte is zero, nor a system colour. It must give an
        // invalid colour instead of having its high byte dropped and turning black.
        QTest::newRow("high byte 1") << qint64(0x01000000) << QColor();
    }

    void styleColorToQColor()
    {
        QFETCH(qint64, color);
        QFETCH(QColor, expected);
        const QColor got = StyleColorToQColor(int32_t(color));
        // Validity is compared first because rgb() of an invalid QColor is black, which would
        // otherwise pass for a real colour.
        QCOMPARE(got.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(got.rgb(), expected.rgb());
    }

    void qColorToStyleColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("rgb") << QColor(1, 2, 3) << qint64(0x00030201);
        QTest::newRow("red") << QColor(255, 0, 0) << qint64(255);
        QTest::newRow("blue") << QColor(0, 0, 255) << qint64(0x00FF0000);
        // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, giving 0x001E140A; the alpha of 40 leaves no
        // trace in the high byte.
        QTest::newRow("alpha ignored") << QColor(10, 20, 30, 40) << qint64(0x001E140A);
        QTest::newRow("invalid") << QColor() << qint64(clNoColor);
    }

    void qColorToStyleColor()
    {
        QFETCH(QColor, color);
        QFETCH(qint64, expected);
        const int32_t value = QColorToStyleColor(color);
        QCOMPARE(qint64(value), expected);
        // Converts the value back as well. A valid colour returns without its alpha, and an
        // invalid one survives the trip through clNoColor as invalid.
        if (color.isValid())
            QCOMPARE(StyleColorToQColor(value).rgb(), QColor(color.rgb()).rgb());
        else
            QVERIFY(!StyleColorToQColor(value).isValid());
    }

    void applyCopiesExactlyItsFields_data()
    {
        QTest::addColumn<int>("operation"); // 0 ApplyFont, 1 ApplyFontFace, 2 ApplyFontName
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strikeOut");
        const QString serif = QStringLiteral("DejaVu Serif");
        // Record: serif, 17, fixed pitch, bold + underline. Target: sans, 9, italic + strike-out.
        QTest::newRow("ApplyFont") << 0 << serif << 17 << true << true << false << true << false;
        // Name, size and pitch come from the record, while italic and strike-out stay as the
        // target had them.
        QTest::newRow("ApplyFontFace")
            << 1 << serif << 17 << true << false << true << false << true;
        // Only name and pitch are taken, so the size remains the target's 9.
        QTest::newRow("ApplyFontName") << 2 << serif << 9 << true << false << true << false << true;
    }

    void applyCopiesExactlyItsFields()
    {
        QFETCH(int, operation);
        const TFontRecord r = makeFontRecord(QStringLiteral("DejaVu Serif"), 17, 2, 1 | 4);
        // The target differs from the record in every property the table lists, so a property
        // copied by mistake shows just as clearly as one left out.
        QFont font(QStringLiteral("DejaVu Sans"), 9);
        font.setItalic(true);
        font.setStrikeOut(true);
        if (operation == 0)
            ApplyFont(r, font);
        else if (operation == 1)
            ApplyFontFace(r, font);
        else
            ApplyFontName(r, font);
        QTEST(font.family(), "family");
        QTEST(font.pointSize(), "size");
        QTEST(font.fixedPitch(), "fixed");
        QTEST(font.bold(), "bold");
        QTEST(font.italic(), "italic");
        QTEST(font.underline(), "underline");
        QTEST(font.strikeOut(), "strikeOut");
    }

    // An empty name or a size that is not positive means that the font keeps its own value. Each
    // row leaves the other field usable, so it also shows that the rest of the record is still
    // applied.
    void applyKeepsWhatTheRecordDoesNotName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("empty name") << QString() << 12 << QStringLiteral("DejaVu Sans") << 12;
        QTest::newRow("size 0") << QStringLiteral("DejaVu Serif") << 0
                                << QStringLiteral("DejaVu Serif") << 9;
        QTest::newRow("negative size")
            << QStringLiteral("DejaVu Serif") << -5 << QStringLiteral("DejaVu Serif") << 9;
    }

    void applyKeepsWhatTheRecordDoesNotName()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFont font(QStringLiteral("DejaVu Sans"), 9);
        ApplyFont(makeFontRecord(name, size, 0, 0), font);
        QTEST(font.family(), "family");
        QTEST(font.pointSize(), "pointSize");
    }

    // Default pitch on a font that was forced to fixed pitch clears the force and nothing else.
    void defaultPitchClearsAForcedFixedPitch()
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
        font.setFixedPitch(true);
        // A property that the record cannot express. It would be lost if the font were built anew
        // instead of being changed in place.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        ApplyFontName(makeFontRecord(QStringLiteral("DejaVu Sans"), 0, 0, 0), font);
        // A false fixedPitch() is not enough: setFixedPitch(false) would give that too, but leave
        // the property marked as set explicitly. StoreFont would then write pitch 1 instead of the
        // 0 checked at the end.
        QVERIFY(!(font.resolveMask() & QFont::FixedPitchResolved));
        QVERIFY(!font.fixedPitch());
        QCOMPARE(font.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(font.pointSize(), 11);
        QCOMPARE(font.letterSpacing(), 2.0);
        TFontRecord back {};
        StoreFont(font, 0, back);
        QCOMPARE(int(back.Pitch), 0);
    }

    void applyFontToAWidgetSetsItsTextColourOnce()
    {
        QLabel label(QStringLiteral("Образец"));
        ChangeCounter counter;
        label.installEventFilter(&counter);
        const TFontRecord r = makeFontRecord(QStringLiteral("DejaVu Serif"), 16, 0, 2, 0x000000FF);
        ApplyFont(r, &label);
        QCOMPARE(label.font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(label.font().pointSize(), 16);
        QVERIFY(label.font().italic());
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(label.palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(counter.fonts, 1);
        // Both WindowText and Text changed, yet only one event came, so the two roles have to be
        // set in one palette assignment.
        QCOMPARE(counter.palettes, 1);

        // A system colour follows the palette; an invalid one leaves the text colour alone.
        ApplyFont(makeFontRecord(QString(), 0, 0, 2, clSysInfoBk), &label);
        QCOMPARE(label.palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::ToolTipBase));
        ApplyFont(makeFontRecord(QString(), 0, 0, 2, clNoColor), &label);
        QCOMPARE(label.palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::ToolTipBase));
        // The two later records have no name and no size, and repeat the italic style, so the font
        // stays equal. A style of 0 would have removed the italic and counted as a change.
        QCOMPARE(counter.fonts, 1); // nothing about the font changed since
    }

    void storeFontRoundTrip_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("style");
        QFont plain(QStringLiteral("DejaVu Sans"), 9);
        QTest::newRow("plain") << plain << 9 << 0 << 0;
        QFont fixed(QStringLiteral("DejaVu Sans Mono"), 14);
        fixed.setFixedPitch(true);
        fixed.setBold(true);
        fixed.setItalic(true);
        QTest::newRow("fixed bold italic") << fixed << 14 << 2 << 3;
        QFont variable(QStringLiteral("DejaVu Serif"), 11);
        // Saying explicitly that the pitch is not fixed gives 1, whereas the plain font, where
        // pitch was never set, gives 0.
        variable.setFixedPitch(false);
        variable.setUnderline(true);
        variable.setStrikeOut(true);
        QTest::newRow("variable underline strike-out") << variable << 11 << 1 << 12;
        // The font need not be installed, since family() returns the requested name and not the
        // one matched on the system.
        QFont cyrillic(QStringLiteral("Гарнитура Тест"), 20);
        cyrillic.setBold(true);
        QTest::newRow("cyrillic name") << cyrillic << 20 << 0 << 1;
    }

    void storeFontRoundTrip()
    {
        QFETCH(QFont, font);
        TFontRecord r {};
        // StoreFont leaves the character set alone, so it is set beforehand here and again in the
        // second record; otherwise the byte comparison at the end would fail.
        r.Charset = 204;
        StoreFont(font, 0x00123456, r);
        QCOMPARE(FontRecordName(r), font.family());
        QTEST(r.Size, "size");
        QTEST(int(r.Pitch), "pitch");
        QTEST(int(r.Style), "style");
        QCOMPARE(r.Color, 0x00123456);
        QCOMPARE(int(r.Charset), 204); // kept: a QFont has no character set

        // Starting from a default font, everything stored must come back through ApplyFont alone.
        // Both records begin zeroed, so memcmp can compare them whole, including bytes that no
        // field covers.
        QFont rebuilt;
        ApplyFont(r, rebuilt);
        TFontRecord again {};
        again.Charset = 204;
        StoreFont(rebuilt, 0x00123456, again);
        QVERIFY(std::memcmp(&r, &again, sizeof r) == 0);
    }

    void storeFontOfAPixelSizedFont()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(32);
        TFontRecord r {};
        StoreFont(font, 0, r);
        const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        // A font sized in pixels reports a point size of -1, so the size has to be worked out from
        // the screen resolution: at 96 dots per inch, 32 pixels make 24 points.
        QCOMPARE(r.Size, qRound(32 * 72.0 / dpi));
        QVERIFY(r.Size > 0);
    }

    // The limit counts UTF-8 bytes, but the cut must fall between whole characters. 200 two-byte
    // letters keep 127, or 254 bytes, as half a letter will not fit in the last one; one Latin
    // letter in front makes 1 + 127 * 2 = 255. The characters column counts UTF-16 units, so each
    // four-byte character counts as two.
    void longFontNameCutAt255Bytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("characters");
        QTest::newRow("short") << QStringLiteral("Шрифт") << 10 << 5;
        QTest::newRow("exactly 255 latin") << QString(255, QLatin1Char('a')) << 255 << 255;
        QTest::newRow("300 latin") << QString(300, QLatin1Char('a')) << 255 << 255;
        QTest::newRow("200 cyrillic") << QString(200, QChar(0x0416)) << 254 << 127;
        QTest::newRow("latin then cyrillic")
            << (QStringLiteral("a") + QString(150, QChar(0x044F))) << 255 << 128;
        QTest::newRow("three-byte characters") << QString(100, QChar(0x20AC)) << 255 << 85;
        QString emoji;
        for (int i = 0; i < 70; ++i)
            emoji += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("four-byte characters") << emoji << 252 << 126; // 63 surrogate pairs
    }

    void longFontNameCutAt255Bytes()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        QFETCH(int, characters);
        TFontRecord r;
        // The pattern makes leftovers visible: after the name, the rest of the buffer must be
        // zero, which the loop below checks byte by byte.
        std::memset(&r, 0x5A, sizeof r);
        SetFontRecordName(r, name);
        QCOMPARE(int(r.NameLength), bytes);
        const QString stored = FontRecordName(r);
        QCOMPARE(stored.size(), characters);
        QCOMPARE(stored, name.left(characters));
        for (int i = bytes; i < 255; ++i)
            QCOMPARE(int(r.Name[i]), 0);
        // A font with such a name stores the same cut.
        TFontRecord fromFont {};
        QFont font;
        font.setFamily(name);
        StoreFont(font, 0, fromFont);
        QCOMPARE(FontRecordName(fromFont), stored);
    }
};

// Written out by hand because the record has to be used before the QApplication exists, which the
// first test depends on.
int main(int argc, char **argv)
{
    KTest::prepareProcess();
    AppStyle(); // used before the application exists, as at program start
    g_fontsEmptyBeforeApplication = AppStyle().MainFont.NameLength == 0;
    QApplication app(argc, argv);
    // Must come before the first AppStyle() call that follows the creation of the application,
    // because that call fills the record's fonts from the application font.
    QApplication::setFont(applicationFont());
    // Declared before the test object, so the folder outlives the whole run and is destroyed
    // before the application.
    KTest::TempProgramFolder folder;
    TestStyleRecord tc;
    return KTest::runTests(tc, argc, argv);
}

#include "tst_stylerecord.moc"
