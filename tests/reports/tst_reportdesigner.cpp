// The report designer driven by the mouse and the keyboard: objects drawn with a tool, moved and
// resized by mouse and by arrows, fields dropped from the field list, properties changed in the
// property grid, bands added from the band menu and deleted, the clipboard, undo and redo, zoom,
// the text editor of a text object (its expressions checked), the owner's open, save and save-as
// commands, the question on closing with changes, and the preview of the template as designed.

#include "ReportsTestKit.h"
#include "RptDesignCanvas.h"
#include "RptDesignDialogs.h"
#include "RptDesignModel.h"
#include "RptDesigner.h"
#include "RptPreview.h"
#include "RptPropertyGrid.h"
#include "RptReport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>

using namespace KTest;

namespace {

// The template each test starts from: a title band 20 mm high with Heading at left 10, top 4, 60
// by 8 mm, and a data band Rows 10 mm high with Fio at its top left corner, 60 by 5 mm. The
// positions and sizes expected in the tests are worked out from these numbers, so a change here
// shifts them.
TRptReport simpleReport()
{
    TRptReport r;
    r.HasTitle = true;
    r.Title = Band(TRptBandKind::ReportTitle, QStringLiteral("Title"), 20,
        { Text(QStringLiteral("Heading"), QStringLiteral("Сотрудники"), 10, 60, 8) });
    // The Text builder takes no top. 4 mm lies off the 2.5 mm grid on purpose of the snapping
    // checks: a move has to bring it onto a grid line.
    r.Title.Objects[0].Top = 4;
    TRptDataBand data;
    data.DataSet = QStringLiteral("staff");
    data.Band = Band(TRptBandKind::Data, QStringLiteral("Rows"), 10,
        { Text(QStringLiteral("Fio"), QStringLiteral("[staff.\"fio\"]"), 0, 60) });
    // The data set is bound by name; it must match the object name that StaffQuery gives its
    // query.
    r.Data << data;
    return r;
}

void click(QWidget *w, const QPoint &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseClick(w, Qt::LeftButton, modifiers, at);
}

// A drag with the left button held, in steps, as a hand moves.
void drag(QWidget *w, const QPoint &from, const QPoint &to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // Five moves at fifths of the way; the last one falls exactly on the end point, so the release
    // adds no further movement.
    for (int step = 1; step <= 5; ++step) {
        // Built by hand to carry the state of a drag: no button causes a move event, yet the left
        // one is reported as held. Without the held button the canvas could take it for plain
        // hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * step / 5),
            w->mapToGlobal(QPointF(from + (to - from) * step / 5)), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// Gives null when the action is not on this bar or its widget is not a tool button.
QToolButton *buttonOf(QToolBar *bar, QAction *action)
{
    return qobject_cast<QToolButton *>(bar->widgetForAction(action));
}

// Opens the button's menu and clicks one of its items. The click on the button may not return
// until the menu closes, so the item is clicked from a timer that is already running by then. The
// timer belongs to the menu and goes with it.
void clickMenuItem(QToolButton *button, QMenu *menu, QAction *action)
{
    auto *poll = new QTimer(menu);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, menu, [menu, action, poll] {
        // The menu has no geometry worth clicking until it is shown, so the timer just tries again
        // 10 ms later.
        if (!menu->isVisible())
            return;
        // Scheduled for deletion once the menu is seen, as one click is all that is wanted.
        poll->deleteLater();
        QTest::mouseClick(
            menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    });
    poll->start();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Finds an object of the designer's current template by name, null when there is none. The
// const_cast serves only the call to FindObject; the result is const again, so tests change the
// template through the designer alone. Ask again after an edit or an undo rather than keep the
// pointer across it.
const TRptObject *object(TFormRptDesigner &d, const QString &name)
{
    return FindObject(const_cast<TRptReport &>(d.Template()), name);
}

} // namespace

// Each test runs on its own database, report and designer window, made in init and dropped in
// cleanup, so no test sees the edits of another. The members stand in order of dependence: each
// may use those above it.
class TestReportDesigner : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKQuery> m_staff;
    std::unique_ptr<TKReport> m_report;
    std::unique_ptr<TFormRptDesigner> m_designer;

    TRptDesignCanvas *canvas() const { return m_designer->Canvas; }
    double ppm() const { return canvas()->PixelsPerMm(); }
    // A point of a band in canvas pixels, from millimetres.
    QPoint at(const QString &band, double x, double y) const
    {
        // The area is asked for on every call, because zooming, or resizing a band, moves the
        // bands on the canvas.
        const QRect area = canvas()->BandAreaRect(band);
        // Rounded to the nearest pixel, not cut: at 4 pixels per mm, 80.4 mm is 321.6 and gives
        // 322.
        return QPoint(
            area.left() + int(std::lround(x * ppm())), area.top() + int(std::lround(y * ppm())));
    }

private Q_SLOTS:
    // Builds from the bottom up: database, connection, staff table, open query, report, and last
    // the designer, which takes the report by reference.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = OpenConnection(*m_db);
        CreateStaffTable(*m_conn);
        m_staff = StaffQuery(*m_conn);
        m_report = std::make_unique<TKReport>();
        // The engine gets a bare pointer; the query stays owned by the fixture and has to outlive
        // the report.
        m_report->Engine().SetDataSets({ m_staff.get() });
        m_report->Engine().SetVariables({ QStringLiteral("FilterUser=") });
        m_report->SetReportName(QStringLiteral("Проверка"));
        // Set before the designer is made, so that the designer opens on this template.
        m_report->SetTemplate(simpleReport());
        m_designer = std::make_unique<TFormRptDesigner>(*m_report);
        m_designer->CreateForm();
        m_designer->resize(1280, 820);
        m_designer->show();
        // The tests work with real pixel positions, so the window must be on the screen and laid
        // out before the first click.
        QVERIFY(QTest::qWaitForWindowExposed(m_designer.get()));
        // Every point of the page within reach.
        m_designer->Scroll->setWidgetResizable(false);
    }
    void cleanup()
    {
        // Marked as saved first, so that edits left by a test raise no question that nobody would
        // answer. The designer is null when init stopped at a failed check before making it.
        if (m_designer)
            m_designer->Model->SetSaved();
        // The reverse of the order in init: the designer refers to the report, the report's engine
        // to the query, the query to the connection.
        m_designer.reset();
        m_report.reset();
        m_staff.reset();
        m_conn.reset();
        m_db.reset();
    }

    // Given the text tool, when a box is drawn in the title band, then a text object appears
    // there, snapped to the grid, selected; undo takes it away and redo brings it back.
    void drawATextObject()
    {
        TFormRptDesigner &d = *m_designer;
        click(buttonOf(d.ToolBar, d.TextToolAction), QPoint(8, 8));
        QCOMPARE(canvas()->Tool(), TRptDesignCanvas::TTool::Text);
        drag(canvas(), at(QStringLiteral("Title"), 80.4, 5.2),
            at(QStringLiteral("Title"), 120.1, 12.4));
        QCOMPARE(d.Model->SelectedObjects(), QStringList { QStringLiteral("Text1") });
        const TRptObject *o = object(d, QStringLiteral("Text1"));
        QVERIFY(o);
        // The corners snap to the 2.5 mm grid: 80.4 goes to 80 and 120.1 to 120, which makes a
        // width of 40; 5.2 goes to 5 and 12.4 to 12.5, which makes a height of 7.5.
        QCOMPARE(o->Left, 80.0);
        QCOMPARE(o->Top, 5.0);
        QCOMPARE(o->Width, 40.0);
        QCOMPARE(o->Height, 7.5);
        // A drawing tool serves for one object; afterwards the selection tool is back, on the
        // canvas and on the tool bar alike.
        QCOMPARE(canvas()->Tool(), TRptDesignCanvas::TTool::Select);
        QVERIFY(d.SelectToolAction->isChecked());
        canvas()->setFocus();
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!object(d, QStringLiteral("Text1")));
        QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(object(d, QStringLiteral("Text1")));
    }

