#include "KeyboardState.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

#ifdef KADRIX_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef KADRIX_HAVE_XCB
xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

} // namespace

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
    indicator.Alert = capsLock != shift;
    if (indicator.Alert)
        indicator.Text = indicator.Text.toUpper();
    return indicator;
}

QLocale CurrentKeyboardLayout()
{
    if (QInputMethod *method = QGuiApplication::inputMethod())
        return method->locale();
    return QLocale::system();
}

bool CapsLockReadable()
{
#ifdef KADRIX_HAVE_XCB
    return x11Connection() != nullptr;
#else
    return false;
#endif
}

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
