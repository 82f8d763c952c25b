/*
 * Saves and restores the look of forms (window placement, tool bar order, lists, trees, grid
 * columns and panel sizes) in one INI text file. Each public operation builds a TFormSection,
 * which loads the whole file, picks the section named after the form's class, reads or changes
 * keys and, when saving, writes everything back with flush(). No file content is kept between
 * operations. Restoring treats stored text as unreliable: a missing or unreadable value usually
 * falls back to what the widget has now. Tool bars need more, because Qt gives no place for a
 * hidden bar, so a watcher and a window property remember their order.
 */
#include "FormStorage.h"

#include "AppHelpers.h"
#include "AppLogging.h"
#include "BaseTemplate.h"
#include "Exceptions.h"
#include "SysUtils.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// ---- the INI text ---------------------------------------------------------------------------

// The whole layout file in memory for one operation. Lines other than keys (comments, blank
// lines) are kept as they are; names of sections and keys compare without case.
class TLayoutIni
{
public:
    static TLayoutIni load(const QString &fileName);
    void save(const QString &fileName) const;

    // Null when the key is missing.
    QString value(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);

private:
    struct Line
    {
        QString key; // empty for a line that is not a key
        QString text; // the value of a key, else the raw line
    };
    struct Section
    {
        QString name; // null for the lines before the first section
        std::vector<Line> lines;
    };

    // Finds the first section of that name. Later sections of the same name are kept and saved
    // again, but their keys are not read.
    const Section *findSection(const QString &name) const;
    Section &sectionFor(const QString &name);

    // load() puts a nameless section first, so the list is not empty and back() can be used
    // without a check.
    std::vector<Section> m_sections;
};

// A missing file gives an empty layout, which is the normal case on a first run. A file that
// exists but cannot be opened throws, so that a later save does not replace it with a nearly empty
// one.
TLayoutIni TLayoutIni::load(const QString &fileName)
{
    TLayoutIni ini;
    ini.m_sections.push_back({ QString(), {} });
    QFile file(fileName);
    if (!file.exists())
        return ini;
    if (!file.open(QIODevice::ReadOnly)) {
        throw ESystemError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
    QString text = QString::fromUtf8(file.readAll());
    // A byte order mark left in place would hide a "[" at the start of the first line, and that
    // section would be lost. save() writes the file without one.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Both line endings are read, while save() writes a plain line feed, so a file with CR LF
        // endings is converted on its first save.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "a=1" followed by a line feed splits into "a=1" and an empty rest. Keeping that rest
        // would add one blank line to the file at each save.
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the end of the last line
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            // The last bracket closes the name, so "[a[0]]" gives "a[0]". Text after that bracket
            // is dropped and will be missing from the next save.
            const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
            ini.m_sections.push_back({ trimmed.mid(1, close - 1).trimmed(), {} });
            continue;
        }
        // The first "=" divides the line: "Width = 10=x" gives the key "Width" and the value
        // "10=x", and is saved as "Width=10=x". A line such as "=5" has no key and is kept raw,
        // like a comment starting with ";".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (!key.isEmpty() && !trimmed.startsWith(QLatin1Char(';')))
            ini.m_sections.back().lines.push_back({ key, line.mid(eq + 1).trimmed() });
        else
            ini.m_sections.back().lines.push_back({ QString(), line });
    }
    return ini;
}

