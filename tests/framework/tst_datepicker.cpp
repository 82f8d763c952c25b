// The date control over a real table: the default edit mask taken on focus, a digit typed into
// an empty date starting from today, the calendar (F4, Escape, the date it shows, week
// numbers), a picked date keeping the time of day and writing only a change, the control
// following read-only states, a partly typed date kept and refused, the record dialog finding
// the edit inside, the layout, and screenshots of the control with the calendar closed and open.

#include "AppStyleRecord.h"
#include "DBEditDateTimePicker.h"
#include "DbDialogTemplate.h"
#include "DbTestKit.h"
#include "KDataSet.h"
#include "KField.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using KTest::Backend;

namespace {

// With this mask 5 March 2024 reads "05.03.24" and an empty date "__.__.__", the texts expected by
// the tests that leave the field without a mask of its own. It must stay equal to what a new
// picker returns from DefaultEditMask(), which defaultMaskOnFocus compares.
const QString kDefaultMask = QStringLiteral("!99/99/99;1;_");

// Finds the button by its object name, so renaming it in the control makes this return null.
// buttonOpensTheCalendar checks for that; the other tests use the result straight away.
QToolButton *buttonOf(TDBEditDateTimePicker *picker)
{
    return picker->findChild<QToolButton *>(QStringLiteral("DropDownButton"));
}

// Key and mouse events for the calendar have to go to the table view inside QCalendarWidget, as
// that is the widget handling them. A null calendar, which is what a closed picker returns, gives
// null.
QTableView *calendarView(QCalendarWidget *calendar)
{
    return calendar ? calendar->findChild<QTableView *>() : nullptr;
}

// The cell of a day of the month the calendar shows (cells before the 1st belong to the month
// before, cells after the last day to the month after).
QModelIndex dayCell(QCalendarWidget *calendar, int day)
{
    // The calendar must not be null here, because the view is used at once; pickByMouse checks
    // that first. Any number in the grid is taken for a day, so the scan relies on week numbers
    // being off, as they are in the tests that pick by mouse.
    const QAbstractItemModel *model = calendarView(calendar)->model();
    bool inMonth = false;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            bool ok = false;
            const int value = index.data().toInt(&ok);
            // Cells with day names do not convert to a number and are passed over.
            if (!ok)
                continue;
            // Each 1 flips the flag: the first opens the shown month, the next one closes it.
            // March 2024 starts with 26 27 28 29 1 2 3, so the February days are skipped and 1
            // April ends the search. Flipping before the comparison lets day 1 itself be found.
            if (value == 1)
                inMonth = !inMonth;
            if (inMonth && value == day)
                return index;
        }
    }
    // An invalid index tells pickByMouse that the page has no such day, and it then reports false
    // without clicking.
    return QModelIndex();
}

// A record dialog with two dates: a required birthday and a date-time of the last visit.
class TDatesDialog : public TDbDialogTemplate
{
public:
    // The controls are bound to the dialog's own DataSource while it has no dataset yet. The tests
    // attach the table afterwards with SetDataSet, and the controls pick up its fields and state
    // from there.
    explicit TDatesDialog(QWidget *parent = nullptr)
        : TDbDialogTemplate(parent)
    {
        auto *layout = new QFormLayout(ClientArea());
        layout->setContentsMargins(10, 10, 10, 10);
        deName = new TKDbEdit(ClientArea());
        deName->setObjectName(QStringLiteral("deName"));
        deName->SetDataSource(DataSource);
        deName->SetDataField(QStringLiteral("name"));
        deBorn = new TDBEditDateTimePicker(ClientArea());
        deBorn->setObjectName(QStringLiteral("deBorn"));
        deBorn->SetDataSource(DataSource);
        deBorn->SetDataField(QStringLiteral("born"));
        deSeen = new TDBEditDateTimePicker(ClientArea());
        deSeen->setObjectName(QStringLiteral("deSeen"));
        deSeen->SetDataSource(DataSource);
        deSeen->SetDataField(QStringLiteral("seen"));
        lbBorn = new QLabel(QStringLiteral("Дата рождения:"), ClientArea());
        lbSeen = new QLabel(QStringLiteral("Дата выдачи:"), ClientArea());
        // The buddy is the picker, not the edit inside it. To make the caption of a required field
        // bold, the dialog has to get from the label's buddy to the inner data control, which
        // dialogPreparesThePicker checks.
        lbBorn->setBuddy(deBorn);
        lbSeen->setBuddy(deSeen);
        layout->addRow(QStringLiteral("Фамилия Имя Отчество:"), deName);
        layout->addRow(lbBorn, deBorn);
        layout->addRow(lbSeen, deSeen);
        resize(420, 170);
    }
    // The controls and labels are children of the client area and are deleted with the dialog;
    // these pointers only give the tests access.
    TKDbEdit *deName;
    TDBEditDateTimePicker *deBorn;
    TDBEditDateTimePicker *deSeen;
    QLabel *lbBorn;
    QLabel *lbSeen;
};

} // namespace