    void moveAndResizeWithTheMouse()
    {
        TFormRptDesigner &d = *m_designer;
        const QRect heading = canvas()->ObjectRect(QStringLiteral("Heading"));
        click(canvas(), heading.center());
        QCOMPARE(d.Model->SelectedObjects(), QStringList { QStringLiteral("Heading") });
        // 10 mm to the right and 2.5 mm down.
        drag(canvas(), heading.center(),
            heading.center() + QPoint(int(std::lround(10 * ppm())), int(std::lround(2.5 * ppm()))));
        QCOMPARE(object(d, QStringLiteral("Heading"))->Left, 20.0);
        // 4 + 2.5 = 6.5 mm, and the nearest grid line is 7.5. The position itself is snapped, not
        // the distance moved, which would have left 6.5.
        QCOMPARE(object(d, QStringLiteral("Heading"))->Top, 6.5 > 0 ? 7.5 : 0.0);
        // The bottom-right handle: 5 mm wider, 2.5 mm higher.
        const QRect moved = canvas()->ObjectRect(QStringLiteral("Heading"));
        // QRect::bottomRight() is the last pixel inside the rectangle, so one more in each
        // direction reaches its true corner, where the handle is centred.
        drag(canvas(), moved.bottomRight() + QPoint(1, 1),
            moved.bottomRight()
                + QPoint(1 + int(std::lround(5 * ppm())), 1 + int(std::lround(2.5 * ppm()))));
        QCOMPARE(object(d, QStringLiteral("Heading"))->Width, 65.0);
        // 8 + 2.5 = 10.5 mm comes down to 10. Snapping the bottom edge gives the same: 7.5 + 10.5
        // = 18 goes to 17.5, again 10 below the top.
        QCOMPARE(object(d, QStringLiteral("Heading"))->Height, 10.0);
        // Two undo steps bring it back where it was.
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(object(d, QStringLiteral("Heading"))->Left, 10.0);
        QCOMPARE(object(d, QStringLiteral("Heading"))->Width, 60.0);
    }

