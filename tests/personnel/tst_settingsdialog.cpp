// The program settings dialog: its edits over the data module's values, OK writing all seven
// to the settings store, Cancel changing nothing, and values shared between workstations.

#include "PersonnelTestKit.h"

#include "ExceptHandler.h"
#include "ExtErrorBox.h"
#include "FormSettings.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>

using KTest::ModalAnswerer;

namespace {

// Counts the stored settings with an aggregate, which yields one row even for an empty table, so
// Field(0) can be read without an end-of-data check. The number is copied out before FreeQuery
// because the field belongs to the query.
int settingsRows(TKConnection *c)
{
    TKQuery *q = OpenQuery(c, QStringLiteral("SELECT Count(*) FROM ss_settings"), 30);
    const int n = q->Field(0)->AsInteger();
    FreeQuery(q);
    return n;
}

// The edits' current values as one line, for comparisons.
QString shown(const TFormSettings *d)
{
    // The order of the seven items must match values(), since the tests compare the two strings
    // directly. A new setting has to be added to both functions at the same position.
    return QStringList { d->edDateFmt->text(), d->edDateMask->text(), d->edPhoneMask->text(),
        d->edPassportMask->text(), d->edTeamTmpl->text(),
        QString::number(d->edWrnFileSize->value()), QString::number(d->edMaxFileSize->value()) }
        .join(u'|');
}

QString values(const TSystemParameters &p)
{
    return QStringList { p.DateFormat, p.DateMask, p.PhoneMask, p.DocNumberMask, p.TeamNameTemplate,
        QString::number(p.AttachWarnSize), QString::number(p.AttachMaxSize) }
        .join(u'|');
}

// Replaces an edit's text as the user would.
void retype(QLineEdit *edit, const QString &text)
{
    // Select and Delete come first so that an empty text leaves the edit empty. The keys pass
    // through the edit's own key handling, which setText would bypass.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    ModalAnswerer::typeText(edit, text);
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so row counts can be
// checked as absolute numbers. Q_OBJECT in a .cpp file is what makes the .moc include at the end
// necessary.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after m_db so that it is also destroyed before the database it was opened on.
    std::unique_ptr<KTest::SignedInData> m_data;

private Q_SLOTS:
    void init()
    {
        ResetWait();
        // SystemParameters() gives access to one shared object that outlives a test, so it returns
        // to its defaults before anything else here uses it.
        SystemParameters() = TSystemParameters();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_data = std::make_unique<KTest::SignedInData>();
        QVERIFY(m_data->open(*m_db, true));
        m_data->addUser(50, QStringLiteral("admin1"), 0, QStringLiteral("Secret-99"));
        QVERIFY(m_data->signIn(QStringLiteral("admin1"), QStringLiteral("Secret-99")));
    }
    void cleanup()
    {
        // The signed-in data goes before the database it was opened on.
        m_data.reset();
        m_db.reset();
        SystemParameters() = TSystemParameters();
    }

    // Cancel after typing leaves the values in memory and the store as they were.
    void cancelChangesNothing()
    {
        const QString before = values(SystemParameters());
        ModalAnswerer answerer;
        QString opened;
        QString focused;
        QString title;
        // Queued before ShowSettings(), because that call does not return while the modal dialog
        // is open.
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormSettings *>(modal);
            // The zero timer puts the work off until the dialog's event loop runs. By then the
            // outer lambda has returned, so its local d is captured by copy, while the test's own
            // locals are still alive and can be captured by reference. With modal as context, the
            // call is dropped if the dialog is gone.
            QTimer::singleShot(0, modal, [&, d] {
                if (!d)
                    return;
                title = d->windowTitle();
                // Read before any typing, so it shows what the dialog loaded.
                opened = shown(d);
                if (QWidget *w = QApplication::focusWidget())
                    focused = w->objectName();
                retype(d->edDateFmt, QStringLiteral("yyyy"));
                d->edMaxFileSize->setValue(5);
                const QString folder = qEnvironmentVariable("KADRIX_SCREENSHOT_DIR");
                if (!folder.isEmpty())
                    d->grab().save(QDir(folder).filePath(QStringLiteral("settings-dialog.png")));
                d->CancelBtn->click();
            });
        });
        ShowSettings();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(title, QStringLiteral("Параметры программы"));
        QCOMPARE(opened, before);
        QCOMPARE(focused, QStringLiteral("edDateFmt"));
        QCOMPARE(values(SystemParameters()), before);
        // The new database starts with no stored settings, so even one row would mean that Cancel
        // had saved something.
        QCOMPARE(settingsRows(m_data->Connection()), 0);
    }

    // OK takes the edits as typed (empty ones, quotes, a size of 0) and stores all seven, which
    // a second workstation then reads.
    void okStoresWhatWasTyped_data()
    {
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("dateMask");
        QTest::addColumn<QString>("teamTemplate");
        QTest::addColumn<int>("warnSize");
        QTest::addColumn<int>("maxSize");
        // A null QString serves as empty here because only joined strings are compared: with both
        // dates empty the line starts with "||" followed by the phone mask.
        QTest::newRow("empty date format and mask")
            << QString() << QString() << QStringLiteral("Бригада %.2d") << 1024 << 10240;
        QTest::newRow("spaces and quote kept")
            << QStringLiteral(" dd.MM.yy ") << QStringLiteral("!99/99/99;1;_")
            << QStringLiteral("Звено '%d'") << 0 << 0;
        QTest::newRow("largest sizes")
            << QStringLiteral("dd.mm.yyyy") << QStringLiteral("!99/99/9999;1;_")
            << QStringLiteral("Бригада №%d") << 2147483647 << 2147483647;
    }
    void okStoresWhatWasTyped()
    {
        QFETCH(QString, dateFormat);
        QFETCH(QString, dateMask);
        QFETCH(QString, teamTemplate);
        QFETCH(int, warnSize);
        QFETCH(int, maxSize);
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormSettings *>(modal);
            QTimer::singleShot(0, modal, [&, d] {
                if (!d)
                    return;
                retype(d->edDateFmt, dateFormat);
                retype(d->edDateMask, dateMask);
                retype(d->edTeamTmpl, teamTemplate);
                d->edWrnFileSize->setValue(warnSize);
                d->edMaxFileSize->setValue(maxSize);
                d->OkBtn->click();
            });
        });
        ShowSettings();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Starts from the defaults, so the phone and document masks, which the test does not
        // touch, must come through OK unchanged.
        TSystemParameters expected;
        expected.DateFormat = dateFormat;
        expected.DateMask = dateMask;
        expected.TeamNameTemplate = teamTemplate;
        expected.AttachWarnSize = warnSize;
        expected.AttachMaxSize = maxSize;
        QCOMPARE(values(SystemParameters()), values(expected));
        // Seven rows although only five edits were changed: the untouched masks are stored too.
        QCOMPARE(settingsRows(m_data->Connection()), 7);

        // Another workstation, with its own connection, reads what this one wrote.
        auto other = KTest::OpenConnection(*m_db);
        TSystemParameters read;
        // A marker that loading must overwrite, even with an empty string. In the first data row,
        // a load that skipped empty stored values would leave "unchanged" and fail the comparison.
        read.DateFormat = QStringLiteral("unchanged");
        QVERIFY(LoadSystemParameters(other.get(), read));
        QCOMPARE(values(read), values(expected));
    }

    // Given a settings table that fails, OK in the dialog shows one error box for the save, not
    // one or two for each setting.
    void failedSaveShowsOneErrorBox()
    {
        // Dropped only after init() has signed in, so the sign-in still has its table and the
        // failure falls on the save. The next test gets a new database.
        m_data->Connection()->Execute(QStringLiteral("DROP TABLE ss_settings"), 30);
        TExceptHandler handler;
        handler.AddChannel<TExDlgExceptChannel>(1, true);
        InstallExceptHandler(&handler);
        ModalAnswerer answerer;
        answerer.enqueue([&](QWidget *modal) {
            auto *d = qobject_cast<TFormSettings *>(modal);
            QTimer::singleShot(0, modal, [&, d] {
                if (!d)
                    return;
                retype(d->edDateFmt, QStringLiteral("dd/mm/yy"));
                QTest::mouseClick(d->OkBtn, Qt::LeftButton, {}, d->OkBtn->rect().center());
            });
        });
        QString errorText;
        // Second in the queue, so it answers the window that follows the settings dialog. The text
        // is copied before close() because the box may not outlive it.
        answerer.enqueue([&](QWidget *modal) {
            if (auto *box = qobject_cast<TExtErrorBox *>(modal))
                errorText = box->copyText();
            modal->close();
        });
        ShowSettings();
        QVERIFY(answerer.waitDone());
        RemoveExceptHandler();
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Two windows in all, the dialog at index 0 and the error box at index 1; a box for each
        // setting would raise the count.
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).className, QStringLiteral("TExtErrorBox"));
        QVERIFY2(errorText.contains(QStringLiteral("Параметры программы не сохранены.")),
            qPrintable(errorText));
    }

    // The size edits take whole numbers from 0 to 2147483647 only.
    void sizeEditsRange()
    {
        TFormSettings dialog;
        for (QSpinBox *spin : { dialog.edWrnFileSize, dialog.edMaxFileSize }) {
            // QSpinBox goes from 0 to 99 by default, so the upper limit holds only if the dialog
            // sets it.
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 2147483647);
            // setValue() clamps to the range instead of refusing the number, so -5 becomes 0.
            spin->setValue(-5);
            QCOMPARE(spin->value(), 0);
        }
    }
};

KADRIX_DB_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
