// The program-wide progress window and the wait window.
#include "Exceptions.h"
#include "FormProgress.h"
#include "FormWait.h"
#include "TestSupport.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Returns null both when no progress window is open and when the open one was built without a
// cancel button, so callers that expect a button must first open the window with withCancel set to
// true.
QPushButton *cancelButton()
{
    return ProgressForm() ? ProgressForm()->findChild<QPushButton *>(QStringLiteral("CancelBtn"))
                          : nullptr;
}
// Unlike cancelButton(), this dereferences ProgressForm() unchecked, so a progress window must be
// open before the call.
QProgressBar *gauge()
{
    return ProgressForm()->findChild<QProgressBar *>(QStringLiteral("Gauge"));
}
} // namespace

// The progress and wait windows are process-wide and reached through free functions, so state left
// by one test would leak into the next. Tests open what they need, drive it through those
// functions, then inspect the form or its named child widgets. The object names used in findChild
// are therefore part of the contract with the forms.
class TestProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even a failed one. Without it
    // the next row would fail its opening !ProgressShown() check, or ShowProgress would throw
    // because a window already exists. Both calls have to tolerate a window that was never opened.
    void cleanup()
    {
        CloseProgress();
        CloseWaitWindow();
    }

    void showsTextGaugeAndOptionalButton_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withCancel");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<int>("height");
        // A null text has to be replaced by the default message. The expected height grows from 74
        // to 105 when the button is present.
        QTest::newRow("default text, no button")
            << QString() << false << QStringLiteral("Подождите пожалуйста...") << 74;
        QTest::newRow("own text with button") << QStringLiteral("Загрузка сотрудников") << true
                                              << QStringLiteral("Загрузка сотрудников") << 105;
    }
    void showsTextGaugeAndOptionalButton()
    {
        QFETCH(QString, text);
        QFETCH(bool, withCancel);
        QFETCH(QString, shownText);
        QFETCH(int, height);

        QVERIFY(!ProgressShown());
        ShowProgress(text, 50, withCancel);
        QVERIFY(ProgressShown());
        TFormProgress *form = ProgressForm();
        QVERIFY(form->isVisible());
        QVERIFY(!form->isModal());
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("ProgressText"))->text(), shownText);
        QCOMPARE(form->height(), height);
        QCOMPARE(gauge()->value(), 0);
        QCOMPARE(form->maximum(), 50);
        // Without withCancel the button must not exist at all; a merely hidden one would still be
        // found by findChild and fail here.
        QCOMPARE(cancelButton() != nullptr, withCancel);
        if (withCancel) {
            QCOMPARE(cancelButton()->text(), QStringLiteral("Отмена"));
            QCOMPARE(cancelButton()->toolTip(), QStringLiteral("Прервать операцию"));
            QVERIFY(cancelButton()->isVisible());
        }
        QVERIFY(!ProgressCancelled());

        SetProgressText(QStringLiteral("Сохранение данных"));
        QCOMPARE(form->text(), QStringLiteral("Сохранение данных"));
    }

    // Each step is "pos N", "step N" or "max N"; the position is checked after all of them.
    void positionIsClampedToTheMaximum_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("newMaximum");
        QTest::newRow("inside") << 10 << QStringList { "pos 4", "step 3" } << 7 << 10;
        QTest::newRow("position above maximum") << 10 << QStringList { "pos 25" } << 10 << 10;
        QTest::newRow("negative position") << 10 << QStringList { "pos -3" } << 0 << 10;
        // The position goes 2, 4, then stops at 5 instead of 6, and the fourth step leaves it
        // there.
        QTest::newRow("steps stop at maximum")
            << 5 << QStringList { "step 2", "step 2", "step 2", "step 2" } << 5 << 5;
        QTest::newRow("negative step stops at zero")
            << 5 << QStringList { "pos 2", "step -9" } << 0 << 5;
        // 50 + 2147483647 does not fit in a 32-bit int, so a plain addition followed by a clamp
        // would overflow before the clamp could help.
        QTest::newRow("huge step does not wrap")
            << 100 << QStringList { "pos 50", "step 2147483647" } << 100 << 100;
        QTest::newRow("lower maximum clamps position")
            << 100 << QStringList { "pos 80", "max 30" } << 30 << 30;
        // Raising the maximum must not rescale the position: 80 stays 80, and the step of 5 then
        // gives 85 because the limit is now 300.
        QTest::newRow("higher maximum keeps position")
            << 100 << QStringList { "pos 80", "max 300", "step 5" } << 85 << 300;
        QTest::newRow("zero maximum") << 0 << QStringList { "step 1", "pos 3" } << 0 << 0;
    }
    void positionIsClampedToTheMaximum()
    {
        QFETCH(int, maximum);
        QFETCH(QStringList, steps);
        QFETCH(int, position);
        QFETCH(int, newMaximum);

        ShowProgress(QString(), maximum, false);
        for (const QString &step : steps) {
            // "pos -3" splits into "pos" and "-3", and toInt() keeps the sign. Words other than
            // "pos" and "step" fall through to SetProgressMax.
            const QStringList parts = step.split(QLatin1Char(' '));
            const int value = parts.at(1).toInt();
            if (parts.at(0) == QLatin1String("pos"))
                SetProgressPosition(value);
            else if (parts.at(0) == QLatin1String("step"))
                StepProgress(value);
            else
                SetProgressMax(value);
        }
        QCOMPARE(ProgressForm()->position(), position);
        QCOMPARE(ProgressForm()->maximum(), newMaximum);
        // The form's position and the bar's value are read separately, so a form that clamps its
        // own number but leaves the bar behind is caught.
        QCOMPARE(gauge()->value(), position);
        QVERIFY(gauge()->value() <= gauge()->maximum());
    }

    void cancelButtonSetsTheFlagAndDisablesItself()
    {
        ShowProgress(QStringLiteral("Экспорт"), 10, true);
        QPushButton *button = cancelButton();
        QVERIFY(button->isEnabled());
        // mouseClick delivers the events before it returns, so the flag and the disabled state can
        // be checked at once.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(ProgressCancelled());
        QVERIFY(!button->isEnabled());
        // The window stays open for the loop to notice and close it.
        QVERIFY(ProgressShown());
    }

    void aLongLoopSeesTheCancelWhileItRuns()
    {
        // Given a click queued as the user would make it, when a loop only steps the gauge,
        // then the stepping processes the click and the loop can stop early.
        ShowProgress(QString(), 1000, true);
        // A queued call runs only when events are processed, so the flag is still clear when the
        // loop starts. If StepProgress did not process events, the loop would run to 1000 and the
        // last check would fail.
        QMetaObject::invokeMethod(cancelButton(), &QPushButton::click, Qt::QueuedConnection);
        int done = 0;
        while (done < 1000 && !ProgressCancelled()) {
            StepProgress(1);
            ++done;
        }
        QVERIFY(ProgressCancelled());
        QVERIFY(done < 1000);
    }

    void secondWindowIsRefused()
    {
        ShowProgress(QStringLiteral("Первое"), 10, false);
        QPointer<TFormProgress> first = ProgressForm();
        try {
            // The text, maximum and button setting all differ from the first call, so a refused
            // call that still altered the existing window would show up in the checks after the
            // catch.
            ShowProgress(QStringLiteral("Второе"), 20, true);
            QFAIL("a second progress window was opened");
        } catch (const ESystemError &e) {
            QCOMPARE(e.message(), QStringLiteral("Окно индикатора уже создано!"));
        }
        QCOMPARE(ProgressForm(), first.data());
        QCOMPARE(first->text(), QStringLiteral("Первое"));
        QCOMPARE(first->maximum(), 10);
    }

    void closingFreesTheWindowAndLaterCallsAreHarmless()
    {
        ShowProgress(QString(), 10, true);
        // Cancelling first sets the flag, which lets the later check prove that closing the window
        // clears it.
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QPointer<TFormProgress> form = ProgressForm();
        // The user cannot close it from under the loop.
        form->close();
        QVERIFY(form && form->isVisible());

        CloseProgress();
        // The QPointer turns null only once the form is destroyed, so the deletion must be
        // complete when CloseProgress returns, not left pending for a later event loop.
        QVERIFY(form.isNull());
        QVERIFY(!ProgressShown());
        QVERIFY(!ProgressCancelled());
        // With no window open, these calls must do nothing: neither crash nor create a window.
        SetProgressPosition(5);
        StepProgress(1);
        SetProgressMax(3);
        SetProgressText(QStringLiteral("x"));
        CloseProgress();
        QVERIFY(!ProgressShown());

        // A fresh window can be opened again and starts uncancelled.
        ShowProgress(QString(), 10, true);
        QVERIFY(!ProgressCancelled());
    }

    void waitWindowIsOneBorderlessWindow()
    {
        // Updating without an open window must not create one; only ShowWaitWindow does that.
        UpdateWaitWindow(QStringLiteral("никого нет"));
        QVERIFY(!WaitForm());

        ShowWaitWindow(QStringLiteral("Восстановление соединения с базой данных..."));
        QPointer<TFormWait> form = WaitForm();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form->text(), QStringLiteral("Восстановление соединения с базой данных..."));
        auto *label = form->findChild<QLabel *>(QStringLiteral("WaitLabel"));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(form->font(), QApplication::font("QMenu"));

        // A second ShowWaitWindow reuses the existing form, whereas a second ShowProgress throws.
        ShowWaitWindow(QStringLiteral("Файл 1 из 3"));
        QCOMPARE(WaitForm(), form.data());
        UpdateWaitWindow(QStringLiteral("Файл 2 из 3"));
        QCOMPARE(form->text(), QStringLiteral("Файл 2 из 3"));

        // An update must also bring a hidden window back, not just change its text.
        form->hide();
        UpdateWaitWindow(QStringLiteral("Файл 3 из 3"));
        QVERIFY(form->isVisible());

        CloseWaitWindow();
        QVERIFY(form.isNull());
        QVERIFY(!WaitForm());
    }
};

KADRIX_TEST_MAIN(TestProgress)
#include "tst_progress.moc"
