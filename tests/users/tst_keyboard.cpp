// The keyboard indicator of the sign-in dialog: the input language, and upper case in red while
// exactly one of Caps Lock and Shift is active.
#include "FormLogin.h"
#include "KeyboardState.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void indicatorByLayoutAndKeys_data()
    {
        QTest::addColumn<QLocale>("layout");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alert");
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        const QLocale de(QLocale::German, QLocale::Germany);
        QTest::newRow("en") << en << false << false << "en" << false;
        QTest::newRow("en, Caps Lock") << en << true << false << "EN" << true;
        QTest::newRow("en, Shift") << en << false << true << "EN" << true;
        QTest::newRow("en, Caps Lock and Shift") << en << true << true << "en" << false;
        QTest::newRow("ru") << ru << false << false << "ru" << false;
        QTest::newRow("ru, Caps Lock") << ru << true << false << "RU" << true;
        QTest::newRow("ru, Caps Lock and Shift") << ru << true << true << "ru" << false;
        QTest::newRow("other language") << de << false << false << "??" << false;
        QTest::newRow("other language, Shift") << de << false << true << "??" << true;
        QTest::newRow("C locale") << QLocale::c() << false << false << "??" << false;
    }
    void indicatorByLayoutAndKeys()
    {
        QFETCH(QLocale, layout);
        QFETCH(bool, capsLock);
        QFETCH(bool, shift);
        QFETCH(QString, text);
        QFETCH(bool, alert);
        const TKeyboardIndicator indicator = KeyboardIndicator(layout, capsLock, shift);
        QCOMPARE(indicator.Text, text);
        QCOMPARE(indicator.Alert, alert);
    }

    // The active XKB group names the layout in the server's symbols description.
    void layoutOfTheActiveXkbGroup_data()
    {
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("text");
        const QString usRu = QStringLiteral("pc+us+ru:2+inet(evdev)+group(alt_shift_toggle)");
        QTest::newRow("us+ru, first group") << usRu << 0 << "en";
        QTest::newRow("us+ru, second group") << usRu << 1 << "ru";
        QTest::newRow("us+ru, no third group") << usRu << 2 << "??";
        QTest::newRow("ru first, us second") << "pc+ru+us:2+inet(evdev)" << 0 << "ru";
        QTest::newRow("ru first, us second, group 2") << "pc+ru+us:2+inet(evdev)" << 1 << "en";
        QTest::newRow("variant") << "pc+ru(phonetic)+gb:2" << 0 << "ru";
        QTest::newRow("British") << "pc+ru(phonetic)+gb:2" << 1 << "en";
        QTest::newRow("German") << "pc+de(nodeadkeys)+inet(evdev)" << 0 << "??";
        QTest::newRow("empty") << "" << 0 << "??";
    }
    void layoutOfTheActiveXkbGroup()
    {
        QFETCH(QString, symbols);
        QFETCH(int, group);
        QFETCH(QString, text);
        QCOMPARE(KeyboardLayoutText(XkbLayoutLanguage(symbols, group)), text);
    }

    // Offscreen the windowing system cannot tell Caps Lock: the dialog sees it from the keys.
    void dialogFollowsTheKeys()
    {
        if (CapsLockReadable())
            QSKIP("Caps Lock comes from the windowing system here");
        auto dialog = MakeForm<TFormLogin>(
            nullptr, QStringLiteral("kbd"), TPasswordSettings(), TUserData());
        // A layout the test controls, so that the expected texts do not come from the code.
        QLocale active(QLocale::Russian, QLocale::Russia);
        dialog->SetKeyboardLayoutSource([&active] { return active; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        const QString layout = QStringLiteral("ru");
        const QColor normal = dialog->palette().color(QPalette::WindowText);
        auto state = [&]() -> QString {
            const bool red
                = dialog->CapsLockText->palette().color(QPalette::WindowText) == QColor(Qt::red);
            return dialog->CapsLockText->text()
                + (red ? QStringLiteral(" red") : QStringLiteral(" normal"));
        };
        QCOMPARE(state(), layout + " normal");
        QCOMPARE(dialog->CapsLockText->palette().color(QPalette::WindowText), normal);

        QTest::keyPress(dialog->NameEdit, Qt::Key_Shift);
        QCOMPARE(state(), layout.toUpper() + " red");
        QTest::keyRelease(dialog->NameEdit, Qt::Key_Shift);
        QCOMPARE(state(), layout + " normal");

        // An upper-case letter without Shift: Caps Lock is on.
        QTest::sendKeyEvent(
            QTest::Click, dialog->NameEdit, Qt::Key_A, QStringLiteral("A"), Qt::NoModifier);
        QCOMPARE(state(), layout.toUpper() + " red");
        // Caps Lock on with Shift held: lower case in the normal colour.
        QTest::keyPress(dialog->NameEdit, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(state(), layout + " normal");
        QTest::keyRelease(dialog->NameEdit, Qt::Key_Shift);
        QCOMPARE(state(), layout.toUpper() + " red");
        // A lower-case letter without Shift: Caps Lock is off again.
        QTest::sendKeyEvent(
            QTest::Click, dialog->NameEdit, Qt::Key_B, QStringLiteral("b"), Qt::NoModifier);
        QCOMPARE(state(), layout + " normal");
        // Keys without letters leave it so.
        QTest::keyClick(dialog->NameEdit, Qt::Key_CapsLock);
        QTest::keyClick(dialog->NameEdit, Qt::Key_Left);
        QCOMPARE(state(), layout + " normal");
        // A lower-case Cyrillic letter with Shift held means Caps Lock is on again.
        QTest::sendKeyEvent(QTest::Press, dialog->NameEdit, Qt::Key(0x0436), QStringLiteral("ж"),
            Qt::ShiftModifier);
        QCOMPARE(state(), layout + " normal");
        QTest::keyRelease(dialog->NameEdit, Qt::Key_Shift);
        QCOMPARE(state(), layout.toUpper() + " red");
        QCOMPARE(dialog->NameEdit->text(), QStringLiteral("Aжb"));

        // Switching the layout shows with the next key; a language other than the two is "??".
        active = QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::keyClick(dialog->NameEdit, Qt::Key_Left);
        QCOMPARE(state(), QStringLiteral("EN red"));
        active = QLocale::c();
        QTest::sendKeyEvent(
            QTest::Click, dialog->NameEdit, Qt::Key_C, QStringLiteral("c"), Qt::NoModifier);
        QCOMPARE(state(), QStringLiteral("?? normal"));
        dialog->reject();
    }
};

KADRIX_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
