#pragma once
// Rubber-band selection over empty grid space. The first change of a drag
// fixes the base (the selection when Shift or Control was held, else empty)
// and the clips shown at that moment; every change selects base ∪ the shown
// cards the rectangle touches.
#include "MasonryLayout.h"

#include <QRectF>
#include <QSet>
#include <functional>
#include <optional>

namespace kovi::window {

class MarqueeSelection {
public:
    static constexpr double kMinimumDistance = 4;

    // Returns the new selection, or nothing while the drag is shorter than
    // the minimum distance and no marquee has begun.
    std::optional<QSet<QString>> changed(QPointF start, QPointF current, bool additive,
                                         const QSet<QString>& selection, const GridLayout& layout,
                                         const std::vector<ClipSnapshot>& clips);
    void ended();

    bool active() const { return m_base.has_value(); }
    std::optional<QRectF> rect() const { return m_rect; }

private:
    std::optional<QSet<QString>> m_base;
    std::optional<QRectF> m_rect;
    std::vector<std::pair<QRectF, QString>> m_shown; // frames of the cards shown when the drag began
};

} // namespace kovi::window
