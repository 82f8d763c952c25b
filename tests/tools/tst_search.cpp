// Search, locate and find in lists and trees over real datasets and widgets: which records a text
// finds (case, Ё, dates, quotes, "%"), the interruption of a scan, the jump to the chosen record,
// locate and its "not found" message, the stored parameters and history, and the quick search
// of the grid windows matching the same way.

#include "DbTestKit.h"
#include "GridTestKit.h"
#include "ModalAnswerer.h"

#include "BaseTemplate.h"
#include "KDataSet.h"
#include "KDbFind.h"
#include "KDbSearch.h"
#include "KField.h"
#include "KFind.h"
#include "KelListView.h"
#include "KelTreeView.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Owns the dataset and the search components of a test, so resetting the form removes them all.
// Its class name is part of the ini section that storedStateAndHistory() reads.
class TFormSearchHost : public TBaseTemplate
{
    Q_OBJECT
public:
    using TBaseTemplate::TBaseTemplate;
};

// Rows of the fixture: id, fio, birthday, notes.
struct TPerson
{
    int id;
    const char *fio;
    const char *birthday;
    const char *notes;
};
// The rows come in near pairs: 1 and 2 differ in case, 3 and 4 in Ё and Е, and 1 and 4 were both
// born in March of the 1980s. The notes hold a quote, a percent sign and an underscore, characters
// that mean something in SQL. The strings are UTF-8 bytes and go through QString::fromUtf8.
const TPerson kPeople[] = {
    { 1, "Иванов Иван", "1985-03-12", "мастер" },
    { 2, "ИВАНОВА Анна", "1990-11-03", "100% план" },
    { 3, "Ёлкин Пётр", "1979-07-21", "O'Brien" },
    { 4, "Елкин Павел", "1988-03-05", "" },
    { 5, "Petrov Oleg", "1995-12-30", "стол" },
    { 6, "Сидоров Мост", "2001-01-19", "план_2" },
};

