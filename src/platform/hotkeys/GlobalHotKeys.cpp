/*
 * Opens a private X11 connection, grabs key combinations on the root window and reports each fresh
 * press to the handler held by the base class. registerKey turns a keysym into a key code, grabs
 * it once per lock state and files the result in a map by id. readEvents drains the connection,
 * matches key events against that map and calls pressed once the queue is empty. It runs from the
 * socket notifier and also from zero timers set by registerKey, so a running event loop is needed
 * for presses to arrive.
 */
#include "GlobalHotKeys.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <array>
#include <QTimer>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace kovi::hotkeys {

namespace {
constexpr const char* kLog = "hotkeys";
// Lock states that must not stop a combination from firing: each grab is
// made once for every combination of Caps Lock and Num Lock.
constexpr std::array<quint16, 4> kLockVariants{0, x11Lock, x11NumLock, x11Lock | x11NumLock};
// The X protocol's BadAccess code, which a key grab gets when another client already holds the
// same key and modifiers.
constexpr quint8 kBadAccess = 10;
} // namespace

struct X11HotKeys::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    // Written only by the constructor. While conn is null it holds the reason, which registerKey
    // passes on in its error.
    QString openError;
    std::unique_ptr<QSocketNotifier> notifier;

    struct Grab {
        xcb_keycode_t keycode;
        quint16 modifiers;
        // True from a matching press until the key's release, so further presses in between count
        // as auto repeat.
        bool down = false;
        // Server time of the last release of this key; 0 means none has been seen yet, and
        // readEvents then skips the time comparison.
        xcb_timestamp_t lastRelease = 0;
    };
    // Holds an id only after all its lock variants were grabbed, so every entry implies an open
    // connection and can be ungrabbed in full.
    std::map<quint32, Grab> grabs;

    ~Impl()
    {
        if (conn)
            xcb_disconnect(conn);
    }

    // The first key code whose keysyms include keysym, or 0.
    xcb_keycode_t keycodeFor(quint32 keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(conn);
        const xcb_keycode_t first = setup->min_keycode;
        // Both ends of the range are included: key codes 8 to 255 give 248 entries.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto cookie = xcb_get_keyboard_mapping(conn, first, quint8(count));
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(conn, cookie, nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        // Prefer the unshifted column, then any column.
        for (int column = 0; column < perCode && !found; ++column) {
            for (int i = 0; i < count; ++i) {
                // The reply is one flat array with perCode keysyms for each key code. With first 8
                // and 7 columns, column 0 of key code 38 is at i = 30, index 210.
                if (syms[i * perCode + column] == keysym) {
                    found = xcb_keycode_t(first + i);
                    break;
                }
            }
        }
        std::free(reply);
        return found;
    }

    // Releases the first variants entries of kLockVariants. The default undoes a complete
    // registration; registerKey passes a smaller number to undo one that failed part way. The
    // flush is needed because xcb only buffers these requests.
    void ungrab(const Grab& g, size_t variants = kLockVariants.size())
    {
        for (size_t i = 0; i < variants; ++i)
            xcb_ungrab_key(conn, g.keycode, root, quint16(g.modifiers | kLockVariants[i]));
        xcb_flush(conn);
    }
};

QString X11HotKeys::sessionProblem()
{
    // Wayland is tested before DISPLAY because a Wayland session usually sets DISPLAY too, for
    // XWayland, and would otherwise pass as an X11 session.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return QStringLiteral("Kovi cannot register global shortcuts in this Wayland session: the desktop offers no shortcuts portal.");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("Global shortcuts need an X11 display.");
    return {};
}

X11HotKeys::X11HotKeys() : d(std::make_unique<Impl>())
{
    d->openError = sessionProblem();
    if (!d->openError.isEmpty())
        return;
    int screenNumber = 0;
    d->conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d->conn)) {
        // xcb_connect returns an object even when it fails, and that object must still be
        // released. Clearing the pointer afterwards keeps ~Impl from disconnecting it a second
        // time and makes the other methods see that there is no connection.
        xcb_disconnect(d->conn);
        d->conn = nullptr;
        d->openError = QStringLiteral("Cannot connect to the X11 display.");
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->conn));
    // xcb_connect reports the default screen as an index, while the setup data offers only an
    // iterator, so step forward that many times to reach its root window.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    d->root = it.data->root;
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->conn), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11HotKeys::readEvents);
}

