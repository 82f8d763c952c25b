/*
 * Finds the active input language and the Caps Lock state and turns them into the short text of an
 * indicator. On X11 the language comes from two server answers, the active group and the symbols
 * description, which XkbLayoutLanguage joins into a locale; without them the input method's locale
 * is used. Caps Lock is read separately through XCB. Nothing is kept between calls, so a caller
 * has to ask again whenever the layout or the modifiers may have changed.
 */
#include "KeyboardState.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

#ifdef KADRIX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif
#ifdef KADRIX_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#endif

#include <QStringList>

namespace {

#ifdef KADRIX_HAVE_XCB
// Null before the application object exists or when Qt runs on a platform other than X11. The
// connection belongs to Qt and must not be closed by the callers.
xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

#ifdef KADRIX_HAVE_X11
// The symbols description and the active group of the core keyboard; false without an answer.
bool activeXkbGroup(QString &symbols, int &group)
{
    auto *app = qGuiApp;
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return false;
    // The result is collected in a flag so that success and failure both pass XkbFreeKeyboard
    // below.
    bool ok = false;
    if (XkbGetNames(display, XkbSymbolsNameMask, keyboard) == Success && keyboard->names
        && keyboard->names->symbols != None) {
        if (char *name = XGetAtomName(display, keyboard->names->symbols)) {
            symbols = QString::fromLatin1(name);
            group = state.group;
            XFree(name);
            ok = true;
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return ok;
}
#endif

// Parts of a symbols description that are options, not layouts.
bool isOptionPart(const QString &name)
{
    // Without this filter "pc" in "pc+us+ru:2" would count as the first layout and take group 1
    // from "us".
    static const QStringList options { QStringLiteral("pc"), QStringLiteral("inet"),
        QStringLiteral("group"), QStringLiteral("level3"), QStringLiteral("level5"),
        QStringLiteral("ctrl"), QStringLiteral("compose"), QStringLiteral("terminate"),
        QStringLiteral("altwin"), QStringLiteral("capslock"), QStringLiteral("keypad"),
        QStringLiteral("kpdl"), QStringLiteral("nbsp"), QStringLiteral("eurosign"),
        QStringLiteral("shift"), QStringLiteral("caps"), QStringLiteral("srvr_ctrl"),
        QStringLiteral("lv3"), QStringLiteral("lv5"), QStringLiteral("japan"),
        QStringLiteral("korean"), QStringLiteral("grp"), QStringLiteral("grp_led"),
        QStringLiteral("evdev"), QStringLiteral("xfree86"), QStringLiteral("aliases") };
    return options.contains(name);
}

} // namespace

QLocale XkbLayoutLanguage(const QString &symbols, int group)
{
    // "name(variant):N" puts a layout into group N (1-based); the first layout without ":N" is
    // group 1.
    QString layout;
    bool firstSeen = false;
    // For "pc+us+ru:2+inet(evdev)" and group 1, "pc" is skipped, "us" gets number 1, and "ru" with
    // number 2 equals group + 1, which ends the search.
    for (const QString &part : symbols.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        QString name = part.section(QLatin1Char(':'), 0, 0);
        const QString index = part.section(QLatin1Char(':'), 1, 1);
        name = name.section(QLatin1Char('('), 0, 0).trimmed().toLower();
        if (name.isEmpty() || isOptionPart(name))
            continue;
        int number = 0;
        // Only the first layout without an index counts as group 1; later ones without an index
        // are passed over.
        if (index.isEmpty()) {
            if (firstSeen)
                continue;
            firstSeen = true;
            number = 1;
        } else {
            bool ok = false;
            number = index.toInt(&ok);
            if (!ok)
                continue;
        }
        if (number == group + 1) {
            layout = name;
            break;
        }
    }
    if (layout.isEmpty())
        return QLocale::c();
    static const QStringList english { QStringLiteral("us"), QStringLiteral("gb"),
        QStringLiteral("au"), QStringLiteral("nz"), QStringLiteral("ie"), QStringLiteral("za"),
        QStringLiteral("en") };
    // "us" and "gb" name countries, not languages, so they are mapped before QLocale would read
    // the name as a language code.
    if (english.contains(layout))
        return QLocale(QLocale::English);
    if (layout.size() < 2 || layout.size() > 3)
        return QLocale::c();
    return QLocale(layout);
}

QString KeyboardLayoutText(const QLocale &layout)
{
    switch (layout.language()) {
    case QLocale::English:
        return QStringLiteral("en");
    case QLocale::Russian:
        return QStringLiteral("ru");
    default:
        return QStringLiteral("??");
    }
}

TKeyboardIndicator KeyboardIndicator(const QLocale &layout, bool capsLock, bool shift)
{
    TKeyboardIndicator indicator;
    indicator.Text = KeyboardLayoutText(layout);
    // Caps Lock and Shift cancel each other: with both on, a Russian layout shows "ru", with just
    // one of them "RU".
    indicator.Alert = capsLock != shift;
    if (indicator.Alert)
        indicator.Text = indicator.Text.toUpper();
    return indicator;
}

QLocale CurrentKeyboardLayout()
{
#ifdef KADRIX_HAVE_X11
    QString symbols;
    int group = 0;
    if (activeXkbGroup(symbols, group))
        return XkbLayoutLanguage(symbols, group);
#endif
    if (QInputMethod *method = QGuiApplication::inputMethod())
        return method->locale();
    return QLocale::c();
}

bool CapsLockReadable()
{
#ifdef KADRIX_HAVE_XCB
    return x11Connection() != nullptr;
#else
    return false;
#endif
}

// False stands both for an unlocked key and for a state that cannot be read; CapsLockReadable
// tells the two apart.
bool CapsLockActive()
{
#ifdef KADRIX_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (!setup)
        return false;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return false;
    // The pointer query carries the state of the modifiers, the locked ones included.
    const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(connection, screens.data->root);
    // Waits for the server's answer; XCB allocates the reply, and it has to be released with free.
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const bool locked = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
    std::free(reply);
    return locked;
#else
    return false;
#endif
}
