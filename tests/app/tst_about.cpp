// The about box: version data, the operating-system line, the links and the style it takes.
#include "AppStyleRecord.h"
#include "BaseTemplate.h"
#include "FormAbout.h"
#include "TestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
// setUrlHandler() finds its receiver by slot name, so this must be a QObject with a slot called
// openUrl that takes a QUrl. Links are kept in click order.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void openUrl(const QUrl &url) { urls << url; }
};
} // namespace

// The version data and the style record are program-wide, so a test that changes them would affect
// the tests after it if cleanup() did not put the defaults back.
class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row, also when a check has
    // failed.
    void cleanup()
    {
        SetProgramVersionInfo(DefaultProgramVersionInfo());
        SetDefaultAppStyle(AppStyle());
    }

    void showsTheVersionDataOfTheBuild()
    {
        const TProgramVersionInfo info = DefaultProgramVersionInfo();
        QCOMPARE(info.FileDescription, QStringLiteral("Кадрикс — учёт персонала"));
        QCOMPARE(info.ProductName, QStringLiteral("Кадрикс"));
        QCOMPARE(info.CompanyName, QStringLiteral("Kelware"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(info.ProductVersion)
                    .hasMatch());
        QCOMPARE(info.FileVersion, info.ProductVersion);

        TFormPtr<TFormAbout> form = MakeForm<TFormAbout>();
        QCOMPARE(form->windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(form->ProgramName->text(), info.FileDescription);
        QCOMPARE(form->ProgramName->font().pointSize(), 14);
        QCOMPARE(form->ProductName->text(), info.ProductName);
        // Both places are written %1, so the single arg() call fills them with the same version.
        // That is right here because FileVersion was found equal to ProductVersion above.
        QCOMPARE(form->VersionLabel->text(),
            QStringLiteral("Версия продукта: %1, версия файла: %1").arg(info.ProductVersion));
        QCOMPARE(form->CompanyLabel->text(), QStringLiteral("Автор программы: Kelware"));
        QVERIFY(form->OsLabel->text().startsWith(QStringLiteral("ОС: ")));
        // isHidden() asks whether the button itself was hidden. isVisible() would also be false
        // merely because its window is not shown.
        QVERIFY(form->OkBtn->isHidden());
        QCOMPARE(form->CancelBtn->text(), QStringLiteral("Закрыть"));
        QCOMPARE(form->CancelBtn->toolTip(), QStringLiteral("Закрыть окно"));
        QCOMPARE(form->MailLink->text(), info.MailAddress);
        QCOMPARE(form->WebLink->text(), info.WebAddress);
        QCOMPARE(form->MailLink->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form->WebLink->cursor().shape(), Qt::PointingHandCursor);
    }

    void productNameEqualToTheDescriptionIsLeftEmpty_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("shown");
        QTest::newRow("different") << "Кадрикс — учёт персонала"
                                   << "Кадрикс"
                                   << "Кадрикс";
        QTest::newRow("equal") << "Кадрикс"
                               << "Кадрикс"
                               << "";
        // The comparison ignores case, for Cyrillic letters too: "КАДРИКС" and "Кадрикс" count as
        // equal, so the second line is left empty.
        QTest::newRow("equal but for case") << "КАДРИКС"
                                            << "Кадрикс"
                                            << "";
    }
    void productNameEqualToTheDescriptionIsLeftEmpty()
    {
        QFETCH(QString, description);
        QFETCH(QString, product);
        QFETCH(QString, shown);
        TProgramVersionInfo info = DefaultProgramVersionInfo();
        info.FileDescription = description;
        info.ProductName = product;
        // The labels are checked right after MakeForm(), so the changed data has to be in place
        // before the form is made.
        SetProgramVersionInfo(info);
        TFormPtr<TFormAbout> form = MakeForm<TFormAbout>();
        QCOMPARE(form->ProgramName->text(), description);
        QCOMPARE(form->ProductName->text(), shown);
    }

    void operatingSystemLineTakesThreeVersionNumbers_data()
    {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("line");
        // The version ends at the first dash, so "6.1.0-18-amd64" gives 6.1.0.
        QTest::newRow("debian") << "Debian GNU/Linux 12 (bookworm)"
                                << "6.1.0-18-amd64"
                                << "ОС: Debian GNU/Linux 12 (bookworm) [6.1.0]";
        // A missing number is filled with 0, so "5.10" becomes 5.10.0. An empty version gives
        // 0.0.0 in the same way.
        QTest::newRow("two numbers") << "Linux"
                                     << "5.10"
                                     << "ОС: Linux [5.10.0]";
        QTest::newRow("long build") << "Linux"
                                    << "4.19.260-rt113"
                                    << "ОС: Linux [4.19.260]";
        QTest::newRow("unknown version") << "Unknown"
                                         << ""
                                         << "ОС: Unknown [0.0.0]";
    }
    // Edition and kernel are passed in as text, so the result does not depend on the machine
    // running the test. The form test above can check just the "ОС: " prefix.
    void operatingSystemLineTakesThreeVersionNumbers()
    {
        QFETCH(QString, edition);
        QFETCH(QString, kernel);
        QFETCH(QString, line);
        QCOMPARE(OperatingSystemLine(edition, kernel), line);
    }

    void linksOpenTheMailClientAndTheSite()
    {
        TFormPtr<TFormAbout> form = MakeForm<TFormAbout>();
        form->show();
        UrlCatcher catcher;
        // Handlers are registered per scheme for the whole program. With them in place the clicks
        // end in the catcher and start no mail client or browser.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
        QTest::mouseClick(form->MailLink, Qt::LeftButton);
        QTest::mouseClick(form->WebLink, Qt::LeftButton);
        // The handlers are removed before the first QCOMPARE, because a failing check returns from
        // the function at once and would skip the removal.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

        QCOMPARE(catcher.urls.size(), 2);
        const QUrl mail = catcher.urls.at(0);
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(), ProgramVersionInfo().MailAddress);
        // The subject holds spaces and Cyrillic letters, which may be percent-encoded in the link,
        // so it is fully decoded before being compared with the two label texts joined by ". ".
        QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            form->ProgramName->text() + QStringLiteral(". ") + form->VersionLabel->text());
        QCOMPARE(catcher.urls.at(1), QUrl(ProgramVersionInfo().WebAddress));
    }

    void styleGivesTheNamesAndLinksTheMainFontFace()
    {
        // This is a reference to the shared record, so the assignments below change the style of
        // the whole program until it is reset.
        TAppStyleRecord &style = AppStyle();
        const QByteArray face = "DejaVu Serif";
        // The name is stored as a length and plain bytes. For "DejaVu Serif" the length is 12, and
        // no terminating zero is copied.
        style.MainFont.NameLength = uint8_t(face.size());
        std::copy(face.cbegin(), face.cend(), style.MainFont.Name);
        style.MainFont.Size = 11;
        style.MainFont.Style = 0;
        TFormPtr<TFormAbout> form = MakeForm<TFormAbout>();
        // The colour is read before SetFormStyle() so that the last check can show that styling
        // left it alone.
        const QColor linkColor = form->MailLink->palette().color(QPalette::WindowText);
        form->SetFormStyle();
        for (QLabel *label :
            { form->ProgramName, form->ProductName, form->MailLink, form->WebLink }) {
            QCOMPARE(label->font().family(), QStringLiteral("DejaVu Serif"));
            QCOMPARE(label->font().pointSize(), 11);
        }
        // Colour and style stay as designed.
        QVERIFY(form->MailLink->font().underline());
        QVERIFY(form->WebLink->font().underline());
        QCOMPARE(form->MailLink->palette().color(QPalette::WindowText), linkColor);

        const QString shots = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            // The picture is to show the default look, so the test font is taken out of the shared
            // record before a second form is made.
            SetDefaultAppStyle(AppStyle());
            TFormPtr<TFormAbout> shown = MakeForm<TFormAbout>();
            shown->show();
            QVERIFY(shown->grab().save(shots + QStringLiteral("/about.png")));
        }
    }
};

KADRIX_TEST_MAIN(TestAbout)
#include "tst_about.moc"
