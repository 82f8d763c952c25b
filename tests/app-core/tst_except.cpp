// The exception dispatcher, its channels, the extended error dialog and the application object
// that reports exceptions escaping event handlers.
#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "ExtErrorBox.h"
#include "KApplication.h"
#include "KStatusBar.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using KTest::ModalAnswerer;

// A dataset stand-in: the dispatcher reads the SQL of any sender with an "SQL" property.
class TestQuery : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ sql)
public:
    // The SQL is fixed at construction; the object name, which reports also show, is set
    // separately by the tests.
    explicit TestQuery(const QString &sql, QObject *parent = nullptr)
        : QObject(parent)
        , m_sql(sql)
    { }
    QString sql() const { return m_sql; }

private:
    QString m_sql;
};

// Records every report it receives, in a log shared with other channels.
class RecordingChannel : public TCustomExceptChannel
{
    Q_OBJECT
public:
    // The log belongs to the test and is reached through a plain pointer, so it must outlive the
    // channel. The tests declare the list before the handler, which makes it the last to be
    // destroyed.
    RecordingChannel(TExceptHandler *owner, int kind, QString name, QStringList *log)
        : TCustomExceptChannel(owner)
        , m_kind(kind)
        , m_name(std::move(name))
        , m_log(log)
    { }
    // The kind is the number of the mask bit that lets a report through, and the tests also pass
    // values that have no such bit.
    int channelKind() const override { return m_kind; }
    void handleExcept(const KExceptRecord &record) override
    {
        // Name "c" and message "m" give "c:m". The description is not logged.
        m_log->append(m_name % QLatin1Char(':') % record.ExceptMessage);
    }

private:
    int m_kind;
    QString m_name;
    QStringList *m_log; // not owned
};

// A status-line channel that cannot write its line.
class FailingStatusChannel : public TStatusExceptChannel
{
    Q_OBJECT
public:
    using TStatusExceptChannel::TStatusExceptChannel;
    // Answers whether the dispatcher should disable this channel once it has thrown; each data row
    // sets its own value.
    bool disableAfterFailure() const override { return m_disable; }
    void handleExcept(const KExceptRecord &) override
    {
        // Counted before the throw, so a failed call counts too.
        ++calls;
        throw std::runtime_error("строка состояния недоступна");
    }
    bool m_disable = false;
    int calls = 0;
};

namespace {

// The program's own set-up: a main window with its status bar and the two standard channels.
struct ProgramShell
{
    // Declared first and owner of the other two objects. It is destroyed after the destructor
    // body, when the dispatcher has already been uninstalled.
    QMainWindow main;
    TKStatusBar *bar = nullptr; // owned by main
    TExceptHandler *handler = nullptr; // owned by main

