// The list-editing dialog: the row count in the status line at every showing, OK and Cancel by
// Enter and Esc and none of them while busy, the help and about actions, the grid-lines switch,
// the kept layout, and its picture with a few rows.

#include "GridTestKit.h"
#include "TestSupport.h"

#include "AppHelpers.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "SysUtils.h"
#include "TmplEditors.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

namespace {

// A dialog of the kind the tools build: its own columns, rows and an edit action.
class TFormEditorsProbe : public TEditorsTemplate
{
    Q_OBJECT
public:
    // The base constructor has already built ListView and menuEdit by the time this body runs, so
    // they can be filled at once.
    explicit TFormEditorsProbe(QWidget *parent = nullptr)
        : TEditorsTemplate(parent)
    {
        setWindowTitle(QStringLiteral("Порядок сортировки"));
        ListView->setHeaderLabels({ QStringLiteral("Столбец таблицы"), QStringLiteral("Порядок") });
        ListView->setColumnWidth(0, 200);
        // The first lambda is the action's handler and counts its runs; the second recomputes
        // whether it is enabled. That takes two conditions together: nothing is busy and a row is
        // selected. Both capture this, so the action must not outlive the dialog.
        Properties = AddAction(
            QStringLiteral("Properties"), QStringLiteral("Свойства"),
            { QKeySequence(Qt::CTRL | Qt::Key_Return) },
            QStringLiteral("Изменить свойства выделенного элемента"), -1, [this] { ++edited; },
            [this](QAction *a) { a->setEnabled(IsNotWait() && ListView->Selected()); });
        menuEdit->addAction(Properties);
        AddToolButtons({ Properties });
    }

    // Adds rows to the list and does nothing else. The status line is left as it was, and
    // rowCountAtEveryShowing depends on that.
    void addRows(const QList<QPair<QString, QString>> &rows)
    {
        for (const auto &[caption, order] : rows)
            ListView->AddItem(caption, { order });
    }

