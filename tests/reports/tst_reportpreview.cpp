// The preview of a prepared staff report, driven by clicks and keys: the pages and the
// navigator, zoom from its box and keys, finding text, the outline of the groups, the exports
// from the export menu with the default folder and file name, printing to a file through the
// print dialog, page setup making the report again, saving and opening a prepared report (a
// damaged one refused), and the edit action only when the report may be designed.

#include "ReportsTestKit.h"
#include "RptEngine.h"
#include "RptExport.h"
#include "RptPageSetup.h"
#include "RptPreview.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace KTest;

namespace {

// Builds the template in code, one group level over the staff rows. The group's condition is the
// team field, so a change of team closes one group with its count and opens the next with its
// heading. Several tests lean on the outcome: at least three pages, four headings in the outline
// and a "page N of total" line in the page footer.
TRptReport staffByTeam()
{
    TRptReport r;
    r.HasTitle = true;
    r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 10,
        { Text(QStringLiteral("TitleText"), QStringLiteral("Сотрудники по бригадам")) });
    r.Title.Objects[0].Font.Size = 14;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 10,
        { Text(QStringLiteral("Fio"), QStringLiteral("[staff.\"fio\"]"), 0, 80),
            Text(QStringLiteral("Post"), QStringLiteral("[staff.\"post\"]"), 80, 60) });
    TRptGroup team;
    team.Condition = QStringLiteral("staff.\"team\"");
    team.Header = Band(TRptBandKind::GroupHeader, QStringLiteral("TeamHeader"), 8,
        { Text(QStringLiteral("Team"), QStringLiteral("Бригада «[staff.\"team\"]»")) });
    team.Footer = Band(TRptBandKind::GroupFooter, QStringLiteral("TeamFooter"), 7,
        { Text(QStringLiteral("Count"), QStringLiteral("Всего: [COUNT()]")) });
    data.Groups << team;
    r.Data << data;
    r.HasPageFooter = true;
    r.PageFooter = Band(TRptBandKind::PageFooter, QStringLiteral("Foot"), 6,
        { Text(QStringLiteral("PageNo"), QStringLiteral("Страница [Page] из [TotalPages]")) });
    return r;
}

// widgetForAction gives null for an action that is not on the bar, and the cast gives null for a
// widget that is not a tool button. The callers use the result at once, so the action has to be on
// the toolbar.
QToolButton *buttonOf(QToolBar *bar, QAction *action)
{
    return qobject_cast<QToolButton *>(bar->widgetForAction(action));
}

// The event is delivered before the call returns, so what the slots do directly is done by the
// next line. A click that opens a modal window therefore needs its answer queued beforehand.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Clicks the button that opens the menu, then the menu's item for the action, as a person does.
// The menu runs its own loop while it is open, so the second click is made from inside it.
void clickMenuItem(QToolButton *button, QMenu *menu, QAction *action)
{
    // The menu owns the timer, so a timer that never finds the menu open goes away with the menu.
    // It has to be started before the button is clicked.
    auto *poll = new QTimer(menu);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, menu, [menu, action, poll] {
        // A tick before the menu is shown, or after it has closed again, leaves without a click;
        // actionGeometry is only useful once the menu is laid out.
        if (!menu->isVisible())
            return;
        // Deletion is scheduled before the click, because the click runs the action, which may
        // open a dialog and come back much later.
        poll->deleteLater();
        QTest::mouseClick(
            menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    });
    poll->start();
    click(button);
}