    // Builds the window first, then the dispatcher with its channels, and installs the dispatcher
    // last, so no report can meet a half-built set. The flag chooses between the extended dialog
    // and the plain message box as the second channel.
    explicit ProgramShell(bool extendedDialog = true)
    {
        bar = new TKStatusBar(&main);
        bar->setObjectName(QStringLiteral("StatusBar"));
        main.setStatusBar(bar);
        main.resize(400, 300);
        main.show();
        SetMainForm(&main);
        handler = new TExceptHandler(&main);
        // Channels run in ascending priority, so 1 puts the status line before the dialog at 200:
        // the line is written before the modal dialog holds up the call.
        handler->AddChannel<TStatusExceptChannel>(1, true);
        if (extendedDialog)
            handler->AddChannel<TExDlgExceptChannel>(200, true);
        else
            handler->AddChannel<TDialogsExceptChannel>(200, true);
        InstallExceptHandler(handler);
    }
    // Uninstalls the dispatcher and clears the main form while both objects still exist; the
    // window member, with its children, is destroyed only after this body.
    ~ProgramShell()
    {
        RemoveExceptHandler();
        SetMainForm(nullptr);
    }
};

// What a test saw of one extended error dialog.
struct ExtBoxSeen
{
    QString description;
    QStringList visible; // object names of the visible fields
    QString copyText;
    // The starting values of this field and the next are the opposite of what the test expects, 0
    // and no hourglass, so a dialog that was not recorded cannot pass.
    int waitCount = -1;
    bool hourGlass = true;
};

// The order here is the order of names in ExtBoxSeen::visible, so the expected lists must follow
// it. SqlMemo, CodeEdit and CategoryEdit appear in none of those lists, which makes a row fail if
// one of them is shown.
const char *const kExtFields[] = { "DescriptionMemo", "MessageMemo", "ObjectNameEdit",
    "ObjectClassEdit", "SqlMemo", "ExceptClassEdit", "CodeEdit", "CategoryEdit" };

// Queues an answer that records the extended dialog and closes it with Escape.
void expectExtBox(ModalAnswerer &answerer, ExtBoxSeen *seen)
{
    // Runs while the reporting call is still blocked in the dialog, since the fields and the busy
    // count can be read only then. The record is captured as a pointer and must live until the
    // dialog has closed.
    answerer.enqueue([seen](QWidget *modal) {
        auto *box = qobject_cast<TExtErrorBox *>(modal);
        // Another kind of window is closed at once so that the test does not hang; the record then
        // keeps its starting values and the checks on it fail.
        if (!box) {
            modal->close();
            return;
        }
        seen->description
            = box->findChild<QPlainTextEdit *>(QStringLiteral("DescriptionMemo"))->toPlainText();
        for (const char *name : kExtFields) {
            QWidget *w = box->findChild<QWidget *>(QLatin1String(name));
            // isVisible() is true only if the parents are visible too, so this works only on a
            // dialog that is already shown.
            if (w && w->isVisible())
                seen->visible << QLatin1String(name);
        }
        seen->copyText = box->copyText();
        seen->waitCount = WaitCount();
        seen->hourGlass = QApplication::overrideCursor() != nullptr;
        // Closing comes last, after everything has been read.
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

// Data rows can hold only a name, so this turns the name into a real throw of the matching type.
// The report gets its class name from the thrown object.
[[noreturn]] void throwKind(const QString &kind, const QString &message)
{
    if (kind == QLatin1String("kelDb"))
        throw EKelDbError(message);
    if (kind == QLatin1String("base"))
        throw EKadrixException(message);
    if (kind == QLatin1String("outOfRange"))
        throw std::out_of_range(message.toStdString());
    // Serves "runtime" and also a name not listed above.
    throw std::runtime_error(message.toStdString());
}

} // namespace

// A test installs a dispatcher, through ProgramShell or as a local, makes a report and then
// compares three traces: the channel log, the windows ModalAnswerer saw and the status line.
// Answers have to be queued before the report, because a modal dialog keeps the reporting call
// from returning. The installed dispatcher, the main form and the busy count are shared by the
// whole process.
class TestExcept : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Needed even after a passing test: extendedDialogShowsRowsWithContent leaves the busy count
    // at 2. Quiet mode needs no reset here, as it is a state of the handler and goes with it.
    void cleanup()
    {
        RemoveExceptHandler();
        SetMainForm(nullptr);
        ResetWait();
    }

    // The main form and its status bar are in place, so the silence can come only from the missing
    // dispatcher.
    void reportWithoutDispatcherShowsNothing()
    {
        QMainWindow main;
        auto *bar = new TKStatusBar(&main);
        bar->setObjectName(QStringLiteral("StatusBar"));
        main.setStatusBar(bar);
        SetMainForm(&main);
        ModalAnswerer answerer;

        HandleExcept(std::runtime_error("сбой"), &main, QStringLiteral("Ошибка загрузки данных!"));
        HandleSqlExcept(std::runtime_error("сбой"), nullptr, QStringLiteral("select 1"));
        // Gives a box or status text that was merely queued the chance to appear before the
        // checks.
        QCoreApplication::processEvents();

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(bar->simpleText(), QString());
        QCOMPARE(ExceptHandler(), nullptr);
    }

    // Tests that install a handler from their own stack rely on this: its destructor has to clear
    // the installed pointer, or later reports would reach a dead object.
    void destroyedDispatcherUninstallsItself()
    {
        auto *handler = new TExceptHandler;
        InstallExceptHandler(handler);
        QCOMPARE(ExceptHandler(), handler);
        delete handler;
        QCOMPARE(ExceptHandler(), nullptr);
        // Nothing is compared here; the call only has to return without touching the deleted
        // handler.
        HandleExcept(std::runtime_error("x"), nullptr, QString());
    }

    // Given one channel of a kind, a mask and the quiet mode, when a report is made, then the
    // channel receives it only when its kind survives the mask.
    void channelReceivesOnlyKindsInTheMask_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("received");
        // Bit n of the mask admits kind n. 510 is 2 + 4 + ... + 256, bits 1 to 8; 184 is 8 + 16 +
        // 32 + 128, bits 3, 4, 5 and 7. Hence kind 0 fails under 510, and kinds 1 and 2 fail under
        // 184.
        QTest::newRow("dialog, standard") << 1 << 510 << false << true;
        QTest::newRow("status, standard") << 2 << 510 << false << true;
        QTest::newRow("kind 8, standard") << 8 << 510 << false << true;
        QTest::newRow("kind 0 is not in 510") << 0 << 510 << false << false;
        QTest::newRow("kind 9 is not in 510") << 9 << 510 << false << false;
        QTest::newRow("dialog, log only") << 1 << 184 << false << false;
        QTest::newRow("status, log only") << 2 << 184 << false << false;
        QTest::newRow("kind 3, log only") << 3 << 184 << false << true;
        QTest::newRow("kind 7, log only") << 7 << 184 << false << true;
        QTest::newRow("dialog, quiet") << 1 << 510 << true << false;
        QTest::newRow("status, quiet") << 2 << 510 << true << false;
        // 510 contains bit 6 (64), so only quiet mode can hold this report back. Kind 3 below
        // still gets through in the same mode.
        QTest::newRow("kind 6, quiet") << 6 << 510 << true << false;
        QTest::newRow("kind 3, quiet") << 3 << 510 << true << true;
        QTest::newRow("kind 15, all bits") << 15 << 0xFFFF << false << true;
        // The mask has 16 bits, so kinds above 15 have no bit at all. A negative kind needs a
        // check of its own, because shifting by a negative count is undefined in C++.
        QTest::newRow("kind 16 never") << 16 << 0xFFFF << false << false;
        QTest::newRow("negative kind never") << -1 << 0xFFFF << false << false;
    }
    void channelReceivesOnlyKindsInTheMask()
    {
        QFETCH(int, kind);
        QFETCH(int, mask);
        QFETCH(bool, quiet);
        QFETCH(bool, received);
        // Declared before the handler so that it outlives the channel writing to it.
        QStringList log;
        TExceptHandler handler;
        handler.AddChannel(
            new RecordingChannel(&handler, kind, QStringLiteral("c"), &log), 10, true);
        InstallExceptHandler(&handler);
        if (quiet)
            SuppressErrorDialogs();

        HandleExcept(std::runtime_error("m"), nullptr, QString(), quint16(mask));

        QCOMPARE(log, received ? QStringList { QStringLiteral("c:m") } : QStringList());
        // Quiet mode is a switch, not a counter.
        SuppressErrorDialogs();
        // In the quiet rows this one call answers two suppressions, so a counter would still be at
        // 1 and the check below would fail.
        RestoreErrorDialogs();
        QVERIFY(!handler.quietMode());
    }

    // Both channels have kind 1 and differ only in the enabled flag, so the flag alone explains
    // the missing "off:m".
    void disabledChannelReceivesNothing()
    {
        QStringList log;
        TExceptHandler handler;
        handler.AddChannel(
            new RecordingChannel(&handler, 1, QStringLiteral("off"), &log), 1, false);
        handler.AddChannel(new RecordingChannel(&handler, 1, QStringLiteral("on"), &log), 2, true);
        InstallExceptHandler(&handler);
        HandleExcept(std::runtime_error("m"), nullptr, QString());
        QCOMPARE(log, QStringList { QStringLiteral("on:m") });
    }

    void logOnlyAndQuietReportsShowNothing_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("description");
        QTest::newRow("mask 184") << 184 << false << QString();
        QTest::newRow("mask 184 with description") << 184 << false << QStringLiteral("Сбой!");
        QTest::newRow("quiet, standard mask") << 510 << true << QString();
        QTest::newRow("quiet with description") << 510 << true << QStringLiteral("Сбой!");
    }
    void logOnlyAndQuietReportsShowNothing()
    {
        QFETCH(int, mask);
        QFETCH(bool, quiet);
        QFETCH(QString, description);
        // Uses the real status and dialog channels, where the mask test above uses a recording
        // one.
        ProgramShell shell;
        // No answer is queued yet, as no window is expected before the normal report at the end.
        ModalAnswerer answerer;
        if (quiet)
            SuppressErrorDialogs();

        HandleExcept(
            EKelDbError(QStringLiteral("нет соединения")), nullptr, description, quint16(mask));
        QCoreApplication::processEvents();

        QVERIFY(answerer.seen().isEmpty());
        // The status line has to stay empty too: quiet mode and mask 184 stop more than the
        // dialog.
        QCOMPARE(shell.bar->simpleText(), QString());

        // Back to normal: the same report is shown again.
        RestoreErrorDialogs();
        // Without a description even the extended channel shows a plain message box, so pressing
        // OK is the right answer here.
        answerer.press(QMessageBox::Ok);
        HandleExcept(EKelDbError(QStringLiteral("нет соединения")), nullptr, QString());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(shell.bar->simpleText(), QStringLiteral("ОШИБКА! нет соединения..."));
    }