    QAction *Properties = nullptr;
    int edited = 0;
};

// The dialog shown and active, as the user sees it.
bool showActive(QWidget *dialog)
{
    // The order matters: a window has to be shown before it can become active, and the key clicks
    // and the focus check in the tests need an active window. The result is false if activation
    // does not come within Qt's waiting time, so callers check it.
    dialog->show();
    QApplication::setActiveWindow(dialog);
    return QTest::qWaitForWindowActive(dialog);
}

// A separator becomes "-", so one list comparison checks the texts, their order and the places of
// the separators.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    const auto actions = menu->actions();
    for (const QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

} // namespace

// Qt Test runs init before and cleanup after every test function, and for a function with a data
// table, around every row of it.
class TestEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Grid lines, column widths and size are kept in this file. Without its removal, a layout
        // saved by one test would change the defaults the next one expects.
        QFile::remove(GetLayoutFileName());
        ResetWait();
    }

    // A failed check leaves a test at once, possibly between StartWait and StopWait. The reset
    // keeps the busy state from reaching the next test.
    void cleanup() { ResetWait(); }

    void layoutOfTheDialog()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        QCOMPARE(menuTexts(dialog->menuFile), (QStringList { "Ввод", "Отмена" }));
        QCOMPARE(menuTexts(dialog->menuEdit), (QStringList { "Свойства" }));
        QCOMPARE(menuTexts(dialog->menuService), (QStringList { "Линии сетки" }));
        QCOMPARE(menuTexts(dialog->menuHelp), (QStringList { "Справка", "-", "О программе" }));
        QCOMPARE(
            menuTexts(dialog->PopupMenu), (QStringList { "Линии сетки", "-", "Ввод", "Отмена" }));
        QCOMPARE(dialog->CloseOk->shortcut(), QKeySequence(Qt::Key_Return));
        QCOMPARE(dialog->CloseCancel->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(dialog->HelpContext->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(dialog->CloseOk->toolTip(), QStringLiteral("Применить выбранные параметры"));
        QCOMPARE(dialog->CloseCancel->toolTip(), QStringLiteral("Закрыть окно"));
        QCOMPARE(dialog->ShowGridLines->toolTip(),
            QStringLiteral("Переключение режима отображения линий сетки"));
        QCOMPARE(dialog->HelpContext->toolTip(), QStringLiteral("Вызов справочной информации"));
        QCOMPARE(dialog->AboutBox->toolTip(), QStringLiteral("Информация о модуле"));
        QVERIFY(dialog->ListView->GridLines());
        QVERIFY(!dialog->ListView->SortOnHeaderClick());
        QCOMPARE(dialog->ListView->SortColumn(), -1);
        QCOMPARE(dialog->Position(), TFormPosition::poScreenCenter);
    }

    void rowCountAtEveryShowing()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        QVERIFY(showActive(dialog.get()));
        QCOMPARE(dialog->StatusBar->simpleText(), QStringLiteral("Всего элементов: 0"));
        dialog->hide();
        dialog->addRows({ { "Фамилия", "по возрастанию" }, { "Имя", "по убыванию" },
            { "Дата приема", "по возрастанию" } });
        // Rows added while the dialog is hidden do not change the text: it still says 0 with three
        // rows in the list. The next showing counts them and gives 3.
        QCOMPARE(dialog->StatusBar->simpleText(), QStringLiteral("Всего элементов: 0"));
        QVERIFY(showActive(dialog.get()));
        QCOMPARE(dialog->StatusBar->simpleText(), QStringLiteral("Всего элементов: 3"));
    }

    void enterAndEscClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter is OK") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("keypad Enter is OK") << int(Qt::Key_Enter) << int(QDialog::Accepted);
        QTest::newRow("Esc is Cancel") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }

    void enterAndEscClose()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        auto dialog = MakeForm<TFormEditorsProbe>();
        dialog->addRows({ { "Фамилия", "по возрастанию" } });
        QVERIFY(showActive(dialog.get()));
        // The keys below are sent to the list, so the test also shows that a focused list lets
        // Enter and Esc through to the dialog.
        QVERIFY(dialog->ListView->hasFocus());
        // A new QDialog already has the result 0, which equals Rejected. Starting from -1 makes
        // the Esc row prove that closing really set the result.
        dialog->setResult(-1);
        // A real keypad Enter arrives with the keypad modifier, so the test sends it the same way;
        // the other two keys come without one.
        QTest::keyClick(dialog->ListView, Qt::Key(key),
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), result);
    }

    void busyDialogDisablesEveryActionAndKeepsEnterAndEsc()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        dialog->addRows({ { "Фамилия", "по возрастанию" } });
        dialog->ListView->SetSelected(dialog->ListView->Item(0));
        QVERIFY(showActive(dialog.get()));
        StartWait();
        // The enabled states change when the update handlers run, so they are run after StartWait
        // and before the check.
        dialog->UpdateActions();
        for (QAction *a : dialog->Actions())
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        for (Qt::Key key : { Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter }) {
            QTest::keyClick(dialog->ListView, key);
            QVERIFY(dialog->isVisible());
        }
        // Also an action started before its handler ran again finds itself disabled.
        StopWait();
        dialog->UpdateActions();
        QVERIFY(dialog->CloseCancel->isEnabled());
        // UpdateActions is not called after this StartWait, so the action was last updated while
        // idle. Qt drops trigger() only for a disabled action, so the busy state has to be noticed
        // at the moment of the trigger itself.
        StartWait();
        dialog->CloseCancel->trigger();
        QVERIFY(dialog->isVisible());
        StopWait();
        // Once the wait is over and the handlers have run, the same Esc that was ignored above
        // closes the dialog.
        dialog->UpdateActions();
        QTest::keyClick(dialog->ListView, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void helpNeedsAKeywordAndAFile_data()
    {
        QTest::addColumn<bool>("keyword");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("enabled");
        // The four rows are the full truth table of two conditions: help is enabled only when both
        // hold.
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("keyword without file") << true << false << false;
        QTest::newRow("file without keyword") << false << true << false;
        QTest::newRow("both") << true << true << true;
    }

    void helpNeedsAKeywordAndAFile()
    {
        QFETCH(bool, keyword);
        QFETCH(bool, file);
        QFETCH(bool, enabled);
        // Every row gets its own empty directory, so a help file created for one row is never
        // found by another.
        QTemporaryDir dir;
        const QString help = dir.filePath(QStringLiteral("Kadrix.html"));
        if (file) {
            // The file object lives only in this block, so the file is written out and closed
            // before the dialog looks for it.
            QFile f(help);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html></html>");
        }
        auto dialog = MakeForm<TFormEditorsProbe>();
        dialog->SetHelpFile(help);
        // Nothing is ever created at this path, so the application-wide help file cannot enable
        // the action in place of the dialog's own.
        SetApplicationHelpFile(dir.filePath(QStringLiteral("missing.html")));
        if (keyword)
            dialog->SetHelpKeyword(QStringLiteral("sort_order"));
        dialog->UpdateActions();
        QCOMPARE(dialog->HelpContext->isEnabled(), enabled);
        if (enabled) {
            StartWait();
            dialog->UpdateActions();
            QVERIFY(!dialog->HelpContext->isEnabled());
            StopWait();
        }
        // This setting belongs to the application and not to the dialog, so it is emptied for the
        // tests that follow.
        SetApplicationHelpFile(QString());
    }

    void aboutBoxNamesTheLibrary()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        QVERIFY(showActive(dialog.get()));
        KTest::ModalAnswerer answerer;
        // The answer is queued before the action runs, because the message box blocks
        // ExecuteAction in its own event loop until somebody presses a button.
        answerer.press(QMessageBox::Ok);
        dialog->ExecuteAction(dialog->AboutBox);
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("KelDbLibrary 7"));
        QCOMPARE(answerer.seen().at(0).icon, QMessageBox::Information);
        QVERIFY(!answerer.seen().at(0).text.isEmpty());
    }

    void gridLinesSwitch()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        QVERIFY(showActive(dialog.get()));
        // Brings the action's check mark in line with the list. After each trigger below, the mark
        // is checked without another update.
        dialog->UpdateActions();
        QVERIFY(dialog->ShowGridLines->isChecked());
        dialog->ShowGridLines->trigger();
        QVERIFY(!dialog->ListView->GridLines());
        QVERIFY(!dialog->ShowGridLines->isChecked());
        dialog->ShowGridLines->trigger();
        QVERIFY(dialog->ListView->GridLines());
    }

    void layoutIsKeptBetweenShowings()
    {
        {
            auto dialog = MakeForm<TFormEditorsProbe>();
            QVERIFY(showActive(dialog.get()));
            dialog->ShowGridLines->trigger();
            // The constructor sets this width to 200, so finding 260 in the second dialog proves
            // that it came from the kept layout.
            dialog->ListView->setColumnWidth(0, 260);
            dialog->resize(620, 380);
            // The dialog is closed by key and then destroyed at the end of the block, so its
            // layout is saved before the second one is made.
            QTest::keyClick(dialog->ListView, Qt::Key_Return);
            QVERIFY(!dialog->isVisible());
        }
        auto dialog = MakeForm<TFormEditorsProbe>();
        QVERIFY(showActive(dialog.get()));
        QVERIFY(!dialog->ListView->GridLines());
        QCOMPARE(dialog->ListView->columnWidth(0), 260);
        QCOMPARE(dialog->size(), QSize(620, 380));
    }

    void modalShowingWithRows()
    {
        auto dialog = MakeForm<TFormEditorsProbe>();
        dialog->addRows({ { "Фамилия", "по возрастанию" }, { "Имя", "по возрастанию" },
            { "Отчество", "по возрастанию" }, { "Дата приема", "по убыванию" },
            { "Должность", "по возрастанию" } });
        dialog->ListView->SetSelected(dialog->ListView->Item(3));
        KTest::ModalAnswerer answerer;
        QImage picture;
        // Queued before exec(), which blocks, and run while the dialog is up. The picture is taken
        // first, because Return then closes the dialog. The captured locals stay alive until
        // exec() returns.
        answerer.enqueue([&](QWidget *modal) {
            QCOMPARE(modal, dialog.get());
            picture = modal->grab().toImage();
            QTest::keyClick(dialog->ListView, Qt::Key_Return);
        });
        QCOMPARE(dialog->exec(), int(QDialog::Accepted));
        QVERIFY(answerer.waitDone());
        QCOMPARE(dialog->StatusBar->simpleText(), QStringLiteral("Всего элементов: 5"));
        const QString folder = QStringLiteral("/tmp/shots-toolbase");
        QDir().mkpath(folder);
        QVERIFY(KTest::SaveScreenshot(picture, folder, QStringLiteral("editors-template.png")));
    }
};

// Classes with Q_OBJECT are defined in this .cpp, so the generated moc code is included after
// them.
KADRIX_TEST_MAIN(TestEditors)
#include "tst_editors.moc"
