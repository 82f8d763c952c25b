// The record dialog templates over a real database: control preparation (read-only state,
// colours, hints, label styles), OK with pending texts and the required-field check with its
// three messages, the close guard, the colour marking group with its enable rules and −1
// semantics, the audit page, the id-name-notes dialog, the dataset state names, and
// screenshots of a record dialog and a colour dialog.

#include "AppStyleRecord.h"
#include "DbAuditDialogTemplate.h"
#include "DbColorDialogTemplate.h"
#include "DbDialogTemplate.h"
#include "DbTestKit.h"
#include "FormDbEditor.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KField.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

using KTest::Backend;

namespace {

// A record dialog of the person table: a required name, a required post picked from a list,
// a masked phone and notes.
class TPersonDialog : public TDbDialogTemplate
{
public:
    // The post list is passed in, while the person record is attached later by each test through
    // the inherited DataSource. The controls can therefore be bound here before any record is
    // known.
    explicit TPersonDialog(TKDataSet *posts, QWidget *parent = nullptr)
        : TDbDialogTemplate(parent)
    {
        // A second data source feeds the choices of the post box, apart from DataSource, which
        // carries the edited record. The dialog owns this object, while the posts dataset stays
        // with the test that passed it in.
        ListSource = new TKDataSource(this);
        ListSource->SetDataSet(posts);
        auto *grid = new QGridLayout(ClientArea());
        grid->setContentsMargins(10, 10, 10, 10);
        lbName = new QLabel(QStringLiteral("Фамилия Имя Отчество:"), ClientArea());
        deName = new TKDbEdit(ClientArea());
        lbPost = new QLabel(QStringLiteral("Должность:"), ClientArea());
        dePost = new TKDbLookupComboBox(ClientArea());
        lbPhone = new QLabel(QStringLiteral("Телефон 1:"), ClientArea());
        dePhone = new TKDbEdit(ClientArea());
        lbNotes = new QLabel(QStringLiteral("Дополнительные сведения:"), ClientArea());
        deNotes = new TKDbMemo(ClientArea());
        // The buddy link is more than a keyboard shortcut here: the template finds a caption's
        // data control through it, and with it the field that decides whether the caption is bold.
        // A caption without a buddy would keep its plain font.
        lbName->setBuddy(deName);
        lbPost->setBuddy(dePost);
        lbPhone->setBuddy(dePhone);
        lbNotes->setBuddy(deNotes);
        // The focus checks compare object names, so these strings must match the expected names in
        // the required-field rows, such as "dePost" and "deName".
        deName->setObjectName(QStringLiteral("deName"));
        dePost->setObjectName(QStringLiteral("dePost"));
        dePhone->setObjectName(QStringLiteral("dePhone"));
        deNotes->setObjectName(QStringLiteral("deNotes"));
        // Edits, the lookup box and the memo share the TKDbControl base, so one loop can bind them
        // all to the same source, each to its own column.
        const std::pair<TKDbControl *, const char *> bindings[] = { { deName, "name" },
            { dePost, "post_id" }, { dePhone, "phone" }, { deNotes, "notes" } };
        for (auto [control, name] : bindings) {
            control->SetDataSource(DataSource);
            control->SetDataField(QString::fromLatin1(name));
        }
        // The post box stores a key and shows a name: post_id 10 in the person record is looked up
        // as id 10 in the list, which reads "Инженер".
        dePost->SetListSource(ListSource);
        dePost->SetKeyField(QStringLiteral("id"));
        dePost->SetListField(QStringLiteral("name"));
        // The shortcut that empties the post also becomes part of the box's hint, where
        // hintsAndLimits looks for it.
        dePost->SetNullValueKey(QKeySequence(Qt::CTRL | Qt::Key_Delete));
        deNotes->SetWantReturns(false);
        grid->addWidget(lbName, 0, 0);
        grid->addWidget(deName, 0, 1);
        grid->addWidget(lbPost, 1, 0);
        grid->addWidget(dePost, 1, 1);
        grid->addWidget(lbPhone, 2, 0);
        grid->addWidget(dePhone, 2, 1);
        grid->addWidget(lbNotes, 3, 0, Qt::AlignTop);
        grid->addWidget(deNotes, 3, 1);
        grid->setColumnStretch(1, 1);
        // The size must stay above 300 by 150, the smallest picture screenshots() accepts, and
        // leave room for the long caption and the texts that checkLayout measures.
        resize(520, 260);
    }

    TKDataSource *ListSource;
    QLabel *lbName, *lbPost, *lbPhone, *lbNotes;
    TKDbEdit *deName;
    TKDbLookupComboBox *dePost;
    TKDbEdit *dePhone;
    TKDbMemo *deNotes;
};

// A colour dialog like a dictionary's: id, name, notes and a visibility box above the group.
class TMarkDialog : public TDbColorDialogTemplate
{
public:
    // The controls go into PropertyPanel, which the template provides next to its own colour
    // group, so nothing is said here about colours. The marking fields are handled by the base
    // class.
    explicit TMarkDialog(QWidget *parent = nullptr)
        : TDbColorDialogTemplate(parent)
    {
        auto *grid = new QGridLayout(PropertyPanel);
        grid->setContentsMargins(0, 0, 0, 0);
        auto *lbId = new QLabel(QStringLiteral("Код (ID):"), PropertyPanel);
        deId = new TKDbEdit(PropertyPanel);
        auto *lbName = new QLabel(QStringLiteral("Наименование:"), PropertyPanel);
        deName = new TKDbEdit(PropertyPanel);
        auto *lbNotes = new QLabel(QStringLiteral("Дополнительные сведения:"), PropertyPanel);
        deNotes = new TKDbMemo(PropertyPanel);
        // The box is bound to a column whose type differs by backend, a 0/1 integer domain on
        // PostgreSQL and BOOLEAN elsewhere, so both are exercised through the same control.
        deVisible = new TKDbCheckBox(
            QStringLiteral("Видимый (отображается в фильтре \"по умолчанию\")"), PropertyPanel);
        lbId->setBuddy(deId);
        lbName->setBuddy(deName);
        lbNotes->setBuddy(deNotes);
        const std::pair<TKDbControl *, const char *> bindings[] = { { deId, "id" },
            { deName, "name" }, { deNotes, "notes" }, { deVisible, "visible" } };
        for (auto [control, name] : bindings) {
            control->SetDataSource(DataSource);
            control->SetDataField(QString::fromLatin1(name));
        }
        // The key is shown but must not be typed over, even while the record is being edited.
        deId->SetReadOnly(true);
        deId->setMaximumWidth(100);
        deNotes->SetWantReturns(false);
        deNotes->setMaximumHeight(70);
        grid->addWidget(lbId, 0, 0);
        grid->addWidget(deId, 1, 0);
        grid->addWidget(lbName, 2, 0);
        grid->addWidget(deName, 3, 0);
        grid->addWidget(lbNotes, 4, 0);
        grid->addWidget(deNotes, 5, 0);
        grid->addWidget(deVisible, 6, 0);
        setWindowTitle(QStringLiteral("Категории: редактирование"));
    }

