// The standard message boxes: caption, icon, buttons, default button, owner and result.
#include "AppHelpers.h"
#include "MessageBoxes.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QMainWindow>

using KTest::ModalAnswerer;

namespace {

// Every box of the table behind one number, so that the cases can be listed as data.
enum Box {
    // The numbers only carry a case through an int column to the switch in runBox. Rows and switch
    // both use the names, so the order here is free, but a new entry needs its own case there.
    bxShow,
    bxError,
    bxInfo,
    bxNote,
    bxWarning,
    bxWarningQuery,
    bxQueryCaption,
    bxQueryCaptionNo,
    bxQueryCancelCaption,
    bxQuery,
    bxQueryNo,
    bxQueryCancel,
    bxDelete,
    bxWarningBool,
    bxConfirmClose,
    bxNotFound,
};

// Stands in for a result where the box function returns nothing. It is negative, so it cannot be
// mistaken for a QMessageBox button value or for the 0 and 1 used for the bool functions.
constexpr int kNoResult = -1000;

// Brings three kinds of box function down to one int, so that a single result column can hold
// them: button codes pass through, bool becomes 1 or 0, and void gives kNoResult. Callers queue an
// answer in a ModalAnswerer first, since the result depends on how the modal box is closed.
int runBox(int box, const QString &text)
{
    // Used by just the four cases that accept a caption. In the others the title must come from
    // the box function itself, which is what the title column then checks.
    const QString caption = QStringLiteral("Заголовок окна");
    switch (box) {
    case bxShow:
        return ShowMessageBox(caption, text, QMessageBox::NoIcon,
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    case bxError:
        ErrorBox(text);
        return kNoResult;
    case bxInfo:
        InfoBox(text);
        return kNoResult;
    case bxNote:
        NoteBox(text);
        return kNoResult;
    case bxWarning:
        WarningBox(text);
        return kNoResult;
    case bxWarningQuery:
        return WarningQuery(text);
    case bxQueryCaption:
        return QueryBoxCaption(caption, text);
    case bxQueryCaptionNo:
        return QueryBoxCaptionNo(caption, text);
    case bxQueryCancelCaption:
        return QueryCancelBoxCaption(caption, text);
    case bxQuery:
        return QueryBox(text);
    case bxQueryNo:
        return QueryBoxNo(text);
    case bxQueryCancel:
        return QueryCancelBox(text);
    case bxDelete:
        return DeleteQuery(text) ? 1 : 0;
    case bxWarningBool:
        return WarningQueryBool(text) ? 1 : 0;
    case bxConfirmClose:
        // The text argument is ignored here, because the question is fixed inside the function.
        return ConfirmCloseApp() ? 1 : 0;
    case bxNotFound:
        NotFoundBox(text);
        return kNoResult;
    }
    // Reached only with a number outside the enum, since each case above returns.
    return kNoResult;
}

// Works on its own copy, so the caller's list keeps its order. Sorting both sides makes the button
// check independent of the layout, which Qt varies with the platform style.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Qt Test fills a table from each _data slot and runs the slot of the same name once per row. A
// row names its box by number, runBox opens it, and the answerer both closes it and keeps what it
// saw for the checks afterwards.
class TestMessageBoxes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The ConfirmCloseApp row expects this very name as its window title.
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Кадрикс")); }
    // Runs after each row, also after a failed one. The registered window is a local of the test
    // function, so the pointer must not stay registered for the next test.
    void cleanup() { SetMainForm(nullptr); }

    // The text column is what goes in and shownText is what the box must display; they differ
    // where the function wraps its argument in a sentence. The press column is the caption of the
    // button to click, often not the default one, so that a result taken from the default button
    // would fail.
    void boxShowsItsCaptionIconAndButtons_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");

        const QString t = QStringLiteral("Текст сообщения");
        const QStringList ok { "OK" };
        // Buttons are found and compared by their visible caption, so the rows also require the
        // Russian translations to be in effect.
        const QStringList yesNo { "Да", "Нет" };
        const QStringList yesNoCancel { "Да", "Нет", "Отмена" };
        // Plain int copies, because a value streamed into a row must have exactly the type its
        // column was declared with.
        const int yes = QMessageBox::Yes, no = QMessageBox::No, cancel = QMessageBox::Cancel;

        QTest::newRow("ShowMessageBox")
            << int(bxShow) << t << "Заголовок окна" << t << int(QMessageBox::NoIcon)
            << QStringList { "OK", "Отмена" } << "Отмена"
            << "OK" << int(QMessageBox::Ok);
        QTest::newRow("ErrorBox") << int(bxError) << t << "Ошибка" << t
                                  << int(QMessageBox::Critical) << ok << "OK"
                                  << "OK" << kNoResult;
        QTest::newRow("InfoBox") << int(bxInfo) << t << "Информация" << t
                                 << int(QMessageBox::Information) << ok << "OK"
                                 << "OK" << kNoResult;
        QTest::newRow("NoteBox") << int(bxNote) << t << "Внимание!" << t
                                 << int(QMessageBox::Warning) << ok << "OK"
                                 << "OK" << kNoResult;
        QTest::newRow("WarningBox") << int(bxWarning) << t << "Предупреждение" << t
                                    << int(QMessageBox::Warning) << ok << "OK"
                                    << "OK" << kNoResult;
        QTest::newRow("WarningQuery") << int(bxWarningQuery) << t << "Предупреждение" << t
                                      << int(QMessageBox::Warning) << yesNo << "Нет"
                                      << "Да" << yes;
        QTest::newRow("QueryBoxCaption") << int(bxQueryCaption) << t << "Заголовок окна" << t
                                         << int(QMessageBox::Question) << yesNo << "Да"
                                         << "Нет" << no;
        QTest::newRow("QueryBoxCaptionNo") << int(bxQueryCaptionNo) << t << "Заголовок окна" << t
                                           << int(QMessageBox::Question) << yesNo << "Нет"
                                           << "Да" << yes;
        QTest::newRow("QueryCancelBoxCaption")
            << int(bxQueryCancelCaption) << t << "Заголовок окна" << t << int(QMessageBox::Question)
            << yesNoCancel << "Нет"
            << "Отмена" << cancel;
        QTest::newRow("QueryBox") << int(bxQuery) << t << "Подтверждение" << t
                                  << int(QMessageBox::Question) << yesNo << "Да"
                                  << "Да" << yes;
        QTest::newRow("QueryBoxNo") << int(bxQueryNo) << t << "Подтверждение" << t
                                    << int(QMessageBox::Question) << yesNo << "Нет"
                                    << "Нет" << no;
        QTest::newRow("QueryCancelBox") << int(bxQueryCancel) << t << "Подтверждение" << t
                                        << int(QMessageBox::Question) << yesNoCancel << "Нет"
                                        << "Да" << yes;
        QTest::newRow("DeleteQuery yes")
            << int(bxDelete) << "Иванов И.И."
            << "Предупреждение"
            << "Удалить запись \"Иванов И.И.\"?" << int(QMessageBox::Question) << yesNo << "Нет"
            << "Да" << 1;
        // A name holding a placeholder and an ampersand must come out unchanged. Substituting
        // arguments a second time would replace the %1, and treating the ampersand as a shortcut
        // marker would alter the text.
        QTest::newRow("DeleteQuery no")
            << int(bxDelete) << "%1 & 100%"
            << "Предупреждение"
            << "Удалить запись \"%1 & 100%\"?" << int(QMessageBox::Question) << yesNo << "Нет"
            << "Нет" << 0;
        // Same title, buttons and default as WarningQuery, but with the question icon instead of
        // the warning one.
        QTest::newRow("WarningQueryBool") << int(bxWarningBool) << t << "Предупреждение" << t
                                          << int(QMessageBox::Question) << yesNo << "Нет"
                                          << "Да" << 1;
        QTest::newRow("ConfirmCloseApp")
            << int(bxConfirmClose) << QString() << "Кадрикс"
            << "Завершить работу с программой?" << int(QMessageBox::Question) << yesNo << "Нет"
            << "Нет" << 0;
        QTest::newRow("NotFoundBox")
            << int(bxNotFound) << "Петров"
            << "Информация"
            << "Строка \"Петров\" не найдена!" << int(QMessageBox::Information) << ok << "OK"
            << "OK" << kNoResult;
    }
    void boxShowsItsCaptionIconAndButtons()
    {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, shownText);
        QFETCH(int, icon);
        QFETCH(QStringList, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(QString, press);
        QFETCH(int, result);

        QMainWindow main;
        main.show();
        SetMainForm(&main);
        ModalAnswerer answerer;
        // Filled in by the answer below while the box is open. It stays null if no box appears,
        // and then the last check fails.
        QWidget *owner = nullptr;
        const QString shots = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
        const QString shotName = QString::fromLatin1(QTest::currentDataTag());
        // The answer runs inside runBox, so the reference to owner is still valid. The parent has
        // to be read at this point, as the box may no longer exist once the call has returned.
        answerer.enqueue([&owner, press, shots, shotName](QWidget *modal) {
            owner = modal->parentWidget();
            // The picture is taken before the click, which closes the box. It is saved only when
            // the environment variable names a folder, under the tag of the row.
            if (!shots.isEmpty())
                modal->grab().save(shots + QLatin1Char('/') + shotName + QStringLiteral(".png"));
            if (QAbstractButton *b = ModalAnswerer::findButton(modal, press))
                b->click();
        });

        QCOMPARE(runBox(box, text), result);

        QCOMPARE(answerer.pending(), 0);
        // Besides proving that one box appeared, this protects the next line: a failed QCOMPARE
        // leaves the function, so first() is not called on an empty list.
        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen &seen = answerer.seen().first();
        QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, shownText);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(sorted(seen.buttons), sorted(buttons));
        QCOMPARE(seen.defaultButton, defaultButton);
        // Only the address is compared; the window itself is still alive in this scope.
        QCOMPARE(owner, &main);
    }

    // Escape gives the safe answer: No for yes/no questions, Cancel where there is one.
    void escapeGivesTheSafeAnswer_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("result");
        QTest::newRow("QueryBox") << int(bxQuery) << int(QMessageBox::No);
        QTest::newRow("QueryCancelBox") << int(bxQueryCancel) << int(QMessageBox::Cancel);
        QTest::newRow("DeleteQuery") << int(bxDelete) << 0;
        QTest::newRow("ConfirmCloseApp") << int(bxConfirmClose) << 0;
        // With a single OK button and no return value, this row shows that Escape closes the box
        // at all.
        QTest::newRow("ErrorBox") << int(bxError) << kNoResult;
    }
    void escapeGivesTheSafeAnswer()
    {
        QFETCH(int, box);
        QFETCH(int, result);
        ModalAnswerer answerer;
        // The key goes to the box itself and no button is clicked, so the result depends on which
        // button the box treats as its escape button.
        answerer.enqueue([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        QCOMPARE(runBox(box, QStringLiteral("Вопрос?")), result);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    // No main window is registered here, because cleanup has reset it, so the box has to fall back
    // on the active window as its owner.
    void boxWithoutMainWindowBelongsToTheActiveWindow()
    {
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        // Activation is granted by the window system and may arrive later. Without the wait the
        // box could open while no window is active, and the owner would be wrong.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ModalAnswerer answerer;
        QWidget *owner = nullptr;
        answerer.enqueue([&owner](QWidget *modal) {
            owner = modal->parentWidget();
            // Accepting the dialog directly closes it without looking up a button caption, which
            // does not matter to this test.
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->accept();
        });
        InfoBox(QStringLiteral("Готово"));
        QCOMPARE(owner, &window);
    }
};

KADRIX_TEST_MAIN(TestMessageBoxes)

#include "tst_messageboxes.moc"
