/*
 * Saves and restores the library window's geometry as a list of x, y, width and height, and sets
 * the X11 background colour it has before drawing. A stored frame is checked against the current
 * screens before it is used, otherwise the window is left as it was.
 */
#include "WindowFrame.h"

#include "platform/Defaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace kovi::app {

std::optional<QRect> storedWindowFrame(const Defaults& defaults, const QList<QRect>& screens)
{
    // A missing or foreign value converts to an empty list and fails the size check.
    const QVariantList parts = defaults.value(SettingsKey::LibraryWindowFrame).toList();
    if (parts.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    const QRect frame(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3]));
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || frame.width() < 480 || frame.height() < 360)
        return std::nullopt;
    const qint64 area = qint64(frame.width()) * frame.height();
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(frame);
        // Each screen is tested alone. A 1000 × 800 frame at x 1420 on a 1920 × 1080 screen shows
        // 500 × 800, and 400000 × 2 reaches its area of 800000, so it is kept; one pixel further
        // right it is dropped.
        if (qint64(shown.width()) * shown.height() * 2 >= area)
            return frame;
    }
    return std::nullopt;
}

void storeWindowFrame(Defaults& defaults, const QRect& frame)
{
    if (frame.isValid())
        defaults.setValue(SettingsKey::LibraryWindowFrame,
                          QVariantList{frame.x(), frame.y(), frame.width(), frame.height()});
}

void restoreWindowFrame(QWindow& window, const Defaults& defaults)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    if (const auto frame = storedWindowFrame(defaults, screens))
        window.setGeometry(*frame);
}

void fillUntilFirstFrame(QWindow& window, const QColor& colour)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // The X window is made now (not shown); its background pixel is what the
    // server paints on mapping and on every exposure until the first frame.
    window.create();
    // The top byte is set to opaque whatever the colour's own alpha is.
    const uint32_t pixel = 0xFF000000u | (colour.rgb() & 0xFFFFFFu);
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window.winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(x11->connection());
}

} // namespace kovi::app