    TKDbEdit *deId, *deName;
    TKDbMemo *deNotes;
    TKDbCheckBox *deVisible;
};

// A person dialog on the two-page template. It fills the property page with a name; the audit page
// and its four edits come from the base class, fed by the created, creator, changed and changer
// columns.
class TPersonAuditDialog : public TDbAuditDialogTemplate
{
public:
    explicit TPersonAuditDialog(QWidget *parent = nullptr)
        : TDbAuditDialogTemplate(parent)
    {
        auto *layout = new QGridLayout(tsProperty);
        auto *label = new QLabel(QStringLiteral("Фамилия Имя Отчество:"), tsProperty);
        deName = new TKDbEdit(tsProperty);
        deName->SetDataSource(DataSource);
        deName->SetDataField(QStringLiteral("name"));
        label->setBuddy(deName);
        layout->addWidget(label, 0, 0);
        layout->addWidget(deName, 0, 1);
        // The empty second row takes the spare height, which keeps the name at the top of the
        // page.
        layout->setRowStretch(1, 1);
        resize(520, 240);
    }
    TKDbEdit *deName;
};

// Shows the dialog without a nested event loop, so the test goes on and can drive it. The result
// is false when the window does not become active in time, hence each caller wraps the call in
// QVERIFY.
bool showDialog(QWidget *dialog)
{
    dialog->show();
    // The tests ask for keyboard focus, and a widget has it only in the active window, so
    // activation is requested and then awaited.
    QApplication::setActiveWindow(dialog);
    return QTest::qWaitForWindowActive(dialog);
}

// The leaf controls a user sees, in window coordinates.
QList<QPair<QWidget *, QRect>> visibleLeafControls(QWidget *window)
{
    QList<QPair<QWidget *, QRect>> result;
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // The search is recursive and also finds widgets of child dialogs, which are windows of
        // their own. They are dropped here, as are controls on a tab page that is not showing.
        if (w->window() != window || !w->isVisible())
            continue;
        // Only controls that carry text or take input count. Panels and group boxes always cover
        // their own children and would be reported as overlaps.
        const bool leaf = qobject_cast<QLabel *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<QAbstractButton *>(w);
        if (!leaf)
            continue;
        bool inner = false; // a part of a composite control (the edit box of a combo box)
        // All ancestors up to the window are examined, since the inner part may sit several levels
        // deep. The scroll buttons of a tab bar are left out in the same way.
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            inner = inner || qobject_cast<QComboBox *>(p) || qobject_cast<QTabBar *>(p);
        // Positions are converted to the window's coordinates because controls with different
        // parents could not be compared otherwise.
        if (!inner)
            result << qMakePair(w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    }
    return result;
}

// Builds the text of a failed layout check: class, object name and caption. Edits and other
// controls without a caption give an empty pair of quotes.
QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    // The three values go in through one arg() call, so a percent sign with a digit inside a
    // caption is not taken for another placeholder.
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

} // namespace

// The fixture builds a new database with three open tables for every test and data row, so a test
// may edit, delete or close what it likes. Most tests put a table into the wanted state, attach it
// to a dialog, show the dialog, then work its controls and look at the fields.
class TestDbDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Members are destroyed in reverse order of declaration: tables first, then the connection,
    // then the database. Keep that order, since the tables hold a plain pointer to the connection.
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TKTable> m_posts;
    std::unique_ptr<TKTable> m_person;
    std::unique_ptr<TKTable> m_marks;
    // Unlike the database this directory lives as long as the test object, so pictures saved
    // during a test stay until the end of the run.
    QTemporaryDir m_shots;

    // The values in params are bound to the question marks of the statement in order.
    void exec(const QString &sql, const QVariantList &params = {})
    {
        m_conn->Execute(sql, 30, params);
    }

    // Opens a whole table for editing and leaves it in the browse state, on its first record. The
    // caller owns the table and must release it before the connection.
    std::unique_ptr<TKTable> openTable(const QString &name)
    {
        auto table = std::make_unique<TKTable>();
        // The name is visible to tests: a control on a missing field shows it in its hint, as in
        // "tb_person.no_such_field".
        table->setObjectName(QStringLiteral("tb_") + name);
        table->SetConnection(m_conn.get());
        table->SetTableName(name);
        // Ordering by id makes the starting record predictable. The posts table opens on id 10,
        // and formDbEditorEditsARecord relies on that without searching.
        table->SetIndexFieldNames(QStringLiteral("id"));
        table->Open();
        return table;
    }

    // Creates the schema and the rows that the expected values in the tests are taken from. A
    // changed column width, NOT NULL or stored value here changes captions, length limits or
    // decoded colours there.
    void createTables()
    {
        // PostgreSQL does not convert an integer to BOOLEAN when inserting, and the last marks row
        // is written with a literal 1. A checked integer domain takes such values there.
        const bool pg = KTest::currentBackend() == Backend::PostgreSQL;
        if (pg)
            exec(QStringLiteral("CREATE DOMAIN bool01 AS INTEGER CHECK (VALUE IN (0, 1))"));
        // The width and the NOT NULL of name are both tested: the edit must stop at 64 characters
        // and its caption must be bold.
        exec(QStringLiteral("CREATE TABLE posts (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(64) NOT NULL, notes VARCHAR(255))"));
        // Here name and post_id are required, while phone and notes may be null, which gives the
        // tests both kinds of caption. No foreign key ties post_id to posts, so a test can delete
        // every post or write an unknown key.
        exec(QStringLiteral("CREATE TABLE person (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(128) NOT NULL, post_id INTEGER NOT NULL, "
                            "phone VARCHAR(16), notes VARCHAR(255), created TIMESTAMP, "
                            "creator VARCHAR(64), changed TIMESTAMP, changer VARCHAR(64))"));
        // The three marking columns accept null, so a record can be unmarked in two ways: by null
        // or by -1. The placeholder receives the column type for the backend.
        exec(QStringLiteral("CREATE TABLE marks (id INTEGER NOT NULL PRIMARY KEY, "
                            "name VARCHAR(64) NOT NULL, notes VARCHAR(255), visible %1, "
                            "cell_color INTEGER, font_color INTEGER, font_style INTEGER)")
                 .arg(pg ? "bool01" : "BOOLEAN"));
        // The ids 10 and 20 are the only posts; a key such as 99 is therefore certain not to be in
        // the list.
        exec(QStringLiteral("INSERT INTO posts (id, name, notes) VALUES (?, ?, ?)"),
            { 10, QStringLiteral("Инженер"), QStringLiteral("Ведёт объект") });
        exec(QStringLiteral("INSERT INTO posts (id, name) VALUES (?, ?)"),
            { 20, QStringLiteral("Мастер") });
        // The single person refers to post 10 and carries both audit stamps, which the audit test
        // later reads back as formatted text.
        exec(QStringLiteral("INSERT INTO person (id, name, post_id, phone, created, creator, "
                            "changed, changer) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { 1, QStringLiteral("Иванов Иван Иванович"), 10, QStringLiteral("900-111-22-33"),
                QDateTime(QDate(2024, 3, 5), QTime(9, 15, 0)), QStringLiteral("Администратор"),
                QDateTime(QDate(2024, 4, 1), QTime(17, 40, 5)), QStringLiteral("Кадровик") });
        // Mark 1 is unmarked by explicit -1 values in all three columns. Tests that start from
        // nothing use this record.
        exec(QStringLiteral("INSERT INTO marks (id, name, notes, visible, cell_color, font_color, "
                            "font_style) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { 1, QStringLiteral("Без выделения"), QVariant(), 1, -1, -1, -1 });
        // Mark 2 has everything set. Colours are stored with red in the lowest byte, so 0x00CCFFFF
        // is red FF, green FF, blue CC, and 0x000000C0 is a red of C0. Style 5 is bold (1) plus
        // underline (4).
        exec(QStringLiteral("INSERT INTO marks (id, name, notes, visible, cell_color, font_color, "
                            "font_style) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            { 2, QStringLiteral("Стажёры"), QStringLiteral("Первые три месяца"), 0, 0x00CCFFFF,
                0x000000C0, 5 });
        // Mark 3 leaves the marking columns out, so they are null and must be shown just like -1.
        exec(QStringLiteral("INSERT INTO marks (id, name, visible) VALUES (3, 'Пусто', 1)"));
        // The tables are opened after the inserts so that they load the finished rows.
        m_posts = openTable(QStringLiteral("posts"));
        m_person = openTable(QStringLiteral("person"));
        // Labels are set on the fields, where hints and messages get them. The " [#]" ending of
        // the post label is dropped in the hint but kept in the messages, and phone has no label
        // so that the fallback to the field name can be seen.
        m_person->FieldByName(QStringLiteral("name"))->SetDisplayLabel(QStringLiteral("ФИО"));
        m_person->FieldByName(QStringLiteral("post_id"))
            ->SetDisplayLabel(QStringLiteral("Должность [#]"));
        // A backslash makes the next character fixed, and each 0 stands for a digit to type. The
        // leading 9 and the dashes are thus given, nine digits are typed, and 001234567 becomes
        // 900-123-45-67, stored with its dashes.
        m_person->FieldByName(QStringLiteral("phone"))
            ->SetEditMask(QStringLiteral("\\900\\-000\\-00\\-00;1;_"));
        m_marks = openTable(QStringLiteral("marks"));
    }

    TKField *personField(const QString &name) const { return m_person->FieldByName(name); }

    // Renders the window to a PNG in the temporary directory and, when the environment variable
    // names a folder, copies the file there so that it outlives the run.
    void saveShot(QWidget *window, const QString &name)
    {
        const QImage image = window->grab().toImage();
        QVERIFY(!image.isNull());
        const QString file = m_shots.filePath(name);
        QVERIFY(image.save(file));
        const QByteArray target = qgetenv("KADRIX_SCREENSHOT_DIR");
        if (!target.isEmpty()) {
            const QString copy = QDir(QString::fromLocal8Bit(target)).filePath(name);
            // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first.
            // The result is ignored because usually there may be nothing to remove.
            QFile::remove(copy);
            QVERIFY(QDir().mkpath(QString::fromLocal8Bit(target)));
            QVERIFY(QFile::copy(file, copy));
        }
    }

    // Nothing a user reads overlaps or is cut off.
    static void checkLayout(QWidget *window)
    {
        // Hidden controls are absent from this list, so the check covers just the state and the
        // tab page on show at the time of the call.
        const auto controls = visibleLeafControls(window);
        // Guards against passing on an empty list. Even the small id, name and notes dialog shows
        // three captions and three fields, which is six.
        QVERIFY(controls.size() > 5);
        for (int i = 0; i < controls.size(); ++i) {
            const QRect rect = controls.at(i).second;
            QVERIFY2(window->rect().contains(rect), qPrintable(describe(controls.at(i).first)));
            // Starting at i + 1 compares each pair once and never a control with itself.
            for (int j = i + 1; j < controls.size(); ++j) {
                QVERIFY2(!rect.intersects(controls.at(j).second),
                    qPrintable(describe(controls.at(i).first) + QStringLiteral(" overlaps ")
                        + describe(controls.at(j).first)));
            }
            // A caption must be at least as wide as its size hint. Wrapped, empty and horizontally
            // centred labels are exempt, since their width need not follow the text.
            if (auto *label = qobject_cast<QLabel *>(controls.at(i).first)) {
                QVERIFY2(label->width() >= label->sizeHint().width() || label->wordWrap()
                        || label->text().isEmpty() || label->alignment() & Qt::AlignHCenter,
                    qPrintable(describe(label)));
            }
            if (auto *edit = qobject_cast<QLineEdit *>(controls.at(i).first)) {
                // The room for text is the width less the frame on both sides and four pixels
                // more. The displayed text is measured, so mask characters count too.
                const int room = edit->width()
                    - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
                QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->displayText()) <= room,
                    qPrintable(describe(edit) + edit->displayText()));
            }
            if (auto *button = qobject_cast<QAbstractButton *>(controls.at(i).first))
                QVERIFY2(
                    button->width() >= button->sizeHint().width(), qPrintable(describe(button)));
        }
    }

