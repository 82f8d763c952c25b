// The employees register over 100,000 employees (with --scale also 1,000,000), on SQLite and,
// with --pg, on a PostgreSQL server, timed from the user's action to the first paint of its grid
// that shows the result: opening the window (to the first painted rows and to the last row
// read), selecting a team in the tree and the root again, and paging down through the grid.
// Beside it, the raw scan of the employees table by the database's own client library, and the
// same client reading the register's own query, measured in the same run; the register's times
// are given as multiples of the latter. While the rows are read, the longest round of the event
// loop is measured too: how long a key press or a paint would have waited. The report ends with
// the summary lines of each backend and size.
//
// The register opens as the main window's "Персонал" action opens it: an MDI child of a real
// main window, maximized on a 1920 × 1080 offscreen screen, over the program's data module signed
// in through the sign-in dialog (answered here). A paint counts once the grid's model holds the
// rows of the dataset opened by the action.
//
// Every phase runs in a child process of its own (this program started again with --child), with
// a fresh program folder, so that each child's peak resident set size (VmHWM) is its own and no
// stored window layout carries over from an earlier run. Each phase runs --runs times; the report
// shows the median time of the phase's work and the median peak memory, also as the amount above
// an idle child: the main window with the signed-in data module and no register open.

#include "BenchSupport.h"

#include "BaseData.h"
#include "DataSetModel.h"
#include "DemoData.h"
#include "FormEmployees.h"
#include "FormLogin.h"
#include "GridTools.h"
#include "KConnection.h"
#include "KDFLinkItems.h"
#include "KDataSet.h"
#include "KDbFilter.h"
#include "KDbGrids.h"
#include "KDbTreeLoader.h"
#include "KField.h"
#include "KelTreeView.h"
#include "MdiMainDbTemplate.h"
#include "OpenChildForm.h"
#include "Passwords.h"
#include "SqlHelpers.h"
#include "ToolsLayer.h"
#include "UserData.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <vector>

namespace {

// The account the benchmark signs in with; added to each benchmark database.
const char *const kLogin = "bench";
const char *const kPassword = "Rb7vKq2mXw";
// Longest wait for a paint before the phase is given up.
constexpr int kPaintTimeoutMs = 120000;

// What the parent undoes when it gives up, the last first: temporary folders, the database made
// on the PostgreSQL server.
std::vector<std::function<void()>> &undoOnFailure()
{
    static std::vector<std::function<void()>> undo;
    return undo;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "bench_register: %s\n", message.toUtf8().constData());
    auto &undo = undoOnFailure();
    while (!undo.empty()) {
        const std::function<void()> step = std::move(undo.back());
        undo.pop_back();
        step();
    }
    std::exit(2);
}

TPasswordSettings cheapHashes()
{
    TPasswordSettings settings;
    settings.OpsLimit = TPasswordSettings::MinOpsLimit;
    settings.MemLimit = TPasswordSettings::MinMemLimit;
    return settings;
}

// The benchmark's account, with a password hashed at the cheapest limits.
bool addBenchUser(const QString &connectionString, QString &error)
{
    try {
        TKConnection connection;
        connection.SetConnectionString(connectionString);
        connection.Open();
        TKQuery *q = OpenQuery(
            &connection, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM users"), 30);
        const int id = q->Field(0)->AsInteger();
        FreeQuery(q);
        connection.Execute(
            QStringLiteral("INSERT INTO users (id, login, type, name, pswd, deleted) "
                           "VALUES (?, ?, ?, ?, ?, 0)"),
            30,
            { id, QString::fromLatin1(kLogin), int(urPersonnelEditing),
                QStringLiteral("Замер быстродействия"),
                HashPassword(QString::fromLatin1(kPassword), cheapHashes()) });
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

// ---- the phases, run in the child ------------------------------------------------------------

struct TPhaseResult
{
    double seconds = 0;
    double seconds2 = 0; // a second figure of the phase (the root after a team, the last pages)
    qint64 rows = 0;
    double longestMs = 0; // the longest gap between two rounds of the event loop
    double treeSeconds = 0; // the action to the complete tree
    double treeLongestMs = 0; // the longest round while the tree was built after the first rows
    QString note;
};

// The main window of the program without its start-up connect: the benchmark connects and signs
// in itself, before the register opens.
class TBenchMainForm : public TMdiMainDbTemplate
{
public:
    using TMdiMainDbTemplate::TMdiMainDbTemplate;
    bool InitApplication() override { return true; }
};

class TBenchData : public TBaseData
{
public:
    void open(const QString &connectionString)
    {
        SetPasswordSettings(cheapHashes());
        Connection()->SetConnectionString(connectionString);
        Connection()->Open();
    }

    // The sign-in step of the program with its dialog, then the reference tables and settings.
    bool signIn()
    {
        if (!UserLogin())
            return false;
        AfterLogin();
        return IsSignedIn();
    }
};

// Answers the sign-in dialog; any other modal window is a failure of the phase (its text is
// reported), never a wait for a person.
class TModalWatch : public QObject
{
public:
    TModalWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_answered || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<TFormLogin *>(modal)) {
            m_answered = login;
            // OK looks the login up, then checks the password.
            QTimer::singleShot(0, login, [login] {
                login->NameEdit->setText(QString::fromLatin1(kLogin));
                login->OkBtn->click();
                if (login->Stage() != TFormLogin::TStage::lsPassword)
                    return;
                login->PwdEdit->setText(QString::fromLatin1(kPassword));
                login->OkBtn->click();
            });
            return;
        }
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            text = box->text();
        fail(QStringLiteral("unexpected window %1 \"%2\" %3")
                 .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                     text));
    }

    QTimer m_timer;
    QPointer<QWidget> m_answered;
};

// Counts the paints that Accept lets through.
class TPaintProbe : public QObject
{
public:
    std::function<bool(QObject *watched)> Accept;
    int Count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && Accept && Accept(watched))
            ++Count;
        return false;
    }
};

