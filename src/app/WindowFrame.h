#pragma once
// The library window's place and size, kept in the settings when it closes
// and given back when it opens at the next launch. A frame that no longer
// fits any screen (a monitor unplugged, a smaller resolution) is ignored.
#include <QColor>
#include <QRect>
#include <optional>

class QWindow;

namespace kovi {
class Defaults;
}

namespace kovi::app {

// The stored frame, when it is well formed, at least 480 × 360 and mostly
// (at least half of it) on one of the given screen areas.
std::optional<QRect> storedWindowFrame(const Defaults& defaults, const QList<QRect>& screens);
void storeWindowFrame(Defaults& defaults, const QRect& frame);

// Places the window at its stored frame, if any fits the screens now.
void restoreWindowFrame(QWindow& window, const Defaults& defaults);

// Makes the display fill the window with its colour from the moment it is
// mapped, until its first frame is drawn over it (on X11, where an OpenGL
// window is otherwise black or shows what lay beneath until then). Call it
// before the window is first shown; elsewhere it does nothing.
void fillUntilFirstFrame(QWindow& window, const QColor& colour);

} // namespace kovi::app