private Q_SLOTS:
    // Runs once before all tests, whereas init() runs before each test and each data row.
    void initTestCase()
    {
        QVERIFY(m_shots.isValid());
        m_shots.setAutoRemove(true);
    }
    // Runs before every data row as well, so rows never see each other's changes. If the database
    // cannot be made, the failed check keeps the test itself from running.
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        createTables();
    }
    // Releases users before what they use: tables, then their connection, then the database, which
    // by then has no open connection from this fixture.
    void cleanup()
    {
        m_marks.reset();
        m_person.reset();
        m_posts.reset();
        m_conn.reset();
        m_db.reset();
    }

    // ---- preparation -----------------------------------------------------------------------

    void preparationFollowsState_data()
    {
        // Insert counts as editing just like edit; the browse state alone gives a dialog for
        // viewing.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("editing");
        QTest::newRow("view") << "browse" << false;
        QTest::newRow("edit") << "edit" << true;
        QTest::newRow("insert") << "insert" << true;
    }
    void preparationFollowsState()
    {
        QFETCH(QString, state);
        QFETCH(bool, editing);
        // The dataset is put into its state before the dialog sees it, because the preparation on
        // showing reads that state. The browse row needs no call, as a table opens in browse.
        if (state == QLatin1String("edit"))
            m_posts->Edit();
        else if (state == QLatin1String("insert"))
            m_posts->Insert();
        auto dialog = MakeForm<TFormDbEditor>();
        dialog->DataSource->SetDataSet(m_posts.get());
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Свойства"));
        // isHidden() asks whether the button itself was hidden, independent of the visibility of
        // its parents.
        QCOMPARE(dialog->OkBtn->isHidden(), !editing);
        QCOMPARE(dialog->OkBtn->isEnabled(), editing);
        QCOMPARE(dialog->OkBtn->toolTip(), QStringLiteral("Сохранить изменения и закрыть окно"));

        // An editable control has the system window colour behind its text; a locked one takes on
        // the background of its parent, so the user can tell them apart.
        const QColor windowColor = StyleColorToQColor(clSysWindow);
        // The controls have different types, so each is cast to the shared base to form one list.
        for (TKDbControl *control :
            { static_cast<TKDbControl *>(dialog->deId), static_cast<TKDbControl *>(dialog->deName),
                static_cast<TKDbControl *>(dialog->deNotes) }) {
            QWidget *w = control->ControlWidget();
            // The id stays locked in every row, which shows that the control's own read-only
            // setting wins over the editing state.
            const bool editable = editing && control != dialog->deId;
            QCOMPARE(control->ReadOnly(), !editable);
            QCOMPARE(control->CanEdit(), editable);
            const QWidget *parent = w->parentWidget();
            const QColor expected
                = editable ? windowColor : parent->palette().color(parent->backgroundRole());
            QCOMPARE(w->palette().color(QPalette::Base), expected);
        }
        QVERIFY(dialog->deId->isReadOnly());
        QCOMPARE(dialog->deName->isReadOnly(), !editing);
        QCOMPARE(dialog->deNotes->isReadOnly(), !editing);
        // A required field's caption is bold; the others are not.
        QVERIFY(dialog->lbName->font().bold());
        QVERIFY(!dialog->lbNotes->font().bold());
        QVERIFY(dialog->lbId->font().bold()); // the key column is NOT NULL too
        // The limit comes from the VARCHAR(64) column; the dialog sets none of its own in this
        // test.
        QCOMPARE(dialog->deName->maxLength(), 64);
        // The name gets the focus in all three states, not the id above it, which can never be
        // edited.
        QVERIFY(dialog->deName->hasFocus());
    }

    void viewOnlyLocksEveryControl_data()
    {
        QTest::addColumn<QString>("dialogKind");
        QTest::newRow("record dialog") << "person";
        QTest::newRow("colour dialog") << "marks";
        QTest::newRow("audit dialog") << "audit";
    }
    // Attaches tables that are in browse to each kind of dialog, then walks every widget rather
    // than a fixed list, so controls supplied by the templates are covered too.
    void viewOnlyLocksEveryControl()
    {
        QFETCH(QString, dialogKind);
        TFormPtr<TDbDialogTemplate> dialog;
        if (dialogKind == QLatin1String("person")) {
            dialog.reset(new TPersonDialog(m_posts.get()));
            dialog->DataSource->SetDataSet(m_person.get());
        } else if (dialogKind == QLatin1String("marks")) {
            // Mark 2 has all marking values set, so the colour group is tested as locked even when
            // there is something to change.
            QVERIFY(m_marks->Locate(QStringLiteral("id"), 2));
            dialog.reset(new TMarkDialog);
            dialog->DataSource->SetDataSet(m_marks.get());
        } else {
            dialog.reset(new TPersonAuditDialog);
            dialog->DataSource->SetDataSet(m_person.get());
        }
        // The dialogs are built with new because their type depends on the row and they are held
        // by a base pointer. CreateForm() is then called by hand, before showing.
        dialog->CreateForm();
        QVERIFY(showDialog(dialog.get()));
        QVERIFY(dialog->OkBtn->isHidden());
        QVERIFY(!dialog->Editing());
        int checked = 0;
        const auto widgets = dialog->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // Captions, buttons and panels give no data control here and are skipped, as are data
            // controls that have no read-only state.
            TKDbControl *control = DbControlOf(w);
            if (!control || !control->HasReadOnly())
                continue;
            ++checked;
            QVERIFY2(control->ReadOnly(), qPrintable(w->objectName()));
            QVERIFY2(!control->CanEdit(), qPrintable(w->objectName()));
            // A check box has no text to lock, so it is clicked for real: the click must leave the
            // mark as it was.
            if (auto *box = qobject_cast<QCheckBox *>(w)) {
                const bool before = box->isChecked();
                box->click();
                QCOMPARE(box->isChecked(), before);
            } else if (!qobject_cast<QComboBox *>(w)) {
                // Combo boxes are left out of the colour comparison; the others must blend into
                // their parent.
                const QWidget *parent = w->parentWidget();
                QCOMPARE(w->palette().color(QPalette::Base),
                    parent->palette().color(parent->backgroundRole()));
            }
        }
        // Without a minimum the test would pass even if the loop had recognised no control at all.
        QVERIFY(checked >= 3);
        // The clicks above must not have moved either table into editing, including the one not
        // attached in this row.
        QCOMPARE(m_person->State(), TDataSetState::dsBrowse);
        QCOMPARE(m_marks->State(), TDataSetState::dsBrowse);
    }

    void hintsAndLimits()
    {
        m_person->Edit();
        auto dialog = MakeForm<TPersonDialog>(m_posts.get());
        dialog->DataSource->SetDataSet(m_person.get());
        // The field name is changed to a missing one before showing, so the preparation has to
        // cope with it. Despite the table being in edit, this control must end up locked.
        dialog->deNotes->SetDataField(QStringLiteral("no_such_field"));
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(dialog->deName->toolTip(), QStringLiteral("ФИО"));
        // The hint is the label without its " [#]" ending plus the shortcut for emptying the box.
        // The shortcut is turned into native text here as well, so the comparison holds on each
        // platform.
        QCOMPARE(dialog->dePost->toolTip(),
            QStringLiteral("Должность (удалить значение: %1)")
                .arg(QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText)));
        QCOMPARE(dialog->dePhone->toolTip(), QStringLiteral("phone"));
        // A control on a missing field is read-only and named by dataset and field.
        QCOMPARE(dialog->deNotes->toolTip(), QStringLiteral("tb_person.no_such_field"));
        QVERIFY(dialog->deNotes->ReadOnly());
        QCOMPARE(dialog->deName->maxLength(), 128);
        // The mask was set on the field in createTables, not on the edit, so this shows that the
        // control takes it over.
        QVERIFY(dialog->dePhone->IsMasked());
        QVERIFY(dialog->lbPost->font().bold());
        QVERIFY(!dialog->lbPhone->font().bold());
        QVERIFY(!dialog->lbNotes->font().bold());
    }

    // A positive tag is a sum of style bits: 1 bold, 2 italic, 4 underline, 8 strikeout. It
    // replaces the rule for required fields, so tag 4 on the required name is underlined but not
    // bold, and tag 10 is 2 + 8, italic and struck out. Zero and negative tags leave the decision
    // to the field.
    void labelTagStyles_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strikeOut");
        QTest::newRow("no tag, required") << 0 << "name" << true << false << false << false;
        QTest::newRow("no tag, optional") << 0 << "notes" << false << false << false << false;
        QTest::newRow("tag 3, optional") << 3 << "notes" << true << true << false << false;
        QTest::newRow("tag 3, required") << 3 << "name" << true << true << false << false;
        QTest::newRow("tag 4, required") << 4 << "name" << false << false << true << false;
        QTest::newRow("tag 10, optional") << 10 << "notes" << false << true << false << true;
        QTest::newRow("tag 15") << 15 << "notes" << true << true << true << true;
        QTest::newRow("negative tag, required") << -1 << "name" << true << false << false << false;
    }
    // Builds a minimal dialog from the bare template with two captions, one leading to a data edit
    // and one to an ordinary edit. The captions, fonts and tags are in place before showing, when
    // the styles are applied.
    void labelTagStyles()
    {
        QFETCH(int, tag);
        QFETCH(QString, fieldName);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(bool, strikeOut);
        m_person->Edit();
        auto dialog = MakeForm<TDbDialogTemplate>();
        dialog->DataSource->SetDataSet(m_person.get());
        auto *layout = new QVBoxLayout(dialog->ClientArea());
        auto *label = new QLabel(QStringLiteral("Подпись:"), dialog->ClientArea());
        auto *edit = new TKDbEdit(dialog->ClientArea());
        auto *plainLabel = new QLabel(QStringLiteral("Без поля:"), dialog->ClientArea());
        auto *plainEdit = new QLineEdit(dialog->ClientArea());
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(plainLabel);
        layout->addWidget(plainEdit);
        edit->SetDataSource(dialog->DataSource);
        edit->SetDataField(fieldName);
        label->setBuddy(edit);
        plainLabel->setBuddy(plainEdit);
        // The tag travels as a dynamic property named "Tag", so an ordinary QLabel can carry it.
        label->setProperty("Tag", tag);
        plainLabel->setProperty("Tag", 0);
        // Every style set beforehand: a tag sets exactly its bits.
        QFont styled = label->font();
        styled.setBold(true);
        styled.setItalic(true);
        styled.setUnderline(true);
        styled.setStrikeOut(true);
        // Without a positive tag the caption starts from its normal font. If bold had been set
        // beforehand, the row for the optional field could not tell whether the template made it
        // bold.
        if (tag > 0)
            label->setFont(styled);
        plainLabel->setFont(styled);
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(label->font().bold(), bold);
        // For tags of zero or less only bold is compared; the other three columns of those rows
        // play no part.
        if (tag > 0) {
            QCOMPARE(label->font().italic(), italic);
            QCOMPARE(label->font().underline(), underline);
            QCOMPARE(label->font().strikeOut(), strikeOut);
        }
        // A label whose buddy is no data control keeps its font.
        QCOMPARE(plainLabel->font(), styled);
    }

    // ---- OK and the required-field check ---------------------------------------------------

    void requiredFieldCheck_data()
    {
        // An empty message means that OK must succeed. An empty focused column means that the
        // focus must stay where the test put it, in the notes.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        // Faults in how the list is wired up are reported as errors, and the focus does not move,
        // since the user cannot repair them in the box. Problems with the values are warnings that
        // lead to the control.
        const QString notConnected
            = QStringLiteral("Поле 'Должность [#]' не подключено к списку значений!");
        QTest::newRow("list without dataset") << "no list dataset"
                                              << "Ошибка" << notConnected << "";
        QTest::newRow("key field not in the list") << "wrong key field"
                                                   << "Ошибка" << notConnected << "";
        QTest::newRow("empty dictionary")
            << "empty dictionary"
            << "Предупреждение"
            << QStringLiteral("Для поля 'Должность [#]' не настроен справочник значений!")
            << "dePost";
        QTest::newRow("closed dictionary")
            << "closed dictionary"
            << "Предупреждение"
            << QStringLiteral("Для поля 'Должность [#]' не настроен справочник значений!")
            << "dePost";
        // A key that is set but missing from the list is treated like no key: the user sees an
        // empty box in both cases and gets the same message.
        QTest::newRow("key not in the list")
            << "unknown key"
            << "Предупреждение" << QStringLiteral("Поле 'Должность [#]' должно быть заполнено!")
            << "dePost";
        QTest::newRow("null key") << "null key"
                                  << "Предупреждение"
                                  << QStringLiteral("Поле 'Должность [#]' должно быть заполнено!")
                                  << "dePost";
        QTest::newRow("empty name")
            << "empty name"
            << "Предупреждение" << QStringLiteral("Поле 'ФИО' должно быть заполнено!") << "deName";
        QTest::newRow("everything filled") << "filled"
                                           << ""
                                           << ""
                                           << "";
    }
    // Each row spoils one thing after the dialog is attached and before it is shown, presses OK,
    // and then expects either one message with the dialog still open or a silent close.
    void requiredFieldCheck()
    {
        QFETCH(QString, setup);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        m_person->Edit();
        auto dialog = MakeForm<TPersonDialog>(m_posts.get());
        dialog->DataSource->SetDataSet(m_person.get());
        if (setup == QLatin1String("no list dataset"))
            dialog->ListSource->SetDataSet(nullptr);
        else if (setup == QLatin1String("wrong key field"))
            dialog->dePost->SetKeyField(QStringLiteral("post_key"));
        else if (setup == QLatin1String("empty dictionary")) {
            // The rows are deleted through the connection, behind the back of the open table, so
            // it must be read again before the list is empty for the dialog.
            exec(QStringLiteral("DELETE FROM posts"));
            m_posts->Requery();
        } else if (setup == QLatin1String("closed dictionary"))
            m_posts->Close();
        else if (setup == QLatin1String("unknown key"))
            personField(QStringLiteral("post_id"))->SetAsInteger(99);
        else if (setup == QLatin1String("null key"))
            personField(QStringLiteral("post_id"))->Clear();
        else if (setup == QLatin1String("empty name"))
            personField(QStringLiteral("name"))->Clear();
        QVERIFY(showDialog(dialog.get()));
        // The focus starts on a control that no message points to. If it ends up on the post or
        // the name, the check has moved it there.
        dialog->deNotes->setFocus();

        KTest::ModalAnswerer answerer;
        // The answer is queued before the click because the click does not return while the
        // message box is open. In the row that succeeds nothing is queued, and a message would
        // show up in seen().
        if (!message.isEmpty())
            answerer.press(QMessageBox::Ok);
        dialog->OkBtn->click();
        QVERIFY(answerer.waitDone());
        if (message.isEmpty()) {
            QCOMPARE(answerer.seen().size(), 0);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QVERIFY(!dialog->isVisible());
            return;
        }
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, caption);
        QCOMPARE(answerer.seen().at(0).text, message);
        QVERIFY(dialog->isVisible());
        // Rejected is also the value of a dialog that has not finished, so together with the
        // visibility this means that OK was refused.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // A dialog may have no focus widget, so the null case is turned into an empty name instead
        // of being dereferenced.
        QCOMPARE(dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString(),
            focused.isEmpty() ? QStringLiteral("deNotes") : focused);
    }

    void okWritesPendingText()
    {
        // Given a name typed without leaving the edit, when OK is pressed, then the name is in
        // the field and the dialog closes with OK.
        m_person->Edit();
        auto dialog = MakeForm<TPersonDialog>(m_posts.get());
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showDialog(dialog.get()));
        dialog->deName->setFocus();
        dialog->deName->selectAll();
        KTest::ModalAnswerer::typeText(dialog->deName, QStringLiteral("Петров Пётр"));
        // At this point the new name is still pending in the edit's data link. That makes sure the
        // click on OK is what writes it, not an earlier loss of focus.
        QVERIFY(dialog->deName->DataLink().Modified());
        dialog->OkBtn->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(personField(QStringLiteral("name"))->AsString(), QStringLiteral("Петров Пётр"));
        // OK has closed the dialog but the record is still to be saved, which the test does
        // itself.
        m_person->Post();
    }

    // An unfinished phone number must stop OK with an error naming the field, keep the old value
    // in the record, and leave the edit ready for the rest of the number.
    void okRefusesAnIncompleteMask()
    {
        m_person->Edit();
        auto dialog = MakeForm<TPersonDialog>(m_posts.get());
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showDialog(dialog.get()));
        dialog->dePhone->setFocus();
        dialog->dePhone->selectAll();
        // The mask supplies the 9 and the dash, so four typed digits give 900-12 and leave five
        // digits open.
        QTest::keyClicks(dialog->dePhone, "0012");
        KTest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        dialog->OkBtn->click();
        QVERIFY(answerer.waitDone());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Ошибка"));
        // The phone field has no label, so the message must name it by its column.
        QVERIFY2(answerer.seen().at(0).text.contains(QStringLiteral("'phone'")),
            qPrintable(answerer.seen().at(0).text));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->focusWidget(), dialog->dePhone);
        QCOMPARE(personField(QStringLiteral("phone"))->AsString(), QStringLiteral("900-111-22-33"));
        // The cursor waits at the first missing digit; completed, the number goes in.
        QCOMPARE(dialog->dePhone->cursorPosition(), 6);
        // The remaining five digits continue at position 6, right after 900-12 counted from zero,
        // and complete 900-123-45-67.
        QTest::keyClicks(dialog->dePhone, "34567");
        dialog->OkBtn->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(personField(QStringLiteral("phone"))->AsString(), QStringLiteral("900-123-45-67"));
    }

    // ---- close guard -------------------------------------------------------------------------

    void closeGuard_data()
    {
        QTest::addColumn<bool>("cancelEnabled");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        // With Cancel enabled, every way out closes the dialog without a question, although the
        // record is in edit.
        for (const char *how : { "Cancel", "Escape", "close", "OK" })
            QTest::addRow("cancel enabled, %s", how) << true << QString::fromLatin1(how) << true;
        // A disabled Cancel button cannot be pressed; the window's other ways are refused.
        for (const char *how : { "Escape", "close", "OK" }) {
            // Among the rows with Cancel disabled, the comparison yields true for OK alone; Escape
            // and closing the window must be refused.
            QTest::addRow("cancel disabled, %s", how)
                << false << QString::fromLatin1(how) << (qstrcmp(how, "OK") == 0);
        }
    }
    // The state of the Cancel button acts as the switch for the whole dialog: while it is
    // disabled, a close that would discard changes is answered with a warning, and saving through
    // OK remains possible.
    void closeGuard()
    {
        QFETCH(bool, cancelEnabled);
        QFETCH(QString, how);
        QFETCH(bool, closes);
        m_person->Edit();
        auto dialog = MakeForm<TPersonDialog>(m_posts.get());
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showDialog(dialog.get()));
        // A dialog that saved dependent records disables Cancel to force OK.
        dialog->CancelBtn->setEnabled(cancelEnabled);
        KTest::ModalAnswerer answerer;
        // An answer is prepared only for rows that expect the warning. In the others a surprise
        // message would be counted below.
        if (!closes)
            answerer.press(QMessageBox::Ok);
        if (how == QLatin1String("Cancel"))
            dialog->CancelBtn->click();
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            dialog->close();
        else
            dialog->OkBtn->click();
        QVERIFY(answerer.waitDone());
        QCOMPARE(!dialog->isVisible(), closes);
        if (closes) {
            QCOMPARE(answerer.seen().size(), 0);
            // Closing by Escape or by the window itself must give the same result as Cancel, so a
            // caller can treat them alike.
            QCOMPARE(dialog->result(),
                int(how == QLatin1String("OK") ? QDialog::Accepted : QDialog::Rejected));
            return;
        }
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Внимание!"));
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("Невозможно закрыть окно с отменой внесенных изменений, так как "
                           "внесены изменения в подчиненные структуры!"));
        // Enabled again, the same way closes it.
        dialog->CancelBtn->setEnabled(true);
        // Whatever way the row tried before, it ends with reject(), which must now go through.
        dialog->reject();
        QVERIFY(!dialog->isVisible());
    }

    // ---- colour marking --------------------------------------------------------------------

    void colourGroupDecodes_data()
    {
        // The columns give the three boxes and then the working values behind them, which are
        // defined even when a box is not checked.
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("cellChecked");
        QTest::addColumn<bool>("fontChecked");
        QTest::addColumn<bool>("styleChecked");
        QTest::addColumn<int>("cellColor");
        QTest::addColumn<int>("fontColor");
        QTest::addColumn<int>("fontStyle");
        // With -1 in the fields the boxes are off, the colours fall back to the system window and
        // text colours, and the style to 0. They are not the raw -1.
        QTest::newRow("no marking (-1)")
            << 1 << false << false << false << int(clSysWindow) << int(clSysWindowText) << 0;
        // All three fields hold real values, so they come through unchanged and every box is
        // checked.
        QTest::newRow("marked") << 2 << true << true << true << 0x00CCFFFF << 0x000000C0 << 5;
        QTest::newRow("null counts as none")
            << 3 << false << false << false << int(clSysWindow) << int(clSysWindowText) << 0;
    }
    // Opens the dialog on one record and compares the boxes, the working values and the preview
    // text with each other's expected state. The record is in edit, so an unwanted write would be
    // possible and is looked for at the end.
    void colourGroupDecodes()
    {
        QFETCH(int, id);
        QFETCH(bool, cellChecked);
        QFETCH(bool, fontChecked);
        QFETCH(bool, styleChecked);
        QFETCH(int, cellColor);
        QFETCH(int, fontColor);
        QFETCH(int, fontStyle);
        QVERIFY(m_marks->Locate(QStringLiteral("id"), id));
        m_marks->Edit();
        auto dialog = MakeForm<TMarkDialog>();
        dialog->DataSource->SetDataSet(m_marks.get());
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(dialog->ColorGroupBox->title(), QStringLiteral(" Выделение цветом или шрифтом "));
        QCOMPARE(dialog->CellColorCheckBox->isChecked(), cellChecked);
        QCOMPARE(dialog->FontColorCheckBox->isChecked(), fontChecked);
        QCOMPARE(dialog->FontStyleCheckBox->isChecked(), styleChecked);
        QCOMPARE(dialog->CellColor(), cellColor);
        QCOMPARE(dialog->FontColor(), fontColor);
        QCOMPARE(dialog->FontStyle(), fontStyle);
        // The preview must show the working values, so with an unmarked record it is painted in
        // the system colours.
        const QPalette preview = dialog->TestText->palette();
        QCOMPARE(preview.color(QPalette::Window), StyleColorToQColor(cellColor));
        QCOMPARE(preview.color(QPalette::WindowText), StyleColorToQColor(fontColor));
        // Bit 1 is bold and bit 4 underline: for style 5 both are set, for style 0 neither.
        QCOMPARE(dialog->TestText->font().bold(), bool(fontStyle & 1));
        QCOMPARE(dialog->TestText->font().underline(), bool(fontStyle & 4));
        // No row sets the italic bit 2, so false is right for every one of them.
        QCOMPARE(dialog->TestText->font().italic(), false);
        QCOMPARE(dialog->BoldCheckBox->isChecked(), bool(fontStyle & 1));
        QCOMPARE(dialog->UnderlineCheckBox->isChecked(), bool(fontStyle & 4));
        QCOMPARE(dialog->ItalicCheckBox->isChecked(), false);
        // Reading the record did not change it.
        QVERIFY(!m_marks->Modified());
    }

    // The expected string has one digit per control, 1 for enabled. Its pairs read box and button
    // for the background, box and button for the font colour, then the style box and its four
    // style choices taken as one.
    void colourEnableRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected"); // enabled: cell box, cell button, font box,
                                               // font button, style box, style boxes
        QTest::newRow("view") << "browse" << 2 << "000000";
        QTest::newRow("edit, all marked") << "edit" << 2 << "111111";
        // On an unmarked record the three main boxes can be checked, but what depends on them is
        // still off, which gives 10 three times.
        QTest::newRow("edit, nothing marked") << "edit" << 1 << "101010";
        // A read-only font colour field switches off digits three and four and leaves its
        // neighbours alone.
        QTest::newRow("font colour read-only") << "font read-only" << 2 << "110011";
        // When the dataset lacks the style column altogether, digits five and six are off and the
        // dialog still works for the two colours.
        QTest::newRow("no style field") << "no style field" << 2 << "111100";
    }
    void colourEnableRules()
    {
        QFETCH(QString, setup);
        QFETCH(int, id);
        QFETCH(QString, expected);
        // The query is declared ahead of the dialog, so it is destroyed after it and the dialog
        // never refers to a dataset that is gone.
        std::unique_ptr<TKQuery> query;
        TKDataSet *dataSet = m_marks.get();
        if (setup == QLatin1String("no style field")) {
            query = std::make_unique<TKQuery>();
            query->setObjectName(QStringLiteral("qrMarks"));
            query->SetConnection(m_conn.get());
            // The column font_style is left out of the selection on purpose; notes and visible are
            // missing as well, so two other controls of the dialog have no field either.
            query->SetSQL(QStringLiteral("SELECT id, name, cell_color, font_color FROM marks"));
            query->Open();
            dataSet = query.get();
        }
        QVERIFY(dataSet->Locate(QStringLiteral("id"), id));
        // The field is locked before the record goes into edit and before the dialog looks at it.
        if (setup == QLatin1String("font read-only"))
            dataSet->FieldByName(QStringLiteral("font_color"))->SetReadOnly(true);
        if (setup != QLatin1String("browse"))
            dataSet->Edit();
        auto dialog = MakeForm<TMarkDialog>();
        dialog->DataSource->SetDataSet(dataSet);
        QVERIFY(showDialog(dialog.get()));
        auto flag = [](const QWidget *w) { return w->isEnabled() ? u'1' : u'0'; };
        QString styles;
        for (const QCheckBox *box : { dialog->BoldCheckBox, dialog->ItalicCheckBox,
                 dialog->UnderlineCheckBox, dialog->StrikeCheckBox })
            styles += flag(box);
        // The four style boxes must all be on or all be off. After that the first of them can
        // stand for the group in the comparison.
        QVERIFY(styles == QStringLiteral("0000") || styles == QStringLiteral("1111"));
        const QString actual = QString() + flag(dialog->CellColorCheckBox)
            + flag(dialog->CellColorBtn) + flag(dialog->FontColorCheckBox)
            + flag(dialog->FontColorBtn) + flag(dialog->FontStyleCheckBox) + styles.at(0);
        QCOMPARE(actual, expected);

        // Checking a box enables what belongs to it, unchecking disables it again.
        if (setup == QLatin1String("edit") && id == 1) {
            // This part uses the row where nothing is marked, so each box starts unchecked and its
            // dependants start disabled. The first click on a box therefore has to enable them.
            dialog->FontStyleCheckBox->click();
            QVERIFY(dialog->BoldCheckBox->isEnabled());
            dialog->CellColorCheckBox->click();
            QVERIFY(dialog->CellColorBtn->isEnabled());
            dialog->CellColorCheckBox->click();
            QVERIFY(!dialog->CellColorBtn->isEnabled());
        }
    }

    void checkingWithoutPickingLeavesRecordUnmarked()
    {
        // Given a record without marking, when the background box is checked without picking
        // a colour, then the field gets the system window colour, a negative value, and the
        // record reads back as unmarked.
        QVERIFY(m_marks->Locate(QStringLiteral("id"), 1));
        m_marks->Edit();
        auto dialog = MakeForm<TMarkDialog>();
        dialog->DataSource->SetDataSet(m_marks.get());
        QVERIFY(showDialog(dialog.get()));
        dialog->CellColorCheckBox->click();
        QVERIFY(dialog->CellColorCheckBox->isChecked());
        TKField *cell = m_marks->FieldByName(QStringLiteral("cell_color"));
        // The system colour constant is written as it is, not turned into a concrete colour. Read
        // as a signed integer it is below zero, like the -1 for no marking.
        QCOMPARE(cell->AsInteger(), int(clSysWindow));
        QVERIFY(cell->AsInteger() < 0);
        QCOMPARE(
            dialog->TestText->palette().color(QPalette::Window), StyleColorToQColor(clSysWindow));
        m_marks->Post();
        // Saving and reading again takes the value from the database, which shows that the column
        // keeps the negative number.
        m_marks->Requery();
        QVERIFY(m_marks->Locate(QStringLiteral("id"), 1));
        m_marks->Edit();
        // The dialog is still open from before, so the colour group is told directly to read the
        // record again.
        dialog->DecodeColors();
        QVERIFY(!dialog->CellColorCheckBox->isChecked());
        // Ends the edit begun just for decoding; nothing in it is to be saved.
        m_marks->Cancel();
    }

    // Follows one record through picking, cancelling, unchecking and checking again, watching the
    // fields after each step. The steps build on each other, so their order matters up to the
    // final reading from the database.
    void pickingColoursWritesThem()
    {
        QVERIFY(m_marks->Locate(QStringLiteral("id"), 1));
        m_marks->Edit();
        auto dialog = MakeForm<TMarkDialog>();
        dialog->DataSource->SetDataSet(m_marks.get());
        QVERIFY(showDialog(dialog.get()));
        TKField *cell = m_marks->FieldByName(QStringLiteral("cell_color"));
        TKField *font = m_marks->FieldByName(QStringLiteral("font_color"));
        TKField *style = m_marks->FieldByName(QStringLiteral("font_style"));

        // The same colour dialog opens each time; each showing gets its own answerer.
        auto pick = [&dialog](QPushButton *button, const QColor &color) {
            // The answerer is local, so each call starts with an empty list and must see exactly
            // one dialog.
            KTest::ModalAnswerer answerer;
            // An invalid QColor is the sign for pressing cancel in the colour dialog.
            if (color.isValid()) {
                // This runs while the modal dialog is open, inside the click below. It sets the
                // colour and accepts, which lets the click return.
                answerer.enqueue([color](QWidget *modal) {
                    auto *colorDialog = qobject_cast<QColorDialog *>(modal);
                    QVERIFY(colorDialog);
                    colorDialog->setCurrentColor(color);
                    colorDialog->accept();
                });
            } else {
                answerer.reject();
            }
            button->click();
            QVERIFY(answerer.waitDone());
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().at(0).className, QStringLiteral("QColorDialog"));
            // The template's colour dialog object is still there after use and must merely be
            // hidden, ready for the next pick.
            QCOMPARE(dialog->ColorDialog->isVisible(), false);
        };
        dialog->CellColorCheckBox->click();
        pick(dialog->CellColorBtn, QColor(0x12, 0x34, 0x56));
        // Red goes to the lowest byte: red 12, green 34 and blue 56 are stored as 0x00563412.
        QCOMPARE(cell->AsInteger(), 0x00563412);
        QCOMPARE(dialog->TestText->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));

        // A cancelled colour dialog changes nothing.
        pick(dialog->CellColorBtn, QColor());
        QCOMPARE(cell->AsInteger(), 0x00563412);

        dialog->FontColorCheckBox->click();
        // Checking the box writes the working value at once, which for an unmarked record is the
        // system text colour, before any colour is picked.
        QCOMPARE(font->AsInteger(), int(clSysWindowText));
        pick(dialog->FontColorBtn, QColor(0xC0, 0, 0));
        QCOMPARE(font->AsInteger(), 0x000000C0);
        QCOMPARE(dialog->TestText->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));

        dialog->FontStyleCheckBox->click();
        // Checked with no style chosen is 0, which differs from -1 for not marked.
        QCOMPARE(style->AsInteger(), 0);
        dialog->BoldCheckBox->click();
        dialog->StrikeCheckBox->click();
        // Bold is 1 and strikeout is 8, so the field holds 9.
        QCOMPARE(style->AsInteger(), 9);
        QVERIFY(dialog->TestText->font().bold() && dialog->TestText->font().strikeOut());
        QVERIFY(!dialog->TestText->font().italic());

        // Unchecking writes -1 and keeps the working value for checking again.
        dialog->CellColorCheckBox->click();
        QCOMPARE(cell->AsInteger(), -1);
        // With the mark switched off, the preview returns to the system colour although the picked
        // one is remembered.
        QCOMPARE(
            dialog->TestText->palette().color(QPalette::Window), StyleColorToQColor(clSysWindow));
        dialog->CellColorCheckBox->click();
        QCOMPARE(cell->AsInteger(), 0x00563412);
        dialog->FontStyleCheckBox->click();
        QCOMPARE(style->AsInteger(), -1);
        // In -1 every bit is set, so it must be treated as no style before the bits are looked at,
        // or the preview would turn bold.
        QVERIFY(!dialog->TestText->font().bold());

        // The three values read back show the three endings: the background was switched off and
        // on again, the font colour stayed on, and the style was left off.
        m_marks->Post();
        m_marks->Requery();
        QVERIFY(m_marks->Locate(QStringLiteral("id"), 1));
        QCOMPARE(m_marks->FieldByName(QStringLiteral("cell_color"))->AsInteger(), 0x00563412);
        QCOMPARE(m_marks->FieldByName(QStringLiteral("font_color"))->AsInteger(), 0x000000C0);
        QCOMPARE(m_marks->FieldByName(QStringLiteral("font_style"))->AsInteger(), -1);
    }

    // ---- audit page --------------------------------------------------------------------------

    void auditPageHiddenWhileInserting_data()
    {
        // A record being inserted has no history yet, so its audit page is hidden; viewing and
        // editing show it.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("visible");
        QTest::newRow("insert") << "insert" << false;
        QTest::newRow("edit") << "edit" << true;
        QTest::newRow("view") << "browse" << true;
    }
    void auditPageHiddenWhileInserting()
    {
        QFETCH(QString, state);
        QFETCH(bool, visible);
        if (state == QLatin1String("insert"))
            m_person->Insert();
        else if (state == QLatin1String("edit"))
            m_person->Edit();
        auto dialog = MakeForm<TPersonAuditDialog>();
        dialog->DataSource->SetDataSet(m_person.get());
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(dialog->PageControl->tabText(0), QStringLiteral("Свойства"));
        QCOMPARE(dialog->PageControl->tabText(1), QStringLiteral("Аудит"));
        QCOMPARE(dialog->PageControl->currentWidget(), dialog->tsProperty);
        QCOMPARE(dialog->AuditPageVisible(), visible);
        // The page is hidden, not removed, so index 1 remains valid in every row, as the tab text
        // check above also needs.
        QCOMPARE(dialog->PageControl->isTabVisible(1), visible);
        // The audit values are for reading only, even while the record itself is being edited.
        for (TKDbEdit *edit :
            { dialog->deCreated, dialog->deCreator, dialog->deChanged, dialog->deChanger }) {
            QVERIFY(!edit->isEnabled());
            QVERIFY(edit->ReadOnly());
        }
        if (state != QLatin1String("insert")) {
            QCOMPARE(dialog->deCreator->text(), QStringLiteral("Администратор"));
            // The stored stamp is 1 April 2024, so this text also settles the order: day before
            // month, and a time with seconds.
            QCOMPARE(dialog->deChanged->text(), QStringLiteral("01.04.2024 17:40:05"));
        }
        QCOMPARE(dialog->lbCreated->text(), QStringLiteral("Запись создана:"));
        QCOMPARE(dialog->lbChanged->text(), QStringLiteral("Последнее изменение:"));
    }

    // ---- the id-name-notes dialog ------------------------------------------------------------

    void formDbEditorEditsARecord()
    {
        // No search is needed, since the table opens on its lowest id, the post with the number
        // 10.
        m_posts->Edit();
        auto dialog = MakeForm<TFormDbEditor>();
        dialog->DataSource->SetDataSet(m_posts.get());
        QVERIFY(showDialog(dialog.get()));
        QCOMPARE(dialog->lbId->text(), QStringLiteral("Код (ID):"));
        QCOMPARE(dialog->lbName->text(), QStringLiteral("Наименование:"));
        QCOMPARE(dialog->lbNotes->text(), QStringLiteral("Дополнительные сведения:"));
        QCOMPARE(dialog->deId->text(), QStringLiteral("10"));
        QVERIFY(dialog->deName->hasFocus());
        QCOMPARE(dialog->deName->text(), QStringLiteral("Инженер"));
        QCOMPARE(dialog->deNotes->toPlainText(), QStringLiteral("Ведёт объект"));
        // Enter in the notes moves on instead of adding a line.
        dialog->deNotes->setFocus();
        // The cursor goes to the end of the text first, so a line break, if one were added, would
        // follow the existing words.
        dialog->deNotes->moveCursor(QTextCursor::End);
        QTest::keyClick(dialog->deNotes, Qt::Key_Return);
        QVERIFY(!dialog->deNotes->hasFocus());
        QVERIFY(!dialog->deNotes->toPlainText().contains(u'\n'));
        dialog->deName->setFocus();
        dialog->deName->selectAll();
        KTest::ModalAnswerer::typeText(dialog->deName, QStringLiteral("Главный инженер"));
        dialog->OkBtn->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // Accepting the dialog is followed by an explicit Post(), and the new read makes sure that
        // the name comes from the database and not from the edit buffer.
        m_posts->Post();
        m_posts->Requery();
        QVERIFY(m_posts->Locate(QStringLiteral("id"), 10));
        QCOMPARE(m_posts->FieldByName(QStringLiteral("name"))->AsString(),
            QStringLiteral("Главный инженер"));
    }

    // ---- state names -------------------------------------------------------------------------

    void stateNames_data()
    {
        // The state is passed as an integer and cast back in the test, so the enum need not be
        // known to the test data system. Several states share one name, for instance the two for
        // calculations.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("inactive") << int(TDataSetState::dsInactive) << "Набор данных закрыт";
        QTest::newRow("browse") << int(TDataSetState::dsBrowse) << "Просмотр";
        QTest::newRow("edit") << int(TDataSetState::dsEdit) << "Редактирование";
        QTest::newRow("insert") << int(TDataSetState::dsInsert) << "Новая запись";
        QTest::newRow("set key") << int(TDataSetState::dsSetKey) << "Фильтр...";
        QTest::newRow("calculating") << int(TDataSetState::dsCalcFields) << "Генерация значений...";
        QTest::newRow("filter") << int(TDataSetState::dsFilter) << "Фильтр...";
        QTest::newRow("new value") << int(TDataSetState::dsNewValue) << "Редактирование...";
        QTest::newRow("old value") << int(TDataSetState::dsOldValue) << "Редактирование...";
        QTest::newRow("current value") << int(TDataSetState::dsCurValue) << "Редактирование...";
        QTest::newRow("block read") << int(TDataSetState::dsBlockRead) << "Чтение данных...";
        QTest::newRow("internal calculation")
            << int(TDataSetState::dsInternalCalc) << "Генерация значений...";
        QTest::newRow("opening") << int(TDataSetState::dsOpening) << "Загрузка данных...";
    }
    // Names are checked twice where possible: from the bare state, and from a table brought into
    // that state.
    void stateNames()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(DataSetStateName(TDataSetState(state)), name);
        // The states a dataset really takes are named the same through the dataset.
        const TDataSetState s = TDataSetState(state);
        // Browse needs no action because the table is already there. The remaining states are not
        // entered by a simple call here, so those rows end after the first comparison.
        if (s == TDataSetState::dsInactive)
            m_posts->Close();
        else if (s == TDataSetState::dsEdit)
            m_posts->Edit();
        else if (s == TDataSetState::dsInsert)
            m_posts->Insert();
        else if (s != TDataSetState::dsBrowse)
            return;
        QCOMPARE(m_posts->State(), s);
        QCOMPARE(DataSetStateName(m_posts.get()), name);
        // A missing dataset has a name of its own, apart from the closed one. The cast states the
        // pointer type, so the version that takes a dataset is called.
        QCOMPARE(DataSetStateName(static_cast<const TKDataSet *>(nullptr)),
            QStringLiteral("Набор данных не найден"));
    }

    // ---- how they look -----------------------------------------------------------------------

    void screenshots()
    {
        // The backend is part of each file name, so runs against different databases can put their
        // pictures into one folder.
        const QString backend = KTest::backendName(KTest::currentBackend()).toLower();

        m_person->Edit();
        auto record = MakeForm<TPersonDialog>(m_posts.get());
        record->DataSource->SetDataSet(m_person.get());
        record->setWindowTitle(QStringLiteral("Персонал: редактирование"));
        // The longer note makes the picture realistic. It is set in the edit buffer and is thrown
        // away again by the Cancel() after the dialog closes.
        personField(QStringLiteral("notes"))
            ->SetAsString(QStringLiteral("Допуск к работам на высоте до 2026 года"));
        QVERIFY(showDialog(record.get()));
        checkLayout(record.get());
        saveShot(record.get(), QStringLiteral("record-dialog-%1.png").arg(backend));
        // Cancel is enabled here, so the dialog may close with changes pending and no message gets
        // in the way.
        record->close();
        m_person->Cancel();

        // Mark 2 is chosen because it has colours and styles, so the picture shows the group and
        // the preview in use.
        QVERIFY(m_marks->Locate(QStringLiteral("id"), 2));
        m_marks->Edit();
        auto colours = MakeForm<TMarkDialog>();
        colours->DataSource->SetDataSet(m_marks.get());
        QVERIFY(showDialog(colours.get()));
        checkLayout(colours.get());
        saveShot(colours.get(), QStringLiteral("colour-dialog-%1.png").arg(backend));
        colours->close();
        m_marks->Cancel();

        m_person->Edit();
        auto audit = MakeForm<TPersonAuditDialog>();
        audit->DataSource->SetDataSet(m_person.get());
        QVERIFY(showDialog(audit.get()));
        // The audit page is brought to the front before the check, since the layout check and the
        // picture take in just the page on show.
        audit->PageControl->setCurrentWidget(audit->tsAudit);
        checkLayout(audit.get());
        saveShot(audit.get(), QStringLiteral("audit-dialog-%1.png").arg(backend));
        audit->close();
        m_person->Cancel();

        // The posts table was never put into edit here, so this dialog appears in its view form
        // with flat fields and no OK button.
        auto view = MakeForm<TFormDbEditor>();
        view->DataSource->SetDataSet(m_posts.get());
        view->setWindowTitle(QStringLiteral("Должности: просмотр"));
        QVERIFY(showDialog(view.get()));
        checkLayout(view.get());
        saveShot(view.get(), QStringLiteral("view-dialog-%1.png").arg(backend));
        view->close();

        // The earlier Cancel() calls have returned the person table to browse, so the same dialog
        // class as at the start now shows its locked form.
        auto viewRecord = MakeForm<TPersonDialog>(m_posts.get());
        viewRecord->DataSource->SetDataSet(m_person.get());
        viewRecord->setWindowTitle(QStringLiteral("Персонал: просмотр"));
        QVERIFY(showDialog(viewRecord.get()));
        checkLayout(viewRecord.get());
        saveShot(viewRecord.get(), QStringLiteral("record-view-dialog-%1.png").arg(backend));
        for (const QString &name : { QStringLiteral("record-dialog"),
                 QStringLiteral("colour-dialog"), QStringLiteral("audit-dialog"),
                 QStringLiteral("view-dialog"), QStringLiteral("record-view-dialog") }) {
            // The pictures are loaded again from disk. A file that is missing or unreadable gives
            // a null image of width 0 and fails here under its name.
            const QImage shot(m_shots.filePath(QStringLiteral("%1-%2.png").arg(name, backend)));
            QVERIFY2(shot.width() > 300 && shot.height() > 150, qPrintable(name));
        }
    }
};

// The test class is declared in this source, so its moc code has to be included at the end of the
// same file.
KADRIX_DB_TEST_MAIN(TestDbDialogs)
#include "tst_dbdialogs.moc"
