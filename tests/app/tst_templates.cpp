// The window templates: the order of the life-cycle hooks, closing and freeing, the style, and
// the dialog template's buttons, keys and help.
#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseTemplate.h"
#include "DialogTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormStorage.h"
#include "ModalAnswerer.h"
#include "StylesLibrary.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace {

// Every report of the dispatcher, as the status line would get it.
class RecordingChannel : public TCustomExceptChannel
{
public:
    using TCustomExceptChannel::TCustomExceptChannel;
    int channelKind() const override { return eckStatusLine; }
    // Keeps a copy in the list, so that a test can inspect the reports after the dispatcher has
    // finished with them.
    void handleExcept(const KExceptRecord &record) override { records.append(record); }
    QList<KExceptRecord> records;
};

// Installs its own handler for the length of a scope. Tests declare it before the window, so the
// window is destroyed first and what its last hooks raise still arrives here.
struct ReportCapture
{
    ReportCapture()
    {
        channel = new RecordingChannel(&handler);
        handler.AddChannel(channel, 1, true);
        InstallExceptHandler(&handler);
    }
    // The destructor body runs before the members are destroyed, so the handler is uninstalled
    // while it still exists.
    ~ReportCapture() { RemoveExceptHandler(); }
    TExceptHandler handler;
    RecordingChannel *channel; // owned by the handler
};

// The calls a window received; outlives the window.
struct HookLog
{
    QStringList calls;
    // Filled only by TFormProbe::hook. FormCloseQuery adds to calls but not to this list, so after
    // a close the two lists no longer match index by index.
    QList<int> waitCounts; // the busy counter inside each hook
    QString throwIn; // the hook that raises
    bool refuseClose = false;
};

// Writes its hook calls to a log that belongs to the test. The log must outlive the window,
// because DoneFormVariables is still recorded while the window is being freed.
class TFormProbe : public TBaseTemplate
{
    Q_OBJECT
public:
    explicit TFormProbe(HookLog *log, QWidget *parent = nullptr)
        : TBaseTemplate(parent)
        , m_log(log)
    { }
    void SetFormStyle() override
    {
        // The base does its work before the hook is logged and perhaps raises, so a raised
        // exception does not leave the base part of the step undone.
        TBaseTemplate::SetFormStyle();
        hook(QStringLiteral("SetFormStyle"));
    }

protected:
    void InitFormVariables() override
    {
        TBaseTemplate::InitFormVariables();
        hook(QStringLiteral("InitFormVariables"));
    }
    void InitFormComponents() override { hook(QStringLiteral("InitFormComponents")); }
    void InitFormData() override { hook(QStringLiteral("InitFormData")); }
    void DoneFormData() override { hook(QStringLiteral("DoneFormData")); }
    void DoneFormVariables() override { hook(QStringLiteral("DoneFormVariables")); }
    bool FormCloseQuery() override
    {
        // Logged directly and not through hook(), so this call leaves no busy count and cannot be
        // made to raise by throwIn.
        m_log->calls << QStringLiteral("FormCloseQuery");
        return !m_log->refuseClose;
    }

private:
    // The name and the busy counter are stored before the exception is thrown, so a hook that
    // raises still appears in the log. With throwIn empty no hook matches and nothing is thrown.
    void hook(const QString &name)
    {
        m_log->calls << name;
        m_log->waitCounts << WaitCount();
        if (m_log->throwIn == name)
            throw EKadrixException(QStringLiteral("Сбой в %1").arg(name));
    }
    HookLog *m_log; // not owned
};

// A dialog with one control for each kind of Enter handling. The control pointers stay null until
// InitFormComponents has run, so a test must create the form, for example with MakeForm, before it
// uses them.
class TDialogProbe : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TDialogProbe(QWidget *parent = nullptr)
        : TDialogTemplate(parent)
    { }
    bool valuesOk = true;
    // Tells an attempt to accept from a plain cancel: OK raises it by one, while Cancel and Escape
    // must leave it at 0.
    int checks = 0;
    QLineEdit *first = nullptr;
    QCheckBox *check = nullptr;
    QPlainTextEdit *memo = nullptr;
    QLineEdit *last = nullptr;
    QToolButton *tallButton = nullptr;
    QToolButton *smallButton = nullptr;

    bool CheckDialogValues() override
    {
        ++checks;
        return valuesOk;
    }