X11HotKeys::~X11HotKeys() = default;

QString X11HotKeys::unavailableReason() const { return d->openError; }

// Grabs the combination under id, first dropping whatever that id held. It either succeeds for all
// lock variants or leaves no grab behind; after a failure the id's former combination is gone as
// well.
Status X11HotKeys::registerKey(quint32 id, quint32 keysym, quint16 modifiers)
{
    if (!d->conn)
        return Error{HotKeyError::noConnection, d->openError};
    unregisterKey(id);
    const xcb_keycode_t keycode = d->keycodeFor(keysym);
    if (!keycode)
        return Error{HotKeyError::noKey, QStringLiteral("The keyboard has no key for this shortcut.")};

    Impl::Grab grab{keycode, modifiers};
    for (size_t i = 0; i < kLockVariants.size(); ++i) {
        // Control with Super is 4 | 64 = 68, so the four grabs use 68, 70, 84 and 86. The checked
        // form lets xcb_request_check wait for the server's verdict on each one.
        auto cookie = xcb_grab_key_checked(d->conn, 1, d->root, quint16(modifiers | kLockVariants[i]), keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(d->conn, cookie)) {
            const quint8 code = error->error_code;
            std::free(error);
            // Variant i is the one that failed, so only those before it are released: a failure at
            // i = 2 undoes variants 0 and 1.
            d->ungrab(grab, i);
            // Events read while waiting for the reply sit in xcb's queue.
            QTimer::singleShot(0, this, &X11HotKeys::readEvents);
            if (code == kBadAccess)
                return Error{HotKeyError::shortcutTaken, QStringLiteral("Another application already uses this shortcut.")};
            return Error{HotKeyError::refused, QStringLiteral("The X server refused the shortcut (error %1).").arg(code)};
        }
    }
    d->grabs[id] = grab;
    // The checks above may have moved events from the socket into xcb's queue, where the notifier
    // cannot see them. The zero timer reads them from the event loop.
    QTimer::singleShot(0, this, &X11HotKeys::readEvents);
    return Status::success();
}

void X11HotKeys::unregisterKey(quint32 id)
{
    auto it = d->grabs.find(id);
    if (it == d->grabs.end())
        return;
    d->ungrab(it->second);
    d->grabs.erase(it);
}

void X11HotKeys::readEvents()
{
    if (!d->conn)
        return;
    std::vector<quint32> presses;
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->conn)) {
        // The top bit marks events sent by another client through SendEvent; without it the bare
        // event type remains.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            // Drops both lock bits and the mouse button bits above 0xff, so the rest can be
            // compared with the registered modifiers. Control with Num Lock and the first button
            // held is 0x114 and becomes 0x04.
            const quint16 state = key->state & quint16(~(x11Lock | x11NumLock)) & 0xff;
            KOVI_LOG_DEBUG(kLog) << (type == XCB_KEY_PRESS ? "press" : "release") << key->detail << state << key->time;
            for (auto& [id, grab] : d->grabs) {
                if (grab.keycode != key->detail)
                    continue;
                if (type == XCB_KEY_RELEASE) {
                    // The modifiers may be let go first: a release of the key
                    // ends the press whatever modifiers are still held.
                    grab.down = false;
                    grab.lastRelease = key->time;
                } else if (grab.modifiers == state) {
                    // Auto repeat arrives as presses of a held key, or as a
                    // release and a press with the same time stamp.
                    const bool repeat = grab.down || (grab.lastRelease != 0 && grab.lastRelease == key->time);
                    grab.down = true;
                    if (!repeat)
                        presses.push_back(id);
                }
            }
        }
        std::free(event);
    }
    if (xcb_connection_has_error(d->conn)) {
        KOVI_LOG_ERROR(kLog) << "the X11 connection of the global shortcuts was lost";
        d->notifier.reset();
        return;
    }
    // Handlers run only after the loop, since one that registers or unregisters a key changes the
    // map being iterated there.
    for (quint32 id : presses)
        pressed(id);
}

} // namespace kovi::hotkeys