    // Arrows move by the grid step, Ctrl+arrows by 0.1 mm, Shift+arrows resize; the moves of a
    // key held down are one undo step.
    void arrowsMoveAndResize()
    {
        TFormRptDesigner &d = *m_designer;
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Fio")).center());
        canvas()->setFocus();
        QTest::keyClick(canvas(), Qt::Key_Right);
        QTest::keyClick(canvas(), Qt::Key_Right);
        QTest::keyClick(canvas(), Qt::Key_Down);
        QTest::keyClick(canvas(), Qt::Key_Right, Qt::ControlModifier);
        const TRptObject *o = object(d, QStringLiteral("Fio"));
        // Two grid steps of 2.5 mm and one fine step of 0.1 mm. The fine step is not snapped, or
        // the result would be 5.
        QCOMPARE(o->Left, 5.1);
        QCOMPARE(o->Top, 2.5);
        QTest::keyClick(canvas(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(object(d, QStringLiteral("Fio"))->Width, 62.5);
        // The first undo takes back the resize alone, the second all four moves at once, the fine
        // one and the one downwards included. A resize therefore does not join the run of moves
        // before it.
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(object(d, QStringLiteral("Fio"))->Width, 60.0);
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(object(d, QStringLiteral("Fio"))->Left, 0.0);
        QCOMPARE(object(d, QStringLiteral("Fio"))->Top, 0.0);
        // Tab goes from object to object; Delete removes the one selected.
        QTest::keyClick(canvas(), Qt::Key_Tab);
        // The template has two objects, so the one after Fio is Heading.
        QCOMPARE(d.Model->SelectedObjects(), QStringList { QStringLiteral("Heading") });
        QTest::keyClick(canvas(), Qt::Key_Delete);
        QVERIFY(!object(d, QStringLiteral("Heading")));
    }

    // A field dragged from the list makes a text object of it where it is dropped.
    void fieldDroppedFromTheList()
    {
        TFormRptDesigner &d = *m_designer;
        QTreeWidgetItem *staff = d.FieldTree->topLevelItem(0);
        QCOMPARE(staff->text(0), QStringLiteral("staff"));
        QTreeWidgetItem *post = nullptr;
        for (int i = 0; i < staff->childCount(); ++i)
            if (staff->child(i)->text(0) == QStringLiteral("post"))
                post = staff->child(i);
        QVERIFY(post);
        // The tree's own model makes the data, so the test uses the same format as a real drag.
        // The caller owns the result.
        QMimeData *mime = d.FieldTree->model()->mimeData({ d.FieldTree->indexFromItem(post) });
        QVERIFY(mime);
        const QPoint target = at(QStringLiteral("Rows"), 100, 2.4);
        // The events are sent straight to the canvas, since a real drag would run a loop of its
        // own. The enter event comes first and must be accepted: Qt offers a drop only to a widget
        // that has agreed to the drag.
        QDragEnterEvent enter(target, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(target), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &drop);
        // Only now, as both events hold just a pointer to the data.
        delete mime;
        // The designer picks the name, so it is read from the selection, which the drop moves to
        // the new object. With nothing selected this is an empty string, and the check for the
        // object fails instead of the test crashing.
        const QString name = d.Model->SelectedObjects().value(0);
        const TRptObject *o = object(d, name);
        QVERIFY(o);
        QCOMPARE(o->Text, QStringLiteral("[staff.\"post\"]"));
        QCOMPARE(o->Left, 100.0);
        // Dropped at 2.4 mm, snapped to 2.5; the 100 mm across is on the grid already.
        QCOMPARE(o->Top, 2.5);
        QCOMPARE(TRptDesignModel::BandOfObject(d.Template(), name)->Name, QStringLiteral("Rows"));
    }

    // Editors are found by their visible label. The grid may be filled again some time after a
    // selection or a change, so the test waits for a label or an editor and fetches each editor
    // anew instead of keeping an old one.
    void propertyGridChangesProperties()
    {
        TFormRptDesigner &d = *m_designer;
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Heading")).center());
        QTRY_VERIFY(d.PropertyGrid->Labels().contains(QStringLiteral("Ширина, мм")));
        auto *width
            = qobject_cast<QDoubleSpinBox *>(d.PropertyGrid->Editor(QStringLiteral("Ширина, мм")));
        QVERIFY(width);
        width->setFocus();
        // Selected whole so that the typed digits replace the old value and its decimals; Return
        // then commits it.
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("75"));
        QTest::keyClick(width, Qt::Key_Return);
        QCOMPARE(object(d, QStringLiteral("Heading"))->Width, 75.0);
        QTRY_VERIFY(d.PropertyGrid->Editor(QStringLiteral("Полужирный")));
        auto *bold
            = qobject_cast<QCheckBox *>(d.PropertyGrid->Editor(QStringLiteral("Полужирный")));
        // Near the left end, where the box itself is: a check box stretched across the grid does
        // not react to clicks on its empty part.
        QTest::mouseClick(bold, Qt::LeftButton, Qt::NoModifier, QPoint(6, bold->height() / 2));
        QVERIFY(object(d, QStringLiteral("Heading"))->Font.Bold);
        QTRY_VERIFY(d.BoldAction->isChecked());
        // A name already taken is refused with a note and nothing changes.
        QTRY_VERIFY(d.PropertyGrid->Editor(QStringLiteral("Имя")));
        auto *name = qobject_cast<QLineEdit *>(d.PropertyGrid->Editor(QStringLiteral("Имя")));
        ModalAnswerer answers;
        // Queued before the name is entered, because the message box is modal and holds up the
        // test until someone answers it.
        answers.pressButton(QStringLiteral("OK"));
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Fio"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(answers.waitDone());
        QVERIFY(answers.seen().value(0).text.startsWith(QStringLiteral("Имя \"Fio\" уже занято")));
        QVERIFY(object(d, QStringLiteral("Heading")));
        // The band's properties when the band is chosen.
        click(canvas(), canvas()->BandTitleRect(QStringLiteral("Rows")).center());
        QCOMPARE(d.Model->SelectedBand(), QStringLiteral("Rows"));
        QTRY_VERIFY(d.PropertyGrid->Labels().contains(QStringLiteral("Набор данных")));
        QVERIFY(d.PropertyGrid->Labels().contains(QStringLiteral("Фильтр")));
    }

    // Adds a group above the data band, then a page footer, deletes the group and drags the height
    // of the data band.
    void bandsFromTheBandMenu()
    {
        TFormRptDesigner &d = *m_designer;
        // A group belongs to a data band, so Rows is chosen first; the menu item is then expected
        // to be enabled.
        click(canvas(), canvas()->BandTitleRect(QStringLiteral("Rows")).center());
        QVERIFY(d.BandKindAction(QStringLiteral("Group"))->isEnabled());
        clickMenuItem(buttonOf(d.ToolBar, d.BandAction), d.BandMenu,
            d.BandKindAction(QStringLiteral("Group")));
        QTRY_COMPARE(d.Template().Data.value(0).Groups.size(), 1);
        // A popup still open would take the next click and key for itself.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // A copy, not a reference: adding the footer below changes the template, and the group's
        // name is still needed afterwards.
        const TRptGroup g = d.Template().Data.at(0).Groups.at(0);
        // A new group starts with a condition ready to use, here on id, the first column of the
        // staff table.
        QCOMPARE(g.Condition, QStringLiteral("staff.\"id\""));
        QCOMPARE(d.Model->SelectedBand(), g.Header.Name);
        QVERIFY(g.HasFooter);
        // The footer of the report; then the new group goes again with Delete.
        QVERIFY(d.AddBand(QStringLiteral("PageFooter")));
        // A second page footer is not offered once there is one.
        QVERIFY(!d.BandKindAction(QStringLiteral("PageFooter"))->isEnabled());
        click(canvas(), canvas()->BandTitleRect(g.Header.Name).center());
        QCOMPARE(d.Model->SelectedBand(), g.Header.Name);
        // The tool bar's button: the Delete key is the window's shortcut, which an offscreen
        // window under load is not always active enough to receive.
        QTRY_VERIFY(d.DeleteAction->isEnabled());
        click(buttonOf(d.ToolBar, d.DeleteAction),
            buttonOf(d.ToolBar, d.DeleteAction)->rect().center());
        QCOMPARE(d.Template().Data.at(0).Groups.size(), 0);
        // A band's height follows its bottom edge.
        const QRect rows = canvas()->BandAreaRect(QStringLiteral("Rows"));
        // Taken by its last row of pixels near the right end, well away from Fio, so that the drag
        // takes hold of the edge and not of an object. 10 mm and 5 more make 15.
        drag(canvas(), QPoint(rows.left() + rows.width() - 20, rows.bottom()),
            QPoint(rows.left() + rows.width() - 20, rows.bottom() + int(std::lround(5 * ppm()))));
        QCOMPARE(FindBand(d.Template(), QStringLiteral("Rows"))->Height, 15.0);
    }

    void clipboardCopiesWithNewNames()
    {
        TFormRptDesigner &d = *m_designer;
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Heading")).center());
        canvas()->setFocus();
        QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
        // Pasting selects the copy, which is how its new name is learned, and also why the cut
        // below removes the copy and not Heading.
        const QString copy = d.Model->SelectedObjects().value(0);
        QVERIFY(copy != QStringLiteral("Heading"));
        QCOMPARE(object(d, copy)->Text, QStringLiteral("Сотрудники"));
        // The copy is set 2 mm to the right of the original's 10 and is not snapped, so it does
        // not hide the original.
        QCOMPARE(object(d, copy)->Left, 12.0);
        QTest::keyClick(canvas(), Qt::Key_X, Qt::ControlModifier);
        QVERIFY(!object(d, copy));
    }

    void zoomScalesThePage()
    {
        TFormRptDesigner &d = *m_designer;
        const int width = canvas()->BandAreaRect(QStringLiteral("Rows")).width();
        d.ZoomCombo->setFocus();
        // End picks the last entry of the list, the largest zoom.
        QTest::keyClick(d.ZoomCombo, Qt::Key_End);
        QCOMPARE(d.ZoomCombo->currentText(), QStringLiteral("200%"));
        // Compared with twice the width at the start, so the designer has to open at 100%. Two
        // pixels are allowed for, since both widths are rounded to whole pixels.
        QVERIFY(std::abs(canvas()->BandAreaRect(QStringLiteral("Rows")).width() - 2 * width) <= 2);
    }

    // Double-click on a text object opens its text; an expression outside the language is
    // refused there, a sound one taken.
    void textEditorChecksExpressions()
    {
        TFormRptDesigner &d = *m_designer;
        const QPoint center = canvas()->ObjectRect(QStringLiteral("Fio")).center();
        // The answers are used in the order queued: the editor with a bad expression, the message
        // that refuses it, then the same editor again with a good one. All are queued before the
        // double-click, which does not return while the editor is open.
        ModalAnswerer answers;
        answers.enqueue([](QWidget *modal) {
            auto *editor = qobject_cast<TFormRptTextEdit *>(modal);
            QVERIFY(editor);
            QCOMPARE(editor->Editor->toPlainText(), QStringLiteral("[staff.\"fio\"]"));
            editor->Editor->selectAll();
            ModalAnswerer::typeText(editor->Editor, QStringLiteral("[SHELL('ls')]"));
            // Put off until this handler has returned: OK opens the message box, and a direct
            // click would wait inside the handler for an answer that comes next in the queue.
            QTimer::singleShot(0, editor->OkBtn, &QPushButton::click);
        });
        answers.pressButton(QStringLiteral("OK"));
        answers.enqueue([](QWidget *modal) {
            auto *editor = qobject_cast<TFormRptTextEdit *>(modal);
            QVERIFY(editor);
            editor->Editor->selectAll();
            ModalAnswerer::typeText(editor->Editor, QStringLiteral("ФИО: [UPPER(staff.\"fio\")]"));
            // Clicked directly, as a sound expression closes the editor with no further dialog.
            editor->OkBtn->click();
        });
        QTest::mouseDClick(canvas(), Qt::LeftButton, Qt::NoModifier, center);
        QVERIFY(answers.waitDone());
        // Entry 0 is the editor, entry 1 the message box.
        QVERIFY(answers.seen().value(1).text.contains(QStringLiteral("неизвестная функция SHELL")));
        QCOMPARE(
            object(d, QStringLiteral("Fio"))->Text, QStringLiteral("ФИО: [UPPER(staff.\"fio\")]"));
    }

    // The designer leaves files to its owner through three callbacks, each returning true when
    // done. The test stands in for the owner and checks what the callbacks are given and when the
    // template stops counting as modified.
    void ownerCommandsOpenAndSave()
    {
        TFormRptDesigner &d = *m_designer;
        QList<TRptReport> saved;
        int saveAs = 0;
        d.OnSave = [&saved](TFormRptDesigner &designer) {
            // The report's own template is read here, so the designer has to hand its edits over
            // to the report before it calls OnSave.
            saved << designer.Report().Template();
            return true;
        };
        d.OnSaveAs = [&saveAs](TFormRptDesigner &) {
            ++saveAs;
            return true;
        };
        d.OnOpen = [](TFormRptDesigner &designer) {
            TRptReport other;
            other.Description = QStringLiteral("из файла");
            // Puts another template in place of the edited one; it counts as unmodified, as the
            // last check shows.
            designer.ResetTemplate(other);
            return true;
        };
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Fio")).center());
        canvas()->setFocus();
        QTest::keyClick(canvas(), Qt::Key_Down);
        QVERIFY(d.Model->Modified());
        QVERIFY(d.windowTitle().endsWith(QStringLiteral("*")));
        click(buttonOf(d.ToolBar, d.SaveAction), QPoint(8, 8));
        QCOMPARE(saved.size(), 1);
        // Proof that the saved template carries the edit: one grid step down from 0.
        QCOMPARE(FindObject(saved[0], QStringLiteral("Fio"))->Top, 2.5);
        // Cleared after the callback returned true.
        QVERIFY(!d.Model->Modified());
        click(buttonOf(d.ToolBar, d.SaveAsAction), QPoint(8, 8));
        QCOMPARE(saveAs, 1);
        // Done with nothing left unsaved, so no question about changes is expected and no answer
        // is queued.
        click(buttonOf(d.ToolBar, d.OpenAction), QPoint(8, 8));
        QCOMPARE(d.Template().Description, QStringLiteral("из файла"));
        QVERIFY(!d.Model->Modified());
    }

    void closingWithChangesAsks()
    {
        TFormRptDesigner &d = *m_designer;
        int saves = 0;
        d.OnSave = [&saves](TFormRptDesigner &) {
            ++saves;
            return true;
        };
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Fio")).center());
        canvas()->setFocus();
        // The change that makes closing ask.
        QTest::keyClick(canvas(), Qt::Key_Delete);
        ModalAnswerer answers;
        // Escape outside the page dismisses the dialog: asked as closing is, and refused.
        answers.pressButton(QStringLiteral("Отмена"));
        d.FieldTree->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(d.FieldTree, Qt::Key_Escape);
        QVERIFY(answers.waitDone());
        QVERIFY(d.isVisible());
        QCOMPARE(answers.seen().value(0).text,
            QStringLiteral("Шаблон отчета \"Проверка\" изменен. Сохранить изменения?"));
        // A cancelled question neither saves nor closes the window.
        QCOMPARE(saves, 0);
        // The second round: the answer is queued before close(), which waits for the question. The
        // save returns true, so the window may go.
        answers.pressButton(QStringLiteral("Да"));
        d.close();
        QVERIFY(answers.waitDone());
        QVERIFY(!d.isVisible());
        QCOMPARE(saves, 1);
    }

    // Deletes Heading without saving and opens the preview, which has to show the designer's
    // template and not the one still held by the report.
    void previewShowsTheTemplateAsDesigned()
    {
        TFormRptDesigner &d = *m_designer;
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Heading")).center());
        QTest::keyClick(canvas(), Qt::Key_Delete);
        QStringList texts;
        ModalAnswerer answers;
        answers.enqueue([&texts](QWidget *modal) {
            auto *preview = qobject_cast<TFormRptPreview *>(modal);
            QVERIFY(preview);
            // Read while the preview is open; the strings are copied out, since the preview and
            // its document may be gone once it closes.
            texts = DocumentTexts(*preview->Document());
            // Editing is not offered in a preview opened from the designer itself.
            QVERIFY(!preview->EditAction->isVisible());
            preview->reject();
        });
        canvas()->setFocus();
        QTest::keyClick(&d, Qt::Key_P, Qt::ControlModifier);
        // A longer wait than elsewhere, as the whole report is prepared before the preview
        // appears.
        QVERIFY(answers.waitDone(15000));
        // With the heading gone, the only texts left are those of Fio, one for each of the 60
        // staff rows. Any other text in the document would break the count.
        QCOMPARE(texts.size(), StaffRows().size());
        QVERIFY(!texts.contains(QStringLiteral("Сотрудники")));
        // The report's own template is left as it was.
        QVERIFY(FindObject(m_report->Template(), QStringLiteral("Heading")));
    }

    void screenshot()
    {
        click(canvas(), canvas()->ObjectRect(QStringLiteral("Fio")).center());
        // Lets pending paint and layout events run, so that the picture shows the selection just
        // made.
        QTest::qWait(50);
        // Checks only that the picture could be taken and written; how it looks is for a person to
        // judge.
        QVERIFY(SaveShot(m_designer->grab().toImage(), QStringLiteral("designer-simple.png")));
    }
};

KADRIX_DB_TEST_MAIN(TestReportDesigner)
#include "tst_reportdesigner.moc"