// Qt Test calls init() before and cleanup() after each data row, so every row gets a new database,
// table and window. Tests may therefore post changes or lock fields without affecting the next
// one. A typical test adds a picker, shows the window, drives it with keys or clicks and then
// compares the edit's text, the field and the dataset state.
class TestDatePicker : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_person;
    std::unique_ptr<QWidget> m_window;
    TKDataSource *m_source = nullptr; // owned by m_window
    TKDbEdit *m_other = nullptr; // owned by m_window, takes the focus away
    // Unlike the other members this folder is not renewed by init(); it lives as long as the test
    // object and is removed with it.
    QTemporaryDir m_shots;

    void exec(const QString &sql, const QVariantList &params = {})
    {
        m_conn->Execute(sql, 30, params);
    }

    // Looks the field up on every call. Tests ask again after postAndReread instead of going on
    // with a pointer they took before it.
    TKField *field(const QString &name) const { return m_person->FieldByName(name); }

    // The window owns the picker and its layout places it below m_other. An empty field name
    // leaves the picker with a source but no field, which the "unbound" row of
    // lockedFieldIsNotPicked needs.
    TDBEditDateTimePicker *addPicker(const QString &fieldName)
    {
        auto *picker = new TDBEditDateTimePicker(m_window.get());
        m_window->layout()->addWidget(picker);
        picker->SetDataSource(m_source);
        picker->SetDataField(fieldName);
        return picker;
    }

    // Keyboard focus exists only in an active window, so the tests wait here before they check
    // hasFocus(). Returns false when the window does not become active in time.
    bool showWindow(QWidget *window)
    {
        window->show();
        QApplication::setActiveWindow(window);
        return QTest::qWaitForWindowActive(window);
    }

    // Requery makes the following checks see what the database stored, not what the record buffer
    // still holds. Locate then returns to the tested record. A failed check leaves only this
    // helper, but still marks the test as failed.
    void postAndReread(int id = 1)
    {
        m_person->Post();
        m_person->Requery();
        QVERIFY(m_person->Locate(QStringLiteral("id"), id));
    }

    // Clears the edit as a user does and types the digits.
    static void retype(TDBEditDateTimePicker *picker, const QString &digits)
    {
        // Focus comes first because entering the control sets the default mask, and the digits
        // need its positions. Delete then blanks the text and Home moves to the first position, so
        // "1206" becomes "12.06.__". Empty digits leave an emptied date. Callers put the dataset
        // into edit state beforehand.
        TDateTimePickerDBEdit *edit = picker->Edit();
        picker->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, digits);
    }

    // False means the calendar was not open. The picker closes the calendar on Enter, so a pointer
    // to it must not be used after this call.
    static bool pickByKeyboard(TDBEditDateTimePicker *picker, const QDate &date)
    {
        QCalendarWidget *calendar = picker->Calendar();
        if (!calendar)
            return false;
        // Selecting by code only moves the calendar's cursor to the date; the Enter key that
        // follows is what confirms it as the user's choice.
        calendar->setSelectedDate(date);
        QTest::keyClick(calendarView(calendar), Qt::Key_Return);
        return true;
    }

    // True means that the click was made, not that the date was taken; the callers check the
    // closed calendar and the DatePicked count themselves.
    static bool pickByMouse(TDBEditDateTimePicker *picker, const QDate &date)
    {
        QCalendarWidget *calendar = picker->Calendar();
        if (!calendar)
            return false;
        // Turning the page does not change the selected date. It has to happen before dayCell,
        // which searches only the month on display.
        calendar->setCurrentPage(date.year(), date.month());
        const QModelIndex cell = dayCell(calendar, date.day());
        if (!cell.isValid())
            return false;
        QTableView *view = calendarView(calendar);
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // view around it.
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
        return true;
    }

    // The image is written to the temporary folder in any case, which tests the saving itself. A
    // copy for people to look at is made only when KADRIX_SCREENSHOT_DIR is set.
    void saveShot(const QImage &image, const QString &name)
    {
        QVERIFY(!image.isNull());
        const QString file = m_shots.filePath(name);
        QVERIFY(image.save(file));
        const QByteArray target = qgetenv("KADRIX_SCREENSHOT_DIR");
        if (!target.isEmpty()) {
            const QString copy = QDir(QString::fromLocal8Bit(target)).filePath(name);
            // QFile::copy refuses to overwrite, so a picture left by an earlier run has to go
            // first. When there is none, the failed removal does not matter.
            QFile::remove(copy);
            QVERIFY(QDir().mkpath(QString::fromLocal8Bit(target)));
            QVERIFY(QFile::copy(file, copy));
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_shots.isValid()); }

    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        // Both dates may be null, so that an emptied date can be posted. One is a plain date and
        // the other carries a time, which gives the picker both field types to work on.
        exec(QStringLiteral("CREATE TABLE person (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(40) NOT NULL, born DATE, seen TIMESTAMP)"));
        // The time 10:30:15 has no zero part, so a pick that loses hours, minutes or seconds shows
        // up in the comparison.
        exec(QStringLiteral("INSERT INTO person (id, name, born, seen) VALUES (?, ?, ?, ?)"),
            { 1, QStringLiteral("Иванов Иван Иванович"), QDate(2024, 3, 5),
                QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15)) });
        // Record 2 leaves both dates null, for the tests that start from an empty date.
        exec(QStringLiteral("INSERT INTO person (id, name) VALUES (?, ?)"),
            { 2, QStringLiteral("Петров Пётр Петрович") });
        m_person = std::make_unique<TKTable>();
        m_person->setObjectName(QStringLiteral("tbPerson"));
        m_person->SetConnection(m_conn.get());
        m_person->SetTableName(QStringLiteral("person"));
        // Sorted by id, the table opens on record 1. Tests such as leavingTheEdit rely on that and
        // do not call Locate.
        m_person->SetIndexFieldNames(QStringLiteral("id"));
        m_person->Open();
        // leavingTheEdit and dialogOkRefusesAPartlyTypedDate look for this label in the error
        // text, so changing it here means changing it there too.
        field(QStringLiteral("born"))->SetDisplayLabel(QStringLiteral("Дата рождения"));
        m_window = std::make_unique<QWidget>();
        new QVBoxLayout(m_window.get());
        m_source = new TKDataSource(m_window.get());
        // With automatic edit off, a test has to call Edit() itself before a control may change
        // the record. Tests about edits started by the control switch it on again.
        m_source->SetAutoEdit(false);
        m_source->SetDataSet(m_person.get());
        m_other = new TKDbEdit(m_window.get());
        m_window->layout()->addWidget(m_other);
        m_other->SetDataSource(m_source);
        m_other->SetDataField(QStringLiteral("name"));
    }
    void cleanup()
    {
        // Goes from user to used: the window holds the source and controls bound to the table, the
        // table uses the connection, and the connection uses the database. Another order would
        // leave one of them holding a pointer to something already deleted.
        m_window.reset();
        m_person.reset();
        m_conn.reset();
        m_db.reset();
    }

    // ---- edit mask ---------------------------------------------------------------------------

    void defaultMaskOnFocus_data()
    {
        // An empty fieldMask means the field has no mask of its own. An empty defaultMask means
        // the picker's built-in default is left alone.
        QTest::addColumn<QString>("fieldMask");
        QTest::addColumn<bool>("autoApply");
        QTest::addColumn<QString>("defaultMask");
        QTest::addColumn<QString>("maskAfterFocus");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no mask: the default") << "" << true << "" << kDefaultMask << "05.03.24";
        QTest::newRow("own mask wins") << "!99/99/9999;1;_" << true << ""
                                       << "!99/99/9999;1;_"
                                       << "05.03.2024";
        // Without any mask the date is shown with its four-digit year, so the shown text also
        // tells whether the default mask was applied.
        QTest::newRow("not applied") << "" << false << ""
                                     << ""
                                     << "05.03.2024";
        QTest::newRow("other default") << "" << true << "!99/99/9999;1;_"
                                       << "!99/99/9999;1;_"
                                       << "05.03.2024";
    }
    void defaultMaskOnFocus()
    {
        QFETCH(QString, fieldMask);
        QFETCH(bool, autoApply);
        QFETCH(QString, defaultMask);
        QFETCH(QString, maskAfterFocus);
        QFETCH(QString, shown);
        TKField *born = field(QStringLiteral("born"));
        // The mask is set before the picker is bound, so the control meets a field that already
        // has it.
        born->SetEditMask(fieldMask);
        auto *picker = addPicker(QStringLiteral("born"));
        // These three checks cover a new picker before the row's settings change it: the default
        // mask, applying it on focus, and no week numbers.
        QCOMPARE(picker->DefaultEditMask(), kDefaultMask);
        QVERIFY(picker->AutoApplyEditMask());
        QVERIFY(!picker->WeekNumbers());
        picker->SetAutoApplyEditMask(autoApply);
        if (!defaultMask.isEmpty())
            picker->SetDefaultEditMask(defaultMask);
        QVERIFY(showWindow(m_window.get()));
        m_other->setFocus();
        // Until the control is entered the field keeps what it has.
        QCOMPARE(born->EditMask(), fieldMask);
        QCOMPARE(picker->Edit()->IsMasked(), !fieldMask.isEmpty());
        m_person->Edit();
        picker->setFocus();
        QVERIFY(picker->Edit()->hasFocus());
        // The default mask is written into the field itself and not kept in the control alone, so
        // it stays on the field after the focus has gone.
        QCOMPARE(born->EditMask(), maskAfterFocus);
        QCOMPARE(picker->Edit()->IsMasked(), !maskAfterFocus.isEmpty());
        QCOMPARE(picker->Edit()->displayText(), shown);
    }

    // ---- typing ------------------------------------------------------------------------------

    void digitIntoEmptyFieldStartsFromToday_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("date") << "born";
        QTest::newRow("date and time") << "seen";
    }
    void digitIntoEmptyFieldStartsFromToday()
    {
        // Given an employee without the date in browse state and a source that starts edits,
        // when a digit is typed, then the record is edited, the field holds today and the digit
        // replaces the first digit of today's text.
        QFETCH(QString, fieldName);
        // The digit alone has to start the edit; the test never calls Edit().
        m_source->SetAutoEdit(true);
        QVERIFY(m_person->Locate(QStringLiteral("id"), 2));
        TKField *f = field(fieldName);
        QVERIFY(f->IsNull());
        auto *picker = addPicker(fieldName);
        QVERIFY(showWindow(m_window.get()));
        picker->setFocus(Qt::TabFocusReason);
        // Focus is enough to bring up the mask, even though the record is still in browse state
        // and the field is null.
        QCOMPARE(picker->Edit()->displayText(), QStringLiteral("__.__.__"));
        const QDate before = QDate::currentDate();
        QTest::keyClick(picker->Edit(), Qt::Key_1);
        // Today is read again after the key press, so that the expectation follows the calendar if
        // the day changes during the test.
        const QDate today = QDate::currentDate() == before ? before : QDate::currentDate();
        QCOMPARE(m_person->State(), TDataSetState::dsEdit);
        QCOMPARE(f->AsDate(), today);
        if (f->DataType() == TFieldType::ftDateTime)
            QCOMPARE(f->AsDateTime().time(), QTime(0, 0));
        const QString todayText = today.toString(QStringLiteral("dd.MM.yy"));
        // On the 27th the text would begin with "27" and now begins with "17", while the field
        // still holds the 27th. Modified() confirms that the typed text is waiting to be written.
        QCOMPARE(picker->Edit()->displayText(), u'1' + todayText.mid(1));
        QVERIFY(picker->Edit()->DataLink().Modified());
        m_other->setFocus();
        // The typed 1 replaces the tens of the day and the units stay: the 27th gives 10 + 7 = 17,
        // the 30th gives 10. The result lies between 10 and 19, so it is a valid day in every
        // month.
        const QDate typed(today.year(), today.month(), 10 + today.day() % 10);
        QCOMPARE(f->AsDate(), typed);
        postAndReread(2);
        QCOMPARE(field(fieldName)->AsDate(), typed);
    }

    void digitIntoFilledOrLockedField_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("stored");
        // A filled date does not jump to today: typing 2 over "05.03.24" changes just the first
        // digit and gives "25.03.24".
        QTest::newRow("filled: typed over") << 1 << false << "25.03.24" << QDate(2024, 3, 25);
        // The invalid QDate stands for a field that stays null; the test derives its IsNull()
        // expectation from it.
        QTest::newRow("empty but read-only") << 2 << true << "__.__.__" << QDate();
    }
    void digitIntoFilledOrLockedField()
    {
        QFETCH(int, record);
        QFETCH(bool, readOnly);
        QFETCH(QString, shown);
        QFETCH(QDate, stored);
        QVERIFY(m_person->Locate(QStringLiteral("id"), record));
        auto *picker = addPicker(QStringLiteral("born"));
        picker->SetReadOnly(readOnly);
        QCOMPARE(picker->ReadOnly(), readOnly);
        QVERIFY(showWindow(m_window.get()));
        // The dataset is in edit state for both rows, so in the second one it is the control's own
        // read-only flag that stops the digit.
        m_person->Edit();
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker->Edit(), Qt::Key_2);
        QCOMPARE(picker->Edit()->displayText(), shown);
        m_other->setFocus();
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), stored);
        QCOMPARE(field(QStringLiteral("born"))->IsNull(), !stored.isValid());
    }

    // ---- the calendar ------------------------------------------------------------------------

    void f4OpensTheCalendar_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<bool>("weekNumbers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("selected"); // invalid: today
        QTest::newRow("field's date") << 1 << false << "" << QDate(2024, 3, 5);
        QTest::newRow("week numbers") << 1 << true << "" << QDate(2024, 3, 5);
        QTest::newRow("empty: today") << 2 << false << "" << QDate();
        // A complete text counts before it is written to the field: "170625" reads 17.06.25 and
        // opens the calendar on 17 June 2025. The two rows after it leave "17.06.__" and
        // "17.06.2_", which are no dates, so the calendar falls back to the stored 5 March 2024.
        QTest::newRow("typed date") << 1 << false << "170625" << QDate(2025, 6, 17);
        QTest::newRow("partly typed: field's") << 1 << false << "1706" << QDate(2024, 3, 5);
        QTest::newRow("year half typed: field's") << 1 << false << "17062" << QDate(2024, 3, 5);
    }
    void f4OpensTheCalendar()
    {
        QFETCH(int, record);
        QFETCH(bool, weekNumbers);
        QFETCH(QString, typed);
        QFETCH(QDate, selected);
        QVERIFY(m_person->Locate(QStringLiteral("id"), record));
        auto *picker = addPicker(QStringLiteral("born"));
        picker->SetWeekNumbers(weekNumbers);
        QVERIFY(showWindow(m_window.get()));
        m_person->Edit();
        if (!typed.isEmpty())
            retype(picker, typed);
        picker->setFocus();
        // Kept to prove later that opening and closing the calendar leaves even a half-typed text
        // as it was.
        const QString textBefore = picker->Edit()->displayText();
        QVERIFY(!picker->DroppedDown());
        QVERIFY(!picker->Calendar());
        const QDate before = QDate::currentDate();
        QTest::keyClick(picker->Edit(), Qt::Key_F4);
        QVERIFY(picker->DroppedDown());
        QCalendarWidget *calendar = picker->Calendar();
        QVERIFY(calendar);
        QVERIFY(calendar->isVisible());
        // An invalid date in the row means today. If midnight passes between reading the date and
        // opening the calendar, either day is accepted: the one read before, when the calendar
        // shows it, or else the current one.
        const QDate expected = selected.isValid()
            ? selected
            : (calendar->selectedDate() == before ? before : QDate::currentDate());
        QCOMPARE(calendar->selectedDate(), expected);
        QCOMPARE(calendar->yearShown(), expected.year());
        QCOMPARE(calendar->monthShown(), expected.month());
        QCOMPARE(calendar->verticalHeaderFormat(),
            weekNumbers ? QCalendarWidget::ISOWeekNumbers : QCalendarWidget::NoVerticalHeader);
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
        // The calendar drops below the control and does not hide it.
        const QRect control(picker->mapToGlobal(QPoint(0, 0)), picker->size());
        // Both rectangles are in screen coordinates: the popup is a window of its own, and the
        // control's corner was mapped to global above.
        QVERIFY(!calendar->window()->geometry().intersects(control));

        // Escape closes it and changes nothing, not even the typed text.
        QTest::keyClick(calendarView(calendar), Qt::Key_Escape);
        QVERIFY(!picker->DroppedDown());
        QVERIFY(!picker->Calendar());
        QCOMPARE(picker->Edit()->displayText(), textBefore);
        // The edit still has unwritten text only in the rows that typed something. The dataset is
        // unmodified in all of them, since nothing has been passed on to the field.
        QCOMPARE(picker->Edit()->DataLink().Modified(), !typed.isEmpty());
        QVERIFY(!m_person->Modified());
        QCOMPARE(field(QStringLiteral("born"))->IsNull(), record == 2);
        // The focus may come back only after the popup's closing has been processed, so this check
        // waits for it.
        QTRY_VERIFY(picker->Edit()->hasFocus());
    }

    void buttonOpensTheCalendar()
    {
        auto *picker = addPicker(QStringLiteral("born"));
        QVERIFY(showWindow(m_window.get()));
        m_other->setFocus();
        QToolButton *button = buttonOf(picker);
        QVERIFY(button);
        QVERIFY(!button->isEnabled()); // browse state, no automatic edit
        m_person->Edit();
        // The button follows the dataset's state directly; no events are processed between Edit()
        // and this check.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(picker->DroppedDown());
        QCOMPARE(picker->Calendar()->selectedDate(), QDate(2024, 3, 5));
        // Entering the control by the button puts the focus into its edit (the calendar holds
        // it while open).
        QCOMPARE(m_window->focusWidget(), picker->Edit());
        // A second click on the button only closes the calendar; a click elsewhere too. The
        // clicks go to the window, which hands them to the open calendar as a screen does.
        QWindow *window = m_window->windowHandle();
        // Press and release are sent separately, with events processed between them. The popup can
        // thus close on the press before the release arrives, and a button that opened it again
        // from the same click would be caught by the check that follows.
        const auto clickAt = [&](QWidget *target) {
            const QPoint at = target->mapTo(m_window.get(), target->rect().center());
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
            QCoreApplication::processEvents();
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
            QCoreApplication::processEvents();
        };
        clickAt(button);
        QVERIFY(!picker->DroppedDown());
        QCOMPARE(m_window->focusWidget(), picker->Edit());
        picker->DropDown();
        QVERIFY(picker->DroppedDown());
        clickAt(m_other);
        QVERIFY(!picker->DroppedDown());
        QVERIFY(!m_person->Modified());
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), QDate(2024, 3, 5));
    }

    void pickingKeepsTheTimePart_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<QDateTime>("stored");
        // The picked day differs from the stored 5 March in each row, so a write is due every
        // time.
        const QDate picked(2024, 3, 20);
        QTest::newRow("date-time, Enter")
            << 1 << "seen" << false << QDateTime(picked, QTime(10, 30, 15));
        QTest::newRow("date-time, click")
            << 1 << "seen" << true << QDateTime(picked, QTime(10, 30, 15));
        QTest::newRow("empty date-time: midnight")
            << 2 << "seen" << false << QDateTime(picked, QTime(0, 0));
        // For the plain date field only the date part of the expected value is compared; the
        // midnight is there to fill the column.
        QTest::newRow("date, click") << 1 << "born" << true << QDateTime(picked, QTime(0, 0));
        QTest::newRow("empty date") << 2 << "born" << false << QDateTime(picked, QTime(0, 0));
    }
    void pickingKeepsTheTimePart()
    {
        // Given a source that starts edits and a record in browse state, when a date is picked,
        // then the record is edited and only the date part of the value changes.
        QFETCH(int, record);
        QFETCH(QString, fieldName);
        QFETCH(bool, byMouse);
        QFETCH(QDateTime, stored);
        m_source->SetAutoEdit(true);
        QVERIFY(m_person->Locate(QStringLiteral("id"), record));
        auto *picker = addPicker(fieldName);
        // The spy is connected before the calendar opens, so that a signal sent at any moment of
        // the pick is counted. Exactly one is expected, which also catches a pick reported twice.
        QSignalSpy picked(picker, &TDBEditDateTimePicker::DatePicked);
        QVERIFY(showWindow(m_window.get()));
        picker->DropDown();
        QVERIFY(
            byMouse ? pickByMouse(picker, stored.date()) : pickByKeyboard(picker, stored.date()));
        QVERIFY(!picker->DroppedDown());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(m_person->State(), TDataSetState::dsEdit);
        TKField *f = field(fieldName);
        if (f->DataType() == TFieldType::ftDateTime)
            QCOMPARE(f->AsDateTime(), stored);
        else
            QCOMPARE(f->AsDate(), stored.date());
        QCOMPARE(picker->Edit()->displayText(), QStringLiteral("20.03.24"));
        // The picked date goes straight into the field, so nothing is left in the edit to be
        // written when the focus leaves.
        QVERIFY(!picker->Edit()->DataLink().Modified());
        postAndReread(record);
        if (f->DataType() == TFieldType::ftDateTime)
            QCOMPARE(field(fieldName)->AsDateTime(), stored);
        else
            QCOMPARE(field(fieldName)->AsDate(), stored.date());
    }

    void pickingTheSameDateWritesNothing_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("typed");
        QTest::newRow("browse") << false << "";
        QTest::newRow("edit") << true << "";
        // This row begins with "12.__.__" in the edit, while the field still holds the date that
        // is picked next.
        QTest::newRow("edit, partly typed") << true << "12";
    }
    void pickingTheSameDateWritesNothing()
    {
        QFETCH(bool, editing);
        QFETCH(QString, typed);
        m_source->SetAutoEdit(true);
        if (editing)
            m_person->Edit();
        auto *picker = addPicker(QStringLiteral("seen"));
        QSignalSpy picked(picker, &TDBEditDateTimePicker::DatePicked);
        QVERIFY(showWindow(m_window.get()));
        if (!typed.isEmpty()) {
            retype(picker, typed);
            QCOMPARE(picker->Edit()->displayText(), QStringLiteral("12.__.__"));
        }
        picker->DropDown();
        // This is the stored date, so the calendar closes but no signal is sent and no edit
        // begins. In the browse row the record stays in browse state although the source would
        // allow an automatic edit.
        QVERIFY(pickByKeyboard(picker, QDate(2024, 3, 5)));
        QVERIFY(!picker->DroppedDown());
        QCOMPARE(picked.size(), 0);
        QCOMPARE(m_person->State(), editing ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
        QVERIFY(!m_person->Modified());
        // Compares the whole value, because writing the same date again could still have reset the
        // time to midnight.
        QCOMPARE(field(QStringLiteral("seen"))->AsDateTime(),
            QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15)));
        // The calendar's answer replaces a half-typed text.
        QVERIFY(!picker->Edit()->DataLink().Modified());
        QCOMPARE(picker->Edit()->displayText(), QStringLiteral("05.03.24"));
    }

    void lockedFieldIsNotPicked_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("control read-only") << "control";
        QTest::newRow("field read-only") << "field";
        QTest::newRow("dataset read-only") << "dataset";
        QTest::newRow("browse without automatic edit") << "browse";
        QTest::newRow("no field bound") << "unbound";
    }
    void lockedFieldIsNotPicked()
    {
        // Given a date that cannot be changed, then the button is disabled and F4 does nothing;
        // the calendar still opens for a look, and a date picked in it changes nothing.
        QFETCH(QString, lock);
        KTest::ReportRecorder reports;
        // Automatic edit stays on for all the other locks, so the lock under test is what blocks
        // the change and not the browse state.
        m_source->SetAutoEdit(lock != QLatin1String("browse"));
        // The table is closed to be made read-only and then opened again, which puts it back on
        // record 1. This comes before the field lock and the binding of the picker, so both work
        // with the reopened table.
        if (lock == QLatin1String("dataset")) {
            m_person->Close();
            m_person->SetReadOnly(true);
            m_person->Open();
        }
        if (lock == QLatin1String("field"))
            field(QStringLiteral("seen"))->SetReadOnly(true);
        auto *picker
            = addPicker(lock == QLatin1String("unbound") ? QString() : QStringLiteral("seen"));
        if (lock == QLatin1String("control"))
            picker->SetReadOnly(true);
        QSignalSpy picked(picker, &TDBEditDateTimePicker::DatePicked);
        QVERIFY(showWindow(m_window.get()));
        QVERIFY(!picker->CanChangeField());
        QVERIFY(!buttonOf(picker)->isEnabled());
        QVERIFY(picker->Edit()->isReadOnly());
        picker->setFocus();
        QTest::keyClick(picker->Edit(), Qt::Key_F4);
        QVERIFY(!picker->DroppedDown());
        // DropDown() called from code ignores the lock that stopped F4 and the button; the refusal
        // comes later, when a date is picked.
        picker->DropDown();
        QVERIFY(picker->DroppedDown());
        QVERIFY(pickByKeyboard(picker, QDate(2024, 3, 20)));
        QVERIFY(!picker->DroppedDown());
        QCOMPARE(picked.size(), 0);
        QCOMPARE(m_person->State(), TDataSetState::dsBrowse);
        QCOMPARE(field(QStringLiteral("seen"))->AsDateTime(),
            QDateTime(QDate(2024, 3, 5), QTime(10, 30, 15)));
        QCOMPARE(reports.count(), 0);
        // Of the five locks, this is the one that ends by itself as soon as the dataset enters
        // edit state.
        if (lock == QLatin1String("browse")) {
            // The control follows the dataset into edit state.
            m_person->Edit();
            QVERIFY(buttonOf(picker)->isEnabled());
            QVERIFY(picker->CanChangeField());
        }
    }

    // ---- leaving the edit ----------------------------------------------------------------------

    void leavingTheEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QDate>("stored");
        // The column "accepted" decides how the test goes on: accepted rows are posted and read
        // again, refused ones go through the error checks. Refused rows therefore expect the
        // untouched 5 March 2024 as stored.
        QTest::newRow("complete") << "150624"
                                  << "15.06.24" << true << QDate(2024, 6, 15);
        QTest::newRow("emptied clears") << ""
                                        << "__.__.__" << true << QDate();
        QTest::newRow("day only") << "12"
                                  << "12.__.__" << false << QDate(2024, 3, 5);
        QTest::newRow("year half typed") << "12052"
                                         << "12.05.2_" << false << QDate(2024, 3, 5);
        // All positions are filled here, yet 31 February does not exist, so a full mask alone does
        // not make a date acceptable.
        QTest::newRow("no such day") << "310224"
                                     << "31.02.24" << false << QDate(2024, 3, 5);
    }
    void leavingTheEdit()
    {
        // Given a date being edited, when the user types and leaves, then a complete date or an
        // emptied text goes into the field; anything else stays as typed, the field keeps its
        // value and writing it is refused with the field's name.
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, accepted);
        QFETCH(QDate, stored);
        auto *picker = addPicker(QStringLiteral("born"));
        QVERIFY(showWindow(m_window.get()));
        m_person->Edit();
        retype(picker, typed);
        QCOMPARE(picker->Edit()->displayText(), shown);
        // Leaving the control is what tries to write the text. A refused text raises nothing at
        // this point; the error comes with UpdateRecord() or Post().
        m_other->setFocus();
        TKField *born = field(QStringLiteral("born"));
        QCOMPARE(born->AsDate(), stored);
        QCOMPARE(born->IsNull(), !stored.isValid());
        QCOMPARE(picker->Edit()->displayText(), shown);
        // A refused text stays marked as modified. That mark is what makes the later
        // UpdateRecord() and Post() try it again and fail, instead of silently saving the old
        // date.
        QCOMPARE(picker->Edit()->DataLink().Modified(), !accepted);
        if (accepted) {
            postAndReread();
            QCOMPARE(field(QStringLiteral("born"))->AsDate(), stored);
            return;
        }
        // A plain try block is used here because the message is examined as well: it has to name
        // the field by its label and quote the text as typed.
        try {
            picker->Edit()->UpdateRecord();
            QFAIL("a date typed in part was written");
        } catch (const EDataSetError &e) {
            QVERIFY2(
                e.message().contains(QStringLiteral("'Дата рождения'")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(shown), qPrintable(e.message()));
        }
        // Post() asks the bound controls for pending text first, so it fails too and the record
        // remains in edit state for the user to correct.
        QVERIFY_THROWS_EXCEPTION(EDataSetError, m_person->Post());
        QCOMPARE(m_person->State(), TDataSetState::dsEdit);
        QCOMPARE(picker->Edit()->displayText(), shown);
        // Cancelling drops the typed text along with the edit, and the control shows the stored
        // date again.
        m_person->Cancel();
        QCOMPARE(picker->Edit()->displayText(), QStringLiteral("05.03.24"));
    }

    // ---- in a record dialog --------------------------------------------------------------------

    void dialogPreparesThePicker_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("view") << false;
        QTest::newRow("edit") << true;
    }
    void dialogPreparesThePicker()
    {
        QFETCH(bool, editing);
        // Required is set before the dataset reaches the dialog, so the dialog finds it when it
        // prepares the captions.
        field(QStringLiteral("born"))->SetRequired(true);
        if (editing)
            m_person->Edit();
        auto dialog = MakeForm<TDatesDialog>();
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showWindow(dialog.get()));
        for (TDBEditDateTimePicker *picker : { dialog->deBorn, dialog->deSeen }) {
            TDateTimePickerDBEdit *edit = picker->Edit();
            // The edit inside is the data control and the picker around it is not. The dialog
            // therefore has to search below the picker to prepare the field.
            QCOMPARE(DbControlOf(edit), static_cast<TKDbControl *>(edit));
            QVERIFY(!DbControlOf(picker));
            QCOMPARE(edit->ReadOnly(), !editing);
            QCOMPARE(edit->isReadOnly(), !editing);
            QCOMPARE(buttonOf(picker)->isEnabled(), editing);
            QCOMPARE(edit->toolTip(), field(picker->DataField())->DisplayLabel());
            // While editing, the edit has the normal window colour. In view mode it takes the
            // background of the picker, so that it blends in with the form.
            const QColor expected = editing ? StyleColorToQColor(clSysWindow)
                                            : picker->palette().color(picker->backgroundRole());
            QCOMPARE(edit->palette().color(QPalette::Base), expected);
        }
        // The caption of the required birthday is bold, the other one is not.
        QVERIFY(dialog->lbBorn->font().bold());
        QVERIFY(!dialog->lbSeen->font().bold());
        // Disabling the dialog's controls takes the button along.
        dialog->SetDialogControlsEnabled(false);
        QVERIFY(!dialog->deBorn->Edit()->isEnabled());
        QVERIFY(!buttonOf(dialog->deBorn)->isEnabled());
        // Enabling the controls again must not enable the button in view mode: it needs both an
        // enabled control and a field that can be changed.
        dialog->SetDialogControlsEnabled(true);
        QCOMPARE(buttonOf(dialog->deBorn)->isEnabled(), editing);
        // The same rule for a single picker: switching it off and on takes its button and edit
        // along, and the button comes back only when the record is being edited.
        dialog->deSeen->setEnabled(false);
        QVERIFY(!buttonOf(dialog->deSeen)->isEnabled());
        dialog->deSeen->setEnabled(true);
        QCOMPARE(buttonOf(dialog->deSeen)->isEnabled(), editing);
        QVERIFY(dialog->deSeen->Edit()->isEnabled());
        if (editing)
            m_person->Cancel();
    }

    void dialogOkRefusesAPartlyTypedDate()
    {
        m_person->Edit();
        auto dialog = MakeForm<TDatesDialog>();
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showWindow(dialog.get()));
        retype(dialog->deBorn, QStringLiteral("1206"));
        // The focus moves away first, so the OK button has to find the pending "12.06.__" in a
        // control that is no longer focused.
        dialog->deName->setFocus();
        KTest::ModalAnswerer answerer;
        // The answer is prepared before the click because the message box is modal: click()
        // returns only after the box has been closed.
        answerer.press(QMessageBox::Ok);
        dialog->OkBtn->click();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Ошибка"));
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Значение \"12.06.__\" поля 'Дата рождения' введено не полностью или "
                           "неверно!"));
        QVERIFY(dialog->isVisible());
        // After the message the dialog puts the focus back into the edit that was refused, so the
        // user can go on typing there.
        QCOMPARE(dialog->focusWidget(), dialog->deBorn->Edit());
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), QDate(2024, 3, 5));
        // The cursor waits at the first missing digit; completed, the date goes in.
        QCOMPARE(dialog->deBorn->Edit()->cursorPosition(), 6);
        QTest::keyClicks(dialog->deBorn->Edit(), "25");
        dialog->OkBtn->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // OK has put the date into the field of the record being edited; the test posts that
        // record itself.
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), QDate(2025, 6, 12));
        m_person->Post();
    }

    // ---- focus and layout ----------------------------------------------------------------------

    void focusGoesIntoTheEdit()
    {
        auto *picker = addPicker(QStringLiteral("born"));
        auto *after = new TKDbEdit(m_window.get());
        m_window->layout()->addWidget(after);
        QVERIFY(showWindow(m_window.get()));
        // Only the edit inside accepts focus from Tab. If the frame or the button did too, the
        // user would need more than one Tab to pass the control.
        QCOMPARE(picker->focusPolicy(), Qt::NoFocus);
        QCOMPARE(buttonOf(picker)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(picker->Edit()->focusPolicy(), Qt::StrongFocus);
        m_other->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_other, Qt::Key_Tab);
        QVERIFY(picker->Edit()->hasFocus());
        QTest::keyClick(picker->Edit(), Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        // A dialog that orders its controls names the picker; Tab still lands in the edit.
        QWidget::setTabOrder(m_other, after);
        QWidget::setTabOrder(after, picker);
        after->setFocus(Qt::TabFocusReason);
        QTest::keyClick(after, Qt::Key_Tab);
        QVERIFY(picker->Edit()->hasFocus());
        // A click on the frame enters the control too.
        QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(1, picker->height() / 2));
        QVERIFY(picker->Edit()->hasFocus());
    }

    void layoutInsideTheFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 90;
        QTest::newRow("wide") << 240;
    }
    void layoutInsideTheFrame()
    {
        QFETCH(int, width);
        // The picker has no parent and no data here: a layout would impose its own width, and the
        // test needs the exact one. The unique_ptr deletes it.
        auto *picker = new TDBEditDateTimePicker;
        std::unique_ptr<TDBEditDateTimePicker> owner(picker);
        picker->resize(width, picker->sizeHint().height());
        picker->show();
        QToolButton *button = buttonOf(picker);
        const QRect edit = picker->Edit()->geometry();
        // The button is as wide as a scroll bar in the current style. Asking the style for this
        // and for the frame width keeps the checks valid whatever style the test runs with.
        const int buttonWidth
            = picker->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, picker);
        const int frame
            = picker->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, picker);
        QCOMPARE(edit.topLeft(), QPoint(2, 2));
        // For example, with a frame of 2 and a button of 16 a width of 90 leaves 90 - 4 - 16 - 2 =
        // 68 for the edit, which then covers x from 2 to 69.
        QCOMPARE(edit.width(), width - 2 * frame - buttonWidth - 2);
        QCOMPARE(button->width(), buttonWidth);
        // QRect::right() is the last pixel inside, hence the extra 1. With the same numbers the
        // button ends at 90 - 1 - 2 = 87 and starts at 72, clear of the edit.
        QCOMPARE(button->geometry().right(), width - 1 - frame);
        QVERIFY(edit.right() < button->geometry().left());
        QVERIFY(picker->rect().contains(button->geometry()));
        QVERIFY(picker->rect().contains(edit));
        QVERIFY(!picker->Edit()->hasFrame());
        QCOMPARE(button->arrowType(), Qt::DownArrow);
    }

    void pickerGoesAwayWithTheCalendarOpen()
    {
        auto *picker = addPicker(QStringLiteral("born"));
        QVERIFY(showWindow(m_window.get()));
        m_person->Edit();
        picker->DropDown();
        // The popup is a separate window, so its end is followed through a QPointer, which turns
        // null when the widget is deleted.
        QPointer<QWidget> popup(picker->Calendar()->window());
        QVERIFY(popup);
        delete picker;
        // Checked before any events are processed: the popup has to go together with the picker,
        // not in a delayed deletion. The events handled next must then not reach the deleted
        // control.
        QVERIFY(popup.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(field(QStringLiteral("born"))->AsDate(), QDate(2024, 3, 5));
    }

    // ---- screenshots ---------------------------------------------------------------------------

    void screenshots()
    {
        // A small form: a plain edit for comparison, an editable date and a read-only one.
        m_person->Edit();
        auto dialog = MakeForm<TDatesDialog>();
        dialog->setWindowTitle(QStringLiteral("Работник"));
        // The lock is set before the dialog gets the dataset, so one picture shows an editable
        // date and a locked one although the whole record is in edit state.
        field(QStringLiteral("seen"))->SetReadOnly(true);
        field(QStringLiteral("born"))->SetRequired(true);
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showWindow(dialog.get()));
        // Both pickers and the plain edit line up at one height.
        QCOMPARE(dialog->deBorn->height(), dialog->deName->height());
        dialog->deBorn->setFocus();
        saveShot(dialog->grab().toImage(), QStringLiteral("datepicker-closed.png"));

        dialog->deBorn->SetWeekNumbers(true);
        QTest::keyClick(dialog->deBorn->Edit(), Qt::Key_F4);
        QCalendarWidget *calendar = dialog->deBorn->Calendar();
        QVERIFY(calendar);
        QWidget *popup = calendar->window();
        // The open calendar drawn where it stands over the dialog.
        const QImage form = dialog->grab().toImage();
        // grab() draws only the widget it is called on, and the popup is a window of its own. It
        // is therefore drawn separately and placed by its position relative to the dialog.
        const QImage drop = popup->grab().toImage();
        const QPoint at = dialog->mapFromGlobal(popup->geometry().topLeft());
        // The canvas has to hold both pictures. A dialog of 420 by 170 with a popup of 250 by 180
        // at (100, 60) gives max(420, 350) = 420 by max(170, 240) = 240.
        QImage open(qMax(form.width(), at.x() + drop.width()),
            qMax(form.height(), at.y() + drop.height()), QImage::Format_ARGB32);
        open.fill(Qt::white);
        {
            // The block ends the painter before the image is saved, so that the drawing is
            // finished by then.
            QPainter painter(&open);
            painter.drawImage(0, 0, form);
            painter.drawImage(at, drop);
        }
        saveShot(open, QStringLiteral("datepicker-open.png"));
        dialog->deBorn->CloseUp();
        m_person->Cancel();
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// below, after the class definition.
KADRIX_DB_TEST_MAIN(TestDatePicker)
#include "tst_datepicker.moc"