// Picks the combo box entry with the keyboard, as a person does.
bool chooseEntry(QComboBox *combo, const QString &text)
{
    // Home goes to the first entry, then Down is pressed until the text matches. At most count()
    // presses are made, so a missing entry ends the loop and returns false instead of hanging.
    combo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < combo->count() && combo->currentText() != text; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    return combo->currentText() == text;
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void clickRow(QTreeWidget *list, QTreeWidgetItem *item)
{
    // Scrolled first, because the rectangle of a row outside the view would put the click outside
    // the viewport.
    list->scrollToItem(item);
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

void typeInto(QWidget *w, const QString &text)
{
    // Focus given for this reason does not select the text already there, so typing adds to it. A
    // caller that wants to replace the text selects it first, as findInTreeNotFoundSaysSo() does.
    w->setFocus(Qt::OtherFocusReason);
    KTest::ModalAnswerer::typeText(w, text);
}

QStringList captions(QTreeWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result << list->topLevelItem(i)->text(0);
    return result;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    // Made anew for each test, while the database and the connection serve the whole run; the
    // tests therefore must not change the tables.
    std::unique_ptr<TFormSearchHost> m_form;
    TKTable *m_people = nullptr; // owned by m_form

    // Works for people, births and many alike, since the three tables have the same columns. A
    // second call within a test points m_people at the new table, and the earlier one stays a
    // child of the form until the form goes.
    void openPeople(const QString &table = QStringLiteral("people"))
    {
        m_people = new TKTable(m_form.get());
        // The name appears in the ini section and in the message about an unknown field, and both
        // are compared literally.
        m_people->setObjectName(QStringLiteral("People"));
        m_people->SetConnection(m_conn.get());
        m_people->SetTableName(table);
        // Ordering by id gives "the first matching record" a fixed meaning and lets the tests list
        // the expected rows in sequence.
        m_people->SetIndexFieldNames(QStringLiteral("id"));
        m_people->Open();
        // The dialogs list the columns by these labels, and the data rows name a column by its
        // label too. They are set after Open(), when the fields can be looked up by name.
        m_people->FieldByName(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("Фамилия"));
        m_people->FieldByName(QStringLiteral("birthday"))
            ->SetDisplayLabel(QStringLiteral("Дата рождения"));
        m_people->FieldByName(QStringLiteral("notes"))
            ->SetDisplayLabel(QStringLiteral("Примечание"));
    }

    // Returned inactive, so that a test can still change the key field, options or storage before
    // it activates the component. The form owns it.
    TKDbSearch *makeSearch()
    {
        auto *search = new TKDbSearch(m_form.get());
        search->setObjectName(QStringLiteral("KDbFind"));
        search->SetDataSet(m_people);
        search->SetKeyField(QStringLiteral("id"));
        search->SetListFields(QStringLiteral("fio;notes"));
        search->SetDefaultField(QStringLiteral("fio"));
        return search;
    }

    // Locate through its dialog as a person does it, from the record with id 5; id 0: not found,
    // with its message.
    void locateThroughTheDialog(const QString &column, const QString &text, bool whole, int id)
    {
        // A new component without a last find, so the dialog opens with an empty text and with
        // "whole string" off. This is why one click on chWhole is enough to turn it on.
        auto *find = new TKDbFind(m_form.get());
        find->setObjectName(QStringLiteral("KDbLocate"));
        find->SetDataSet(m_people);
        find->SetDefaultField(QStringLiteral("fio"));
        find->SetActive(true);
        // Most expected records have a smaller id than 5, so they are found only if locate looks
        // from the beginning and not onward from the current record. Staying on 5 shows that a
        // failed locate does not move the dataset.
        QVERIFY(m_people->Locate(QStringLiteral("id"), 5));
        KTest::ModalAnswerer answerer;
        // Starts as true, so the check below also fails if the answer for the dialog has not run.
        bool okBefore = true;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbFind *>(modal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Перейти к..."));
            QVERIFY(chooseEntry(form->cbFields, column));
            okBefore = form->OkBtn->isEnabled();
            typeInto(form->cbText->lineEdit(), text);
            if (whole)
                click(form->chWhole);
            click(form->OkBtn);
        });
        // The message box is the second modal window, opened while Execute() is still running, so
        // its answer must be queued in advance.
        if (id == 0)
            answerer.press(QMessageBox::Ok);
        QCOMPARE(find->Execute(), id != 0);
        QVERIFY(answerer.waitDone());
        QVERIFY(!okBefore);
        QCOMPARE(m_people->FieldByName(QStringLiteral("id"))->AsInteger(), id ? id : 5);
        if (id == 0) {
            QCOMPARE(answerer.seen().size(), 2);
            QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Поиск"));
            QCOMPARE(answerer.seen().at(1).icon, QMessageBox::Critical);
            // Both values go in with one arg() call. With two calls a "%" in the searched text, as
            // in "1%", could be taken for a placeholder by the second.
            QCOMPARE(answerer.seen().at(1).text,
                QStringLiteral("Строка поиска \"%1\" в поле \"%2\" не найдена!").arg(text, column));
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
        // The last find is kept as field;whole;text, for example "fio;0;ива", and also when
        // nothing was found. The text is inserted last, so a "%" in it is not scanned again. The
        // indexes follow the table: 0 is id, then fio, birthday and notes.
        QCOMPARE(find->LastFind(),
            QStringLiteral("%1;%2;%3")
                .arg(m_people->Fields()
                         .at(column == "Фамилия"             ? 1
                                 : column == "Дата рождения" ? 2
                                                             : 3)
                         ->FieldName())
                .arg(whole ? 1 : 0)
                .arg(text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        m_conn->Execute(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(60), birthday DATE, notes VARCHAR(60))"));
        // QuoteSql() is needed for "O'Brien", whose quote would end the literal early. The three
        // texts go in with one arg() call, so the "%" in "100% план" is not taken for a
        // placeholder.
        for (const TPerson &p : kPeople)
            m_conn->Execute(
                QStringLiteral("INSERT INTO people (id, fio, birthday, notes) VALUES (%1, '%2', "
                               "'%3', '%4')")
                    .arg(p.id)
                    .arg(QuoteSql(QString::fromUtf8(p.fio)), QString::fromUtf8(p.birthday),
                        QuoteSql(QString::fromUtf8(p.notes))));
        // Dates that repeat, and a null, for locate by the shown text.
        m_conn->Execute(QStringLiteral("CREATE TABLE births (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(60), birthday DATE, notes VARCHAR(60))"));
        // 2000-02-01 stands at ids 1 and 3, 2001-02-01 at 2 and 5, and 4 has no date. All these
        // dates share "01.02", and id 6 can be reached only past the repeats and the null.
        m_conn->Execute(QStringLiteral(
            "INSERT INTO births (id, fio, birthday, notes) VALUES (1, 'Аксёнов', '2000-02-01', "
            "''), (2, 'Борисов', '2001-02-01', ''), (3, 'Васильев', '2000-02-01', ''), "
            "(4, 'Громов', NULL, ''), (5, 'Дёмин', '2001-02-01', ''), "
            "(6, 'Егоров', '2001-12-01', '')"));
        // Many rows for the interruption: every one matches "строка".
        m_conn->Execute(QStringLiteral("CREATE TABLE many (id INTEGER NOT NULL PRIMARY KEY, "
                                       "fio VARCHAR(60), birthday DATE, notes VARCHAR(60))"));
        // The recursive query counts i from 1 to 3000 and inserts one row for each. The birthday
        // is not listed and stays null.
        m_conn->Execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO many (id, fio, notes) SELECT i, 'строка ' || i, '' FROM n"));
    }

    void cleanupTestCase()
    {
        // The form goes first because its datasets use the connection, and the connection goes
        // before its database.
        m_form.reset();
        m_conn.reset();
        m_db.reset();
    }

    void init()
    {
        // Removed before any component exists, so no history or last find from another test can
        // fill the dialogs.
        QFile::remove(GetProgramIniName());
        m_form = std::make_unique<TFormSearchHost>();
        m_form->CreateForm();
        m_form->show();
        openPeople();
    }

    void cleanup()
    {
        // The form is destroyed before the file is removed, so whatever its components might store
        // on the way out is removed as well.
        m_form.reset();
        QFile::remove(GetProgramIniName());
    }

    // ---- search ----------------------------------------------------------------------------

    void searchFindsEveryMatchAndNothingElse_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseOn");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("found"); // the found rows' first cells

        const QString fam = QStringLiteral("Фамилия");
        // With no text the search button stays disabled, so the test skips the scan and expects no
        // rows.
        QTest::newRow("empty text: nothing to search")
            << fam << QString() << false << false << QStringList();
        // The letter is the Cyrillic one. "Petrov Oleg" has only the Latin o, which looks the
        // same, and is not found.
        QTest::newRow("one letter, any case")
            << fam << "о" << false << false
            << QStringList { "Иванов Иван", "ИВАНОВА Анна", "Сидоров Мост" };
        QTest::newRow("Cyrillic case ignored")
            << fam << "иванов" << false << false << QStringList { "Иванов Иван", "ИВАНОВА Анна" };
        QTest::newRow("Cyrillic case kept")
            << fam << "Иванов" << true << false << QStringList { "Иванов Иван" };
        // "Елкин Павел" would appear here if the two letters were treated as equal.
        QTest::newRow("ё finds Ё, not Е")
            << fam << "ёлкин" << false << false << QStringList { "Ёлкин Пётр" };
        QTest::newRow("Latin case ignored")
            << fam << "PETROV" << false << false << QStringList { "Petrov Oleg" };
        QTest::newRow("whole string without case")
            << fam << "иванов иван" << false << true << QStringList { "Иванов Иван" };
        QTest::newRow("whole string is not a part")
            << fam << "Иванов" << false << true << QStringList();
        // The text is compared with the date as shown, day first: "03.19" lies inside 12.03.1985
        // and 05.03.1988, while 03.11.1990 does not contain it. The first cell holds the searched
        // column, although birthday is not among the list fields.
        QTest::newRow("digits in a date column")
            << "Дата рождения"
            << "03.19" << false << false << QStringList { "12.03.1985", "05.03.1988" };
        QTest::newRow("a quote") << "Примечание"
                                 << "o'b" << false << false << QStringList { "O'Brien" };
        QTest::newRow("percent is literal")
            << "Примечание"
            << "0%" << false << false << QStringList { "100% план" };
        QTest::newRow("underscore is literal")
            << "Примечание"
            << "н_" << false << false << QStringList { "план_2" };
    }

    void searchFindsEveryMatchAndNothingElse()
    {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(bool, caseOn);
        QFETCH(bool, whole);
        QFETCH(QStringList, found);
        TKDbSearch *search = makeSearch();
        search->SetActive(true);
        // Stands on the last record, so a scan that does not return to its start is noticed: the
        // id is compared with 6 again at the end.
        QVERIFY(m_people->Locate(QStringLiteral("id"), 6));

        KTest::ModalAnswerer answerer;
        QStringList rows;
        bool searchEnabled = true;
        QString label;
        // Search() does not return while its dialog is open, so all that the test needs from the
        // dialog is copied into locals here and compared afterwards.
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            QVERIFY(form);
            QVERIFY(chooseEntry(form->cbFields, column));
            typeInto(form->cbText->lineEdit(), text);
            if (caseOn)
                click(form->chCase);
            if (whole)
                click(form->chWhole);
            searchEnabled = form->SearchBtn->isEnabled();
            if (searchEnabled)
                click(form->SearchBtn);
            // Read directly after the click: the scan runs inside the button's handler, so the
            // list is complete when click() returns.
            rows = captions(form->ListView);
            label = form->lbResult->text();
            click(form->CancelBtn);
        });
        // False because the dialog is left with Cancel, even when rows were found.
        QVERIFY(!search->Search(QString(), QString(), false));
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(searchEnabled, !text.isEmpty());
        QCOMPARE(rows, found);
        if (searchEnabled)
            QCOMPARE(label,
                QStringLiteral("Найденные записи (всего найдено %1 записей):").arg(found.size()));
        // The scan leaves the dataset where it stood.
        QCOMPARE(m_people->FieldByName(QStringLiteral("id"))->AsInteger(), 6);
    }

    void chosenRowBecomesTheCurrentRecord_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("remembered by key") << true;
        QTest::newRow("remembered by bookmark") << false;
    }

    void chosenRowBecomesTheCurrentRecord()
    {
        QFETCH(bool, byKey);
        TKDbSearch *search = makeSearch();
        // With no key field the component has to remember the found records by bookmark.
        if (!byKey)
            search->SetKeyField(QString());
        search->SetActive(true);
        m_people->First();
        KTest::ModalAnswerer answerer;
        QStringList header;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            typeInto(form->cbText->lineEdit(), QStringLiteral("кин"));
            click(form->SearchBtn);
            // "кин" is in "Ёлкин Пётр" and "Елкин Павел", listed by id, so the second row is the
            // record with id 4.
            QCOMPARE(form->ListView->Count(), 2);
            for (int c = 0; c < form->ListView->columnCount(); ++c)
                header << form->ListView->headerItem()->text(c);
            // The second row: a double click on it goes there.
            clickRow(form->ListView, form->ListView->Item(1));
            // Selecting a row is enough to enable OK, and the jump is then made by that button.
            QVERIFY(form->OkBtn->isEnabled());
            click(form->OkBtn);
        });
        QVERIFY(search->Execute());
        QVERIFY(answerer.waitDone());
        QCOMPARE(header, (QStringList { "Фамилия", "Примечание" }));
        QCOMPARE(m_people->FieldByName(QStringLiteral("fio"))->AsString(),
            QStringLiteral("Елкин Павел"));
        // A result value exists only with a key field: 4 is the id of the chosen record, and -1 is
        // what a search by bookmark leaves.
        QCOMPARE(search->ResultValue(), byKey ? 4 : -1);
        QCOMPARE(search->LastFind(), QStringLiteral("fio;0;0;кин"));
        QCOMPARE(search->History(), QStringList { "кин" });
    }

    void stopKeepsTheMatchesFound()
    {
        // Given 3000 matching records, "Прервать" is pressed as soon as some were found.
        m_form = std::make_unique<TFormSearchHost>();
        m_form->CreateForm();
        m_form->show();
        openPeople(QStringLiteral("many"));
        TKDbSearch *search = makeSearch();
        search->SetActive(true);
        KTest::ModalAnswerer answerer;
        int rows = -1;
        QString label;
        bool stopShown = false;
        bool closeRefused = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            typeInto(form->cbText->lineEdit(), QStringLiteral("строка"));
            // A timer with interval 0 fires whenever the event loop is free. It gets its turn
            // during the scan because the scan lets events through while click() on the search
            // button is still running.
            QTimer watch;
            watch.setInterval(0);
            QObject::connect(&watch, &QTimer::timeout, form, [&] {
                // Waits for a scan that has already found something; stopping earlier could leave
                // no rows to keep.
                if (!form->Searching() || form->ListView->Count() == 0)
                    return;
                stopShown = form->StopBtn->isVisible() && !form->SearchBtn->isVisible()
                    && !form->ParamsBox->isEnabled();
                // The dialog refuses to close during the scan.
                QTest::keyClick(form, Qt::Key_Escape);
                closeRefused = form->isVisible();
                click(form->StopBtn);
                watch.stop();
            });
            watch.start();
            click(form->SearchBtn);
            // Reached only once the scan has ended, so the count no longer changes and the buttons
            // should have swapped back.
            rows = form->ListView->Count();
            label = form->lbResult->text();
            QVERIFY(form->SearchBtn->isVisible());
            QVERIFY(!form->StopBtn->isVisible());
            click(form->CancelBtn);
        });
        QVERIFY(!search->Execute());
        QVERIFY(answerer.waitDone());
        QVERIFY(stopShown);
        QVERIFY(closeRefused);
        // More than 0 shows that the matches were kept, and fewer than 3000 that the scan really
        // stopped early.
        QVERIFY2(rows > 0 && rows < 3000, qPrintable(QString::number(rows)));
        QCOMPARE(label, QStringLiteral("Найденные записи (всего найдено %1 записей):").arg(rows));
    }

    void storedStateAndHistory()
    {
        TKDbSearch *search = makeSearch();
        search->SetOptions(olUseHistory | olStoreLastFind | olStoreHistory);
        search->SetStoreInIniFile(true);
        // Limits what is stored, not what is held in memory: five texts are still in History()
        // below, while the file gets two.
        search->SetHistoryLimit(2);
        search->SetActive(true);
        // Each new text goes to the front, so adding e to a gives a, b, c, d, e. "C" equals "c"
        // without case and is not added again.
        for (const char *t : { "e", "d", "c", "b", "a" })
            search->AddToHistory(QString::fromUtf8(t));
        search->AddToHistory(QStringLiteral("C")); // already there: keeps its place
        QCOMPARE(search->History(), (QStringList { "a", "b", "c", "d", "e" }));
        search->SetLastFind(QStringLiteral("fio;1;0;a;;b"));
        // Deactivating writes the state to the file, so it must come before the file is read.
        search->SetActive(false);
        TKIniFile ini(GetProgramIniName());
        const QString section = QStringLiteral("SEARCH_TFORMSEARCHHOST.PEOPLE");
        // Sorted, so the comparison does not depend on the sequence of keys in the file. Exactly
        // these four may exist: the limit of 2 leaves no History_3.
        QStringList keys = ini.ReadSection(section);
        keys.sort();
        QCOMPARE(keys, (QStringList { "HistoryCount", "History_1", "History_2", "LastFind" }));
        QCOMPARE(ini.ReadString(section, QStringLiteral("History_1"), QString()), "a");
        QCOMPARE(ini.ReadString(section, QStringLiteral("History_2"), QString()), "b");
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("HistoryCount"), -1), 2);

        // A new component reads it back; the text a;;b comes back as a;b with whole string on.
        delete search;
        search = makeSearch();
        // Options and storage are set before activation, because activating is what reads the
        // stored state.
        search->SetOptions(olUseHistory | olStoreLastFind | olStoreHistory);
        search->SetStoreInIniFile(true);
        search->SetActive(true);
        QCOMPARE(search->History(), (QStringList { "a", "b" }));
        KTest::ModalAnswerer answerer;
        QString text;
        bool wholeOn = false;
        QStringList dropDown;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            // Read before anything is typed, so these are the values the dialog restored. The
            // stored last find has ";" as its separator, and a ";" within the text is doubled
            // there: "a;;b" stands for "a;b".
            text = form->cbText->currentText();
            wholeOn = form->chWhole->isChecked();
            for (int i = 0; i < form->cbText->count(); ++i)
                dropDown << form->cbText->itemText(i);
            click(form->CancelBtn);
        });
        search->Execute();
        QVERIFY(answerer.waitDone());
        QCOMPARE(text, QStringLiteral("a;b"));
        QVERIFY(wholeOn);
        QCOMPARE(dropDown, (QStringList { "a", "b" }));

        // "Поиск..." never restores it.
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            text = form->cbText->currentText();
            wholeOn = form->chWhole->isChecked();
            click(form->CancelBtn);
        });
        // text and wholeOn still hold "a;b" and true from the first dialog, so the checks below
        // pass only if this dialog really opened empty.
        search->Search(QStringLiteral("notes"), QString(), false);
        QVERIFY(answerer.waitDone());
        QCOMPARE(text, QString());
        QVERIFY(!wholeOn);
    }

    void unknownListFieldIsRefused()
    {
        TKDbSearch *search = makeSearch();
        QString message;
        try {
            // The list is checked when it is set, not when the search runs. The blank before
            // "nope" is not part of the name in the message, and the earlier list stays in force
            // after the refusal.
            search->SetListFields(QStringLiteral("fio; nope"));
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY(message.contains(
            QStringLiteral("В наборе данных \"People\" поле с именем \"nope\" не найдено!")));
        QCOMPARE(search->ListFields(), QStringLiteral("fio;notes"));
    }

    // ---- locate ----------------------------------------------------------------------------

    void locate_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("id"); // where the dataset stands; 0: not found

        // Ids 1 and 2 both begin with it when case is ignored, and the first of them is taken.
        QTest::newRow("first record beginning with, any case") << "Фамилия"
                                                               << "ива" << false << 1;
        // "Сидоров Мост" contains the text but does not begin with it. Search would find this
        // record, locate does not.
        QTest::newRow("prefix only: ст is not in the middle") << "Фамилия"
                                                              << "мост" << false << 0;
        QTest::newRow("ё") << "Фамилия"
                           << "ёл" << false << 3;
        QTest::newRow("whole string") << "Фамилия"
                                      << "иванова анна" << true << 2;
        // Id 4 is shown as 05.03.1988. Id 1 was also born in March, but its text begins with 12.
        QTest::newRow("date by its shown digits") << "Дата рождения"
                                                  << "05.03" << false << 4;
        QTest::newRow("a quote") << "Примечание"
                                 << "o'" << false << 3;
        // As a wildcard this would match "100% план", which begins with 1. Taken literally it
        // matches nothing.
        QTest::newRow("percent is literal") << "Примечание"
                                            << "1%" << false << 0;
    }

    void locate()
    {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(int, id);
        locateThroughTheDialog(column, text, whole, id);
    }

    // Each distinct value's shown text is compared once: a repeated value, a null and values
    // that share their day and month lead to the first record whose shown date matches.
    void locateRepeatedDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("id"); // 0: not found
        // 01.02.2000 at id 1 does not match, and the next distinct value does; its first record is
        // 2, not 5.
        QTest::newRow("whole date after another year's") << "01.02.2001" << true << 2;
        // Fits both 01.02.2000 and 01.02.2001, so the earliest record wins.
        QTest::newRow("prefix of the first") << "01.02.200" << false << 1;
        QTest::newRow("prefix of a later value") << "01.02.2001" << false << 2;
        // Ids 1 to 5 repeat two values that do not match and include the null, and none of them
        // may end the walk before id 6.
        QTest::newRow("past repeats of non-matching values") << "01.12" << false << 6;
        QTest::newRow("a part that is not a prefix") << "02.2000" << false << 0;
        // One digit longer than 01.02.2001, so a value that is merely the beginning of the text
        // must not count as a match.
        QTest::newRow("whole, longer than any value") << "01.02.20011" << true << 0;
    }
    void locateRepeatedDates()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(int, id);
        // Takes the place of the people table from init(); the helper works on whatever m_people
        // points to.
        openPeople(QStringLiteral("births"));
        locateThroughTheDialog(QStringLiteral("Дата рождения"), text, whole, id);
    }

    void locateRestoresWithThreePieces()
    {
        auto *find = new TKDbFind(m_form.get());
        find->setObjectName(QStringLiteral("KDbLocate"));
        find->SetDataSet(m_people);
        find->SetActive(true);
        // Locate splits at the first two ";" and takes the rest as the text, so this one keeps its
        // ";" without doubling, unlike the last find of the search component.
        find->SetLastFind(QStringLiteral("notes;1;пла;н"));
        KTest::ModalAnswerer answerer;
        QString column, text;
        bool whole = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbFind *>(modal);
            column = form->cbFields->currentText();
            text = form->cbText->currentText();
            whole = form->chWhole->isChecked();
            click(form->CancelBtn);
        });
        QVERIFY(!find->Execute());
        QVERIFY(answerer.waitDone());
        QCOMPARE(column, QStringLiteral("Примечание"));
        QCOMPARE(text, QStringLiteral("пла;н"));
        QVERIFY(whole);
    }

    // ---- find in lists and trees -----------------------------------------------------------

    void findInListViewMatchesAnySubItem()
    {
        // Has the form as its parent but lives on the stack. It is destroyed at the end of the
        // test, before the form, and so leaves the form's children in time.
        TKSortListView list(m_form.get());
        list.setColumnCount(4);
        // "ст" is in no cell of the first row, in the last cell of the second and, in capitals, in
        // the last cell of the third. Neither match is in the first column.
        list.AddItem(QStringLiteral("Иванов"), { "маляр", "цех 1", "нет" });
        list.AddItem(QStringLiteral("Петров"), { "слесарь", "цех 2", "Стол заказов" });
        list.AddItem(QStringLiteral("Сидоров"), { "токарь", "цех 3", "МОСТ" });
        list.show();
        KTest::ModalAnswerer answerer;
        QStringList found;
        QStringList subItems;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormFind *>(modal);
            QVERIFY(form);
            // Checked before typeInto(), which sets the focus itself and would hide a dialog that
            // opens with the focus elsewhere.
            QVERIFY(form->edText->hasFocus());
            typeInto(form->edText, QStringLiteral("ст"));
            click(form->SearchBtn);
            found = captions(form->ListView);
            for (int c = 1; c < 4; ++c)
                subItems << form->ListView->topLevelItem(0)->text(c);
            clickRow(form->ListView, form->ListView->topLevelItem(1));
            click(form->OkBtn);
        });
        QVERIFY(FindInListView(&list));
        QVERIFY(answerer.waitDone());
        QCOMPARE(found, (QStringList { "Петров", "Сидоров" }));
        QCOMPARE(subItems, (QStringList { "слесарь", "цех 2", "Стол заказов" }));
        // The second found row stands for the third row of the list, so the selection is mapped
        // back to the source item and not taken by its index.
        QCOMPARE(list.Selected(), list.Item(2));
    }

    void findInTreeNotFoundSaysSo()
    {
        TKTreeView tree(m_form.get());
        TKTreeNode *root = tree.AddNode(nullptr, ntGroup, QStringLiteral("Бригады"), -1, -1, 0);
        tree.AddNode(root, ntGroup, QStringLiteral("Бригада Ёлкина"), -1, -1, 1);
        TKTreeNode *b = tree.AddNode(root, ntGroup, QStringLiteral("Бригада Иванова"), -1, -1, 2);
        tree.show();
        // The "not found" box comes from inside the scan: the click is queued, the box answered,
        // and the dialog is met again after it.
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormFind *>(modal);
            typeInto(form->edText, QStringLiteral("%"));
            // A direct click would open the message box while this answer is still running, before
            // the next one can be used. The form pointer is captured by value, because the local
            // variable is gone when the timer fires.
            QTimer::singleShot(0, form, [form] { click(form->SearchBtn); });
        });
        answerer.press(QMessageBox::Ok);
        bool textFocused = false;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormFind *>(modal);
            // After the message box the focus is expected back in the text field, ready for
            // another try.
            textFocused = form->focusWidget() == form->edText;
            // The "%" of the first try is still there; selected, it is replaced by the typed text
            // instead of being extended.
            form->edText->selectAll();
            typeInto(form->edText, QStringLiteral("ИВАНОВ"));
            click(form->SearchBtn);
            QCOMPARE(captions(form->ListView), QStringList { "Бригада Иванова" });
            click(form->OkBtn);
        });
        QVERIFY(FindInTreeView(&tree));
        QVERIFY(answerer.waitDone());
        QVERIFY(textFocused);
        // The dialog, the message box and the same dialog once more after the box has closed.
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Строка \"%\" не найдена!"));
        QCOMPARE(tree.Selected(), b);
    }

    // ---- quick search ----------------------------------------------------------------------

    void quickSearchMatchesLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("Cyrillic case") << "иванов" << QList<int> { 1, 2 };
        QTest::newRow("Ё is not Е") << "ёлк" << QList<int> { 3 };
        QTest::newRow("percent") << "100%" << QList<int> { 2 };
        // As a wildcard the text would match "100% план"; an empty result shows that "%" is
        // compared as itself.
        QTest::newRow("no percent: no match") << "10%0" << QList<int> {};
        QTest::newRow("underscore") << "план_" << QList<int> { 6 };
        QTest::newRow("a quote") << "o'b" << QList<int> { 3 };
    }

    void quickSearchMatchesLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        // The filter is put on the dataset itself, so the walk below meets only the rows that
        // pass, in id order. It does not reach the next data row, for which init() opens a new
        // table.
        ApplySearchFilter(m_people, text, false, QStringLiteral("fio;notes"));
        QList<int> shown;
        for (m_people->First(); !m_people->Eof(); m_people->Next())
            shown << m_people->FieldByName(QStringLiteral("id"))->AsInteger();
        QCOMPARE(shown, ids);
    }

    // ---- the dialogs as the user sees them --------------------------------------------------

    void screenshots()
    {
        const QString folder = QStringLiteral("/tmp/shots-search");
        QDir().mkpath(folder);
        TKDbSearch *search = makeSearch();
        search->SetActive(true);
        KTest::ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbSearch *>(modal);
            typeInto(form->cbText->lineEdit(), QStringLiteral("ов"));
            click(form->SearchBtn);
            // Taken before Cancel, while the dialog still shows its rows. The backend's name is in
            // the file name, so runs on different databases do not overwrite each other's
            // pictures.
            QVERIFY(KTest::SaveScreenshot(modal->grab().toImage(), folder,
                QStringLiteral("search-%1.png").arg(KTest::backendName(KTest::currentBackend()))));
            click(form->CancelBtn);
        });
        // The result is of no interest here, since the dialog is cancelled; the test only checks
        // that the picture was saved and the answers were used.
        search->Execute();
        QVERIFY(answerer.waitDone());
        auto *find = new TKDbFind(m_form.get());
        find->setObjectName(QStringLiteral("KDbLocate"));
        find->SetDataSet(m_people);
        find->SetDefaultField(QStringLiteral("fio"));
        find->SetActive(true);
        answerer.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDbFind *>(modal);
            // Typed but not run: OK would close the dialog, and the picture should show it filled
            // in.
            typeInto(form->cbText->lineEdit(), QStringLiteral("Ив"));
            QVERIFY(KTest::SaveScreenshot(modal->grab().toImage(), folder,
                QStringLiteral("locate-%1.png").arg(KTest::backendName(KTest::currentBackend()))));
            click(form->CancelBtn);
        });
        find->Execute();
        QVERIFY(answerer.waitDone());
    }
};

KADRIX_DB_TEST_MAIN(TestSearch)
#include "tst_search.moc"
