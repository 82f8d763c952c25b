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

class TestAppHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ResetWait(); SetMainForm(nullptr); }

    void busyCounterNeverNegativeAndShowsHourGlass()
    {
        QVERIFY(IsNotWait());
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

        bar->addPanel(160, QStringLiteral("Not connected"));
        bar->addPanel(0);
        bar->setTag(1);
        ShowInStatusBar(QStringLiteral("Загрузка"));
        QCOMPARE(bar->panelText(1), QStringLiteral("Загрузка"));
        QCOMPARE(bar->panelText(0), QStringLiteral("Not connected"));
        ShowInStatusPanel(0, QStringLiteral("Db: demo"));
        QCOMPARE(bar->panelText(0), QStringLiteral("Db: demo"));
    }

    void statusTextWithoutMainWindowIsHarmless()
    {
        ShowInStatusBar(QStringLiteral("x"));
        ShowInStatusPanel(3, QStringLiteral("x"));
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
        QCOMPARE(TextToFloatDef(text, -1.0), expected);
    }
};

KADRIX_TEST_MAIN(TestAppHelpers)
#include "tst_apphelpers.moc"
