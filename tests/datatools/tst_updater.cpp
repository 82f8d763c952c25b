// The group updater over the employees register and a dictionary on each backend: the dialog and
// the value dialogs driven by clicks and keys, set, clear and find-and-replace over a thousand
// selected employees, the history rows of a group change of status, a record another connection
// changed meanwhile, the default values of a new record, cancelling, and a run killed at random
// points on a SQLite file.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"
#include "UpdaterTestKit.h"

#include "DataToolsLayer.h"
#include "FormCats.h"
#include "FormDbUpdater.h"
#include "FormDbUpdaterItem.h"
#include "FormEmployees.h"
#include "FormEmployeesProp.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KDbUpdater.h"
#include "KDbUpdaterTool.h"
#include "KelClrCombo.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "TestSupport.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using KTest::ModalAnswerer;

namespace {

// With no point given, x stays at -1 and the click lands in the middle of the widget; y is not
// looked at on its own. The point is in the widget's coordinates, so a click in an item view must
// be sent to its viewport with viewport coordinates.
void Click(QWidget *w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// A radio button is clicked on its indicator, as a person aims at it.
void ClickRadio(QRadioButton *rb)
{
    // A failed QVERIFY leaves just the function it stands in: the test is marked as failed, but
    // the caller goes on with its next step. The same holds for the other helpers here and for the
    // lambdas given to the answerer.
    QVERIFY(rb->isVisible() && rb->isEnabled());
    Click(rb, QPoint(8, rb->height() / 2));
    QVERIFY(rb->isChecked());
}

// The window is activated first because Qt gives the keyboard focus to a widget only while its
// window is the active one. Without that, text meant for a dialog just opened could go nowhere.
void TypeInto(QWidget *w, const QString &text)
{
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::MouseFocusReason);
    ModalAnswerer::typeText(w, text);
}

// Edits as a user would, with Ctrl+A, Delete and typing rather than setText, so that the signals
// of user editing fire and the dialog updates its controls. An empty text leaves the field empty.
void ReplaceText(QLineEdit *edit, const QString &text)
{
    Click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeInto(edit, text);
}

// A Cyrillic key pressed in the widget (a list combo finds its entry by the letter).
void PressLetter(QWidget *w, QChar c)
{
    // Qt has no named keys for Cyrillic letters; the key code of a letter is the Unicode value of
    // its capital. For "Н" that is 0x041D, while the event's text carries the letter as given, and
    // the combo searches by that text.
    QTest::sendKeyEvent(
        QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// Null when the modal window is of another class, so the caller's QVERIFY fails on a message box
// that came up in place of the dialog.
TFormDbUpdater *UpdaterForm(QWidget *modal)
{
    return qobject_cast<TFormDbUpdater *>(modal);
}

// Finds the row through the item behind it and not by its caption, so the tests do not depend on
// the visible text or on the sort order. The name must match exactly, case included; null means
// that no item of this form edits the field.
QTreeWidgetItem *RowOfField(TFormDbUpdater *form, const QString &field)
{
    for (int i = 0; i < form->ListView->Count(); ++i) {
        QTreeWidgetItem *row = form->ListView->Item(i);
        if (TFormDbUpdater::ItemOf(row)->FieldName() == field)
            return row;
    }
    return nullptr;
}

// Selects the row with a click on it.
void ClickRow(TFormDbUpdater *form, QTreeWidgetItem *row)
{
    TKSortListView *list = form->ListView;
    // The scroll comes before the rectangle is asked for: visualItemRect gives viewport
    // coordinates, and a click computed for a row outside the visible part would miss it.
    list->scrollToItem(row);
    QApplication::setActiveWindow(form);
    // On the caption: the check box belongs to the first column.
    const QRect rect = list->visualItemRect(row);
    // Half the width of the first column is well to the right of the check box at its left edge. A
    // click on the box itself would flip the tick, and the space bar or the edit that follows
    // would then start from the wrong state.
    Click(list->viewport(),
        QPoint(rect.left() + list->header()->sectionSize(0) / 2, rect.center().y()));
}

// Ticks or unticks the row with the space bar.
void ToggleRow(TFormDbUpdater *form, QTreeWidgetItem *row)
{
    // The space bar acts on the current row, so the click has to make this row current first. When
    // ticking opens a value dialog, this call comes back after that dialog was answered, and the
    // caller can check the row at once.
    ClickRow(form, row);
    QTest::keyClick(form->ListView, Qt::Key_Space);
}

// "Свойства" of the row from the keyboard.
void EditRowByKeys(TFormDbUpdater *form, QTreeWidgetItem *row)
{
    ClickRow(form, row);
    form->UpdateActions(); // as the idle timer does after the click
    // A shortcut of a disabled action does nothing, which is why the actions are brought up to
    // date before the key is sent. The value dialog runs inside this key press; its answer must
    // already be queued, and the row shows the new text when the call returns.
    QTest::keyClick(form->ListView, Qt::Key_Return, Qt::ControlModifier);
}

// Goes through the button that the tool bar made for the action, so a hidden button or a disabled
// action fails the test. Triggering the action directly would not notice a missing button.
void ClickToolButton(TEditorsTemplate *form, QAction *action)
{
    QWidget *button = form->ToolBar->widgetForAction(action);
    QVERIFY(button && button->isVisible());
    form->UpdateActions();
    QVERIFY(action->isEnabled());
    Click(button);
}

// Casts the modal window to the value dialog a test expects. A dialog of another kind is named in
// a warning and closed, so that its modal loop ends and the run does not hang; the null result
// then fails the caller's QVERIFY.
template <class Form> Form *ValueForm(QWidget *modal)
{
    auto *form = qobject_cast<Form *>(modal);
    if (!form) {
        qWarning("the value dialog is a %s", modal->metaObject()->className());
        modal->close();
    }
    return form;
}

// The answers to a string value dialog: set the text, or find and replace.
ModalAnswerer::Action SetString(const QString &text)
{
    // The text is captured by value because the lambda runs later, when the value dialog opens,
    // and by then the argument of SetString is gone.
    return [text](QWidget *modal) {
        auto *form = ValueForm<TFormDbUpdaterItem_String>(modal);
        QVERIFY(form);
        ClickRadio(form->rbSet);
        QLineEdit *edit = form->cbValue->lineEdit();
        ReplaceText(edit, text);
        Click(form->OkBtn);
    };
}

ModalAnswerer::Action FindReplace(const QString &find, const QString &replace)
{
    return [find, replace](QWidget *modal) {
        auto *form = ValueForm<TFormDbUpdaterItem_String>(modal);
        QVERIFY(form);
        ClickRadio(form->rbFind);
        // The find field has to be enabled by the choice just clicked; typing into a disabled
        // field would be lost and the test would fail later with a less clear message.
        QVERIFY(form->edFind->isEnabled());
        ReplaceText(form->edFind, find);
        ReplaceText(form->edReplace, replace);
        Click(form->OkBtn);
    };
}

// The link dialog: "set", then the entry found by its first letter.
ModalAnswerer::Action ChooseEntry(const QString &name)
{
    return [name](QWidget *modal) {
        auto *form = ValueForm<TFormDbUpdaterItem_Combo>(modal);
        QVERIFY(form);
        // A required column has "set" chosen for good.
        if (form->rbSet->isEnabled())
            ClickRadio(form->rbSet);
        QVERIFY(form->rbSet->isChecked());
        // The combo is driven by its own keyboard search, so it needs the focus before the first
        // letter.
        form->cbValue->setFocus(Qt::MouseFocusReason);
        // The letter again moves on to the next entry that starts with it.
        for (int i = 0; i < 5 && form->cbValue->currentText() != name; ++i) {
            PressLetter(form->cbValue, name.at(0));
            // Letters that arrive within the keyboard input interval are joined into one search
            // text: a quick second "О" would look for "ОО". Waiting ten milliseconds longer than
            // the interval makes each press a new search by one letter. Five presses are the
            // limit, so a name that is missing ends in a failed comparison and not in an endless
            // loop.
            QTest::qWait(QApplication::keyboardInputInterval() + 10);
        }
        QCOMPARE(form->cbValue->currentText(), name);
        Click(form->OkBtn);
    };
}

// Answers a message box with the button, or with its default one when it lacks it, so that a
// wrong box fails the test instead of hanging it.
void Answer(ModalAnswerer &answers, QMessageBox::StandardButton button)
{
    answers.enqueue([button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        QAbstractButton *b = box->button(button);
        if (!b)
            b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
        QVERIFY(b);
        // The click comes before the last check on purpose. If the check came first and failed, it
        // would leave the lambda with the box still open, and its modal loop would keep the test
        // waiting.
        b->click();
        QVERIFY(box->button(button));
    });
}

} // namespace

// Each test gets its own folder, database and main window from init, then fills and opens the data
// itself with start, because the number of employees and the role differ. A usual test selects
// records in a child form, queues the answers to the dialogs in the order they will open, sends
// the key that starts the edit, waits for the answerer and then reads the database.
class TestUpdater : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    // The signed-in connection: empty until start is called, and emptied early by the killed run.
    // It works on the database above, so it has to be released before it.
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;

    // Valid only between a successful start and the release of the data; there is no check for an
    // empty pointer.
    TKConnection *conn() const { return m_data->Connection(); }

    // Fills the register and signs in as user 10, the id the tests look for in id_changer.
    // Employees are in team 1 except for the inTeam2 ones put in team 2: start(1000, 300) gives
    // 700 and 300. A failed opening or sign-in returns false, and the callers stop there.
    bool start(int employees, int inTeam2 = 0, int role = urAdministrator)
    {
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        KTest::FillUpdaterRegister(conn(), employees, inTeam2);
        m_data->addUser(10, QStringLiteral("clerk"), role, QStringLiteral("Gh7pQw2xZ"));
        return m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ"));
    }

    // Opens the employees as a child form and picks the team in its tree, so that "select all"
    // later takes that team alone. Null if the form is of another class or the team cannot be
    // selected; the callers check it before use.
    TFormEmployees *openRegister(int team)
    {
        auto *w = qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
        if (w && !KTest::SelectGroup(w->TreeView, team))
            return nullptr;
        return w;
    }

    // Multi-selection on and every row selected, from the keyboard in the grid.
    void selectAll(TDbCustomTemplate *w, int expected)
    {
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        // The key is sent only while multi-selection is off, so a form that already has it on is
        // left as it is.
        if (!w->KDbEditor->GetMultiSelect())
            QTest::keyClick(w->DbGrid, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(w->KDbEditor->GetMultiSelect());
        // The actions are refreshed a second time because the mode has just changed, and Ctrl+A
        // must be judged by the new state. The count then proves that the whole group was taken:
        // 300 for team 2 of the history test, for instance.
        w->UpdateActions();
        QTest::keyClick(w->DbGrid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w->KDbEditor->GetSelectedCount(), expected);
    }

    // The group edit ("Свойства", Ctrl+Enter in the grid).
    void groupEdit(TDbCustomTemplate *w)
    {
        // The focus goes back to the grid because Ctrl+Enter is sent to it. The updater dialog,
        // the value dialogs and the message boxes are modal, so their answers are queued before
        // this is called.
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        QTest::keyClick(w->DbGrid, Qt::Key_Return, Qt::ControlModifier);
    }

    // Reaches the updater behind a form through its tool object. Null when the form has no updater
    // or the tool is of another class. Tests use it to set up or inspect items without the dialog.
    static TKDbUpdater *updaterOf(TDbCustomTemplate *w)
    {
        auto *tool = w->KDbUpdater()
            ? qobject_cast<TKDbUpdaterTool *>(w->KDbUpdater()->ToolObject())
            : nullptr;
        return tool ? tool->Updater() : nullptr;
    }

    // Queues the updater dialog, driven by `drive` (which opens the value dialogs queued after
    // it), then confirmed with "Ввод".
    static void queueDialog(
        ModalAnswerer &answers, std::function<void(TFormDbUpdater *)> drive, bool confirm = true)
    {
        // The answers are used in the order they were queued. Value dialogs that drive opens must
        // therefore be queued right after this call, in the order drive opens them, and the
        // message boxes after those. The answerer is held by reference and has to outlive the
        // dialog.
        answers.enqueue([&answers, drive, confirm](QWidget *modal) {
            TFormDbUpdater *form = UpdaterForm(modal);
            QVERIFY(form);
            // The updater dialog stays open while the value dialogs come and go above it. Without
            // this the answerer could take it for a new window when a value dialog closes and
            // spend the next answer on it.
            answers.ignore(form);
            // The work is put off to the next turn of the event loop, so that this answer is
            // finished before drive opens nested dialogs that need answers of their own. With the
            // form as context the timer is dropped if the form is destroyed first.
            QTimer::singleShot(0, form, [form, drive, confirm] {
                drive(form);
                if (confirm)
                    ClickToolButton(form, form->CloseOk);
                else
                    ClickToolButton(form, form->CloseCancel);
            });
        });
    }

    // Counts from the last window seen: with four texts, 0 gives index 3 and 1 gives index 2.
    // After a confirmed run, 0 is the summary and 1 the confirmation. If fewer windows came up,
    // the result is empty and the comparison fails without reading past the list.
    QString seenText(const ModalAnswerer &answers, int fromEnd) const
    {
        const auto &seen = answers.seen();
        return seen.size() > fromEnd ? seen.at(seen.size() - 1 - fromEnd).text : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Done once for the whole class and before any form exists, since the forms opened later
        // rely on the grid and data tools being installed.
        InstallGridTools();
        InstallDataTools();
    }

    void init()
    {
        // Runs before each data row too, so a row never sees records written by the one before it.
        // The folder comes first and the main window last; cleanup undoes this in the opposite
        // order.
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
    }

    void cleanup()
    {
        // Child forms are closed first because their data sets work on the connection in m_data.
        // The connection goes before its database, and the folder last. Releasing m_data is
        // harmless for tests that never called start.
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_folder.reset();
        // A wait that was begun and not ended by the code under test would show here, in the test
        // that caused it.
        QCOMPARE(WaitCount(), 0);
    }

    // Given a thousand selected employees whose notes are "ABC", none, "xAx" and "other" by
    // turns, each way of changing the notes changes exactly the employees that need it, names
    // them in the confirmation, and counts the others as skipped.
    void setClearAndReplaceChangeWhatNeedsIt_data()
    {
        // The notes go round with the id: id % 4 is 0 for "ABC", 1 for none, 2 for "xAx" and 3 for
        // "other", which makes 250 employees of each kind out of 1000.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QStringList>("notesAfter"); // of employees 4, 1, 2, 3 (i % 4 = 0..3)
        QTest::addColumn<QString>("sample"); // the first change the confirmation lists
        // The comparison ignores case, so the 250 with "ABC" are skipped and keep their capitals:
        // 1000 - 250 = 750. The first change listed is employee 1, who has no notes.
        QTest::newRow("set: \"ABC\" already holds \"abc\"")
            << "set" << 750 << QStringList { "ABC", "abc", "abc", "abc" }
            << QStringLiteral("(пусто) → abc");
        // The 250 employees without notes have nothing to clear, which leaves 750. Employee 1 is
        // one of them, so the list starts with employee 2 and "xAx".
        QTest::newRow("clear") << "clear" << 750
                               << QStringList { "<null>", "<null>", "<null>", "<null>" }
                               << QStringLiteral("xAx → (пусто)");
        // Only "ABC" and "xAx" contain the letter, 250 + 250 = 500. The capital A is found as well
        // but the rest keeps its case: "ABC" becomes "bBC", and the "B" that was there stays.
        QTest::newRow("find \"a\", replace with \"b\", any case")
            << "replace" << 500 << QStringList { "bBC", "<null>", "xbx", "other" }
            << QStringLiteral("xAx → xbx");
    }
    void setClearAndReplaceChangeWhatNeedsIt()
    {
        QFETCH(QString, mode);
        QFETCH(int, changed);
        QFETCH(QStringList, notesAfter);
        QFETCH(QString, sample);
        QVERIFY(start(1000));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 1000);

        ModalAnswerer answers;
        queueDialog(answers, [mode](TFormDbUpdater *form) {
            QTreeWidgetItem *row = RowOfField(form, QStringLiteral("notes"));
            QVERIFY(row);
            if (mode == QLatin1String("clear")) {
                // Ticked without a dialog: a ticked item clears its field until given a value.
                ToggleRow(form, row);
                QCOMPARE(row->checkState(0), Qt::Checked);
                QCOMPARE(row->text(1), QStringLiteral("Очистить поле (null)"));
            } else {
                EditRowByKeys(form, row);
                QCOMPARE(row->checkState(0), Qt::Checked);
            }
        });
        // Clearing queues no value dialog: the next window is then the confirmation. If ticking
        // the row did open a dialog, it would take the answer meant for the message box and the
        // test would fail.
        if (mode == QLatin1String("set"))
            answers.enqueue(SetString(QStringLiteral("abc")));
        else if (mode == QLatin1String("replace"))
            answers.enqueue(FindReplace(QStringLiteral("a"), QStringLiteral("b")));
        Answer(answers, QMessageBox::Yes); // the confirmation
        Answer(answers, QMessageBox::Ok); // the summary
        groupEdit(w);
        // The wait covers the whole run over a thousand records, hence the two minutes. It returns
        // as soon as the queued answers are used up.
        QVERIFY(answers.waitDone(120000));
        QCOMPARE(answers.unexpectedCount(), 0);

        const QString confirmation = seenText(answers, 1);
        QVERIFY2(confirmation.contains(QStringLiteral("Выделено записей: 1000.")),
            qPrintable(confirmation));
        QVERIFY2(confirmation.contains(QStringLiteral("Будет изменено: %1.").arg(changed)),
            qPrintable(confirmation));
        // The marker %1 stands twice and a single arg fills both places. With 750 changed, the
        // total skipped and the count without changes are both 250, because no record here is
        // locked or lacks the right.
        QVERIFY2(confirmation.contains(QStringLiteral("Будет пропущено: %1 (заблокированных - 0, "
                                                      "без права изменения - 0, со значениями без "
                                                      "изменений - %1)")
                                           .arg(1000 - changed)),
            qPrintable(confirmation));
        QVERIFY2(confirmation.contains(sample), qPrintable(confirmation));
        QCOMPARE(seenText(answers, 0),
            QStringLiteral("Из 1000 записей успешно обработано - %1, пропущено - %2.")
                .arg(changed)
                .arg(1000 - changed));

        // DISTINCT folds the 250 employees of a group into one row, so a single expected value
        // also proves that none of them differs. An empty field is read back as "<null>".
        for (int r = 0; r < 4; ++r) {
            const QStringList notes = KTest::RowsOf(conn(),
                QStringLiteral("SELECT DISTINCT notes FROM employees WHERE id % 4 = %1").arg(r));
            QCOMPARE(notes, QStringList { notesAfter.at(r) });
        }
        // Only the changed employees were written: the audit fields say who changed them.
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM employees WHERE id_changer = 10")),
            changed);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    // Given 300 employees of one team selected, a group change of their status, post or
    // category writes one history row for each of them with the new values, and none for
    // anyone else.
    void groupChangeWritesOneHistoryRowEach_data()
    {
        // In each row the old name belongs to id 1 and the new name to id 2 of its dictionary. The
        // checks on the numeric columns below rely on that.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::newRow("status") << "id_states"
                                << "Статус"
                                << "Работает"
                                << "Уволен";
        QTest::newRow("post") << "id_posts"
                              << "Должность"
                              << "Монтажник"
                              << "Мастер";
        QTest::newRow("category") << "id_categories"
                                  << "Категория"
                                  << "Основной состав"
                                  << "Резерв";
    }
    void groupChangeWritesOneHistoryRowEach()
    {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QVERIFY(start(1000, 300));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister(2);
        QVERIFY(w);
        selectAll(w, 300);
        ModalAnswerer answers;
        queueDialog(answers, [field, caption, newName](TFormDbUpdater *form) {
            // The row is found by the field, and its caption is then checked apart, because the
            // confirmation names the change by that caption.
            QTreeWidgetItem *row = RowOfField(form, field);
            QVERIFY(row);
            QCOMPARE(row->text(0), caption);
            EditRowByKeys(form, row);
            QCOMPARE(row->text(1), newName);
        });
        answers.enqueue(ChooseEntry(newName));
        Answer(answers, QMessageBox::Yes);
        Answer(answers, QMessageBox::Ok);
        groupEdit(w);
        QVERIFY(answers.waitDone(120000));
        QVERIFY2(seenText(answers, 1)
                     .contains(QStringLiteral("%1: %2 → %3").arg(caption, oldName, newName)),
            qPrintable(seenText(answers, 1)));
        QCOMPARE(seenText(answers, 0),
            QStringLiteral("Из 300 записей успешно обработано - 300, пропущено - 0."));
        // The filled register has no history of its own, so the total after the run is exactly
        // what the run wrote.
        QCOMPARE(KTest::CountOf(conn(), QStringLiteral("SELECT count(*) FROM history")), 300);
        // The new value of the changed column and the others as they were.
        QString expected = QStringLiteral("h.id_states = 1 AND h.id_posts = 1 AND "
                                          "h.id_categories = 1");
        // Turns the condition of the changed column from 1 to 2 and leaves the other two. For the
        // post this gives "h.id_states = 1 AND h.id_posts = 2 AND h.id_categories = 1", so a
        // history row with an unchanged value lost or mixed up is not counted.
        expected.replace(
            QStringLiteral("h.%1 = 1").arg(field), QStringLiteral("h.%1 = 2").arg(field));
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM history h JOIN employees e ON "
                                    "e.id = h.id_employees WHERE e.id_teams = 2 AND "
                                    "h.id_teams = 2 AND h.id_changer = 10 AND h.id_records = 1 "
                                    "AND %1")
                         .arg(expected)),
            300);
        // Counted over both teams: 300 with the new value here and 700 with the old one in team 1
        // below make the full 1000, so no employee outside the selection was touched.
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM employees WHERE %1 = 2").arg(field)),
            300);
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM employees WHERE %1 = 1 AND "
                                    "id_teams = 1")
                         .arg(field)),
            700);
        QVERIFY2(reports.count() == 0, qPrintable(reports.summary()));
    }

    // Given another workstation changes employee 5's status after the confirmation was shown,
    // the run saves the other nine, keeps the other workstation's value of employee 5 without a
    // history row of ours, and names it in the summary.
    void recordChangedMeanwhileIsReportedAndTheRunGoesOn()
    {
        QVERIFY(start(10));
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 10);
        // Stands for the other workstation: a separate connection to the same database. It is
        // opened before the dialogs start, so the answer to the confirmation has nothing to do but
        // write.
        std::unique_ptr<TKConnection> other = KTest::OpenConnection(*m_db);
        QVERIFY(other && other->Connected());
        ModalAnswerer answers;
        queueDialog(answers, [](TFormDbUpdater *form) {
            EditRowByKeys(form, RowOfField(form, QStringLiteral("id_states")));
        });
        answers.enqueue(ChooseEntry(QStringLiteral("Уволен")));
        answers.enqueue([&other](QWidget *modal) {
            // The confirmation is on the screen, so the updater has already read employee 5 with
            // the old status. The write must come before the click on "Yes"; after it the run
            // could reach employee 5 first and there would be no conflict.
            other->Execute(QStringLiteral("UPDATE employees SET id_states = 3 WHERE id = 5"), 30);
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            box->button(QMessageBox::Yes)->click();
        });
        Answer(answers, QMessageBox::Ok);
        groupEdit(w);
        QVERIFY(answers.waitDone(60000));
        const QString summary = seenText(answers, 0);
        // The parts add up to the selection: 9 saved + 0 skipped + 1 not saved = 10. The record is
        // named with its id and its employee, so the user can find it.
        QVERIFY2(summary.startsWith(QStringLiteral(
                     "Из 10 записей успешно обработано - 9, пропущено - 0. Не сохранено - 1:\n"
                     "Запись 5 (Работник 0005): Запись была изменена или удалена другим "
                     "пользователем.")),
            qPrintable(summary));
        // Nine employees have the chosen status 2, and employee 5 keeps the 3 written by the other
        // connection. Had the run overwritten it, there would be a single row "2|10".
        QCOMPARE(KTest::RowsOf(conn(),
                     QStringLiteral("SELECT id_states, count(*) FROM employees GROUP BY id_states "
                                    "ORDER BY id_states")),
            QStringList({ "2|9", "3|1" }));
        QCOMPARE(KTest::CountOf(
                     conn(), QStringLiteral("SELECT count(*) FROM history WHERE id_employees = 5")),
            0);
        QCOMPARE(KTest::CountOf(conn(), QStringLiteral("SELECT count(*) FROM history")), 9);
        // Counted, not reported record by record.
        QVERIFY2(reports.visible().isEmpty(), qPrintable(reports.summary()));
    }

    // Given a user who may only view the employees, the confirmation counts every selected
    // record as skipped for want of the right, and nothing is written.
    void recordsWithoutTheRightAreCountedAsSkipped()
    {
        QVERIFY(start(4, 0, urViewOnly));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 4);
        ModalAnswerer answers;
        queueDialog(answers, [](TFormDbUpdater *form) {
            ToggleRow(form, RowOfField(form, QStringLiteral("notes")));
        });
        // One box with "OK" is all that comes up: with nothing to change there is no question to
        // answer and no summary after it.
        Answer(answers, QMessageBox::Ok);
        groupEdit(w);
        QVERIFY(answers.waitDone());
        QCOMPARE(seenText(answers, 0),
            QStringLiteral("Выделено записей: 4.\nБудет изменено: 0.\nБудет пропущено: 4 "
                           "(заблокированных - 0, без права изменения - 4, со значениями без "
                           "изменений - 0).\n\nНи одна из выделенных записей изменена не будет."));
        // Of four employees only the first has no notes. If the clearing had gone through in spite
        // of the right, the count would be 4.
        QCOMPARE(KTest::CountOf(
                     conn(), QStringLiteral("SELECT count(*) FROM employees WHERE notes IS NULL")),
            1);
    }

    // Given default values chosen for the notes and the status, a new employee's dialog opens
    // with them in the record, and nothing is written until the dialog is confirmed.
    void defaultsAreAppliedToANewRecordAndNotPosted()
    {
        QVERIFY(start(3));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        QVERIFY(w->SelectDefaultValues->isEnabled());
        ModalAnswerer answers;
        queueDialog(answers, [](TFormDbUpdater *form) {
            // The same dialog serves both the group edit and the default values; the title shows
            // that it was opened for the defaults, where no record is selected.
            QCOMPARE(form->windowTitle(), QStringLiteral("Значения \"по умолчанию\"..."));
            EditRowByKeys(form, RowOfField(form, QStringLiteral("notes")));
            EditRowByKeys(form, RowOfField(form, QStringLiteral("id_states")));
        });
        answers.enqueue(SetString(QStringLiteral("Новичок")));
        answers.enqueue(ChooseEntry(QStringLiteral("Отпуск")));
        // No message box is queued: confirming the defaults keeps them in the items and asks
        // nothing. The count of employees after it shows that no record came of it.
        QTest::keyClick(w->DbGrid, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(answers.waitDone());
        QCOMPARE(KTest::CountOf(conn(), QStringLiteral("SELECT count(*) FROM employees")), 3);

        QString notes, state;
        // Starts at -1, a count that cannot occur, so the comparison below fails if the dialog
        // never opened.
        int states = 0, stored = -1;
        answers.enqueue([&](QWidget *modal) {
            QVERIFY(qobject_cast<TFormEmployeesProp *>(modal));
            // The values are only copied while the dialog is open and compared after it has
            // closed. A comparison that failed in here would leave the lambda before reject, and
            // the dialog would stay open.
            notes = w->Employees->FieldByName(QStringLiteral("notes"))->AsString();
            states = w->Employees->FieldByName(QStringLiteral("id_states"))->AsInteger();
            state = DataSetStateName(w->Employees);
            stored = KTest::CountOf(conn(), QStringLiteral("SELECT count(*) FROM employees"));
            qobject_cast<QDialog *>(modal)->reject();
        });
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        QVERIFY(w->NewRecord->isEnabled());
        // The dialog of the new employee runs inside this call, so its answer is queued
        // beforehand.
        w->ExecuteAction(w->NewRecord);
        QVERIFY(answers.waitDone());
        QCOMPARE(notes, QStringLiteral("Новичок"));
        // "Отпуск" is the status with id 3. The record is still in the insert state and the table
        // still holds three employees, so the defaults reached the record in memory and not the
        // database.
        QCOMPARE(states, 3);
        QCOMPARE(state, DataSetStateName(TDataSetState::dsInsert));
        QCOMPARE(stored, 3);
        QCOMPARE(KTest::CountOf(conn(), QStringLiteral("SELECT count(*) FROM employees")), 3);
    }

    // Given rows ticked and values entered, cancelling the dialog leaves every item as it was
    // and changes no record; a disabled item's row can be neither ticked nor edited.
    void cancelRestoresTheItemsAndChangesNothing()
    {
        QVERIFY(start(4));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 4);
        TKDbUpdater *updater = updaterOf(w);
        QVERIFY(updater);
        auto *notes = qobject_cast<TKDUStringItem *>(updater->FindItem(QStringLiteral("notes")));
        QVERIFY(notes);
        TKDUItem *fio = updater->FindItem(QStringLiteral("fio"));
        QVERIFY(fio);
        // Disabled before the dialog opens, because the rows are built from the items at that
        // moment.
        fio->SetEnabled(false);
        ModalAnswerer answers;
        queueDialog(
            answers,
            [](TFormDbUpdater *form) {
                QTreeWidgetItem *row = RowOfField(form, QStringLiteral("notes"));
                EditRowByKeys(form, row);
                QCOMPARE(row->text(1), QStringLiteral("Новое"));
                QTreeWidgetItem *disabled = RowOfField(form, QStringLiteral("fio"));
                // The tries with the space bar and the double click have no answer queued. If
                // either opened a value dialog for the disabled row, it would be counted as
                // unexpected.
                ToggleRow(form, disabled);
                TKSortListView *list = form->ListView;
                const QRect rect = list->visualItemRect(disabled);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(rect.left() + 40, rect.center().y()));
                // A disabled row does not take the selection, so the space bar went to the row
                // selected before it and not to this one.
                QVERIFY(list->Selected() != disabled);
                QCOMPARE(disabled->checkState(0), Qt::Unchecked);
                QVERIFY(!TFormDbUpdater::ItemOf(disabled)->Active());
            },
            false);
        answers.enqueue(SetString(QStringLiteral("Новое")));
        groupEdit(w);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        // The row showed the new text while the dialog was open, so the item had really been
        // changed. After the cancel it is back to its first state: switched off, set to clear and
        // without a value.
        QVERIFY(!notes->Active());
        QVERIFY(notes->ClearValue());
        QCOMPARE(notes->Value, QString());
        // The text entered stays offered as an earlier value.
        QCOMPARE(notes->History(), QStringList { QStringLiteral("Новое") });
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM employees WHERE id_changer IS NOT NULL")),
            0);
    }

    // Given a required column without a value, ticking its row asks for the value at once and
    // a cancelled answer leaves it unticked; "Очистить" (Ctrl+N) unticks every row.
    void tickingAskForAValueAndClearUnticksAll()
    {
        QVERIFY(start(2));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 2);
        ModalAnswerer answers;
        bool asked = false;
        queueDialog(
            answers,
            [](TFormDbUpdater *form) {
                QTreeWidgetItem *fio = RowOfField(form, QStringLiteral("fio"));
                // The tick opens the value dialog at once and the queued answer cancels it. By the
                // time this returns the row must be unticked again, since a required column can be
                // neither cleared nor left without a value.
                ToggleRow(form, fio);
                QCOMPARE(fio->checkState(0), Qt::Unchecked);
                QVERIFY(!TFormDbUpdater::ItemOf(fio)->Active());
                QTreeWidgetItem *notes = RowOfField(form, QStringLiteral("notes"));
                QTreeWidgetItem *phone = RowOfField(form, QStringLiteral("phone_1"));
                // These columns may be empty, so a tick is enough and no dialog opens. Two ticked
                // rows give Ctrl+N something to undo; otherwise the loop below would pass without
                // it.
                ToggleRow(form, notes);
                ToggleRow(form, phone);
                QCOMPARE(notes->checkState(0), Qt::Checked);
                QCOMPARE(phone->text(1), QStringLiteral("Очистить поле (null)"));
                form->UpdateActions();
                QTest::keyClick(form->ListView, Qt::Key_N, Qt::ControlModifier);
                for (int i = 0; i < form->ListView->Count(); ++i) {
                    QCOMPARE(form->ListView->Item(i)->checkState(0), Qt::Unchecked);
                    QVERIFY(!TFormDbUpdater::ItemOf(form->ListView->Item(i))->Active());
                    QCOMPARE(form->ListView->Item(i)->text(1), QString());
                }
            },
            false);
        answers.enqueue([&asked](QWidget *modal) {
            auto *form = ValueForm<TFormDbUpdaterItem_String>(modal);
            QVERIFY(form);
            // Required: only setting (or finding) is offered.
            asked = !form->rbClear->isEnabled() && form->rbSet->isChecked()
                && !form->OkBtn->isEnabled();
            Click(form->CancelBtn);
        });
        groupEdit(w);
        QVERIFY(answers.waitDone());
        QVERIFY(asked);
        QCOMPARE(answers.unexpectedCount(), 0);
    }

    // The dictionaries' appearance and Boolean items reach the updater: a group change of the
    // categories' visibility and background colour through their value dialogs.
    void dictionaryItemsTakeEffect()
    {
        QVERIFY(start(1));
        // The third category already has the red background the test will set, and it is visible.
        // It needs the change for its visibility alone and must still be counted as changed.
        conn()->Execute(
            QStringLiteral("INSERT INTO categories (id, name, visible, cell_color, "
                           "font_color, font_style) VALUES (3, 'Стажеры', 1, 255, -1, 0)"),
            30);
        auto *w = qobject_cast<TFormCats *>(OpenChildForm(FormClassOf<TFormCats>(), 0, true, 0));
        QVERIFY(w);
        selectAll(w, 3);
        ModalAnswerer answers;
        queueDialog(answers, [](TFormDbUpdater *form) {
            // The visibility is edited first and the colour second, the order in which the two
            // value dialogs are queued below. Swapped, each answer would meet the wrong kind of
            // dialog.
            EditRowByKeys(form, RowOfField(form, QStringLiteral("visible")));
            EditRowByKeys(form, RowOfField(form, QStringLiteral("cell_color")));
            QCOMPARE(RowOfField(form, QStringLiteral("visible"))->text(1), QStringLiteral("Нет"));
            QCOMPARE(
                RowOfField(form, QStringLiteral("cell_color"))->text(1), QStringLiteral("Красный"));
        });
        answers.enqueue([](QWidget *modal) {
            auto *form = ValueForm<TFormDbUpdaterItem_Boolean>(modal);
            QVERIFY(form);
            // A column that cannot be cleared has "set" chosen from the start, and ClickRadio
            // insists on an enabled button. The click is made only where there is a choice.
            if (form->rbClear->isEnabled())
                ClickRadio(form->rbSet);
            QVERIFY(form->cbValue->isEnabled());
            QCOMPARE(form->cbValue->itemText(0), QStringLiteral("Нет"));
            QCOMPARE(form->cbValue->itemText(1), QStringLiteral("Да"));
            form->cbValue->setFocus(Qt::MouseFocusReason);
            PressLetter(form->cbValue, u'Н');
            QCOMPARE(form->cbValue->currentIndex(), 0);
            Click(form->OkBtn);
        });
        answers.enqueue([](QWidget *modal) {
            auto *form = ValueForm<TFormDbUpdaterItem_Color>(modal);
            QVERIFY(form);
            ClickRadio(form->rbSet);
            form->cbValue->setFocus(Qt::MouseFocusReason);
            // From the first entry down to "Красный", the eighth.
            QTest::keyClick(form->cbValue, Qt::Key_Home);
            for (int i = 0; i < 7; ++i)
                QTest::keyClick(form->cbValue, Qt::Key_Down);
            // The red part is the lowest byte of the number, so pure red is 0x0000FF, which the
            // table stores as 255.
            QCOMPARE(form->cbValue->ColorValue(), 0x0000FF);
            Click(form->OkBtn);
        });
        Answer(answers, QMessageBox::Yes);
        Answer(answers, QMessageBox::Ok);
        groupEdit(w);
        QVERIFY(answers.waitDone(60000));
        QVERIFY2(seenText(answers, 1).contains(QStringLiteral("Будет изменено: 3.")),
            qPrintable(seenText(answers, 1)));
        QCOMPARE(KTest::CountOf(conn(),
                     QStringLiteral("SELECT count(*) FROM categories WHERE visible = 0 AND "
                                    "cell_color = 255")),
            3);
    }

    // The rules of the items on the current record, one case per row.
    void itemRules_data()
    {
        QTest::addColumn<QString>("field");
        // The value put into the field before the item is tried. "setup" holds the mode and its
        // arguments split by spaces, so the values themselves contain none; "needed" is what
        // CheckValue must answer, and "written" what the field holds after the item is applied.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("needed");
        QTest::addColumn<QVariant>("written");
        QTest::newRow("replace in any case")
            << "notes" << QVariant("Aa") << "replace a b" << true << QVariant("bb");
        QTest::newRow("replace: nothing to find")
            << "notes" << QVariant("xyz") << "replace a b" << false << QVariant("xyz");
        // Shows that checking and writing are separate: the item reports no change, as the texts
        // differ only in case, yet applying it all the same writes "abc". Skipping such records is
        // up to the caller of ApplyToRecord.
        QTest::newRow("set: equal in another case")
            << "notes" << QVariant("ABC") << "set abc" << false << QVariant("abc");
        QTest::newRow("clear a text") << "notes" << QVariant("x") << "clear" << true << QVariant();
        QTest::newRow("clear: already empty")
            << "notes" << QVariant() << "clear" << false << QVariant();
        // The field holds a day, so 15:30 on the same day is no change. The next row has the same
        // time on 4 February and must be written, as the date without the time.
        QTest::newRow("date: the date part only")
            << "birthday" << QVariant(QDate(2001, 2, 3)) << "date 2001-02-03T15:30:00" << false
            << QVariant(QDate(2001, 2, 3));
        QTest::newRow("date: another day")
            << "birthday" << QVariant(QDate(2001, 2, 3)) << "date 2001-02-04T15:30:00" << true
            << QVariant(QDate(2001, 2, 4));
    }
    void itemRules()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(QString, setup);
        QFETCH(bool, needed);
        QFETCH(QVariant, written);
        QVERIFY(start(1));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        TKDbUpdater *updater = updaterOf(w);
        QVERIFY(updater);
        TKField *f = w->Employees->FieldByName(field);
        // The record is put into edit mode so that the field can be given any starting value. It
        // is never posted, and Cancel at the end throws the changes away.
        w->Employees->Edit();
        f->SetAsVariant(stored);
        TKDUItem *item = updater->FindItem(field);
        QVERIFY(item);
        item->SetActive(true);
        const QStringList words = setup.split(u' ');
        if (auto *s = qobject_cast<TKDUStringItem *>(item)) {
            s->SetClearValue(words.at(0) == QLatin1String("clear"));
            // Without this flag the item sets or clears; with it, ValueFind and ValueReplace are
            // used in place of Value. "replace a b" splits into three words, "set abc" into two,
            // and "clear" is a single word that leaves Value alone.
            s->FindAndReplace = words.at(0) == QLatin1String("replace");
            if (s->FindAndReplace) {
                s->ValueFind = words.at(1);
                s->ValueReplace = words.at(2);
            } else if (words.size() > 1) {
                s->Value = words.at(1);
            }
        } else if (auto *d = qobject_cast<TKDUDateTimeItem *>(item)) {
            d->SetClearValue(false);
            d->Value = QDateTime::fromString(words.at(1), Qt::ISODate);
        }
        // Asked before the item is applied: applying overwrites the field, and the question of
        // whether a change is needed would then be put to the new value.
        QCOMPARE(item->CheckValue(), needed);
        // Passed by reference, so the updater can report through it that the record could not be
        // handled; it must come back true.
        bool state = true;
        updater->ApplyToRecord(state);
        QVERIFY(state);
        // An invalid variant in the table stands for an empty field. Other values are compared as
        // text, so a day is checked as 2001-02-04 whatever type the field returns.
        QCOMPARE(f->IsNull(), !written.isValid());
        if (written.isValid())
            QCOMPARE(f->AsVariant().toString(), written.toString());
        w->Employees->Cancel();
    }

    // A colour item that clears writes -1, and -1 counts as already clear; a string-list item
    // without an entry clears; an item without an editor is a configuration error.
    void colourListAndConfigurationRules()
    {
        QVERIFY(start(1));
        TFormCats *w
            = qobject_cast<TFormCats *>(OpenChildForm(FormClassOf<TFormCats>(), 0, true, 0));
        QVERIFY(w);
        TKDbUpdater *updater = updaterOf(w);
        auto *colour
            = qobject_cast<TKDUColorItem *>(updater->FindItem(QStringLiteral("cell_color")));
        QVERIFY(colour);
        TKDataSet *ds = w->DataSet();
        ds->Edit();
        TKField *f = ds->FieldByName(QStringLiteral("cell_color"));
        // For a colour, -1 means none. The item set to clear finds nothing to do on -1 and has
        // work on 255.
        f->SetAsInteger(-1);
        colour->SetActive(true);
        colour->SetClearValue(true);
        QVERIFY(!colour->CheckValue());
        f->SetAsInteger(255);
        QVERIFY(colour->CheckValue());
        bool state = true;
        colour->ModifyValue(updater, state);
        // Clearing a colour stores -1 and not null, unlike the text items, whose field becomes
        // empty.
        QCOMPARE(f->AsInteger(), -1);
        QVERIFY(!f->IsNull());
        ds->Cancel();

        // An updater without a form or an editor. It is declared before its item, so the item is
        // destroyed first, and the item is also detached by hand at the end.
        TKDbUpdater lonely;
        lonely.setObjectName(QStringLiteral("KDbUpdater1"));
        TKDUStringListItem list;
        list.setObjectName(QStringLiteral("RoleItem"));
        list.SetUpdater(&lonely);
        QCOMPARE(lonely.Items().size(), 1);
        QVERIFY_THROWS_EXCEPTION(EKDbUpdaterError, lonely.SetDefaults());
        // Caught by hand because the text matters as well as the type: it has to name the
        // component by its object name, so the faulty item can be found on its form. QFAIL is
        // reached only when nothing was thrown.
        try {
            list.SetActive(true);
            QFAIL("an item without a field name was switched on");
        } catch (const EKDbUpdaterError &e) {
            QCOMPARE(ExceptionMessage(e),
                QStringLiteral("Для компонента \"RoleItem\" не "
                               "определено имя поля набора данных "
                               "FieldName!"));
        }
        // Detaching takes the item out of the updater's list, so the updater keeps no pointer to
        // an item that is about to be destroyed.
        list.SetUpdater(nullptr);
        QVERIFY(lonely.Items().isEmpty());
    }

    // Given a group change of the status of a thousand employees in a program of its own on a
    // SQLite file, killed at random points of the run: the file is sound, every employee the run
    // changed has its one history row with the new status, and every other is as it was.
    void killedRunLeavesEachEmployeeWholeOrUntouched()
    {
        if (KTest::currentBackend() != KTest::Backend::SQLite)
            QSKIP("the killed run works on a SQLite file");
        QVERIFY(start(1000));
        // The state of every employee with all columns, in the order of the ids. Row i belongs to
        // id i + 1, and the check of each killed run relies on that.
        const QStringList before
            = KTest::RowsOf(conn(), QStringLiteral("SELECT * FROM employees ORDER BY id"));
        QCOMPARE(before.size(), 1000);
        // The connection is closed before the file is copied, so no copy is taken of a database
        // still in use. From here on conn() must not be called.
        m_data.reset();
        const QString made = m_db->sqlitePath();
        // The run happens in a separate program next to the test, because a process can be killed
        // at any moment only from outside.
        const QString program
            = QCoreApplication::applicationDirPath() + QStringLiteral("/updater_killrun");
        QVERIFY(QFileInfo(program).isExecutable());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // Starts a run on a fresh copy; true once the update has begun.
        const auto begin = [&](QProcess &p, const QString &file) {
            // QFile::copy does not overwrite, so an older file of this name has to go first.
            QFile::remove(file);
            if (!QFile::copy(made, file))
                return false;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(program, { file, QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ") });
            QByteArray out;
            // Output may come in pieces, so it is gathered until "RUN" shows up. The loop also
            // ends when the program stops or is silent for a minute; the result is then false and
            // the test fails. The time of the kill is counted from this point, which keeps the
            // start of the program and the sign-in out of it.
            while (!out.contains("RUN") && p.waitForReadyRead(60000))
                out += p.readAllStandardOutput();
            return out.contains("RUN 1000");
        };
        // What the file holds: the number of employees changed, or -1 (with a message).
        QString problem;
        const auto check = [&](const QString &file) -> int {
            TKConnection c;
            c.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
            // Opening the file after a kill is part of the test: SQLite finds the journal of an
            // unfinished transaction and brings the file back to the last commit before the first
            // query.
            c.Open();
            // A sound file gives the single row "ok"; otherwise the rows describe the damage and
            // are passed on as the message.
            const QStringList integrity
                = KTest::RowsOf(&c, QStringLiteral("PRAGMA integrity_check"));
            if (integrity != QStringList { QStringLiteral("ok") }) {
                problem = integrity.join(u' ');
                return -1;
            }
            const QStringList now
                = KTest::RowsOf(&c, QStringLiteral("SELECT * FROM employees ORDER BY id"));
            const QStringList changed = KTest::RowsOf(&c,
                QStringLiteral("SELECT id FROM employees WHERE id_states = 2 AND id_changer = 10 "
                               "ORDER BY id"));
            const QStringList history = KTest::RowsOf(&c,
                QStringLiteral("SELECT id_employees FROM history WHERE id_states = 2 AND "
                               "id_records = 1 ORDER BY id_employees"));
            const int rows = KTest::CountOf(&c, QStringLiteral("SELECT count(*) FROM history"));
            // Both lists are sorted by id, so being equal means one history row for each changed
            // employee: a missing row shortens the list and a second one repeats the id. The total
            // catches history rows with other values, which the filtered list would not show.
            if (now.size() != 1000 || history != changed || rows != changed.size()) {
                problem = QStringLiteral("%1 changed, %2 history rows of them, %3 in all")
                              .arg(changed.size())
                              .arg(history.size())
                              .arg(rows);
                return -1;
            }
            for (int i = 0; i < 1000; ++i) {
                // An employee that is not in the changed list must match the first state in every
                // column, so a record written halfway, such as one with a new id_changer and the
                // old status, is found here.
                const bool isChanged = changed.contains(QString::number(i + 1));
                if (!isChanged && now.at(i) != before.at(i)) {
                    problem
                        = QStringLiteral("employee %1 was touched: %2").arg(i + 1).arg(now.at(i));
                    return -1;
                }
            }
            return int(changed.size());
        };

        // One whole run: how long the update takes here, so that the kills land inside it.
        QElapsedTimer elapsed;
        {
            QProcess p;
            QVERIFY(begin(p, dir.filePath(QStringLiteral("whole.db"))));
            // Started when the program reports that the update has begun, the same moment from
            // which the kills are timed.
            elapsed.start();
            QVERIFY(p.waitForFinished(600000));
            QCOMPARE(p.exitCode(), 0);
            QVERIFY(QString::fromUtf8(p.readAllStandardOutput())
                        .contains(QStringLiteral("DONE 1000 0 0")));
            QCOMPARE(check(dir.filePath(QStringLiteral("whole.db"))), 1000);
        }
        // Somewhat longer than the update itself, since it also covers the program's exit and the
        // check of the file. Some kills may thus come after the end, which is allowed. The lower
        // limit of 50 milliseconds keeps a range to choose from on a fast machine.
        const qint64 span = qMax<qint64>(elapsed.elapsed(), 50);
        QList<int> counts;
        for (int run = 0; run < 24; ++run) {
            const QString file = dir.filePath(QStringLiteral("run%1.db").arg(run));
            QProcess p;
            QVERIFY(begin(p, file));
            // The pause lies between 0 and span - 1 milliseconds. Each run has its own copy of the
            // file, so what one kill leaves behind does not affect the next.
            QThread::msleep(QRandomGenerator::global()->bounded(quint32(span)));
            p.kill();
            // The file is looked at only after the process is really gone and has let go of its
            // locks.
            QVERIFY(p.waitForFinished(60000));
            const int changed = check(file);
            QVERIFY2(changed >= 0, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(problem)));
            counts << changed;
        }
        qInfo() << "employees changed when killed:" << counts;
        // The kills fell inside the runs, not only before or after them.
        QVERIFY(std::any_of(counts.begin(), counts.end(), [](int n) { return n > 0 && n < 1000; }));
    }

    // Pictures of the dialog with rows ticked and of every kind of value dialog.
    void screenshotsOfTheDialogs()
    {
        QVERIFY(start(3));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        selectAll(w, 3);
        const QString folder = m_folder->path();
        ModalAnswerer answers;
        queueDialog(
            answers,
            [folder](TFormDbUpdater *form) {
                // The three rows show the three kinds of text in the second column: a field to
                // clear, a chosen entry and a find-and-replace. The value dialogs are queued in
                // the same order, the status before the notes.
                ToggleRow(form, RowOfField(form, QStringLiteral("phone_2")));
                EditRowByKeys(form, RowOfField(form, QStringLiteral("id_states")));
                EditRowByKeys(form, RowOfField(form, QStringLiteral("notes")));
                QCoreApplication::processEvents();
                QVERIFY(KTest::SaveScreenshot(
                    form->grab().toImage(), folder, QStringLiteral("updater-dialog.png")));
            },
            false);
        answers.enqueue(ChooseEntry(QStringLiteral("Отпуск")));
        answers.enqueue(FindReplace(QStringLiteral("ул."), QStringLiteral("улица")));
        groupEdit(w);
        QVERIFY(answers.waitDone());

        // Each value dialog as its item fills it.
        TKDbUpdater *updater = updaterOf(w);
        auto *list = new TKDUStringListItem(updater);
        // The captions and the values are parallel lists matched by position: "Оператор" is the
        // second in one and goes with "1" in the other.
        list->Strings = QStringList { QStringLiteral("Только просмотр"), QStringLiteral("Оператор"),
            QStringLiteral("Редактор"), QStringLiteral("Администратор") };
        list->Values = QStringList { "0", "1", "2", "3" };
        list->SetFieldCaption(QStringLiteral("Роль пользователя"));
        auto *flag = new TKDUBooleanItem(updater);
        flag->ValueTextTrue = QStringLiteral("Удален");
        flag->ValueTextFalse = QStringLiteral("Дествующий");
        flag->SetFieldCaption(QStringLiteral("Состояние записи"));
        auto *colour = new TKDUColorItem(updater);
        colour->Value = 0x0000FF;
        colour->SetFieldCaption(QStringLiteral("Цвет фона"));
        auto *integer = new TKDUIntegerItem(updater);
        integer->Value = 2;
        integer->SetFieldCaption(QStringLiteral("Стиль шрифта"));
        auto *big = new TKDUInt64Item(updater);
        // Larger than 2147483647, the limit of a 32-bit integer, so the picture shows a number
        // that the plain integer dialog could not hold.
        big->Value = 9000000000LL;
        big->SetFieldCaption(QStringLiteral("Номер документа"));
        auto *real = new TKDUFloatItem(updater);
        real->Value = 12345.5;
        real->SetFieldCaption(QStringLiteral("Оклад"));
        auto *clear = new TKDUNullItem(updater);
        clear->SetFieldCaption(QStringLiteral("Пароль"));
        auto *moment = new TKDUDateTimeItem(updater);
        moment->Kind = dtDateTime;
        moment->Value = QDateTime(QDate(2026, 12, 21), QTime(9, 30));
        moment->SetFieldCaption(QStringLiteral("Дата и время приема"));
        const QList<QPair<TKDUItem *, QString>> items = {
            { updater->FindItem(QStringLiteral("notes")), QStringLiteral("value-string.png") },
            { updater->FindItem(QStringLiteral("birthday")), QStringLiteral("value-date.png") },
            { moment, QStringLiteral("value-datetime.png") },
            { updater->FindItem(QStringLiteral("id_states")), QStringLiteral("value-lookup.png") },
            { list, QStringLiteral("value-stringlist.png") },
            { flag, QStringLiteral("value-boolean.png") },
            { colour, QStringLiteral("value-color.png") },
            { integer, QStringLiteral("value-integer.png") },
            { big, QStringLiteral("value-int64.png") },
            { real, QStringLiteral("value-float.png") },
            { clear, QStringLiteral("value-null.png") },
        };
        // The items taken from the form start without a value, and their dialogs need one to show
        // and to allow "OK".
        qobject_cast<TKDUStringItem *>(updater->FindItem(QStringLiteral("notes")))->Value
            = QStringLiteral("Переведен из бригады наладки");
        qobject_cast<TKDULinkComboItem *>(updater->FindItem(QStringLiteral("id_states")))->Value
            = 1;
        for (const auto &[item, name] : items) {
            QVERIFY(item);
            // Switches the item from clearing to its value, so the dialog opens with the value
            // filled in.
            item->SetClearValue(false);
            // The dialog is built and filled by hand and then only shown, because a modal call
            // would stop here until someone answered it. The pointer deletes each dialog at the
            // end of its turn, which also takes it off the main window.
            std::unique_ptr<TFormDbUpdaterItem> form(item->CreateEditor(m_main.get()));
            form->edField->setText(item->FieldCaption());
            // The second argument is true for the item that can do nothing but clear; the others
            // open with their value chosen.
            form->SetNullChoice(true, item == clear);
            item->LoadEditor(form.get());
            form->show();
            QCoreApplication::processEvents();
            form->UpdateControls();
            QVERIFY(form->OkBtn->isEnabled());
            QVERIFY(KTest::SaveScreenshot(form->grab().toImage(), folder, name));
        }
    }

    // The colour combo: the standard, system and user entries in their order, a colour it
    // lacks kept in the user entry (or the first entry without one), and the names.
    void colourComboKeepsItsColours()
    {
        // Needs no database, so start is not called. The entries are laid out as standard colours,
        // then system colours, then the one for the user's own colour, which explains the last
        // index of count - 1.
        TKColorCombo combo;
        combo.SetOptions(ccSystemColors | ccUserDefinedColor);
        QCOMPARE(combo.count(), TKColorCombo::StandardCount + TKColorCombo::SystemCount + 1);
        QCOMPARE(combo.itemText(7), QStringLiteral("Красный"));
        QCOMPARE(combo.itemText(20), QStringLiteral("Рабочий стол"));
        QCOMPARE(combo.itemText(combo.count() - 1), QStringLiteral("Пользовательский"));
        QSignalSpy changed(&combo, &TKColorCombo::colorChanged);
        // Red and green together make yellow: the low byte is red and the next one green.
        combo.SetColorValue(0x00FFFF);
        QCOMPARE(combo.currentText(), QStringLiteral("Желтый"));
        combo.SetColorValue(0x123456);
        QCOMPARE(combo.currentIndex(), combo.UserEntry());
        QCOMPARE(combo.ColorValue(), 0x123456);
        // One signal for each of the two colours set since the spy was attached.
        QCOMPARE(changed.size(), 2);
        combo.SetOptions({});
        QCOMPARE(combo.count(), TKColorCombo::StandardCount);
        // With the options empty there is no user entry to keep an unknown colour in. The combo
        // falls back to its first entry and reads as 0; the colour given is not remembered.
        combo.SetColorValue(0x654321);
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(combo.ColorValue(), 0);
        QCOMPARE(ColorToName(0xC0DCC0), QStringLiteral("Бледно-зеленый"));
        // The number has its top bit set and does not fit a signed int, so it is written as
        // unsigned and cast, which makes it negative.
        QCOMPARE(ColorToName(int(0x80000018u)), QStringLiteral("Фон всплывающей подсказки"));
        QCOMPARE(ColorToName(0x010203), QStringLiteral("Пользовательский"));
    }

    // The value dialog opened near the bottom-right corner stays 32 pixels above the bottom
    // and inside the right edge.
    void valueDialogStaysOnTheDesktop()
    {
        QVERIFY(start(1));
        TFormEmployees *w = openRegister(1);
        QVERIFY(w);
        TKDUItem *item = updaterOf(w)->FindItem(QStringLiteral("notes"));
        const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
        QRect placed;
        ModalAnswerer answers;
        answers.enqueue([&placed](QWidget *modal) {
            // where the frame starts, and the dialog's own size
            placed = QRect(modal->pos(), modal->size());
            qobject_cast<QDialog *>(modal)->reject();
        });
        // Asked to open ten pixels from the corner, where the dialog cannot fit, so it has to be
        // moved. The dialog runs inside this call, and rejecting it must make Edit return false.
        QVERIFY(!item->Edit(desk.right() - 10, desk.bottom() - 10));
        QVERIFY(answers.waitDone());
        // QRect::bottom and right give the last pixel inside, one less than the edge, hence the +
        // 1. On a desktop 1040 pixels high starting at 0, bottom is 1039, and the dialog's top
        // plus its height may reach at most 1040 - 32 = 1008.
        QVERIFY2(placed.top() + placed.height() + 32 <= desk.bottom() + 1
                && placed.left() + placed.width() <= desk.right() + 1,
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(placed.left())
                           .arg(placed.top())
                           .arg(placed.width())
                           .arg(placed.height())));
    }
};

KADRIX_DB_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