    // The silent exception of a cancelled or already reported operation reaches no channel.
    void silentExceptionIsNotReported()
    {
        ProgramShell shell;
        ModalAnswerer answerer;
        // The description does not help the report through: the exception type alone decides.
        HandleExcept(EAbort(QStringLiteral("прервано")), nullptr, QStringLiteral("Сбой!"));
        HandleSqlExcept(EAbort(QString()), nullptr, QStringLiteral("select 1"));
        QCoreApplication::processEvents();
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(shell.bar->simpleText(), QString());
    }

    // Given a report without description (or a plain dialog channel), the error box lists every
    // known detail and ends with the exception class.
    void plainErrorBoxText_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("withSender"); // a TestQuery
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("senderSql");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedStatus");

        QTest::newRow("message only")
            << true << "runtime"
            << "Диск переполнен" << false << QString() << QString() << QString() << QString()
            << "Диск переполнен\n\nКласс exception: std::runtime_error"
            << "ОШИБКА! Диск переполнен...";
        // The box trims the message, but the status line keeps its spaces and turns the line break
        // into one more. Two spaces and that one give the three before the dots.
        QTest::newRow("own class, trimmed message")
            << true << "base"
            << "  пусто  \n"
            << false << QString() << QString() << QString() << QString()
            << "пусто\n\nКласс exception: Exception"
            << "ОШИБКА!   пусто   ...";
        // An empty message leaves no blank paragraph behind: the text starts directly with the
        // class line.
        QTest::newRow("empty message") << true << "outOfRange"
                                       << "" << false << QString() << QString() << QString()
                                       << QString() << "Класс exception: std::out_of_range"
                                       << "ОШИБКА! ...";
        // The report passes no SQL of its own, so the statement comes from the sender's property,
        // with the trailing line breaks removed.
        QTest::newRow("query sender gives its SQL")
            << true << "kelDb"
            << "нет таблицы" << true << "qryEmployees"
            << "SELECT * FROM employees\r\n\r\n"
            << QString() << QString()
            << "нет таблицы\n\nОбъект, вызвавший ошибку: qryEmployees, класс: TestQuery\n\n"
               "SQL запрос: [SELECT * FROM employees]\n\nКласс exception: EKelDbError"
            << "ОШИБКА! нет таблицы...";
        // The sender still supplies its name and class; only its statement is replaced.
        QTest::newRow("given SQL wins over the sender's")
            << true << "kelDb"
            << "нет таблицы" << true << "qryEmployees"
            << "SELECT 1"
            << "DELETE FROM posts\n"
            << QString()
            << "нет таблицы\n\nОбъект, вызвавший ошибку: qryEmployees, класс: TestQuery\n\n"
               "SQL запрос: [DELETE FROM posts]\n\nКласс exception: EKelDbError"
            << "ОШИБКА! нет таблицы...";
        // Without a name the object line changes to one that gives just the class, and the empty
        // SQL produces no paragraph.
        QTest::newRow("unnamed sender gives its class")
            << true << "runtime"
            << "сбой" << true << QString() << "" << QString() << QString()
            << "сбой\n\nКласс, вызвавший ошибку: TestQuery\n\nКласс exception: std::runtime_error"
            << "ОШИБКА! сбой...";
        // Only this row uses the plain channel. The same report with the extended channel would
        // open TExtErrorBox instead, which extendedDialogShowsRowsWithContent covers. The
        // description leads here, and the message follows in quotes.
        QTest::newRow("plain channel with description")
            << false << "kelDb"
            << "нет соединения" << true << "qryPosts"
            << "" << QString() << "Ошибка загрузки данных!"
            << "Ошибка загрузки данных!\n\nСообщение: \"нет соединения\"\n\n"
               "Объект, вызвавший ошибку: qryPosts, класс: TestQuery\n\n"
               "Класс exception: EKelDbError"
            << "ОШИБКА! Ошибка загрузки данных! (нет соединения)...";
    }
    void plainErrorBoxText()
    {
        QFETCH(bool, extended);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, withSender);
        QFETCH(QString, senderName);
        QFETCH(QString, senderSql);
        QFETCH(QString, sql);
        QFETCH(QString, description);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedStatus);

        ProgramShell shell(extended);
        // Stays null in rows without a sender, and get() then passes a null sender to the report.
        std::unique_ptr<TestQuery> query;
        if (withSender) {
            query = std::make_unique<TestQuery>(senderSql);
            query->setObjectName(senderName);
        }
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        // A real throw, caught as the base class, is how program code meets its errors. The
        // expected class names show that the report still finds the derived type behind the
        // reference.
        try {
            throwKind(kind, message);
        } catch (const std::exception &e) {
            HandleSqlExcept(e, query.get(), sql, ExceptMaskStandard, 0, 0, description);
        }

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen &box = answerer.seen().first();
        // The window class separates this box from the extended dialog, which has the same title.
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList { QStringLiteral("OK") });
        QCOMPARE(box.text, expectedText);
        QCOMPARE(shell.bar->simpleText(), expectedStatus);
    }

    // Builds records directly, with no dispatcher or channel involved.
    void recordCarriesEveryField()
    {
        TestQuery query(QStringLiteral("SELECT id FROM posts\n"));
        query.setObjectName(QStringLiteral("qryPosts"));
        // The SQL argument is empty, so the statement is taken from the query, minus its final
        // line break. The last two arguments are the category, 7, and the code, 42; they differ so
        // that a swap would show.
        const KExceptRecord r = MakeExceptRecord(EKDbFilterError(QStringLiteral("плохой фильтр")),
            &query, QString(), QStringLiteral("Ошибка!"), 7, 42);
        QCOMPARE(r.ErrCategory, 7);
        QCOMPARE(r.ErrCode, 42);
        QCOMPARE(r.ExceptClass, QStringLiteral("EKDbFilterError"));
        QCOMPARE(r.ExceptMessage, QStringLiteral("плохой фильтр"));
        QCOMPARE(r.ObjectClass, QStringLiteral("TestQuery"));
        QCOMPARE(r.ObjectName, QStringLiteral("qryPosts"));
        QCOMPARE(r.SqlStatement, QStringLiteral("SELECT id FROM posts"));
        QCOMPARE(r.Description, QStringLiteral("Ошибка!"));

        // Without a sender or SQL the object fields and the statement stay empty, and only the
        // exception's own class is filled in.
        const KExceptRecord none
            = MakeExceptRecord(std::logic_error("x"), nullptr, QString(), QString());
        QCOMPARE(none.ExceptClass, QStringLiteral("std::logic_error"));
        QCOMPARE(none.ObjectClass, QString());
        QCOMPARE(none.ObjectName, QString());
        QCOMPARE(none.SqlStatement, QString());
    }

    // Given a description, the extended dialog shows the rows that have content, suspends the
    // busy counter while it is open and copies exactly its visible fields.
    void extendedDialogShowsRowsWithContent_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<bool>("withSender");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("copyText");

        // The sender has SQL in this row too, yet neither the visible fields nor the copied text
        // contain it.
        QTest::newRow("every row") << "нет соединения"
                                   << "qryEmployees" << true
                                   << QStringList { "DescriptionMemo", "MessageMemo",
                                          "ObjectNameEdit", "ObjectClassEdit", "ExceptClassEdit" }
                                   << "Ошибка загрузки данных!\nСообщение: нет соединения\n"
                                      "Объект, вызвавший ошибку: qryEmployees, класс: TestQuery\n"
                                      "Класс ошибки: EKelDbError";
        // A missing message removes both its field and its line in the copied text, and a missing
        // sender does the same for the object rows.
        QTest::newRow("no message, no sender")
            << "" << QString() << false << QStringList { "DescriptionMemo", "ExceptClassEdit" }
            << "Ошибка загрузки данных!\nКласс ошибки: EKelDbError";
        // Unlike the plain box, the dialog keeps both object fields for an unnamed sender, and the
        // copied line then has nothing before its comma.
        QTest::newRow("unnamed sender keeps the object row")
            << "нет соединения" << QString() << true
            << QStringList { "DescriptionMemo", "MessageMemo", "ObjectNameEdit", "ObjectClassEdit",
                   "ExceptClassEdit" }
            << "Ошибка загрузки данных!\nСообщение: нет соединения\n"
               "Объект, вызвавший ошибку: , класс: TestQuery\nКласс ошибки: EKelDbError";
    }
    void extendedDialogShowsRowsWithContent()
    {
        QFETCH(QString, message);
        QFETCH(QString, senderName);
        QFETCH(bool, withSender);
        QFETCH(QStringList, visible);
        QFETCH(QString, copyText);

        ProgramShell shell;
        TestQuery query(QStringLiteral("SELECT * FROM employees"));
        query.setObjectName(senderName);
        ModalAnswerer answerer;
        ExtBoxSeen seen;
        expectExtBox(answerer, &seen);
        // Two starts show that closing the dialog restores the full count; with one, a resume that
        // always set 1 would pass.
        StartWait();
        StartWait();

        // Returns only when the queued answer has closed the dialog, so the record is complete on
        // the next line.
        HandleExcept(EKelDbError(message), withSender ? &query : nullptr,
            QStringLiteral("Ошибка загрузки данных!"));

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().className, QStringLiteral("TExtErrorBox"));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Ошибка"));
        QCOMPARE(seen.description, QStringLiteral("Ошибка загрузки данных!"));
        QCOMPARE(seen.visible, visible);
        QCOMPARE(seen.copyText, copyText);
        // Recorded while the dialog was open, whereas the count of 2 below is read after it
        // closed.
        QCOMPARE(seen.waitCount, 0);
        QVERIFY(!seen.hourGlass);
        QCOMPARE(WaitCount(), 2);
        // The status line puts the message in brackets after the description and keeps the
        // brackets when the message is empty, giving "()".
        QCOMPARE(shell.bar->simpleText(),
            message.isEmpty()
                ? QStringLiteral("ОШИБКА! Ошибка загрузки данных! ()...")
                : QStringLiteral("ОШИБКА! Ошибка загрузки данных! (нет соединения)..."));
    }

    // One report leads to three answers in queue order: the error dialog, the information box
    // opened by its copy button, and the error dialog once more. A step out of order would hand an
    // answer to the wrong window.
    void copyButtonPutsTextOnClipboardAndSaysSo()
    {
        ProgramShell shell;
        ModalAnswerer answerer;
        QString copied;
        // The click is queued: the information box it opens must come up in the normal loop.
        answerer.enqueue([](QWidget *modal) {
            if (QAbstractButton *copy
                = ModalAnswerer::findButton(modal, QStringLiteral("Копировать")))
                QTimer::singleShot(0, copy, &QAbstractButton::click);
        });
        // Meant for the information box, so it has to be queued between the two answers for the
        // error dialog.
        answerer.press(QMessageBox::Ok);
        // Back on the error dialog once the information box is closed.
        answerer.enqueue([&copied](QWidget *modal) {
            // The clipboard is read before the dialog closes, so the text is already there while
            // the error is still on screen.
            copied = QGuiApplication::clipboard()->text();
            if (QAbstractButton *close
                = ModalAnswerer::findButton(modal, QStringLiteral("Закрыть")))
                close->click();
        });

        HandleExcept(std::runtime_error("нет места"), nullptr, QStringLiteral("Ошибка записи!"));

        const QString expected = QStringLiteral("Ошибка записи!\nСообщение: нет места\n"
                                                "Класс ошибки: std::runtime_error");
        // Zero left in the queue and three windows seen together prove that the whole sequence
        // ran, with no step skipped and no extra window.
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen().at(2).className, QStringLiteral("TExtErrorBox"));
        const ModalAnswerer::Seen &info = answerer.seen().at(1);
        QCOMPARE(info.title, QStringLiteral("Текст скопирован в буфер обмена Windows"));
        QCOMPARE(info.icon, QMessageBox::Information);
        QCOMPARE(info.text, expected);
        QCOMPARE(copied, expected);
    }

    // Compares three dialogs, each with fewer rows than the one before: full, without object, and
    // without object and message. They are shown directly and not modally, so no answers are
    // needed.
    void hiddenRowsShrinkTheWindow()
    {
        KExceptRecord full;
        full.Description = QStringLiteral("Ошибка загрузки данных!");
        full.ExceptMessage = QStringLiteral("нет соединения");
        full.ObjectName = QStringLiteral("qryEmployees");
        full.ObjectClass = QStringLiteral("TestQuery");
        full.ExceptClass = QStringLiteral("EKelDbError");
        full.SqlStatement = QStringLiteral("SELECT * FROM employees");
        // Each record is a copy of the previous one with fields cleared, so a difference in size
        // can come only from those rows.
        KExceptRecord noObject = full;
        noObject.ObjectName.clear();
        noObject.ObjectClass.clear();
        KExceptRecord bare = noObject;
        bare.ExceptMessage.clear();

        TExtErrorBox fullBox(full), noObjectBox(noObject), bareBox(bare);
        for (TExtErrorBox *b : { &fullBox, &noObjectBox, &bareBox })
            b->show();
        QVERIFY(QTest::qWaitForWindowExposed(&fullBox));
        // The exception class field lies below the object and message rows, so its top moves up by
        // whatever room those rows give back.
        auto classTop = [](TExtErrorBox &b) {
            return b.findChild<QLineEdit *>(QStringLiteral("ExceptClassEdit"))->y();
        };
        QVERIFY(fullBox.height() > noObjectBox.height());
        QVERIFY(noObjectBox.height() > bareBox.height());
        QVERIFY(classTop(fullBox) > classTop(noObjectBox));
        QVERIFY(classTop(noObjectBox) > classTop(bareBox));
        // The hidden rows take no room: what is left is the visible content.
        const int fullDrop = fullBox.height() - noObjectBox.height();
        // If the dialog is, say, 40 pixels shorter without the object, this field must also sit 40
        // pixels higher; a smaller shift would mean a gap had stayed behind.
        QCOMPARE(classTop(fullBox) - classTop(noObjectBox), fullDrop);
        // The statement is filled in although its field stays hidden, as the next check shows.
        QCOMPARE(fullBox.findChild<QPlainTextEdit *>(QStringLiteral("SqlMemo"))->toPlainText(),
            full.SqlStatement);
        QVERIFY(!fullBox.findChild<QPlainTextEdit *>(QStringLiteral("SqlMemo"))->isVisible());
        QCOMPARE(fullBox.property("HelpKeyword").toString(), QStringLiteral("IDH_EXTERRORBOX"));
        auto *close = fullBox.findChild<QPushButton *>(QStringLiteral("CloseBtn"));
        QCOMPARE(close->toolTip(), QStringLiteral("Закрыть сообщение об ошибке"));
        QVERIFY(close->isDefault());

        // Pictures are written only when this variable names a folder. The result of save() is not
        // checked, so a folder that does not exist does not fail the test.
        const QString shots = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            fullBox.grab().save(shots + QStringLiteral("/exterrorbox-full.png"));
            bareBox.grab().save(shots + QStringLiteral("/exterrorbox-bare.png"));
        }
    }

    // Given channels added with these priorities, the list is in ascending priority and a new
    // channel goes after the channels of the same priority.
    void channelsKeptInPriorityOrder_data()
    {
        QTest::addColumn<QList<int>>("priorities");
        QTest::addColumn<QList<int>>("positions"); // returned by each AddChannel
        QTest::addColumn<QString>("order"); // channel names in dispatch order
        // Here "a" stands for the dialog at 200 and "b" for the status line at 1. The later one is
        // put in front, so both calls return 0.
        QTest::newRow("program's channels, dialog first")
            << QList<int> { 200, 1 } << QList<int> { 0, 0 } << "b a";
        QTest::newRow("equal priorities keep their order")
            << QList<int> { 5, 5, 5 } << QList<int> { 0, 1, 2 } << "a b c";
        // a(100) goes to 0, b(1) before it to 0, c(100) after a to 2, d(0) to the front at 0, and
        // e(50) between b and a to 2. A returned position holds only until the next insertion.
        QTest::newRow("mixed") << QList<int> { 100, 1, 100, 0, 50 } << QList<int> { 0, 0, 2, 0, 2 }
                               << "d b e a c";
        // 300 becomes 255 and lands behind the real 255; -5 becomes 0 and stays ahead of the 0
        // added after it.
        QTest::newRow("clamped to 0..255")
            << QList<int> { 255, 300, -5, 0 } << QList<int> { 0, 1, 0, 1 } << "c d a b";
    }
    void channelsKeptInPriorityOrder()
    {
        QFETCH(QList<int>, priorities);
        QFETCH(QList<int>, positions);
        QFETCH(QString, order);
        QStringList log;
        TExceptHandler handler;
        QList<int> got;
        for (int i = 0; i < priorities.size(); ++i) {
            // Names are letters in order of adding, so the joined log shows directly how the order
            // changed.
            const QString name(QChar(QLatin1Char('a').unicode() + i));
            got << handler.AddChannel(
                new RecordingChannel(&handler, 1, name, &log), priorities.at(i), true);
        }
        QCOMPARE(got, positions);
        QCOMPARE(handler.channelCount(), int(priorities.size()));
        for (int i = 1; i < handler.channelCount(); ++i)
            QVERIFY(handler.channel(i - 1)->priority() <= handler.channel(i)->priority());
        // The list was just shown to be ascending, so checking its two ends against 0 and 255
        // covers the channels between them.
        QVERIFY(handler.channel(0)->priority() >= 0);
        QVERIFY(handler.channel(handler.channelCount() - 1)->priority() <= 255);

        InstallExceptHandler(&handler);
        HandleExcept(std::runtime_error("m"), nullptr, QString());
        // Removes ":m" from each entry, leaving the bare name: "b:m" becomes "b".
        for (QString &entry : log)
            entry.chop(2);
        QCOMPARE(log.join(QLatin1Char(' ')), order);
    }

    // Given a status channel that throws, the dialog still shows the report, and the channel's
    // failure is reported itself (to the other channels, with the channel as sender).
    void failingStatusChannelDoesNotStopTheDialog_data()
    {
        QTest::addColumn<bool>("disableAfterFailure");
        QTest::newRow("stays enabled") << false;
        QTest::newRow("disabled after failure") << true;
    }
    void failingStatusChannelDoesNotStopTheDialog()
    {
        QFETCH(bool, disableAfterFailure);
        // This window has no status bar; the failing channel throws before it would need one.
        QMainWindow main;
        SetMainForm(&main);
        TExceptHandler handler;
        auto *failing = new FailingStatusChannel(&handler);
        failing->m_disable = disableAfterFailure;
        handler.AddChannel(failing, 1, true);
        handler.AddChannel<TExDlgExceptChannel>(200, true);
        InstallExceptHandler(&handler);
        ModalAnswerer answerer;
        ExtBoxSeen failure, report;
        // The failure's dialog comes first. The status channel runs at priority 1 and its error is
        // reported at once, before the original report reaches the dialog channel at 200.
        expectExtBox(answerer, &failure);
        expectExtBox(answerer, &report);

        HandleExcept(std::runtime_error("диск недоступен"), nullptr,
            QStringLiteral("Ошибка сохранения данных!"));

        QCOMPARE(answerer.seen().size(), 2);
        // The dispatcher writes this description itself and puts the class name of the failed
        // channel in it.
        QCOMPARE(failure.description,
            QStringLiteral("Сбой обработки исключительной ситуации в канале "
                           "\"FailingStatusChannel\"!"));
        // The channel is the sender and has no object name, hence the empty place before the
        // comma.
        QCOMPARE(failure.copyText,
            QStringLiteral("Сбой обработки исключительной ситуации в канале "
                           "\"FailingStatusChannel\"!\n"
                           "Сообщение: строка состояния недоступна\n"
                           "Объект, вызвавший ошибку: , класс: FailingStatusChannel\n"
                           "Класс ошибки: std::runtime_error"));
        QCOMPARE(report.description, QStringLiteral("Ошибка сохранения данных!"));
        QCOMPARE(failing->calls, 1); // busy: not entered again by its own failure
        QCOMPARE(failing->enabled(), !disableAfterFailure);
        // The busy mark has to be cleared even though the channel left by an exception, or it
        // would be passed over in later reports.
        QVERIFY(!failing->busy());

        // The next report reaches the failing channel only while it is enabled.
        answerer.clearSeen();
        // Only an enabled channel fails again, which opens one more extended dialog ahead of the
        // report itself.
        if (!disableAfterFailure)
            expectExtBox(answerer, &failure);
        // This report has no description, so it appears as a plain message box and needs OK, not
        // Escape.
        answerer.press(QMessageBox::Ok);
        HandleExcept(std::runtime_error("снова"), nullptr, QString());
        QCOMPARE(failing->calls, disableAfterFailure ? 1 : 2);
        // Nothing left over and nothing unexpected means that exactly the queued windows appeared,
        // one or two depending on the row.
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    // Given the program's application object, an exception thrown by a timer's slot is reported
    // with the timer as sender and the program keeps delivering events.
    void exceptionFromSlotIsReportedByTheApplication_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("own exception")
            << "kelDb"
            << "Таблица не открыта\n\nОбъект, вызвавший ошибку: StartTimer, класс: QTimer\n\n"
               "Класс exception: EKelDbError";
        QTest::newRow("standard exception")
            << "runtime"
            << "Таблица не открыта\n\nОбъект, вызвавший ошибку: StartTimer, класс: QTimer\n\n"
               "Класс exception: std::runtime_error";
        // An int carries neither a message nor a class derived from std::exception, so the report
        // uses a fixed text and the name Exception.
        QTest::newRow("not an exception class")
            << "int"
            << "Неизвестная ошибка\n\nОбъект, вызвавший ошибку: StartTimer, класс: QTimer\n\n"
               "Класс exception: Exception";
    }
    void exceptionFromSlotIsReportedByTheApplication()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expectedText);
        // Catching what escapes a slot is the work of this application class, so the test makes
        // sense only with the main() at the end, which creates it.
        QVERIFY(qobject_cast<TKApplication *>(QCoreApplication::instance()));
        ProgramShell shell;
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);

        QTimer timer;
        timer.setObjectName(QStringLiteral("StartTimer"));
        // Fires again as soon as the event loop is free, so a second tick follows without a delay.
        timer.setInterval(0);
        int ticks = 0;
        connect(&timer, &QTimer::timeout, this, [&] {
            // The first tick throws. The second stops the timer, and by arriving at all it shows
            // that events are still delivered after the exception.
            if (++ticks == 1) {
                if (kind == QLatin1String("int"))
                    throw 42;
                throwKind(kind, QStringLiteral("Таблица не открыта"));
            }
            timer.stop();
        });
        timer.start();

        // The event loop runs inside this wait, so the throw, the report and the answer take place
        // here. Stopping at the second tick keeps the count from passing 2 before it is compared.
        QTRY_COMPARE(ticks, 2);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Ошибка"));
        QCOMPARE(answerer.seen().first().text, expectedText);
    }
};

// Written out because the tests need TKApplication as the application object.
int main(int argc, char **argv)
{
    // Called before the application object is created, so what it prepares is in place when that
    // object starts up.
    KTest::prepareProcess();
    TKApplication app(argc, argv);
    // Destroyed after the test object and before the application, so it exists for the whole run.
    KTest::TempProgramFolder folder;
    TestExcept tc;
    return KTest::runTests(tc, argc, argv);
}

#include "tst_except.moc"