// Processes events until the probe has counted more than `before` paints; the events of the
// paint's round are handled before this returns, so the paint is complete.
void untilPainted(const TPaintProbe &probe, int before, const QString &what)
{
    const QDeadlineTimer deadline(kPaintTimeoutMs);
    while (probe.Count <= before) {
        if (deadline.hasExpired())
            fail(QStringLiteral("%1: the grid did not paint within %2 s")
                     .arg(what)
                     .arg(kPaintTimeoutMs / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The grid shows the rows of the open dataset.
bool gridShowsData(const TFormEmployees *w)
{
    // the rows read so far (asking for the whole count would wait for the whole read); the
    // model shows the rows still arriving a batch at a time
    const TKDataSetModel *model = w->DbGrid->DataModel();
    return w->Employees && w->Employees->Active() && w->Employees->LoadedRecordCount() > 0
        && model->DataSet() == w->Employees && model->rowCount() > 0
        && model->rowCount() <= w->Employees->LoadedRecordCount();
}

// The longest time the event loop took for one round while it runs: a zero timer fires once a
// round, so the gap between two of its shots is how long input or a paint would have waited.
class TFrameProbe
{
public:
    TFrameProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const
    {
        return double(std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastNs)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// The main window with the signed-in data module: the state before the user opens a register.
class TSession
{
public:
    explicit TSession(const QString &connectionString)
    {
        main.CreateForm();
        main.StartupTimerTick();
        main.showMaximized();
        QApplication::setActiveWindow(&main);
        data = std::make_unique<TBenchData>();
        data->open(connectionString);
        if (!data->signIn())
            fail(QStringLiteral("the sign-in did not succeed"));
        QCoreApplication::processEvents();
    }

    ~TSession()
    {
        main.CloseAllChildren();
        data.reset();
    }

    // Opens the register as the main window's action does; the seconds to its first painted
    // grid with the employees.
    TFormEmployees *openRegister(double *seconds)
    {
        TPaintProbe probe;
        probe.Accept = [](QObject *watched) {
            auto *grid = qobject_cast<TKDbStyledGrid *>(watched->parent());
            if (!grid || grid->viewport() != watched)
                return false;
            for (QWidget *p = grid->parentWidget(); p; p = p->parentWidget())
                if (auto *w = qobject_cast<TFormEmployees *>(p))
                    return w->DbGrid == grid && gridShowsData(w);
            return false;
        };
        qApp->installEventFilter(&probe);
        TStopwatch watch;
        QWidget *form = OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0);
        if (!form)
            fail(QStringLiteral("the register did not open"));
        untilPainted(probe, 0, QStringLiteral("open"));
        if (seconds)
            *seconds = watch.seconds();
        qApp->removeEventFilter(&probe);
        auto *w = qobject_cast<TFormEmployees *>(form);
        if (!w)
            fail(QStringLiteral("the register is a %1")
                     .arg(QString::fromLatin1(form->metaObject()->className())));
        return w;
    }

    TBenchMainForm main;
    std::unique_ptr<TBenchData> data;
};

TPhaseResult idlePhase(const QString &connectionString)
{
    TSession session(connectionString);
    return TPhaseResult();
}

// The register opened: seconds to the first painted rows, and to the last row read (the
// dataset holds `expectRows`, the rows of its query counted by the raw client).
TPhaseResult openPhase(const QString &connectionString, qint64 expectRows)
{
    TSession session(connectionString);
    TPhaseResult r;
    TStopwatch watch;
    TFormEmployees *w = session.openRegister(&r.seconds);
    const TFrameProbe frames; // from the first painted rows to the last row read
    const TFrameProbe treeFrames; // from the first painted rows to the complete tree
    const bool treeAtFirstPaint = !w->TreeLoader->TreeLoading();
    const QDeadlineTimer deadline(kPaintTimeoutMs);
    const auto rowsToCome = [w, expectRows] {
        return expectRows > 0
            && (w->Employees->Reading() || w->Employees->LoadedRecordCount() < expectRows);
    };
    bool rowsDone = false;
    bool treeDone = false;
    while (true) {
        if (!rowsDone && !rowsToCome()) {
            rowsDone = true;
            r.seconds2 = watch.seconds();
            r.longestMs = frames.longestMs();
        }
        if (!treeDone && !w->TreeLoader->TreeLoading()) {
            treeDone = true;
            // (the tree complete with the first rows: no round of the event loop built it)
            r.treeSeconds = treeAtFirstPaint ? r.seconds : watch.seconds();
            r.treeLongestMs = treeAtFirstPaint ? 0 : treeFrames.longestMs();
        }
        if (rowsDone && treeDone)
            break;
        if (deadline.hasExpired())
            fail(QStringLiteral("open: %1 of %2 rows read, the tree %3 within %4 s")
                     .arg(w->Employees->LoadedRecordCount())
                     .arg(expectRows)
                     .arg(treeDone ? QStringLiteral("complete") : QStringLiteral("incomplete"))
                     .arg(kPaintTimeoutMs / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    r.rows = w->Employees->RecordCount();
    const QWidget *viewport = w->DbGrid->viewport();
    const int rowHeight = std::max(1, w->DbGrid->verticalHeader()->defaultSectionSize());
    const QHeaderView *header = w->DbGrid->horizontalHeader();
    int columns = 0; // shown at least in part
    for (int logical = 0; logical < header->count(); ++logical) {
        const int x = header->sectionViewportPosition(logical);
        if (!header->isSectionHidden(logical) && x < viewport->width()
            && x + header->sectionSize(logical) > 0)
            ++columns;
    }
    const QRect screen = session.main.screen()->geometry();
    r.note = QStringLiteral("main window %1 × %2 on a %3 × %4 screen, register %5 × %6, grid "
                            "viewport %7 × %8 (%9 rows, %10 columns a page); tree of %11 "
                            "nodes")
                 .arg(session.main.width())
                 .arg(session.main.height())
                 .arg(screen.width())
                 .arg(screen.height())
                 .arg(w->width())
                 .arg(w->height())
                 .arg(viewport->width())
                 .arg(viewport->height())
                 .arg(viewport->height() / rowHeight)
                 .arg(columns)
                 .arg(w->TreeView->Count());
    return r;
}

// The register's own query at the root, as it reaches the backend, read by the raw client.
TPhaseResult queryPhase(
    const QString &connectionString, const QString &sqlitePath, const QString &pg)
{
    QString sql;
    {
        TSession session(connectionString);
        TFormEmployees *w = session.openRegister(nullptr);
        sql = session.data->Connection()->Translate(w->Employees->SQL());
    }
    TPhaseResult r;
    TRawScan scan;
    QString error;
    if (!(pg.isEmpty() ? RawScanSqlite(sqlitePath, scan, error, sql.toUtf8())
                       : RawScanPg(pg, scan, error, sql.toUtf8())))
        fail(QStringLiteral("the register's query: %1").arg(error));
    r.seconds = scan.seconds;
    r.rows = scan.rows;
    // The team keys are many: their number stands for them.
    static const QRegularExpression keys(QStringLiteral("IN \\(([0-9, ]*)\\)"));
    for (QRegularExpressionMatch m = keys.match(sql); m.hasMatch(); m = keys.match(sql)) {
        const qsizetype n = m.captured(1).split(u',', Qt::SkipEmptyParts).size();
        sql.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("IN (…%1 keys…)").arg(n));
    }
    r.note = sql.simplified();
    return r;
}

// Selects the node and returns the seconds to the first paint of the grid with its rows.
double selectNode(TFormEmployees *w, TKTreeNode *node, const QString &what)
{
    bool reset = false;
    const QMetaObject::Connection resetConnection = QObject::connect(
        w->DbGrid->DataModel(), &QAbstractItemModel::modelReset, w, [&reset] { reset = true; });
    TPaintProbe probe;
    probe.Accept = [w, &reset](QObject *) { return reset && gridShowsData(w); };
    w->DbGrid->viewport()->installEventFilter(&probe);
    TStopwatch watch;
    w->TreeView->SetSelected(node);
    untilPainted(probe, 0, what);
    const double seconds = watch.seconds();
    w->DbGrid->viewport()->removeEventFilter(&probe);
    QObject::disconnect(resetConnection);
    return seconds;
}

// Employees per team and all of them.
std::map<int, qint64> employeesByTeam(TKConnection *connection, qint64 &total)
{
    std::map<int, qint64> counts;
    total = 0;
    TKQuery *q = OpenQuery(connection,
        QStringLiteral("SELECT id_teams, COUNT(*) FROM employees GROUP BY id_teams"), 60);
    for (q->First(); !q->Eof(); q->Next()) {
        const qint64 n = q->Field(1)->AsInteger();
        counts[q->Field(0)->AsInteger()] = n;
        total += n;
    }
    FreeQuery(q);
    return counts;
}

// The employees of the team the re-filter selects, as near as the teams allow.
constexpr qint64 kTeamEmployees = 1000;

TPhaseResult refilterPhase(const QString &connectionString)
{
    TSession session(connectionString);
    TFormEmployees *w = session.openRegister(nullptr);
    // the team is picked once the tree shows it
    const QDeadlineTimer deadline(kPaintTimeoutMs);
    while (w->TreeLoader->TreeLoading()) {
        if (deadline.hasExpired())
            fail(QStringLiteral("refilter: the tree was not complete within %1 s")
                     .arg(kPaintTimeoutMs / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    qint64 total = 0;
    const std::map<int, qint64> byTeam = employeesByTeam(session.data->Connection(), total);

    // The branch whose employees come nearest to kTeamEmployees, at any size of the register:
    // the employees of every branch are summed up from its sub-teams. Nearest by ratio, as the
    // teams may have only branches far smaller or larger (at 1,000,000: 12-employee teams in
    // sections of about 3,300).
    const auto offBy = [](qint64 n) { return std::abs(std::log(double(n) / kTeamEmployees)); };
    TKTreeNode *root = w->TreeView->RootNode();
    if (!root)
        fail(QStringLiteral("the teams tree has no root"));
    TKTreeNode *team = nullptr;
    qint64 teamEmployees = 0;
    int teamTeams = 0;
    const std::function<qint64(TKTreeNode *, int &)> count = [&](TKTreeNode *node, int &teams) {
        int own = 0;
        qint64 n = 0;
        if (node != root) {
            const auto it = byTeam.find(TKTreeView::GetNodeId(node));
            n = it == byTeam.end() ? 0 : it->second;
            own = 1;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            int sub = 0;
            n += count(node->child(i), sub);
            own += sub;
        }
        teams = own;
        if (node != root && n > 0 && (!team || offBy(n) < offBy(teamEmployees))) {
            team = node;
            teamEmployees = n;
            teamTeams = own;
        }
        return n;
    };
    int allTeams = 0;
    count(root, allTeams);
    if (!team)
        fail(QStringLiteral("no team holds a part of the employees"));

    TPhaseResult r;
    r.seconds = selectNode(w, team, QStringLiteral("team"));
    r.rows = w->Employees->RecordCount();
    const qint64 teamShown = r.rows;
    r.seconds2 = selectNode(w, root, QStringLiteral("root"));
    r.note = QStringLiteral("team \"%1\" with %2 teams in its branch: %3 employees shown of %4; "
                            "the root: %5 shown of %6")
                 .arg(team->text(0))
                 .arg(teamTeams)
                 .arg(teamShown)
                 .arg(teamEmployees)
                 .arg(w->Employees->RecordCount())
                 .arg(total);
    return r;
}

// Presses PageDown on the grid `pages` times, each time until the grid has painted; milliseconds
// per page, and the records moved a page.
double pageDown(TFormEmployees *w, int pages, double *rowsPerPage)
{
    TPaintProbe probe;
    probe.Accept = [](QObject *) { return true; };
    QWidget *viewport = w->DbGrid->viewport();
    viewport->installEventFilter(&probe);
    const int from = w->Employees->RecNo();
    TStopwatch watch;
    for (int i = 0; i < pages; ++i) {
        const int before = probe.Count;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(w->DbGrid, &press);
        QApplication::sendEvent(w->DbGrid, &release);
        untilPainted(probe, before, QStringLiteral("page %1").arg(i + 1));
    }
    const double ms = watch.seconds() * 1000.0 / pages;
    viewport->removeEventFilter(&probe);
    if (rowsPerPage)
        *rowsPerPage = double(w->Employees->RecNo() - from) / pages;
    return ms;
}

TPhaseResult scrollPhase(const QString &connectionString, int pages)
{
    TSession session(connectionString);
    TFormEmployees *w = session.openRegister(nullptr);
    QApplication::setActiveWindow(&session.main);
    w->DbGrid->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();

    // A PageDown on the last page moves nothing and paints nothing: both runs of pages end a
    // few pages before the last record.
    const int records = w->Employees->RecordCount();
    const int viewRows = w->DbGrid->viewport()->height()
        / std::max(1, w->DbGrid->verticalHeader()->defaultSectionSize());
    if (records < (2 * pages + 6) * std::max(1, viewRows))
        fail(QStringLiteral("%1 records are too few for %2 pages of %3 rows from the top and "
                            "near the end")
                 .arg(records)
                 .arg(pages)
                 .arg(viewRows));

    TPhaseResult r;
    double topRows = 0;
    double endRows = 0;
    w->Employees->First();
    QCoreApplication::processEvents();
    r.seconds = pageDown(w, pages, &topRows) / 1000.0;

    const int pageRows = std::max(1, int(topRows));
    const int start = std::max(1, records - (pages + 3) * pageRows);
    if (start <= w->Employees->RecNo())
        fail(QStringLiteral("%1 records are too few for %2 pages of %3 rows from the top and "
                            "near the end")
                 .arg(records)
                 .arg(pages)
                 .arg(pageRows));
    TPaintProbe probe;
    probe.Accept = [](QObject *) { return true; };
    w->DbGrid->viewport()->installEventFilter(&probe);
    w->Employees->SetRecNo(start);
    untilPainted(probe, 0, QStringLiteral("the jump to record %1").arg(start));
    w->DbGrid->viewport()->removeEventFilter(&probe);
    r.seconds2 = pageDown(w, pages, &endRows) / 1000.0;
    r.rows = pageRows;
    r.note = QStringLiteral("%1 pages from record 1 and from record %2 of %3; %4 and %5 records "
                            "a page")
                 .arg(pages)
                 .arg(start)
                 .arg(records)
                 .arg(topRows, 0, 'f', 1)
                 .arg(endRows, 0, 'f', 1);
    return r;
}

// The register re-sorted by another column, as its column menu does ("По убыванию" on the
// full name): seconds to the grid painted with the first rows in the new order, and the raw
// client reading the re-sorted query.
TPhaseResult resortPhase(
    const QString &connectionString, const QString &sqlitePath, const QString &pg)
{
    TSession session(connectionString);
    TFormEmployees *w = session.openRegister(nullptr);
    IKDbQueryOrder *order = w->KDbOrder();
    if (!order)
        fail(QStringLiteral("the register has no sort order"));
    bool reset = false;
    const QMetaObject::Connection resetConnection = QObject::connect(
        w->DbGrid->DataModel(), &QAbstractItemModel::modelReset, w, [&reset] { reset = true; });
    TPaintProbe probe;
    probe.Accept = [w, &reset](QObject *) { return reset && gridShowsData(w); };
    w->DbGrid->viewport()->installEventFilter(&probe);
    TStopwatch watch;
    // what the column menu's "По убыванию" does
    order->SortBy(QStringLiteral("fio"), true);
    w->LoadDetailWait();
    untilPainted(probe, 0, QStringLiteral("resort"));
    TPhaseResult r;
    r.seconds = watch.seconds();
    w->DbGrid->viewport()->removeEventFilter(&probe);
    QObject::disconnect(resetConnection);
    const QString sql = session.data->Connection()->Translate(w->Employees->SQL());
    if (!sql.contains(QStringLiteral("ORDER BY fio desc")))
        fail(QStringLiteral("resort: the query is not ordered by the full name: %1").arg(sql));
    TRawScan scan;
    QString error;
    if (!(pg.isEmpty() ? RawScanSqlite(sqlitePath, scan, error, sql.toUtf8())
                       : RawScanPg(pg, scan, error, sql.toUtf8())))
        fail(QStringLiteral("the re-sorted query: %1").arg(error));
    r.seconds2 = scan.seconds;
    r.rows = scan.rows;
    r.note = QStringLiteral("by \"fio desc\"; the raw client read the %1 rows of the re-sorted "
                            "query in %2 s")
                 .arg(scan.rows)
                 .arg(scan.seconds, 0, 'f', 3);
    return r;
}

// ---- a change of the register's filter ---------------------------------------------------------

// The filter changes of a person: "Без фильтра" by its key, then one post chosen in the filter's
// dialog (answered here as a person would leave it, the post's employees in a team spread over
// the whole tree).
struct TFilterChange
{
    const char *name;
    std::function<void(TFormEmployees *)> run;
};

// The post with the most employees.
int largestPost(TKConnection *connection)
{
    TKQuery *q = OpenQuery(connection,
        QStringLiteral("SELECT id_posts, COUNT(*) AS n FROM employees GROUP BY id_posts ORDER BY "
                       "n DESC, id_posts"),
        60);
    const int post = q->Field(0)->AsInteger();
    FreeQuery(q);
    return post;
}

std::vector<TFilterChange> filterChanges(int post)
{
    // The action its key runs, once its update handler has enabled it.
    const auto run = [](TFormEmployees *w, QAction *action) {
        w->UpdateActions();
        if (!action->isEnabled())
            fail(QStringLiteral("the action \"%1\" is disabled").arg(action->text()));
        action->trigger();
    };
    return {
        { "Без фильтра (Alt+F8)", [run](TFormEmployees *w) { run(w, w->FilterNone); } },
        { "a post chosen in the filter dialog (F8)",
            [run, post](TFormEmployees *w) {
                TKDbFilter::SetDialogForm([post](TKDbFilter &filter, bool) {
                    auto *item = qobject_cast<TKDFListLinkItem *>(
                        filter.ItemByField(QStringLiteral("id_posts")));
                    if (!item)
                        fail(QStringLiteral("the filter has no post item"));
                    item->SetCurActive(true);
                    item->SetCurKeys(QString::number(post));
                    return true;
                });
                run(w, w->FilterUser);
                TKDbFilter::SetDialogForm({});
            } },
    };
}

// Runs the change and returns the seconds to the first paint of the grid with the rows of the
// re-opened query.
double changeFilter(TFormEmployees *w, const TFilterChange &change)
{
    bool reset = false;
    const QMetaObject::Connection resetConnection = QObject::connect(
        w->DbGrid->DataModel(), &QAbstractItemModel::modelReset, w, [&reset] { reset = true; });
    TPaintProbe probe;
    probe.Accept = [w, &reset](QObject *) { return reset && gridShowsData(w); };
    w->DbGrid->viewport()->installEventFilter(&probe);
    const QString before = w->Employees->SQL();
    TStopwatch watch;
    change.run(w);
    untilPainted(probe, 0, QString::fromUtf8(change.name));
    const double seconds = watch.seconds();
    w->DbGrid->viewport()->removeEventFilter(&probe);
    QObject::disconnect(resetConnection);
    if (w->Employees->SQL() == before)
        fail(QStringLiteral("%1 did not change the query").arg(QString::fromUtf8(change.name)));
    return seconds;
}

// seconds / seconds2: the two changes to their first painted rows; the note: the two queries
// as the backend gets them, one a line.
TPhaseResult filterChangePhase(const QString &connectionString)
{
    TSession session(connectionString);
    TFormEmployees *w = session.openRegister(nullptr);
    QApplication::setActiveWindow(&session.main);
    w->DbGrid->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    const std::vector<TFilterChange> changes
        = filterChanges(largestPost(session.data->Connection()));
    TPhaseResult r;
    QStringList queries;
    for (size_t i = 0; i < changes.size(); ++i) {
        const double seconds = changeFilter(w, changes[i]);
        (i == 0 ? r.seconds : r.seconds2) = seconds;
        queries << session.data->Connection()->Translate(w->Employees->SQL()).simplified();
    }
    r.rows = w->Employees->LoadedRecordCount();
    r.note = queries.join(QStringLiteral(" ||| "));
    return r;
}

// The raw client reading each query of the changes: seconds, seconds2, and the rows of the
// second.
TPhaseResult filterQueryPhase(
    const QString &connectionString, const QString &sqlitePath, const QString &pg)
{
    QStringList queries;
    {
        TPhaseResult changed = filterChangePhase(connectionString);
        queries = changed.note.split(QStringLiteral(" ||| "));
    }
    TPhaseResult r;
    for (int i = 0; i < queries.size(); ++i) {
        TRawScan scan;
        QString error;
        const QByteArray sql = queries.at(i).toUtf8();
        if (!(pg.isEmpty() ? RawScanSqlite(sqlitePath, scan, error, sql)
                           : RawScanPg(pg, scan, error, sql)))
            fail(QStringLiteral("the filtered query: %1").arg(error));
        (i == 0 ? r.seconds : r.seconds2) = scan.seconds;
        r.rows = scan.rows;
    }
    r.note = queries.value(1);
    return r;
}

int runChild(const QString &phase, const QString &sqlitePath, const QString &pg, int pages,
    qint64 expectRows)
{
    QString error;
    const QString conn
        = pg.isEmpty() ? SqliteConnectionString(sqlitePath) : PgProgramConnectionString(pg, error);
    if (conn.isEmpty())
        fail(error);
    TPhaseResult r;
    try {
        TModalWatch modals;
        if (phase == QLatin1String("scan")) {
            TRawScan scan;
            if (!(pg.isEmpty() ? RawScanSqlite(sqlitePath, scan, error)
                               : RawScanPg(pg, scan, error)))
                fail(QStringLiteral("scan: %1").arg(error));
            r.seconds = scan.seconds;
            r.rows = scan.rows;
        } else if (phase == QLatin1String("idle")) {
            r = idlePhase(conn);
        } else if (phase == QLatin1String("open")) {
            r = openPhase(conn, expectRows);
        } else if (phase == QLatin1String("query")) {
            r = queryPhase(conn, sqlitePath, pg);
        } else if (phase == QLatin1String("refilter")) {
            r = refilterPhase(conn);
        } else if (phase == QLatin1String("scroll")) {
            r = scrollPhase(conn, pages);
        } else if (phase == QLatin1String("resort")) {
            r = resortPhase(conn, sqlitePath, pg);
        } else if (phase == QLatin1String("filterchange")) {
            r = filterChangePhase(conn);
        } else if (phase == QLatin1String("filterquery")) {
            r = filterQueryPhase(conn, sqlitePath, pg);
        } else {
            fail(QStringLiteral("unknown phase %1").arg(phase));
        }
    } catch (const std::exception &e) {
        fail(QStringLiteral("%1: %2").arg(phase, QString::fromUtf8(e.what())));
    }
    std::printf("RESULT %.6f %.6f %lld %lld %.3f %.6f %.3f\n", r.seconds, r.seconds2, r.rows,
        PeakRssKb(), r.longestMs, r.treeSeconds, r.treeLongestMs);
    if (!r.note.isEmpty())
        std::printf("NOTE %s\n", r.note.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

// ---- the parent: runs the phases and prints the report ---------------------------------------

struct TMeasured
{
    double seconds = 0, seconds2 = 0;
    double peakMb = 0;
    double longestMs = 0;
    double treeSeconds = 0, treeLongestMs = 0;
    qint64 rows = 0;
    QString note;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct TRunSetup
{
    QString sqlitePath;
    QString pg; // conninfo of the filled database; empty: SQLite
    int runs = 3;
    int pages = 100;
    QString screenConfig; // the offscreen platform's screen of the children
    qint64 expectRows = 0; // rows of the register's query, once the raw client has counted them
};

TMeasured measure(const QString &phase, const TRunSetup &setup)
{
    std::vector<double> secs, secs2, peaks, longest, treeSecs, treeLongest;
    TMeasured m;
    for (int i = 0; i < setup.runs; ++i) {
        // A program folder of its own: settings and the window layout start fresh every run.
        QTemporaryDir folder;
        if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("config")))
            fail(QStringLiteral("no temporary program folder"));
        undoOnFailure().push_back([&folder] { folder.remove(); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KADRIX_PROGRAM_FOLDER"), folder.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        // A desktop's screen rather than the offscreen platform's small default one, unless
        // another platform was asked for.
        const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"));
        if (platform.isEmpty() || platform == QLatin1String("offscreen"))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                QStringLiteral("offscreen:configfile=") + setup.screenConfig);
        QProcess p;
        p.setProcessEnvironment(env);
        QStringList args { QStringLiteral("--child"), phase, QStringLiteral("--sqlite"),
            setup.sqlitePath, QStringLiteral("--pages"), QString::number(setup.pages) };
        if (!setup.pg.isEmpty())
            args << QStringLiteral("--pg") << setup.pg;
        if (setup.expectRows > 0)
            args << QStringLiteral("--expect") << QString::number(setup.expectRows);
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("phase %1 failed: %2")
                     .arg(phase, QString::fromUtf8(p.readAllStandardError()).trimmed()));
        bool seen = false;
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("RESULT ")) {
                const QList<QByteArray> f = line.mid(7).split(' ');
                if (f.size() < 4)
                    break;
                secs.push_back(f[0].toDouble());
                secs2.push_back(f[1].toDouble());
                m.rows = f[2].toLongLong();
                peaks.push_back(f[3].toDouble() / 1024.0);
                if (f.size() > 4)
                    longest.push_back(f[4].toDouble());
                if (f.size() > 6) {
                    treeSecs.push_back(f[5].toDouble());
                    treeLongest.push_back(f[6].toDouble());
                }
                seen = true;
            } else if (line.startsWith("NOTE ")) {
                m.note = QString::fromUtf8(line.mid(5));
            }
        }
        if (!seen)
            fail(QStringLiteral("phase %1 gave no result").arg(phase));
        undoOnFailure().pop_back();
    }
    m.seconds = median(secs);
    m.seconds2 = median(secs2);
    m.peakMb = median(peaks);
    m.longestMs = median(longest);
    m.treeSeconds = median(treeSecs);
    m.treeLongestMs = median(treeLongest);
    return m;
}

class TReport
{
public:
    explicit TReport(double idleMb)
        : m_idleMb(idleMb)
    { }
    void header()
    {
        line(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(QStringLiteral("phase"), -60)
                 .arg(QStringLiteral("time, s"), 9)
                 .arg(QStringLiteral("× (a)"), 7)
                 .arg(QStringLiteral("peak MB"), 9)
                 .arg(QStringLiteral("+MB"), 7));
    }
    void row(const QString &name, double seconds, double baseline, double peakMb)
    {
        const double ratio = baseline > 0 ? seconds / baseline : 0;
        line(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(name, -60)
                 .arg(seconds, 9, 'f', 4)
                 .arg(baseline > 0 ? QString::number(ratio, 'f', 2) : QString(), 7)
                 .arg(peakMb > 0 ? QString::number(peakMb, 'f', 1) : QString(), 9)
                 .arg(peakMb > 0 ? QString::number(peakMb - m_idleMb, 'f', 1) : QString(), 7));
    }
    // The ratio column of the register's phases: to the raw client reading the same query.
    void header2()
    {
        line(QStringLiteral("%1 %2 %3")
                 .arg(QString(), -60)
                 .arg(QString(), 9)
                 .arg(QStringLiteral("× (q)"), 7));
    }
    void line(const QString &text) { QTextStream(stdout) << text << Qt::endl; }
    double idleMb() const { return m_idleMb; }
    void setIdleMb(double mb) { m_idleMb = mb; }

private:
    double m_idleMb;
};

// One backend at one size, as its summary line gives it.
struct TSummary
{
    QString title;
    double firstRows = 0, complete = 0, raw = 0;
    qint64 rows = 0;
    double plusMb = 0;
    double longestMs = 0;
    double team = 0, root = 0, pageMs = 0;
    qint64 teamRows = 0; // the employees the team shows
    double treeLongestMs = 0;
};

// The filter changes beside the raw client reading the re-opened queries, measured in the same
// run; their summary lines are printed at the end of the report.
std::vector<QString> &filterSummaries()
{
    static std::vector<QString> lines;
    return lines;
}

void runFilterChange(TReport &report, const TRunSetup &setup, const QString &name)
{
    const TMeasured raw = measure(QStringLiteral("filterquery"), setup);
    const TMeasured change = measure(QStringLiteral("filterchange"), setup);
    report.row(
        QStringLiteral("(f) raw client: the query after \"Без фильтра\""), raw.seconds, 0, 0);
    report.row(
        QStringLiteral("(f') raw client: the query after a post chosen"), raw.seconds2, 0, 0);
    // Each change beside the raw client reading its own query.
    report.line(QStringLiteral("%1 %2 %3")
                    .arg(QString(), -60)
                    .arg(QString(), 9)
                    .arg(QStringLiteral("× (f)"), 7));
    report.row(QStringLiteral("(g) \"Без фильтра\" (Alt+F8), to the first painted rows"),
        change.seconds, raw.seconds, change.peakMb);
    report.row(QStringLiteral("(g') a post chosen in the dialog (F8), to the first paint"),
        change.seconds2, raw.seconds2, 0);
    QString sql = raw.note;
    static const QRegularExpression keys(QStringLiteral("IN \\(([0-9, ]*)\\)"));
    for (QRegularExpressionMatch m = keys.match(sql); m.hasMatch(); m = keys.match(sql)) {
        const qsizetype n = m.captured(1).split(u',', Qt::SkipEmptyParts).size();
        sql.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("IN (…%1 keys…)").arg(n));
    }
    report.line(QStringLiteral("    (f'): %1 rows of %2").arg(raw.rows).arg(sql));
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    filterSummaries().push_back(QStringLiteral("%1\nregister filter-change first-rows %2 s = %3 x "
                                               "raw (raw %4 s); post chosen first-rows %5 s = %6 "
                                               "x raw (raw %7 s, rows %8)")
                                    .arg(name)
                                    .arg(change.seconds, 0, 'f', 3)
                                    .arg(ratio(change.seconds, raw.seconds), 0, 'f', 2)
                                    .arg(raw.seconds, 0, 'f', 3)
                                    .arg(change.seconds2, 0, 'f', 3)
                                    .arg(ratio(change.seconds2, raw.seconds2), 0, 'f', 2)
                                    .arg(raw.seconds2, 0, 'f', 3)
                                    .arg(raw.rows));
}

TSummary runBackend(TReport &report, const QString &title, const QString &name, TRunSetup setup)
{
    report.line(QString());
    report.line(title);
    report.header();
    const TMeasured scan = measure(QStringLiteral("scan"), setup);
    const double a = scan.seconds;
    report.row(setup.pg.isEmpty()
            ? QStringLiteral("(a) sqlite3 C API scan of every column")
            : QStringLiteral("(a) libpq single-row-mode fetch of every column"),
        a, a, 0);
    const TMeasured query = measure(QStringLiteral("query"), setup);
    // The register's work is measured beside the raw client reading the same query.
    const double q = query.seconds;
    report.row(
        QStringLiteral("(a') the same client reading the register's own query = (q)"), q, a, 0);
    report.header2();
    setup.expectRows = query.rows;
    const TMeasured open = measure(QStringLiteral("open"), setup);
    report.row(QStringLiteral("(b) \"Персонал\" opened, to the first painted rows"), open.seconds,
        q, open.peakMb);
    report.row(
        QStringLiteral("(b') \"Персонал\" opened, to the last row read"), open.seconds2, q, 0);
    const TMeasured refilter = measure(QStringLiteral("refilter"), setup);
    report.row(QStringLiteral("(c) a team selected in the tree, to the painted grid"),
        refilter.seconds, q, refilter.peakMb);
    report.row(QStringLiteral("(c') then the root selected, to the painted grid"),
        refilter.seconds2, q, 0);
    const TMeasured scroll = measure(QStringLiteral("scroll"), setup);
    report.row(QStringLiteral("(d) PageDown from the top, per page painted"), scroll.seconds, 0,
        scroll.peakMb);
    report.row(
        QStringLiteral("(d') PageDown near the end, per page painted"), scroll.seconds2, 0, 0);
    const TMeasured resort = measure(QStringLiteral("resort"), setup);
    report.row(QStringLiteral("(e) re-sorted by another column, to the first painted rows"),
        resort.seconds, resort.seconds2, resort.peakMb);
    report.line(QStringLiteral("    (a): %1 rows; (a'): %2 rows of %3")
                    .arg(scan.rows)
                    .arg(query.rows)
                    .arg(query.note));
    report.line(QStringLiteral("    (b): %1 rows shown, %2").arg(open.rows).arg(open.note));
    report.line(QStringLiteral("    (b'): the longest round of the event loop while the rows were "
                               "read: %1 ms")
                    .arg(open.longestMs, 0, 'f', 1));
    if (open.treeSeconds <= open.seconds)
        report.line(QStringLiteral("    (b''): the tree complete %1 s after the action, with the "
                                   "first painted rows")
                        .arg(open.treeSeconds, 0, 'f', 3));
    else
        report.line(QStringLiteral("    (b''): the tree complete %1 s after the action; the "
                                   "longest round of the event loop while it was built after "
                                   "the first rows: %2 ms")
                        .arg(open.treeSeconds, 0, 'f', 3)
                        .arg(open.treeLongestMs, 0, 'f', 1));
    report.line(QStringLiteral("    (c): %1").arg(refilter.note));
    report.line(QStringLiteral("    (e): %1").arg(resort.note));
    report.line(QStringLiteral("    (d): %1 ms and %2 ms a page; %3")
                    .arg(scroll.seconds * 1000, 0, 'f', 2)
                    .arg(scroll.seconds2 * 1000, 0, 'f', 2)
                    .arg(scroll.note));
    TSummary summary;
    summary.title = name;
    summary.firstRows = open.seconds;
    summary.complete = open.seconds2;
    summary.raw = q;
    summary.rows = open.rows;
    summary.plusMb = open.peakMb - report.idleMb();
    summary.longestMs = open.longestMs;
    summary.treeLongestMs = open.treeLongestMs;
    summary.team = refilter.seconds;
    summary.teamRows = refilter.rows;
    summary.root = refilter.seconds2;
    summary.pageMs = scroll.seconds * 1000;
    runFilterChange(report, setup, name);
    return summary;
}

QString summaryLine(const TSummary &s)
{
    const double raw = std::max(1e-9, s.raw);
    return QStringLiteral("register first-rows %1 s = %2 x raw; complete %3 s = %4 x raw; "
                          "rows %5; +%6 MB")
        .arg(s.firstRows, 0, 'f', 3)
        .arg(s.firstRows / raw, 0, 'f', 2)
        .arg(s.complete, 0, 'f', 3)
        .arg(s.complete / raw, 0, 'f', 2)
        .arg(s.rows)
        .arg(s.plusMb, 0, 'f', 1);
}

QString framesLine(const TSummary &s)
{
    return QStringLiteral("register longest frame while reading %1 ms; re-filter by a team "
                          "(%5 employees) %2 s; back to the root %3 s; PageDown %4 ms; longest "
                          "frame while the tree loads %6 ms")
        .arg(s.longestMs, 0, 'f', 1)
        .arg(s.team, 0, 'f', 3)
        .arg(s.root, 0, 'f', 3)
        .arg(s.pageMs, 0, 'f', 1)
        .arg(s.teamRows)
        .arg(s.treeLongestMs, 0, 'f', 1);
}

// Both backends at one size: the SQLite file and, with a server, a database of its own there,
// dropped again at the end (the benchmark never touches the tables of the database it is
// pointed at).
void runSize(int rows, const TRunSetup &base, const QString &folder, const QString &server,
    std::vector<TSummary> &summaries)
{
    QString error;
    TDemoDataInfo info;
    TRunSetup setup = base;
    setup.sqlitePath = QDir(folder).filePath(QStringLiteral("employees-%1.db").arg(rows));
    const QString sqliteConn = SqliteConnectionString(setup.sqlitePath);
    TStopwatch gen;
    if (!CreateBenchDatabase(sqliteConn, rows, info, error) || !addBenchUser(sqliteConn, error))
        fail(error);
    const double genSeconds = gen.seconds();

    const TMeasured idle = measure(QStringLiteral("idle"), setup);
    TReport report(idle.peakMb);
    report.line(QString());
    report.line(QStringLiteral("Register benchmark: \"Персонал\" over %1 employees in %2 teams "
                               "(seed %3; generated in %4 s). The register opens with its "
                               "default filter: the categories hidden by default stay out.")
                    .arg(info.Employees)
                    .arg(info.Teams)
                    .arg(kBenchSeed)
                    .arg(genSeconds, 0, 'f', 2));
    report.line(QStringLiteral("Each phase runs %1 times in a child process of its own, from the "
                               "action to the first paint of the grid with its rows: median time, "
                               "median peak RSS (VmHWM) of the child; +MB is above an idle child "
                               "(main window, signed in, no register: %2 MB).")
                    .arg(setup.runs)
                    .arg(idle.peakMb, 0, 'f', 1));
    TSummary lite = runBackend(report,
        QStringLiteral("SQLite %1, %2 employees")
            .arg(QString::fromLatin1(sqlite3_libversion()))
            .arg(rows),
        QStringLiteral("SQLite, %1 employees").arg(rows), setup);
    summaries.push_back(lite);
    QFile::remove(setup.sqlitePath);

    if (server.isEmpty())
        return;
    const QByteArray name = "kadrix_bench_register_"
        + QByteArray::number(QCoreApplication::applicationPid()) + "_" + QByteArray::number(rows);
    if (!PgCommand(server, "CREATE DATABASE " + name, error))
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    const auto drop = [server, name] {
        QString dropError;
        PgCommand(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", dropError);
    };
    undoOnFailure().push_back(drop);
    TRunSetup pgSetup = setup;
    pgSetup.pg = PgConnInfoWithDatabase(server, QString::fromLatin1(name), error);
    const QString pgConn
        = pgSetup.pg.isEmpty() ? QString() : PgProgramConnectionString(pgSetup.pg, error);
    TDemoDataInfo pgInfo;
    TStopwatch pgGen;
    const bool filled = !pgConn.isEmpty() && CreateBenchDatabase(pgConn, rows, pgInfo, error)
        && addBenchUser(pgConn, error);
    const double pgGenSeconds = pgGen.seconds();
    if (!filled)
        fail(QStringLiteral("PostgreSQL: %1").arg(error));
    summaries.push_back(runBackend(report,
        QStringLiteral("PostgreSQL %1, %2 employees (filled in %3 s)")
            .arg(PgServerVersionText(pgSetup.pg))
            .arg(rows)
            .arg(pgGenSeconds, 0, 'f', 2),
        QStringLiteral("PostgreSQL, %1 employees").arg(rows), pgSetup));
    undoOnFailure().pop_back();
    drop();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The register with the tools the program gives it.
    InstallGridTools();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Employees register benchmark"));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("employees"),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("runs per phase"),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption pagesOpt(QStringLiteral("pages"),
        QStringLiteral("pages from the top and near the end"), QStringLiteral("n"),
        QStringLiteral("100"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
        QStringLiteral("libpq conninfo of a PostgreSQL server to fill a database on and measure "
                       "as well"),
        QStringLiteral("conninfo"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"),
        QStringLiteral("also measure everything over 10 × the rows, on each backend"));
    const QCommandLineOption childOpt(
        QStringLiteral("child"), QStringLiteral("internal"), QStringLiteral("phase"));
    const QCommandLineOption sqliteOpt(
        QStringLiteral("sqlite"), QStringLiteral("internal"), QStringLiteral("file"));
    const QCommandLineOption expectOpt(
        QStringLiteral("expect"), QStringLiteral("internal"), QStringLiteral("rows"));
    parser.addOptions(
        { rowsOpt, runsOpt, pagesOpt, pgOpt, scaleOpt, childOpt, sqliteOpt, expectOpt });
    parser.process(app);
    const int pages = std::max(1, parser.value(pagesOpt).toInt());

    if (parser.isSet(childOpt))
        return runChild(parser.value(childOpt), parser.value(sqliteOpt), parser.value(pgOpt), pages,
            parser.value(expectOpt).toLongLong());

    const int rows = parser.value(rowsOpt).toInt();
    if (rows < 1 || rows > kDemoMaxEmployees / 10)
        fail(QStringLiteral("--rows must be 1..%1").arg(kDemoMaxEmployees / 10));
    TRunSetup setup;
    setup.runs = std::max(1, parser.value(runsOpt).toInt());
    setup.pages = pages;
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    undoOnFailure().push_back([&dir] { dir.remove(); });
    setup.screenConfig = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile screen(setup.screenConfig);
        if (!screen.open(QIODevice::WriteOnly)
            || screen.write(QByteArrayLiteral(
                   "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                   "\"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}"))
                < 0)
            fail(QStringLiteral("cannot write %1").arg(setup.screenConfig));
    }

    std::vector<TSummary> summaries;
    const QString server = parser.isSet(pgOpt) ? parser.value(pgOpt) : QString();
    runSize(rows, setup, dir.path(), server, summaries);
    if (parser.isSet(scaleOpt))
        runSize(rows * 10, setup, dir.path(), server, summaries);

    QTextStream out(stdout);
    out << Qt::endl;
    for (const TSummary &summary : summaries)
        out << summary.title << Qt::endl
            << summaryLine(summary) << Qt::endl
            << framesLine(summary) << Qt::endl;
    for (const QString &line : filterSummaries())
        out << line << Qt::endl;
    return 0;
}