// Rebuilds the text in the stored order. QSaveFile writes to a temporary file and puts it in place
// on commit(), so a failed write leaves the old layout file as it was.
void TLayoutIni::save(const QString &fileName) const
{
    QString text;
    for (const Section &section : m_sections) {
        // The lines before the first header belong to the nameless section and must come out
        // without a header.
        if (!section.name.isNull())
            text += QLatin1Char('[') + section.name + QStringLiteral("]\n");
        for (const Line &line : section.lines) {
            if (line.key.isEmpty())
                text += line.text + QLatin1Char('\n');
            else
                text += line.key + QLatin1Char('=') + line.text + QLatin1Char('\n');
        }
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
}

const TLayoutIni::Section *TLayoutIni::findSection(const QString &name) const
{
    for (const Section &section : m_sections) {
        if (!section.name.isNull() && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

// Returns the section, adding it at the end when it is missing. The reference is good until the
// next section is added, because the vector may then move its elements.
TLayoutIni::Section &TLayoutIni::sectionFor(const QString &name)
{
    if (const Section *found = findSection(name))
        return const_cast<Section &>(*found);
    // A blank line between sections, as the file is read by people too.
    Section &last = m_sections.back();
    // A new, empty file has one section without lines, so its first header gets no blank line
    // above it. An existing blank line at the end is used instead of adding a second one.
    const bool hasText = m_sections.size() > 1 || !last.lines.empty();
    if (hasText
        && (last.lines.empty() || !last.lines.back().key.isEmpty()
            || !last.lines.back().text.trimmed().isEmpty()))
        last.lines.push_back({ QString(), QString() });
    m_sections.push_back({ name, {} });
    return m_sections.back();
}

QString TLayoutIni::value(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return QString();
    for (const Line &line : s->lines) {
        // A key with nothing after "=" returns an empty string that is not null, so it can be told
        // from a missing key.
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return line.text.isNull() ? QStringLiteral("") : line.text;
    }
    return QString();
}

// Overwrites the first key of that name in place, keeping its spelling and position, or else adds
// a new one.
void TLayoutIni::setValue(const QString &section, const QString &key, const QString &value)
{
    Section &s = sectionFor(section);
    for (Line &line : s.lines) {
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0) {
            line.text = value;
            return;
        }
    }
    // After the last key, before the blank lines that end the section.
    auto pos = s.lines.end();
    // With the lines "A=1", blank, the new key goes between them, so the blank line still
    // separates this section from the next.
    while (
        pos != s.lines.begin() && (pos - 1)->key.isEmpty() && (pos - 1)->text.trimmed().isEmpty())
        --pos;
    s.lines.insert(pos, { key, value });
}

// One operation on the form's section of the layout file.
class TFormSection
{
public:
    // The members are initialised in the order of their declaration. m_fileName must stay declared
    // before m_ini, which is loaded from it. The form must not be null, as its class name is read
    // at once.
    explicit TFormSection(const QWidget *form)
        : m_fileName(GetLayoutFileName())
        , m_section(FormSectionName(form))
        , m_ini(TLayoutIni::load(m_fileName))
    { }

    QString value(const QString &key) const { return m_ini.value(m_section, key); }
    // Changes the copy in memory; without a later flush() the change is lost, because there is no
    // destructor that writes.
    void setValue(const QString &key, const QString &value)
    {
        m_ini.setValue(m_section, key, value);
        m_dirty = true;
    }
    // Writes the whole file, other forms' sections included, and does nothing when no key was set.
    // If save() throws, m_dirty stays true and a second call tries again.
    void flush()
    {
        if (m_dirty)
            m_ini.save(m_fileName);
        m_dirty = false;
    }

private:
    QString m_fileName;
    QString m_section;
    TLayoutIni m_ini;
    bool m_dirty = false;
};

// ---- values -----------------------------------------------------------------------------------

QStringList words(const QString &value)
{
    // Commas and white space separate alike, and empty items vanish: "10, 20 30" gives three
    // words, but "1,,3" gives two, with "3" at index 1.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return value.split(separators, Qt::SkipEmptyParts);
}

// A leading "$" marks a hexadecimal number, so "$FF" is 255. Empty text, trailing characters and
// values too large for an int give no value, which lets callers put in their default.
std::optional<int> toInt(const QString &text)
{
    bool ok = false;
    const QString t = text.trimmed();
    int v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// A list that is too short and an item that is not a number are treated alike: both give the
// default. The index must not be negative.
int intAt(const QStringList &list, qsizetype index, int defaultValue)
{
    if (index >= list.size())
        return defaultValue;
    return toInt(list.at(index)).value_or(defaultValue);
}

// Numbers are tried first, so "-1" and "1" are true and "0" is false. The words true and false are
// accepted in either case; anything else gives no value.
std::optional<bool> toBool(const QString &text)
{
    if (const auto v = toInt(text))
        return *v != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

bool boolAt(const QStringList &list, qsizetype index, bool defaultValue)
{
    if (index >= list.size())
        return defaultValue;
    return toBool(list.at(index)).value_or(defaultValue);
}

// Booleans inside lists are written "-1"/"0"; single Boolean keys "1"/"0".
QString listBool(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

QString keyBool(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

int readInt(const TFormSection &section, const QString &key, int defaultValue)
{
    return toInt(section.value(key)).value_or(defaultValue);
}

// Unlike toBool, this does not understand the words: a stored "false" leaves the default, while
// "0" gives false.
bool readBool(const TFormSection &section, const QString &key, bool defaultValue)
{
    // A non-zero number is true; anything else leaves the default.
    if (const auto v = toInt(section.value(key)))
        return *v != 0;
    return defaultValue;
}

QString joinInts(std::initializer_list<int> values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

// A null object gives an empty name, and its keys would then start with the dot.
QString componentName(const QObject *object)
{
    return object ? object->objectName() : QString();
}

// ---- the screen --------------------------------------------------------------------------------

std::optional<TLayoutScreen> g_screenOverride;

// A screen of 1920 by 1080 gives "_1920x1080". The suffix is added to placement keys so that each
// screen size keeps its own copy.
QString sizeSuffix(const TLayoutScreen &screen)
{
    return QStringLiteral("_%1x%2").arg(screen.size.width()).arg(screen.size.height());
}

// ---- placement --------------------------------------------------------------------------------

constexpr int kSetMinPosition = 1; // the flag of a minimised MDI child
// These three values go into the ShowCmd key and must agree with the cases in
// RestoreFormPlacement.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

// The states that change a window's extent. Clearing these bits leaves others, such as
// WindowActive, as they are.
constexpr Qt::WindowStates kSizeStates
    = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// What the placement keys describe, taken from a window.
struct TFormPlacement
{
    int Flags = 0;
    int ShowCmd = kShowNormal;
    // Both positions stay at -1,-1 unless currentPlacement finds a state that gives them a
    // meaning.
    QPoint MinPosition { -1, -1 };
    QPoint MaxPosition { -1, -1 };
    QRect NormalPosition; // left, top, right and bottom are stored, right and bottom exclusive
};

QMdiSubWindow *subWindowOf(const QWidget *form)
{
    return qobject_cast<QMdiSubWindow *>(form->parentWidget());
}

// The widget that has the placement: the sub-window of an MDI child, else the form.
QWidget *placementTarget(QWidget *form)
{
    if (QMdiSubWindow *sub = subWindowOf(form))
        return sub;
    return form;
}

// Gives the rectangle the window has when it is neither minimised nor maximised. A form template
// answers for itself; a plain top-level window uses normalGeometry(), which may be invalid, and
// then its current geometry is taken.
QRect normalRect(QWidget *form)
{
    if (TFormTemplate *t = FormTemplateOf(form))
        return t->NormalFormGeometry();
    QWidget *target = placementTarget(form);
    if (target->isWindow()) {
        const QRect normal = target->normalGeometry();
        return normal.isValid() ? normal : target->geometry();
    }
    return target->geometry();
}

TFormPlacement currentPlacement(QWidget *form)
{
    TFormPlacement p;
    QWidget *target = placementTarget(form);
    const Qt::WindowStates state = target->windowState();
    // Minimised is tested first, so a window that is both minimised and maximised is stored as
    // minimised. Full screen is stored as maximised.
    if (state & Qt::WindowMinimized)
        p.ShowCmd = kShowMinimized;
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        p.ShowCmd = kShowMaximized;
    // The place of a minimised window is recorded for MDI children; a top-level form keeps -1,-1
    // and no flag.
    if (target != form && (state & Qt::WindowMinimized)) {
        p.Flags |= kSetMinPosition;
        p.MinPosition = target->pos();
    }
    if (state & Qt::WindowMaximized)
        p.MaxPosition = target->geometry().topLeft();
    p.NormalPosition = normalRect(form);
    return p;
}

// QRect::right() is left + width - 1, so the exclusive edges are computed from the size. A window
// at 100,50 of 640 by 480 gives "100,50,740,530".
QString rectText(const QRect &r)
{
    return joinInts({ r.left(), r.top(), r.left() + r.width(), r.top() + r.height() });
}

// A window counts as fixed by its flag or by equal minimum and maximum sizes. For such a form only
// the position is restored.
bool isResizable(const QWidget *form)
{
    if (form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint)
        return false;
    return form->minimumSize() != form->maximumSize();
}

bool isMdiFrame(const QWidget *form)
{
    auto *main = qobject_cast<const QMainWindow *>(form);
    return main && qobject_cast<QMdiArea *>(main->centralWidget());
}

// Moves and sizes the window in its normal state, keeping its state.
void applyNormalRect(QWidget *target, const QRect &rect)
{
    // setGeometry should act on the normal state, so the minimised, maximised and full screen bits
    // are lifted first and the saved state is put back afterwards. Without this a maximised window
    // would lose its normal rectangle or its state.
    const Qt::WindowStates state = target->windowState();
    if (state & kSizeStates) {
        target->setWindowState(state & ~kSizeStates);
        target->setGeometry(rect);
        target->setWindowState(state);
    } else {
        target->setGeometry(rect);
    }
}

// ---- cool bar -----------------------------------------------------------------------------------

bool horizontalArea(Qt::ToolBarArea area)
{
    return area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}

// The last known order of the window's tool bars, by name.
constexpr char kBandOrderProperty[] = "kadrixBandOrder";

// Puts the given bars first and the names already known after them. With "A, B, C" remembered, a
// call with C and A stores "C, A, B". Bars are told apart by object name, so each needs its own.
void rememberBandOrder(QMainWindow *window, const QList<QToolBar *> &bars)
{
    QStringList names = window->property(kBandOrderProperty).toStringList();
    QStringList ordered;
    for (QToolBar *bar : bars)
        ordered << bar->objectName();
    // Bars of other areas keep their entries behind.
    for (const QString &name : std::as_const(names)) {
        if (!ordered.contains(name))
            ordered << name;
    }
    window->setProperty(kBandOrderProperty, ordered);
}

// The bars of the area in band order. Qt tells the order of the shown bars only by where it laid
// them out: lines from the window edge inwards, then along the line. A hidden bar has no place on
// screen, so the window remembers the last known order of its bars (taken also just as a bar is
// hidden, while it still has its place) and a hidden bar keeps its place in it. The bar given as
// hiding counts as shown.
QList<QToolBar *> bandOrder(QMainWindow *window, Qt::ToolBarArea area, const QToolBar *hiding)
{
    QList<QToolBar *> bars;
    const auto children = window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
    for (QToolBar *bar : children) {
        if (window->toolBarArea(bar) == area && !bar->isFloating())
            bars << bar;
    }
    const bool horizontal = horizontalArea(area);
    const bool farEdge = area == Qt::BottomToolBarArea || area == Qt::RightToolBarArea;
    // Smaller means nearer to the window edge. For the bottom and right areas the far side is
    // negated: bars ending at 700 and 670 give -700 and -670, so the one at 700 comes first.
    auto lineOf = [&](const QToolBar *b) {
        const QRect g = b->geometry();
        if (farEdge)
            return -(horizontal ? g.bottom() : g.right());
        return horizontal ? g.top() : g.left();
    };
    auto along = [&](const QToolBar *b) { return horizontal ? b->x() : b->y(); };
    auto isShown = [&](const QToolBar *b) { return b == hiding || !b->isHidden(); };

    const QStringList known = window->property(kBandOrderProperty).toStringList();
    auto knownIndex = [&](const QToolBar *b) {
        const qsizetype i = known.indexOf(b->objectName());
        return i < 0 ? known.size() : i; // bars new to the window come last
    };
    // Starts from the remembered order. Bars without an entry share the last rank and, the sort
    // being stable, keep their order as children.
    std::stable_sort(bars.begin(), bars.end(),
        [&](QToolBar *a, QToolBar *b) { return knownIndex(a) < knownIndex(b); });

    QList<QToolBar *> shown;
    for (QToolBar *bar : std::as_const(bars)) {
        if (isShown(bar))
            shown << bar;
    }
    // Only shown bars may be compared by geometry, as the place of a hidden bar means nothing.
    // This is why they are sorted apart and then put back.
    std::stable_sort(shown.begin(), shown.end(), [&](QToolBar *a, QToolBar *b) {
        if (lineOf(a) != lineOf(b))
            return lineOf(a) < lineOf(b);
        return along(a) < along(b);
    });
    // The places of the shown bars take them in screen order.
    qsizetype next = 0;
    // With A, H, B remembered, H hidden and B now left of A on screen, the shown order is B, A.
    // The first slot takes B, H stays in the middle and the last slot takes A. The test looks at
    // the slot's old bar, so exactly as many slots are filled as there are shown bars.
    for (QToolBar *&bar : bars) {
        if (isShown(bar))
            bar = shown.at(next++);
    }
    return bars;
}

// Takes the band order each time a tool bar of the window is hidden. Owned by the window.
class TCoolBarWatcher : public QObject
{
public:
    explicit TCoolBarWatcher(QMainWindow *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QLatin1String(kWatcherName));
    }
    static constexpr char kWatcherName[] = "kadrixCoolBarWatcher";
    // Set while RestoreCoolBar takes the bars out and puts them back. The hide events of that time
    // would record an order from a half-built layout.
    bool paused = false;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a bar hidden on its own in a shown window: not one hidden with the window.
        if (event->type() == QEvent::Hide && !paused && m_window->isVisible()) {
            auto *bar = qobject_cast<QToolBar *>(watched);
            if (bar && bar->isHidden() && bar->parentWidget() == m_window && !bar->isFloating())
                rememberBandOrder(m_window, bandOrder(m_window, m_window->toolBarArea(bar), bar));
        }
        // The watcher just looks on; the tool bar still handles the event itself.
        return false;
    }

private:
    QMainWindow *m_window; // the parent
};

// May be called again and again. The class has no Q_OBJECT macro, so the object name is what tells
// the watcher from the window's other children, and no other child may use it.
TCoolBarWatcher *watchCoolBar(QMainWindow *window)
{
    auto *watcher = window->findChild<TCoolBarWatcher *>(
        QLatin1String(TCoolBarWatcher::kWatcherName), Qt::FindDirectChildrenOnly);
    if (!watcher)
        watcher = new TCoolBarWatcher(window);
    const auto bars = window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
    // Bars added since the last call are picked up here. Installing the same filter again moves it
    // to the front rather than doubling it, so a bar still reports a hide once.
    for (QToolBar *bar : bars)
        bar->installEventFilter(watcher);
    return watcher;
}

} // namespace

// ---- public
// ---------------------------------------------------------------------------------------

TLayoutScreen LayoutScreen(const QWidget *form)
{
    // The override wins over the real screen. Otherwise the screen of the form's window is used,
    // then the primary one; with no screen at all the defaults of TLayoutScreen are returned.
    if (g_screenOverride)
        return *g_screenOverride;
    QScreen *screen = form ? form->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    TLayoutScreen result;
    if (screen) {
        result.size = screen->geometry().size();
        result.pixelsPerInch = qRound(screen->logicalDotsPerInchY());
    }
    return result;
}

void SetLayoutScreenOverride(const QSize &size, int pixelsPerInch)
{
    // Holds for every form of the process until cleared, and changes both the key suffix and the
    // density that RestoreFormPlacement compares.
    g_screenOverride = TLayoutScreen { size, pixelsPerInch };
}

void ClearLayoutScreenOverride()
{
    g_screenOverride.reset();
}

// Forms of one class share a section, so the last one saved wins. An MDI child gets a section of
// its own: a class TFormX is stored as "TFormX" on its own and as "TFormX.MDIChildren" inside a
// sub-window.
QString FormSectionName(const QWidget *form)
{
    QString name = QString::fromLatin1(form->metaObject()->className());
    if (subWindowOf(form))
        name += QStringLiteral(".MDIChildren");
    return name;
}

// Stores the rectangles twice, under the plain key and under the key of the current screen size.
// On a restore the sized key is preferred and the plain one serves for a screen size not seen
// before.
void SaveFormPlacement(QWidget *form)
{
    if (!form)
        return;
    const TFormPlacement p = currentPlacement(form);
    const TLayoutScreen screen = LayoutScreen(form);
    const QString suffix = sizeSuffix(screen);
    const QString minMax
        = joinInts({ p.MinPosition.x(), p.MinPosition.y(), p.MaxPosition.x(), p.MaxPosition.y() });
    const QString norm = rectText(p.NormalPosition);

    TFormSection section(form);
    section.setValue(QStringLiteral("Flags"), QString::number(p.Flags));
    section.setValue(QStringLiteral("ShowCmd"), QString::number(p.ShowCmd));
    section.setValue(QStringLiteral("PixelsPerInch"), QString::number(screen.pixelsPerInch));
    section.setValue(QStringLiteral("MinMaxPos"), minMax);
    section.setValue(QStringLiteral("MinMaxPos") + suffix, minMax);
    section.setValue(QStringLiteral("NormPos"), norm);
    section.setValue(QStringLiteral("NormPos") + suffix, norm);
    section.flush();
}

// Position comes before state, because the normal rectangle has to be in place when the window is
// maximised or minimised. Nothing is written to the file.
void RestoreFormPlacement(QWidget *form, bool restoreState, bool restorePosition)
{
    if (!form || (!restoreState && !restorePosition))
        return;
    const TFormSection section(form);
    const TLayoutScreen screen = LayoutScreen(form);
    const QString suffix = sizeSuffix(screen);
    QWidget *target = placementTarget(form);
    TFormTemplate *tmpl = FormTemplateOf(form);

    if (restorePosition) {
        const TFormPlacement current = currentPlacement(form);
        // A missing Flags key falls back to the flags of the window as it is now.
        const int flags = readInt(section, QStringLiteral("Flags"), current.Flags);

        QString minMax = section.value(QStringLiteral("MinMaxPos") + suffix);
        if (minMax.isEmpty())
            minMax = section.value(QStringLiteral("MinMaxPos"));
        QString norm = section.value(QStringLiteral("NormPos") + suffix);
        if (norm.isEmpty())
            norm = section.value(QStringLiteral("NormPos"));

        const int ppi = readInt(section, QStringLiteral("PixelsPerInch"), screen.pixelsPerInch);
        // Coordinates are pixels, so they are used only at the density they were saved at: a
        // layout stored at 96 is not applied at 144, though the state below still is. A missing
        // PixelsPerInch counts as a match.
        if ((!minMax.isEmpty() || !norm.isEmpty()) && ppi == screen.pixelsPerInch) {
            QPoint minPos = current.MinPosition;
            if (!minMax.isEmpty()) {
                const QStringList mm = words(minMax);
                // Only the first two of the four numbers, the place of a minimised child, are used
                // here.
                minPos = QPoint(intAt(mm, 0, 0), intAt(mm, 1, 0));
            }
            // The current edges, right and bottom exclusive, stand in for numbers that are missing
            // or unreadable in NormPos.
            const QRect g = target->geometry();
            int left = g.left(), top = g.top(), right = g.left() + g.width(),
                bottom = g.top() + g.height();
            if (!norm.isEmpty()) {
                const QStringList n = words(norm);
                left = intAt(n, 0, left);
                top = intAt(n, 1, top);
                right = intAt(n, 2, right);
                bottom = intAt(n, 3, bottom);
            }
            // A fixed form keeps its current size and takes only the left and top of the stored
            // rectangle.
            if (!isResizable(form)) {
                right = left + g.width();
                bottom = top + g.height();
            }
            // A rectangle without a positive width, such as "0,0,0,0" for a resizable form, is
            // ignored and the window stays put.
            if (left < right) {
                // A centring position would compete with the stored place, so it gives way to
                // poDesigned. Other positions are left alone.
                if (tmpl
                    && (tmpl->Position() == TFormPosition::poScreenCenter
                        || tmpl->Position() == TFormPosition::poDesktopCenter))
                    tmpl->SetPosition(TFormPosition::poDesigned);
                // Turns the exclusive edges back into the inclusive corners of QRect:
                // "100,50,740,530" becomes 100,50 to 739,529, which is 640 by 480 again.
                applyNormalRect(target, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
                // Comes after applyNormalRect, which lifts the minimised state and sets it again;
                // the icon is moved once that is over.
                if (target != form && (flags & kSetMinPosition)
                    && (target->windowState() & Qt::WindowMinimized))
                    target->move(minPos);
            }
        }
    }

    if (restoreState) {
        QWidget *main = GetMainForm();
        const bool isMain = main == form;
        const bool defaultPosition = tmpl && tmpl->Position() == TFormPosition::poDefault;
        const bool plainWindow = form->isWindow() && !isMdiFrame(form);
        Qt::WindowState state = Qt::WindowNoState;
        // The state used when nothing is stored: an MDI frame, or an ordinary window with the
        // default position, opens maximised if it is the main form or there is no main form yet.
        if ((isMain || !main) && (isMdiFrame(form) || (plainWindow && defaultPosition)))
            state = Qt::WindowMaximized;
        // A missing key reads as 0, which matches no case and keeps the state chosen above.
        // SaveFormPlacement writes 1, 2 or 3; the other numbers listed are accepted as well.
        switch (readInt(section, QStringLiteral("ShowCmd"), 0)) {
        case 1:
        case 5:
        case 9:
            state = Qt::WindowNoState;
            break;
        case 2:
        case 6:
        case 7:
            state = Qt::WindowMinimized;
            break;
        case 3:
            state = Qt::WindowMaximized;
            break;
        default:
            break;
        }
        const Qt::WindowStates others = target->windowState() & ~kSizeStates;
        if (state == Qt::WindowMinimized && isMain) {
            // The main window opens normal and then goes to the task bar, so that restoring
            // it brings back its normal state.
            target->setWindowState(others);
            // The call runs later from the event loop, when the window may already be gone; the
            // guard is then null and nothing happens.
            QPointer<QWidget> guard(target);
            QMetaObject::invokeMethod(
                target,
                [guard] {
                    if (guard)
                        guard->showMinimized();
                },
                Qt::QueuedConnection);
        } else {
            target->setWindowState(others | state);
            target->update();
        }
    }
}

// The key is used as given, without a component name in front, so it must differ from the form's
// other keys, such as "Flags" or "ShowCmd".
void WriteFormBool(QWidget *form, const QString &key, bool value)
{
    TFormSection section(form);
    section.setValue(key, keyBool(value));
    section.flush();
}

bool ReadFormBool(QWidget *form, const QString &key, bool defaultValue)
{
    const TFormSection section(form);
    return readBool(section, key, defaultValue);
}

// The layout is activated first, so that pending changes are applied before bandOrder reads the
// positions. The result is remembered, which makes this call the starting point for bars hidden
// later.
QList<QToolBar *> CoolBarBands(QMainWindow *window, Qt::ToolBarArea area)
{
    watchCoolBar(window);
    if (QLayout *layout = window->layout())
        layout->activate();
    const QList<QToolBar *> bars = bandOrder(window, area, nullptr);
    rememberBandOrder(window, bars);
    return bars;
}

void SaveCoolBar(
    QWidget *form, QMainWindow *window, const QString &coolBarName, Qt::ToolBarArea area)
{
    const QList<QToolBar *> bands = CoolBarBands(window, area);
    TFormSection section(form);
    for (qsizetype i = 0; i < bands.size(); ++i) {
        QToolBar *bar = bands.at(i);
        // A shown bar without a break, 240 wide, is stored as "Name,-1,0,240". The name is read
        // back as the first word, so it must contain no comma or white space.
        const QString value = bar->objectName() + QLatin1Char(',') + listBool(!bar->isHidden())
            + QLatin1Char(',') + listBool(window->toolBarBreak(bar)) + QLatin1Char(',')
            + QString::number(horizontalArea(area) ? bar->width() : bar->height());
        section.setValue(QStringLiteral("%1.Band%2").arg(coolBarName).arg(i), value);
    }
    section.flush();
}

void RestoreCoolBar(
    QWidget *form, QMainWindow *window, const QString &coolBarName, Qt::ToolBarArea area)
{
    const TFormSection section(form);
    const QList<QToolBar *> bands = CoolBarBands(window, area);
    struct Band
    {
        QToolBar *bar;
        bool visible;
        bool lineBreak;
    };
    // Holds the bars not yet claimed by an entry, with their present visibility and break as
    // defaults.
    std::vector<Band> state;
    for (QToolBar *bar : bands)
        state.push_back({ bar, !bar->isHidden(), window->toolBarBreak(bar) });

    // The bands named by the entries come first, in the entries' order; an entry naming a tool
    // bar that is no longer there is skipped, so the others keep their order. Bands without an
    // entry follow in their current order.
    std::vector<Band> ordered;
    // The entries are numbered from 0 and the first missing or empty one ends the list, so a gap
    // would hide all that follow it.
    for (int i = 0;; ++i) {
        const QString entry = section.value(QStringLiteral("%1.Band%2").arg(coolBarName).arg(i));
        if (entry.isEmpty())
            break;
        const QStringList w = words(entry);
        if (w.isEmpty())
            continue;
        // Each bar leaves the state list once it is taken, so a second entry with the same name
        // finds nothing and is skipped. Names are compared with case.
        auto it = std::find_if(state.begin(), state.end(),
            [&](const Band &b) { return b.bar->objectName() == w.at(0); });
        if (it == state.end())
            continue;
        Band band = *it;
        // The number of words tells the format. "Bar,-1,0,240" is shown without a break;
        // "Bar,-1,120" is the shorter form, where the second word is the break. With fewer words
        // only the order is taken.
        if (w.size() >= 4) {
            band.visible = boolAt(w, 1, band.visible);
            band.lineBreak = boolAt(w, 2, band.lineBreak);
        } else if (w.size() == 3) {
            // An older layout without the visible flag.
            band.visible = true;
            band.lineBreak = boolAt(w, 1, band.lineBreak);
        }
        // Qt sizes a tool bar by its buttons: the stored width is not applied.
        state.erase(it);
        ordered.push_back(band);
    }
    ordered.insert(ordered.end(), state.begin(), state.end());

    // Lay the bars out again in the new order.
    TCoolBarWatcher *watcher = watchCoolBar(window);
    watcher->paused = true;
    // All bars are taken out before any goes back, because addToolBar appends to the area and the
    // order of the calls then becomes the order of the bars. A break is removed first, while the
    // window still knows the bar it belongs to.
    for (const Band &band : ordered) {
        if (window->toolBarBreak(band.bar))
            window->removeToolBarBreak(band.bar);
        window->removeToolBar(band.bar);
    }
    bool first = true;
    for (const Band &band : ordered) {
        // The break is added to the end of the area, so the next bar starts a new line. The first
        // bar starts a line anyway, and its break is not set.
        if (band.lineBreak && !first)
            window->addToolBarBreak(area);
        window->addToolBar(area, band.bar);
        // removeToolBar hid the bar, so a bar that should be seen has to be shown explicitly.
        band.bar->setVisible(band.visible);
        first = false;
    }
    watcher->paused = false;
    QList<QToolBar *> bars;
    for (const Band &band : ordered)
        bars << band.bar;
    // The order is stored from the list and not from the screen, since hidden bars have no place
    // there to be read.
    rememberBandOrder(window, bars);
}

bool ListViewGridLines(const QTreeView *listView)
{
    // The setting lives in a dynamic property of the view; a view where it was not set gives
    // false.
    return listView->property("GridLines").toBool();
}

void SetListViewGridLines(QTreeView *listView, bool gridLines)
{
    listView->setProperty("GridLines", gridLines);
    // A change of a dynamic property causes no repaint by itself.
    listView->viewport()->update();
}

void SaveListView(QWidget *form, QTreeView *listView, bool options)
{
    const QString name = componentName(listView);
    TFormSection section(form);
    if (options) {
        section.setValue(name + QStringLiteral(".GridLines"), keyBool(ListViewGridLines(listView)));
        const auto mode = listView->selectionMode();
        section.setValue(name + QStringLiteral(".MultiSelect"),
            keyBool(mode == QAbstractItemView::ExtendedSelection
                || mode == QAbstractItemView::MultiSelection));
    }
    QHeaderView *header = listView->header();
    // A list that sorts for itself is asked first; only otherwise does the header's indicator
    // count. Column 2 in descending order is stored as "2,1". A list with neither writes no
    // SortType and leaves an existing one as it is.
    if (const auto *own = dynamic_cast<const ILayoutListSort *>(listView)) {
        section.setValue(name + QStringLiteral(".SortType"),
            joinInts({ own->LayoutSortColumn(), own->LayoutSortOrder() }));
    } else if (listView->isSortingEnabled()) {
        section.setValue(name + QStringLiteral(".SortType"),
            joinInts({ header->sortIndicatorSection(), int(header->sortIndicatorOrder()) }));
    }
    // The numbers are logical column indexes, so a width stays with its column even if the user
    // has moved it. The visual order is not stored.
    for (int i = 0; i < header->count(); ++i)
        section.setValue(
            name + QStringLiteral(".Column%1").arg(i), QString::number(listView->columnWidth(i)));
    section.flush();
}

void RestoreListView(QWidget *form, QTreeView *listView, bool options)
{
    const QString name = componentName(listView);
    const TFormSection section(form);
    if (options) {
        SetListViewGridLines(listView,
            readBool(section, name + QStringLiteral(".GridLines"), ListViewGridLines(listView)));
        const auto mode = listView->selectionMode();
        const bool multi = mode == QAbstractItemView::ExtendedSelection
            || mode == QAbstractItemView::MultiSelection;
        const bool wanted = readBool(section, name + QStringLiteral(".MultiSelect"), multi);
        // The mode is touched only when the stored flag differs, so a view that already uses
        // MultiSelection is not switched to ExtendedSelection.
        if (wanted != multi)
            listView->setSelectionMode(
                wanted ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    }
    QHeaderView *header = listView->header();
    if (auto *own = dynamic_cast<ILayoutListSort *>(listView)) {
        const QStringList w = words(section.value(name + QStringLiteral(".SortType")));
        if (!w.isEmpty()) {
            const int column = intAt(w, 0, own->LayoutSortColumn());
            const int order = intAt(w, 1, own->LayoutSortOrder());
            // A list with its own sorting also accepts column -1, unlike the header branch below.
            // A column beyond the header or an unknown order leaves the sorting as it is, for
            // instance after columns were removed.
            if (column >= -1 && column < header->count()
                && (order == Qt::AscendingOrder || order == Qt::DescendingOrder))
                own->SetLayoutSort(column, order);
        }
    } else if (listView->isSortingEnabled()) {
        const QString sort = section.value(name + QStringLiteral(".SortType"));
        if (!sort.isEmpty()) {
            const QStringList w = words(sort);
            const int column = intAt(w, 0, header->sortIndicatorSection());
            const int order = intAt(w, 1, int(header->sortIndicatorOrder()));
            if (column >= 0 && column < header->count()
                && (order == Qt::AscendingOrder || order == Qt::DescendingOrder))
                listView->sortByColumn(column, Qt::SortOrder(order));
        }
    }
    for (int i = 0; i < header->count(); ++i) {
        const int width
            = readInt(section, name + QStringLiteral(".Column%1").arg(i), listView->columnWidth(i));
        // A missing width falls back to the current one, so setting it changes nothing; negative
        // numbers are ignored.
        if (width >= 0)
            listView->setColumnWidth(i, width);
    }
}

// The two flags and the node come from the caller and are just written down. All keys are written
// even when a flag is off; the flags decide at restore time what is used.
void SaveTreeView(QWidget *form, ILayoutTreeView *treeView, bool restoreExpandMode, int nodeType,
    int nodeId, bool restorePosition)
{
    const QString name = treeView->LayoutName();
    TFormSection section(form);
    section.setValue(name + QStringLiteral(".RestoreExpMode"), keyBool(restoreExpandMode));
    section.setValue(name + QStringLiteral(".RestorePosition"), keyBool(restorePosition));
    section.setValue(name + QStringLiteral(".ShowRootOnly"), keyBool(treeView->ShowRootOnly()));
    section.setValue(name + QStringLiteral(".SortType"), QString::number(treeView->SortType()));
    section.setValue(
        name + QStringLiteral(".AutoExpMode"), QString::number(treeView->AutoExpandMode()));
    section.setValue(name + QStringLiteral(".SelectedNode"), joinInts({ nodeType, nodeId }));
    section.flush();
}

// The reference parameters work both ways: on entry they hold the defaults, on return the stored
// values. The node is only handed back, so selecting it is left to the caller.
void RestoreTreeView(QWidget *form, ILayoutTreeView *treeView, bool &restoreExpandMode,
    int &nodeType, int &nodeId, bool &restorePosition)
{
    const QString name = treeView->LayoutName();
    const TFormSection section(form);
    restoreExpandMode
        = readBool(section, name + QStringLiteral(".RestoreExpMode"), restoreExpandMode);
    restorePosition = readBool(section, name + QStringLiteral(".RestorePosition"), restorePosition);
    treeView->SetShowRootOnly(
        readBool(section, name + QStringLiteral(".ShowRootOnly"), treeView->ShowRootOnly()));
    treeView->SetSortType(
        readInt(section, name + QStringLiteral(".SortType"), treeView->SortType()));
    // Tests the flag just read from the file, not the one passed in, so a stored "0" leaves the
    // tree's expand mode alone.
    if (restoreExpandMode)
        treeView->SetAutoExpandMode(
            readInt(section, name + QStringLiteral(".AutoExpMode"), treeView->AutoExpandMode()));
    if (restorePosition) {
        const QStringList w = words(section.value(name + QStringLiteral(".SelectedNode")));
        nodeType = intAt(w, 0, nodeType);
        nodeId = intAt(w, 1, nodeId);
    }
}

// Names and widths alternate under one key, for example "ID,60,NAME,200". Names outside the
// pattern in RestoreGridColumns are written but skipped on reading.
void SaveGridColumns(QWidget *form, const QString &gridName, const TGridColumnsLayout &layout)
{
    QStringList parts;
    for (const TGridColumnsLayout::TColumn &c : layout.Columns)
        parts << c.FieldName << QString::number(c.Width);
    TFormSection section(form);
    section.setValue(gridName + QStringLiteral(".Columns"), parts.join(QLatin1Char(',')));
    section.flush();
}

TGridColumnsLayout RestoreGridColumns(QWidget *form, const QString &gridName)
{
    static const QRegularExpression fieldName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    constexpr int kMaxWidth = 10000;
    const TFormSection section(form);
    const QStringList w = words(section.value(gridName + QStringLiteral(".Columns")));
    TGridColumnsLayout layout;
    // Steps over pairs, so a last name without a width is ignored: five words give two pairs.
    for (qsizetype i = 0; i + 1 < w.size(); i += 2) {
        const std::optional<int> width = toInt(w.at(i + 1));
        // A bad pair, with an odd name or a width outside 1 to 10000, is dropped alone and the
        // pairs after it stay aligned. A missing key gives an empty layout.
        if (!fieldName.match(w.at(i)).hasMatch() || !width || *width < 1 || *width > kMaxWidth)
            continue;
        layout.Columns.append({ w.at(i), *width });
    }
    return layout;
}

void SavePanelSize(QWidget *form, QWidget *panel)
{
    TFormSection section(form);
    // Height comes first: a shown panel 350 wide and 200 high gives "200,350,-1". isHidden()
    // reports the panel's own flag, so a panel in a window that is not on screen still counts as
    // shown.
    section.setValue(componentName(panel) + QStringLiteral(".Size"),
        QString::number(panel->height()) + QLatin1Char(',') + QString::number(panel->width())
            + QLatin1Char(',') + listBool(!panel->isHidden()));
    section.flush();
}

void RestorePanelSize(
    QWidget *form, QWidget *panel, bool restoreHeight, bool restoreVisible, bool restoreWidth)
{
    const TFormSection section(form);
    const QStringList w = words(section.value(componentName(panel) + QStringLiteral(".Size")));
    const int height = intAt(w, 0, panel->height());
    const int width = intAt(w, 1, panel->width());
    const bool visible = boolAt(w, 2, !panel->isHidden());

    // A splitter decides the sizes of its children, so its size list has to be changed rather than
    // the panel. Only the extent along the splitter's direction can be restored.
    if (auto *splitter = qobject_cast<QSplitter *>(panel->parentWidget())) {
        const int index = splitter->indexOf(panel);
        const bool vertical = splitter->orientation() == Qt::Vertical;
        if (index >= 0 && ((vertical && restoreHeight) || (!vertical && restoreWidth))) {
            QList<int> sizes = splitter->sizes();
            const int wanted = vertical ? height : width;
            const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
            // With sizes 200, 300, 100 and a stored 260 for the first panel, the next one gives 60
            // and the result is 260, 240, 100. The last panel uses the one before it. The
            // neighbour is not taken below 0.
            if (wanted >= 0 && sizes.size() > 1 && total > 0) {
                // The neighbours give or take the difference, the others keep their size.
                const int neighbour = index + 1 < sizes.size() ? index + 1 : index - 1;
                const int delta = wanted - sizes.at(index);
                sizes[index] = wanted;
                sizes[neighbour] = std::max(0, sizes.at(neighbour) - delta);
                splitter->setSizes(sizes);
            } else if (wanted >= 0) {
                // Not laid out yet: the panel's size is the splitter's starting point.
                if (vertical)
                    panel->resize(panel->width(), wanted);
                else
                    panel->resize(wanted, panel->height());
            }
        }
    } else {
        QSize size = panel->size();
        if (restoreHeight && height >= 0)
            size.setHeight(height);
        if (restoreWidth && width >= 0)
            size.setWidth(width);
        // An unchanged panel is left alone, so it does not get a fixed extent without need.
        if (size != panel->size()) {
            // A panel held by a layout keeps the size as its fixed extent.
            if (panel->parentWidget() && panel->parentWidget()->layout()) {
                // The layout would undo a plain resize. Each direction is fixed only if its
                // restoring was asked for, so the other one can still follow the layout.
                if (restoreHeight && height >= 0)
                    panel->setFixedHeight(height);
                if (restoreWidth && width >= 0)
                    panel->setFixedWidth(width);
            } else {
                panel->resize(size);
            }
        }
    }
    if (restoreVisible)
        panel->setVisible(visible);
}