protected:
    void InitFormComponents() override
    {
        TDialogTemplate::InitFormComponents();
        auto *layout = new QFormLayout(ClientArea());
        // Qt's default tab order follows the order of construction. Creating first, check, memo
        // and last in this sequence is what lets enterActsAsTab expect the check box after the
        // edit and the memo after the check box.
        first = new QLineEdit(ClientArea());
        check = new QCheckBox(QStringLiteral("Признак"), ClientArea());
        memo = new QPlainTextEdit(ClientArea());
        last = new QLineEdit(ClientArea());
        layout->addRow(QStringLiteral("Фамилия"), first);
        layout->addRow(QString(), check);
        layout->addRow(QStringLiteral("Примечание"), memo);
        layout->addRow(QStringLiteral("Имя"), last);
        tallButton = new QToolButton(ClientArea());
        tallButton->setText(QStringLiteral("..."));
        // The fixed heights of 30 and 18 give the shrinking test one button above the limit and
        // one below it.
        tallButton->setFixedSize(30, 30);
        smallButton = new QToolButton(ClientArea());
        smallButton->setText(QStringLiteral("+"));
        smallButton->setFixedSize(18, 18);
        layout->addRow(tallButton, smallButton);
    }
};

// Takes the URLs the help button opens instead of a real viewer.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices finds this slot by the text "open" given to setUrlHandler, so a rename here
    // would compile and fail only at run time.
    void open(const QUrl &url) { urls << url; }
};

// Sends the key straight to the widget. It is the Return key of the main keyboard, not Key_Enter
// of the keypad.
void pressEnter(QWidget *target)
{
    QTest::keyClick(target, Qt::Key_Return);
}

// The result says only that the window was exposed. Activation is requested but not waited for,
// which is why the tests ask dialog->focusWidget() and not the application for the focus.
bool showAndActivate(QWidget *w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowExposed(w);
}

} // namespace

