// Busy counter, status line and the small shell helpers.
#include "AppHelpers.h"
#include "KStatusBar.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QTest>
#include <memory>

// The helpers under test are free functions over process-wide state, the busy count and the main
// form, so the tests depend on cleanup to start from zero and from no main form.
class TestAppHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also after a failed check.
    // suspendAndResumeKeepTheCount, for one, ends with the count at 2.
    void cleanup()
    {
        ResetWait();
        SetMainForm(nullptr);
    }

    void busyCounterNeverNegativeAndShowsHourGlass()
    {
        QVERIFY(IsNotWait());
        // A stop without a start has to leave 0. At -1, the two starts below would reach only 1
        // and the first stop would already end the wait.
        StopWait();
        QCOMPARE(WaitCount(), 0);
        StartWait();
        StartWait();
        QVERIFY(!IsNotWait());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        StopWait();
        QCOMPARE(WaitCount(), 1);
        StopWait();
        QVERIFY(IsNotWait());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Suspending hides the wait without forgetting it: the count reads as idle in between, and one
    // resume brings back both starts.
    void suspendAndResumeKeepTheCount()
    {
        StartWait();
        StartWait();
        SuspendWait();
        QVERIFY(IsNotWait());
        QVERIFY(!QApplication::overrideCursor());
        ResumeWait();
        QCOMPARE(WaitCount(), 2);
        QVERIFY(QApplication::overrideCursor());
    }

    void statusTextGoesToTheMessagePanel()
    {
        QMainWindow main;
        auto *bar = new TKStatusBar(&main);
        bar->setObjectName(QStringLiteral("StatusBar"));
        main.setStatusBar(bar);
        SetMainForm(&main);

        ShowInStatusBar(QStringLiteral("Подождите пожалуйста..."));
        QCOMPARE(bar->simpleText(), QStringLiteral("Подождите пожалуйста..."));

        // The first panel is index 0 and the second index 1. The tag of 1 sends ShowInStatusBar to
        // the second one, so the connection text in panel 0 has to survive.
        bar->addPanel(160, QStringLiteral("Not connected"));
        bar->addPanel(0);
        bar->setTag(1);
        ShowInStatusBar(QStringLiteral("Загрузка"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Загрузка"));
        QCOMPARE(bar->panelText(0), QStringLiteral("Not connected"));
        ShowInStatusPanel(0, QStringLiteral("Db: demo"));
        QCOMPARE(bar->panelText(0), QStringLiteral("Db: demo"));
    }

    // Given a window with a status bar that is not the main form (none is set, or the one set
    // is gone), the status helpers write nowhere but still let waiting events through.
    void statusTextWithoutMainWindowIsHarmless()
    {
        // This bar is fully set up, so a helper that wrote to whatever window it found would
        // change the panel texts compared at the end.
        QMainWindow other;
        auto *bar = new TKStatusBar(&other);
        bar->setObjectName(QStringLiteral("StatusBar"));
        other.setStatusBar(bar);
        bar->addPanel(160, QStringLiteral("Not connected"));
        bar->addPanel(0, QStringLiteral("Готово"));
        bar->setTag(1);
        {
            // The window dies while it is still set as the main form; the getter must then return
            // null and not a dangling pointer.
            auto gone = std::make_unique<QMainWindow>();
            SetMainForm(gone.get());
        }
        QVERIFY(!GetMainForm());

        // A queued call runs only when events are processed. The test does not do that itself, so
        // a count of 1 right after the helper shows that the helper did.
        int delivered = 0;
        QMetaObject::invokeMethod(
            &other, [&delivered] { ++delivered; }, Qt::QueuedConnection);
        ShowInStatusBar(QStringLiteral("x"));
        QCOMPARE(delivered, 1);
        QMetaObject::invokeMethod(
            &other, [&delivered] { ++delivered; }, Qt::QueuedConnection);
        ShowInStatusPanel(0, QStringLiteral("x"));
        // Index 3 lies beyond the two panels, 0 and 1.
        ShowInStatusPanel(3, QStringLiteral("x"));
        QCOMPARE(delivered, 2);
        QCOMPARE(bar->panelText(0), QStringLiteral("Not connected"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Готово"));
    }

    void longStatusTextNeverWidensTheWindow_data()
    {
        QTest::addColumn<bool>("panels");
        QTest::newRow("simple text") << false;
        QTest::newRow("message panel") << true;
    }

    // Given a main window 1024 pixels wide, when a text far wider than the window reaches its
    // status line, the window keeps its width and can still be made narrower; the panel keeps
    // the whole text and paints it elided.
    void longStatusTextNeverWidensTheWindow()
    {
        QFETCH(bool, panels);
        QMainWindow main;
        auto *bar = new TKStatusBar(&main);
        bar->setObjectName(QStringLiteral("StatusBar"));
        main.setStatusBar(bar);
        main.setCentralWidget(new QWidget(&main));
        if (panels) {
            bar->addPanel(160, QStringLiteral("Db: demo"));
            bar->addPanel(160, QStringLiteral("Просмотр"));
            bar->addPanel(0);
            bar->setTag(2);
        }
        SetMainForm(&main);
        main.resize(1024, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // The text has 354 characters: 51 of prefix, 300 of filler and three dots.
        const QString text = QStringLiteral("ОШИБКА! Ошибка сохранения изменений в базе данных: ")
            + QString(300, QLatin1Char('x')) + QStringLiteral("...");
        ShowInStatusBar(text);
        // The simple-text row has no panel 0; the later simpleText check shows that this call
        // leaves the message alone there.
        ShowInStatusPanel(0, QStringLiteral("Db: ") + QString(200, QLatin1Char('d')));
        QCoreApplication::processEvents();
        QCOMPARE(main.width(), 1024);
        // A width of 1024 alone would not show whether the text had raised the minimum and so kept
        // the user from shrinking the window.
        QVERIFY2(main.minimumSizeHint().width() < 600,
            qPrintable(QString::number(main.minimumSizeHint().width())));

        TKStatusPanel *message = panels ? bar->panel(2) : bar->findChild<TKStatusPanel *>();
        QVERIFY(message);
        QCOMPARE(panels ? bar->panelText(2) : bar->simpleText(), text);
        QVERIFY(message->width() < 1024);
        const QString shown = message->shownText();
        // The source ends in three ASCII dots, so a final U+2026 can come only from eliding.
        QVERIFY2(shown.size() < text.size() && shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QCOMPARE(message->toolTip(), text);
        if (panels) {
            // side by side in their order, none painted over another
            QCOMPARE(bar->panel(0)->width(), 160);
            QCOMPARE(bar->panel(1)->width(), 160);
            // QRect::right() is left + width - 1, so panels that touch still pass: one at 0 with
            // width 160 ends at 159 and the next may start at 160.
            QVERIFY(bar->panel(0)->geometry().right() < bar->panel(1)->geometry().left());
            QVERIFY(bar->panel(1)->geometry().right() < bar->panel(2)->geometry().left());
        }
    }

    void setControlsEnabledSkipsLabels()
    {
        QWidget root;
        auto *box = new QGroupBox(&root);
        auto *edit = new QLineEdit(box);
        auto *check = new QCheckBox(&root);
        auto *label = new QLabel(box);
        SetControlsEnabled(&root, false);
        QVERIFY(!box->isEnabled());
        QVERIFY(!edit->isEnabled());
        QVERIFY(!check->isEnabled());
        // The label sits in the disabled box, so isEnabled() would be false in either case. Only
        // this attribute tells whether the label itself was disabled.
        QVERIFY(label->testAttribute(Qt::WA_ForceDisabled) == false);
        SetControlsEnabled(&root, true);
        QVERIFY(edit->isEnabled());
        QVERIFY(check->isEnabled());
    }

    void textToFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("dot") << "12.5" << 12.5;
        QTest::newRow("comma") << "12,5" << 12.5;
        QTest::newRow("spaces and currency") << " 1 234,50 руб" << 1234.5;
        QTest::newRow("negative") << "-3,25" << -3.25;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("two separators") << "1.2.3" << -1.0;
        QTest::newRow("letters only") << "abc" << -1.0;
    }
    void textToFloat()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // None of the valid rows expects -1, so that result can come only from the fallback.
        QCOMPARE(TextToFloatDef(text, -1.0), expected);
    }
};

KADRIX_TEST_MAIN(TestAppHelpers)
#include "tst_apphelpers.moc"