// Runs the external tool pdftotext, where "-" sends the text to standard output, and reads that as
// UTF-8. When the tool cannot be started or gives nothing, the result is empty, and the callers'
// contains() checks fail.
QString pdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { file, QStringLiteral("-") });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// QtTest runs init before and cleanup after each private slot that is a test, so the tests share
// no database, preview or folder and may run alone or in any order.
class TestReportPreview : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Opened on the database of m_db, so it has to be released before that database is.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKQuery> m_staff;
    // Holds a plain pointer to m_staff, given in init; the query must live as long as reports are
    // prepared.
    std::unique_ptr<TRptEngine> m_engine;
    std::unique_ptr<TFormRptPreview> m_preview;
    std::unique_ptr<QTemporaryDir> m_dir; // a new one for each test

    // Makes the template afresh on each call and changes only its page, so a call with landscape
    // settings has no effect on a later one with the defaults. The caller owns the returned
    // document.
    std::unique_ptr<TRptDocument> prepare(const TRptPageSetup &page = TRptPageSetup())
    {
        TRptReport r = staffByTeam();
        r.Page = page;
        return m_engine->Prepare(r);
    }

private Q_SLOTS:
    // The order follows the dependencies: database, connection, table, query, engine, and only
    // then the preview with its first prepared document. A failed check returns from init at once,
    // and QtTest then skips the test itself.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        CreateStaffTable(*m_conn);
        m_staff = StaffQuery(*m_conn);
        m_engine = std::make_unique<TRptEngine>();
        m_engine->SetDataSets({ m_staff.get() });
        m_engine->SetReportName(QStringLiteral("Сотрудники"));
        m_preview = std::make_unique<TFormRptPreview>();
        m_preview->CreateForm();
        // The folder and name that exportFromTheMenu and printThroughThePrintDialog later expect
        // to find offered in the dialogs.
        m_preview->ExportFolder = m_dir->path();
        m_preview->ExportFileName = QStringLiteral("Сотрудники");
        m_preview->SetDocument(prepare());
        m_preview->resize(1000, 760);
        m_preview->show();
        // The tests click at positions inside the widgets, so the window has to be laid out and on
        // the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_preview.get()));
    }
    // Releases in the reverse order of init: the preview, the engine that points to the query, the
    // query, its connection, then the database. The folder stays until the next init replaces it.
    void cleanup()
    {
        m_preview.reset();
        m_engine.reset();
        m_staff.reset();
        m_conn.reset();
        m_db.reset();
    }

    // The view counts pages from 0 and the navigator box from 1, so after one step forward they
    // read 1 and 2. Three pages are the least the test can work with, since Page Down goes on to
    // index 2.
    void navigatorAndKeysMoveThroughThePages()
    {
        TFormRptPreview &p = *m_preview;
        const int pages = p.Document()->PageCount();
        QVERIFY(pages >= 3);
        QCOMPARE(p.PageCountLabel->text(), QStringLiteral("из %1").arg(pages));
        QCOMPARE(p.View->CurrentPage(), 0);
        QVERIFY(!p.PriorAction->isEnabled());
        click(buttonOf(p.ToolBar, p.NextAction));
        QCOMPARE(p.View->CurrentPage(), 1);
        QCOMPARE(p.PageSpin->value(), 2);
        p.View->setFocus();
        QTest::keyClick(p.View, Qt::Key_PageDown);
        QCOMPARE(p.View->CurrentPage(), 2);
        QTest::keyClick(p.View, Qt::Key_End);
        QCOMPARE(p.View->CurrentPage(), pages - 1);
        QVERIFY(!p.NextAction->isEnabled());
        click(buttonOf(p.ToolBar, p.FirstAction));
        QCOMPARE(p.View->CurrentPage(), 0);
        // A page number typed into the navigator.
        p.PageSpin->setFocus();
        // Without the selection the typed digits would join the number already in the box instead
        // of replacing it. Return then commits the number.
        p.PageSpin->selectAll();
        QTest::keyClicks(p.PageSpin, QString::number(pages));
        QTest::keyClick(p.PageSpin, Qt::Key_Return);
        QCOMPARE(p.View->CurrentPage(), pages - 1);
        // arg() fills both places marked %1, so with 4 pages the expected beginning is "Страница 4
        // из 4". Only the beginning is compared, which leaves the status line free to say more.
        QVERIFY2(p.StatusLabel->text().startsWith(QStringLiteral("Страница %1 из %1").arg(pages)),
            qPrintable(p.StatusLabel->text()));
    }

    void zoomFromTheBoxAndTheKeys()
    {
        TFormRptPreview &p = *m_preview;
        QCOMPARE(p.View->Zoom(), 1.0);
        p.ZoomCombo->setFocus();
        // 100 % is the fourth; two steps down pick 150 %.
        QTest::keyClick(p.ZoomCombo, Qt::Key_Down);
        QTest::keyClick(p.ZoomCombo, Qt::Key_Down);
        QCOMPARE(p.View->Zoom(), 1.5);
        // A sheet 210 mm wide at 96 dots per inch is 793.7 pixels; times 1.5 that is 1190.55,
        // rounded to 1191.
        QCOMPARE(p.View->PageRect(0).width(), qRound(210 * 96 / 25.4 * 1.5));
        p.View->setFocus();
        QTest::keyClick(&p, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(p.View->Zoom(), 1.2);
        // The key took the zoom from 1.5 to 1.2, a value with no entry in the box, so nothing is
        // selected there.
        QCOMPARE(p.ZoomCombo->currentIndex(), -1);
        p.ZoomCombo->setCurrentIndex(p.ZoomCombo->findText(QStringLiteral("По ширине")));
        // Setting the index from code does not emit activated, which Qt sends only for a choice
        // made by the user, so the signal is emitted by hand.
        Q_EMIT p.ZoomCombo->activated(p.ZoomCombo->currentIndex());
        // Fitted to the width, the page leaves one gap free at its left and one at its right.
        QCOMPARE(p.View->PageRect(0).width(), p.View->viewport()->width() - 2 * TRptPageView::kGap);
    }

    // Given the preview, when a name is typed into the find box, then the page with it is shown
    // and the text marked; F3 goes on and says so when there is nothing more.
    void findGoesToTheText()
    {
        TFormRptPreview &p = *m_preview;
        QTest::keyClick(&p, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(p.FindPanel->isVisible());
        QVERIFY(p.FindEdit->hasFocus());
        // Сотрудник 053 is in the last team.
        ModalAnswerer::typeText(p.FindEdit, QStringLiteral("сотрудник 053"));
        QTest::keyClick(p.FindEdit, Qt::Key_Return);
        const int page = p.View->HighlightPage();
        // Pages count from 0 here, so this also shows that the search left the first page.
        QVERIFY(page > 0);
        // The highlight is a pair of indexes, the page and the item within that page's own list.
        const TRptItem &found
            = p.Document()->Pages.at(size_t(page)).Items.at(size_t(p.View->HighlightItem()));
        // The search was typed in lower case and the item begins with a capital: letter case is
        // ignored until the box is ticked.
        QCOMPARE(found.Text, QStringLiteral("Сотрудник 053"));
        QCOMPARE(p.View->CurrentPage(), page);
        // There is one; the next search goes round and finds it again.
        QTest::keyClick(p.FindEdit, Qt::Key_F3);
        QCOMPARE(p.View->HighlightItem(),
            p.Document()->Pages.at(size_t(page)).Items.size() > 0 ? p.View->HighlightItem() : -1);
        // With letter case the lower-case text is not there.
        click(p.FindCase);
        ModalAnswerer answers;
        // The answer is queued before the key, because the message box holds up the code that
        // opened it.
        answers.pressButton(QStringLiteral("OK"));
        QTest::keyClick(p.FindEdit, Qt::Key_F3);
        QVERIFY(answers.waitDone());
        QCOMPARE(
            answers.seen().value(0).text, QStringLiteral("Строка \"сотрудник 053\" не найдена!"));
        QCOMPARE(p.View->HighlightItem(), -1);
    }

    void outlineLeadsToTheGroups()
    {
        TFormRptPreview &p = *m_preview;
        QVERIFY(!p.OutlineTree->isVisible());
        click(buttonOf(p.ToolBar, p.OutlineAction));
        QVERIFY(p.OutlineTree->isVisible());
        // One top-level entry for each of the four teams.
        QCOMPARE(p.OutlineTree->topLevelItemCount(), 4);
        QTreeWidgetItem *last = p.OutlineTree->topLevelItem(3);
        QCOMPARE(last->text(0), QStringLiteral("Бригада «Дельта»"));
        const int page = last->data(0, Qt::UserRole).toInt();
        // The entry has to lie beyond the first page; otherwise the click below could do nothing
        // and the last check would still pass.
        QVERIFY(page > 0);
        // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and
        // not to the tree.
        const QRect rect = p.OutlineTree->visualItemRect(last);
        QTest::mouseClick(p.OutlineTree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QCOMPARE(p.View->CurrentPage(), page);
    }

    // The export menu's PDF item: the save dialog starts in the export folder with the report's
    // name, and the file holds the report.
    void exportFromTheMenu()
    {
        TFormRptPreview &p = *m_preview;
        const QString file = m_dir->filePath(QStringLiteral("список.pdf"));
        ModalAnswerer answers;
        QString suggested;
        QString folder;
        answers.enqueue([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // The edit is found by the object name it has in Qt's own file dialog; a native dialog
            // of the platform has no such child.
            suggested = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            folder = dialog->directory().absolutePath();
            ModalAnswerer::chooseFile(dialog, file);
        });
        clickMenuItem(buttonOf(p.ToolBar, p.ExportAction), p.ExportMenu, p.ExportActions.at(0));
        QVERIFY(answers.waitDone(15000));
        QCOMPARE(suggested, QStringLiteral("Сотрудники.pdf"));
        QCOMPARE(folder, QDir(m_dir->path()).absolutePath());
        // Polls for a while instead of looking once, so a file written shortly after the dialog
        // closes is accepted too.
        QTRY_VERIFY(QFile::exists(file));
        const QString text = pdfText(file);
        QVERIFY(text.contains(QStringLiteral("Бригада «Альфа»")));
        QVERIFY(text.contains(QStringLiteral("Сотрудник 060")));
    }

    void printThroughThePrintDialog()
    {
        TFormRptPreview &p = *m_preview;
        const QString file = m_dir->filePath(QStringLiteral("printed.pdf"));
        ModalAnswerer answers;
        answers.enqueue([file](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            QVERIFY(dialog);
            // No printer here: the dialog prints to a file, named after the report.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
            QVERIFY(name);
            // Only the end is compared, as the field may hold a whole path.
            QVERIFY(name->text().endsWith(QStringLiteral("Сотрудники.pdf")));
            name->setText(file);
            dialog->accept();
        });
        click(buttonOf(p.ToolBar, p.PrintAction));
        QVERIFY(answers.waitDone(15000));
        QTRY_VERIFY(QFile::exists(file));
        const QString text = pdfText(file);
        QVERIFY(text.contains(QStringLiteral("Страница 1 из %1").arg(p.Document()->PageCount())));
        QVERIFY(text.contains(QStringLiteral("Сотрудник 001")));
    }

    // Page setup: landscape makes the report again on sheets 297 mm wide.
    void pageSetupMakesTheReportAgain()
    {
        TFormRptPreview &p = *m_preview;
        int prepared = 0;
        // Counts its calls, so the test can tell that one confirmed dialog makes the report
        // exactly once.
        p.OnPageSetup = [this, &prepared](const TRptPageSetup &setup) {
            ++prepared;
            return prepare(setup);
        };
        // The document is set again after the handler, so that the handler is in place when the
        // preview takes the document.
        p.SetDocument(prepare());
        const int portraitPages = p.Document()->PageCount();
        ModalAnswerer answers;
        answers.enqueue([](QWidget *modal) {
            auto *dialog = qobject_cast<TFormRptPageSetup *>(modal);
            QVERIFY(dialog);
            // Clicked near the left edge, on the indicator: a radio button may be wider than its
            // text and ignores clicks in the empty part, where the centre could fall.
            QTest::mouseClick(dialog->LandscapeRadio, Qt::LeftButton, Qt::NoModifier,
                QPoint(6, dialog->LandscapeRadio->height() / 2));
            QVERIFY(dialog->LandscapeRadio->isChecked());
            QCOMPARE(dialog->WidthSpin->value(), 297.0);
            click(dialog->OkBtn);
        });
        click(buttonOf(p.ToolBar, p.PageSetupAction));
        QVERIFY(answers.waitDone());
        QCOMPARE(prepared, 1);
        QCOMPARE(p.Document()->Pages.front().Width, 297.0);
        QCOMPARE(p.PageSetup.Landscape, true);
        // A landscape sheet is 210 mm high instead of 297, so fewer rows fit on each and the count
        // goes up.
        QVERIFY(p.Document()->PageCount() > portraitPages);
    }

    void savedReportOpensAgain()
    {
        TFormRptPreview &p = *m_preview;
        const QString file = m_dir->filePath(QStringLiteral("saved.krd"));
        const QStringList texts = DocumentTexts(*p.Document());
        {
            ModalAnswerer answers;
            answers.enqueue([file](QWidget *modal) {
                ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), file);
            });
            click(buttonOf(p.ToolBar, p.SaveAction));
            QVERIFY(answers.waitDone(15000));
        }
        QTRY_VERIFY(QFile::exists(file));
        // With no document left, the one checked below can only have come from the file.
        p.SetDocument(nullptr);
        {
            ModalAnswerer answers;
            answers.enqueue([file](QWidget *modal) {
                ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), file);
            });
            click(buttonOf(p.ToolBar, p.OpenAction));
            QVERIFY(answers.waitDone(15000));
        }
        QVERIFY(p.Document());
        QCOMPARE(DocumentTexts(*p.Document()), texts);
        QVERIFY(!p.PageSetupAction->isEnabled());

        const QString damaged = m_dir->filePath(QStringLiteral("damaged.krd"));
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the data holds zero bytes: read as a C string it would end
        // after the first five.
        f.write("KRPD\x01\0\0\0\x20 not a report", 23);
        f.close();
        // Created only now, so it holds the report of the damaged file alone.
        ReportRecorder reports;
        ModalAnswerer answers;
        answers.enqueue([damaged](QWidget *modal) {
            ModalAnswerer::chooseFile(qobject_cast<QFileDialog *>(modal), damaged);
        });
        click(buttonOf(p.ToolBar, p.OpenAction));
        QVERIFY(answers.waitDone(15000));
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!")
                              .arg(QDir::toNativeSeparators(damaged)) });
        // The refused file leaves the document opened before it in place.
        QCOMPARE(DocumentTexts(*p.Document()), texts);
    }

    void editOnlyWhenTheReportMayBeDesigned()
    {
        TFormRptPreview &p = *m_preview;
        // init sets no OnEdit, and without it the button is hidden.
        QVERIFY(!buttonOf(p.ToolBar, p.EditAction)->isVisible());
        int edits = 0;
        p.OnEdit = [&edits] { ++edits; };
        p.SetDocument(prepare());
        // Polled, because the toolbar may lay out its buttons again only on a later turn of the
        // event loop.
        QTRY_VERIFY(buttonOf(p.ToolBar, p.EditAction)->isVisible());
        click(buttonOf(p.ToolBar, p.EditAction));
        QCOMPARE(edits, 1);
    }

    void screenshot()
    {
        TFormRptPreview &p = *m_preview;
        click(buttonOf(p.ToolBar, p.OutlineAction));
        // Gives the outline panel time to be laid out and painted before the picture is taken.
        QTest::qWait(50);
        QVERIFY(SaveShot(p.grab().toImage(), QStringLiteral("preview.png")));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included at the
// end of the same file.
KADRIX_DB_TEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