class TestTemplates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The style record is global. Resetting it before a test keeps the colours and font size set
    // by the style test from reaching the others.
    void init()
    {
        AppStyle() = TAppStyleRecord();
        SetDefaultAppStyle(AppStyle());
    }
    // Undoes global state, also after a test that stopped at a failed check: a busy counter left
    // above zero, the main form, the help file, and a URL handler whose catcher was a local
    // object.
    void cleanup()
    {
        ResetWait();
        SetMainForm(nullptr);
        SetApplicationHelpFile(QString());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void creationRunsEveryHookEvenAfterOneRaised_data()
    {
        QTest::addColumn<QString>("throwIn");
        QTest::newRow("none") << QString();
        QTest::newRow("InitFormVariables") << QStringLiteral("InitFormVariables");
        QTest::newRow("SetFormStyle") << QStringLiteral("SetFormStyle");
        QTest::newRow("InitFormComponents") << QStringLiteral("InitFormComponents");
    }
    void creationRunsEveryHookEvenAfterOneRaised()
    {
        QFETCH(QString, throwIn);
        // Reports and log are declared before the form, so they are destroyed after it. The form
        // still writes to the log while it is destroyed.
        ReportCapture reports;
        HookLog log;
        log.throwIn = throwIn;
        auto form = MakeForm<TFormProbe>(&log);

        QCOMPARE(log.calls,
            QStringList({ QStringLiteral("InitFormVariables"), QStringLiteral("SetFormStyle"),
                QStringLiteral("InitFormComponents") }));
        // Each hook runs inside StartWait / StopWait.
        QCOMPARE(log.waitCounts, QList<int>({ 1, 1, 1 }));
        QVERIFY(IsNotWait());
        // The exception must not leave MakeForm. It ends up as exactly one report, and the hooks
        // after the failed one have still run.
        QCOMPARE(reports.channel->records.size(), throwIn.isEmpty() ? 0 : 1);
        if (!throwIn.isEmpty()) {
            const KExceptRecord &r = reports.channel->records.first();
            QCOMPARE(r.ExceptMessage, QStringLiteral("Сбой в %1").arg(throwIn));
            QCOMPARE(r.ObjectClass, QStringLiteral("TFormProbe"));
        }
        // A second call must add nothing to the three hooks already logged.
        form->CreateForm(); // only once
        QCOMPARE(log.calls.size(), 3);
    }

    void lifeCycleHooksRunInOrder_data()
    {
        QTest::addColumn<QString>("throwIn");
        QTest::newRow("none") << QString();
        QTest::newRow("InitFormData raises") << QStringLiteral("InitFormData");
        QTest::newRow("DoneFormData raises") << QStringLiteral("DoneFormData");
        QTest::newRow("DoneFormVariables raises") << QStringLiteral("DoneFormVariables");
    }
    void lifeCycleHooksRunInOrder()
    {
        // Given a window shown twice, closed twice and then freed,
        // the first show runs InitFormData once and each close DoneFormData.
        QFETCH(QString, throwIn);
        ReportCapture reports;
        HookLog log;
        log.throwIn = throwIn;
        // A raw pointer, because FreeForm below takes the window away. After that call only the
        // log may be examined.
        auto *form = new TFormProbe(&log);
        form->show(); // no explicit CreateForm: the first show runs it
        QVERIFY(form->FormShownOnce());
        // Hiding is not closing: the expected list has no FormCloseQuery or DoneFormData for this
        // step, and the show that follows does not repeat InitFormData.
        form->hide();
        form->show();
        QVERIFY(form->close());
        form->show();
        QVERIFY(form->close());
        FreeForm(form);

        QCOMPARE(log.calls,
            QStringList({ QStringLiteral("InitFormVariables"), QStringLiteral("SetFormStyle"),
                QStringLiteral("InitFormComponents"), QStringLiteral("InitFormData"),
                QStringLiteral("FormCloseQuery"), QStringLiteral("DoneFormData"),
                QStringLiteral("FormCloseQuery"), QStringLiteral("DoneFormData"),
                QStringLiteral("DoneFormVariables") }));
        // A recorded 0 would mean that a hook ran outside the busy state. The next check shows
        // that the counter is back to zero even when a hook raised.
        QVERIFY(!log.waitCounts.contains(0));
        QVERIFY(IsNotWait());
        // DoneFormData runs at both closes, so it reports twice when it raises. InitFormData and
        // DoneFormVariables run once and report once.
        const int expectedReports = throwIn.isEmpty()  ? 0
            : throwIn == QLatin1String("DoneFormData") ? 2
                                                       : 1;
        QCOMPARE(reports.channel->records.size(), expectedReports);
    }

    void refusedCloseQueryKeepsTheWindowOpen()
    {
        HookLog log;
        log.refuseClose = true;
        auto form = MakeForm<TFormProbe>(&log);
        form->show();
        // A refusal must stop the close before any data is released, so DoneFormData may not
        // appear yet. Once the refusal is lifted, the same window closes and the hook runs exactly
        // once.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(!log.calls.contains(QStringLiteral("DoneFormData")));
        log.refuseClose = false;
        QVERIFY(form->close());
        QCOMPARE(log.calls.count(QStringLiteral("DoneFormData")), 1);
    }

    void deleteLaterRunsTheDestroyHookOfTheWholeWindow()
    {
        HookLog log;
        // QPointer becomes null when the object is deleted, which lets the test see the deletion
        // without touching freed memory.
        QPointer<TFormProbe> form = new TFormProbe(&log);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        form->close();
        // WA_DeleteOnClose only posts the deletion. No event loop runs here to carry it out, so
        // the posted DeferredDelete events are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
        // Only the last two calls matter here: the data is released at the close, the variables
        // when the object is destroyed.
        QCOMPARE(log.calls.mid(log.calls.size() - 2),
            QStringList({ QStringLiteral("DoneFormData"), QStringLiteral("DoneFormVariables") }));
    }

    void mdiChildIsFreedOnClose_data()
    {
        QTest::addColumn<bool>("closeSubWindow");
        QTest::newRow("closed through its sub-window") << true;
        QTest::newRow("closed itself") << false;
    }
    void mdiChildIsFreedOnClose()
    {
        QFETCH(bool, closeSubWindow);
        QMainWindow main;
        auto *area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.show();
        HookLog log;
        auto *form = new TFormProbe(&log);
        // Created explicitly, so the three creation hooks take the first three places in the log.
        // The comparison at the end skips them with mid(3).
        form->CreateForm();
        QPointer<QMdiSubWindow> sub = area->addSubWindow(form);
        sub->show();
        // The section name depends on where the window lives: inside an MDI area it gets the
        // suffix, while a free window has the bare class name.
        QCOMPARE(FormSectionName(form), QStringLiteral("TFormProbe.MDIChildren"));
        QVERIFY(form->IsMdiChild());

        // Closing the frame and closing the form inside it must end alike: frame and form are
        // gone, and the close hooks are logged once, not once for each of the two windows.
        if (closeSubWindow)
            sub->close();
        else
            form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(sub.isNull());
        QCOMPARE(area->subWindowList().size(), 0);
        QCOMPARE(log.calls.mid(3),
            QStringList({ QStringLiteral("InitFormData"), QStringLiteral("FormCloseQuery"),
                QStringLiteral("DoneFormData"), QStringLiteral("DoneFormVariables") }));
    }

    void sectionNameIsTheClassName()
    {
        HookLog log;
        auto form = MakeForm<TFormProbe>(&log);
        QCOMPARE(FormSectionName(form.get()), QStringLiteral("TFormProbe"));
        // Neither created nor shown, so the section name must be available without the creation
        // hooks.
        TDialogProbe dialog;
        QCOMPARE(FormSectionName(&dialog), QStringLiteral("TDialogProbe"));
    }

    void styleRecordColoursTheWindowAndTheButtonsPanel()
    {
        // Set before MakeForm, because creation applies the style. The lowest byte is red:
        // 0x00336699 gives red 0x99, green 0x66 and blue 0x33, and the panel's 0x00112233 gives
        // 0x33, 0x22, 0x11.
        AppStyle().FormColor = 0x00336699; // BGR
        AppStyle().DialogPanelColor = 0x00112233;
        auto dialog = MakeForm<TDialogProbe>();
        QCOMPARE(dialog->palette().color(QPalette::Window), QColor(0x99, 0x66, 0x33));
        QCOMPARE(dialog->ButtonsPanel->palette().color(QPalette::Window), QColor(0x33, 0x22, 0x11));

        // A style change reaches the window as an event.
        AppStyle().FormColor = 0x000000FF;
        AppStyle().MainFont.Size = 14;
        TStyleChangedEvent event;
        // sendEvent delivers at once, so palette and font can be compared on the next lines. The
        // new value 0x000000FF has only its red byte set and gives pure red.
        QCoreApplication::sendEvent(dialog.get(), &event);
        QCOMPARE(dialog->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
        QCOMPARE(dialog->font().pointSize(), 14);
    }

    void dialogButtons()
    {
        auto dialog = MakeForm<TDialogProbe>();
        QCOMPARE(dialog->OkBtn->objectName(), QStringLiteral("OkBtn"));
        QCOMPARE(dialog->OkBtn->text(), QStringLiteral("OK"));
        QCOMPARE(dialog->CancelBtn->objectName(), QStringLiteral("CancelBtn"));
        QCOMPARE(dialog->CancelBtn->text(), QStringLiteral("Отмена"));
        QVERIFY(dialog->OkBtn->isDefault());
        // The object names are checked as well as the members, since findChild searches by name
        // through the whole dialog. QVERIFY2 prints the name that was not found.
        for (const char *name : { "ButtonsBevel", "ButtonsPanel", "HelpBtn", "ButtonsMovedPanel" })
            QVERIFY2(dialog->findChild<QWidget *>(QLatin1String(name)), name);
        QVERIFY(dialog->ButtonsMovedPanel->isAncestorOf(dialog->OkBtn));
        // On by default, so a test that wants Enter in an edit to press OK has to switch it off
        // first.
        QVERIFY(dialog->EnterAsTab());
    }

    void okClosesOnlyWhenValuesAreAccepted_data()
    {
        QTest::addColumn<bool>("valuesOk");
        QTest::addColumn<bool>("byEnter"); // Enter pressing the default button
        QTest::newRow("accepted, OK clicked") << true << false;
        QTest::newRow("refused, OK clicked") << false << false;
        QTest::newRow("accepted, Enter") << true << true;
        QTest::newRow("refused, Enter") << false << true;
    }
    void okClosesOnlyWhenValuesAreAccepted()
    {
        QFETCH(bool, valuesOk);
        QFETCH(bool, byEnter);
        auto dialog = MakeForm<TDialogProbe>();
        dialog->valuesOk = valuesOk;
        // With this left on, Enter in the first edit would move the focus to the check box and
        // never reach the default button.
        dialog->SetEnterAsTab(false);
        KTest::ModalAnswerer answerer;
        // exec() blocks until the dialog closes, so the key press or click is queued beforehand
        // and runs inside the modal loop.
        answerer.enqueue([&](QWidget *modal) {
            QCOMPARE(modal, dialog.get());
            if (byEnter) {
                dialog->first->setFocus();
                pressEnter(dialog->first);
            } else {
                QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
            }
            // After a refusal the dialog is still open, and without this Cancel exec() would not
            // return. The Rejected result of the refused rows comes from here.
            if (dialog->isVisible())
                dialog->CancelBtn->click();
        });
        const int result = dialog->exec();
        // Exactly one check in the refused rows too, which shows that the Cancel that ends them
        // does not ask for the values again.
        QCOMPARE(dialog->checks, 1);
        QCOMPARE(result, valuesOk ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void escapeCancels()
    {
        auto dialog = MakeForm<TDialogProbe>();
        QVERIFY(showAndActivate(dialog.get()));
        dialog->first->setFocus();
        // The key goes to the focused edit, not to the dialog, so this also shows that the edit
        // lets Escape through.
        QTest::keyClick(dialog->first, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dialog->checks, 0);
    }

    void enterActsAsTab_data()
    {
        QTest::addColumn<bool>("enterAsTab");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("focusAfter"); // "closed" when the dialog was accepted
        QTest::addColumn<QString>("memoText");
        QTest::newRow("edit to check box") << true << "first"
                                           << "check"
                                           << "";
        QTest::newRow("check box to memo") << true << "check"
                                           << "memo"
                                           << "";
        // A multi-line memo needs Enter for itself: the focus stays and the text becomes a single
        // line break.
        QTest::newRow("memo keeps Enter") << true << "memo"
                                          << "memo"
                                          << "\n";
        QTest::newRow("without EnterAsTab Enter presses OK") << false << "first"
                                                             << "closed"
                                                             << "";
        // A tool button is left out of the Enter-as-Tab handling even when that is on, so the key
        // reaches the default button and the dialog is accepted.
        QTest::newRow("on a tool button Enter presses OK") << true << "tool"
                                                           << "closed"
                                                           << "";
    }
    void enterActsAsTab()
    {
        QFETCH(bool, enterAsTab);
        QFETCH(QString, from);
        QFETCH(QString, focusAfter);
        QFETCH(QString, memoText);
        auto dialog = MakeForm<TDialogProbe>();
        dialog->SetEnterAsTab(enterAsTab);
        QVERIFY(showAndActivate(dialog.get()));
        // Built after MakeForm, because the control pointers are still null before it.
        const QHash<QString, QWidget *> controls { { QStringLiteral("first"), dialog->first },
            { QStringLiteral("check"), dialog->check }, { QStringLiteral("memo"), dialog->memo },
            { QStringLiteral("tool"), dialog->tallButton } };
        QWidget *start = controls.value(from);
        start->setFocus();
        // QWidget::focusWidget gives the child that last took the focus within this window, even
        // if the window is not active. The check confirms that the start control accepted the
        // focus before the key is sent.
        QCOMPARE(dialog->focusWidget(), start);
        pressEnter(start);
        if (focusAfter == QLatin1String("closed")) {
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        } else {
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->focusWidget(), controls.value(focusAfter));
        }
        // Compared in all rows, so an Enter that moves the focus to the memo must not also insert
        // a line break there.
        QCOMPARE(dialog->memo->toPlainText(), memoText);
    }

    // Enter-as-Tab is at its default here, so a focused push button must be exempt from it. The
    // focused Cancel also wins over the default OK, as the rejected result and the missing value
    // check show.
    void enterOnAFocusedButtonPressesIt()
    {
        auto dialog = MakeForm<TDialogProbe>();
        QVERIFY(showAndActivate(dialog.get()));
        dialog->CancelBtn->setFocus();
        pressEnter(dialog->CancelBtn);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dialog->checks, 0);
    }

    void helpButtonNeedsKeywordAndFile_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("ownFile");
        QTest::addColumn<bool>("applicationFile");
        QTest::addColumn<QString>("opened"); // file name opened, empty: button hidden
        QTest::newRow("no keyword") << "" << true << true << "";
        QTest::newRow("no file") << "employees" << false << false << "";
        // Both files exist in this row, so it settles the order: the dialog's own file wins over
        // the application's.
        QTest::newRow("own file") << "employees" << true << true << "own.html";
        QTest::newRow("application file") << "employees" << false << true << "app.html";
    }
    void helpButtonNeedsKeywordAndFile()
    {
        QFETCH(QString, keyword);
        QFETCH(bool, ownFile);
        QFETCH(bool, applicationFile);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("own.html"));
        const QString app = dir.filePath(QStringLiteral("app.html"));
        // Creates only the files that the row asks for. The paths are handed over in any case, so
        // the "application file" row covers an own path that is set but has no file behind it.
        for (const auto &[name, make] :
            { std::pair { own, ownFile }, std::pair { app, applicationFile } }) {
            if (make) {
                QFile f(name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("<html></html>");
            }
        }
        SetApplicationHelpFile(app);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

        auto dialog = MakeForm<TDialogProbe>();
        dialog->SetHelpKeyword(keyword);
        dialog->SetHelpFile(own);
        QVERIFY(showAndActivate(dialog.get()));
        // A child counts as visible only while its window is shown, so the dialog has to be on
        // screen before this is asked.
        QCOMPARE(dialog->HelpBtn->isVisible(), !opened.isEmpty());
        if (opened.isEmpty()) {
            // The catcher is a local object, so the handler is removed on this early return as
            // well as after the click.
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
            return;
        }
        QTest::mouseClick(dialog->HelpBtn, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(QFileInfo(catcher.urls.first().toLocalFile()).fileName(), opened);
        // The keyword travels as the URL fragment: the "own file" row opens own.html#employees.
        QCOMPARE(catcher.urls.first().fragment(), keyword);
    }

    void defaultApplicationHelpFileIsInTheDataFolder()
    {
        QVERIFY(ApplicationHelpFile().endsWith(QLatin1String("/Kadrix.html")));
        // A missing file must be reported by the return value.
        QVERIFY(!OpenHelpFile(QStringLiteral("/nonexistent/Kadrix.html")));
    }

    void tallSpeedButtonsShrinkToOneTextLine()
    {
        auto dialog = MakeForm<TDialogProbe>();
        dialog->show();
        // The limit is one line of text plus 8 pixels: with a font height of 17 the button goes
        // from 30 to 25, despite its fixed size. The small one, at 18, is already below the limit
        // and keeps its height. A font line of more than 22 pixels would leave the tall button
        // nothing to shrink.
        QCOMPARE(dialog->tallButton->height(), dialog->fontMetrics().height() + 8);
        QCOMPARE(dialog->smallButton->height(), 18);
    }

    void dialogControlsCanBeDisabledExceptLabels()
    {
        auto dialog = MakeForm<TDialogProbe>();
        dialog->SetDialogControlsEnabled(false);
        QVERIFY(!dialog->memo->isEnabled());
        QVERIFY(!dialog->check->isEnabled());
        QVERIFY(!dialog->OkBtn->isEnabled());
        const auto labels = dialog->findChildren<QLabel *>();
        // The form layout makes a label for each row with a text. Without this check an empty list
        // would let the loop below pass without testing anything.
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels)
            QVERIFY(label->isEnabled());
        // Enabling must reach the same controls again, both in the client area and on the buttons
        // panel.
        dialog->SetDialogControlsEnabled(true);
        QVERIFY(dialog->memo->isEnabled());
        QVERIFY(dialog->OkBtn->isEnabled());
    }
};

KADRIX_TEST_MAIN(TestTemplates)
#include "tst_templates.moc"
