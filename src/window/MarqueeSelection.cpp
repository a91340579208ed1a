/*
 * Turns each step of a drag into a complete new selection, worked out from a base and card frames
 * frozen when the drag began, so a reflow midway does not shift what the band hits.
 */
#include "MarqueeSelection.h"

#include <QLineF>

namespace kovi::window {

std::optional<QSet<QString>> MarqueeSelection::changed(QPointF start, QPointF current, bool additive,
                                                       const QSet<QString>& selection, const GridLayout& layout,
                                                       const std::vector<ClipSnapshot>& clips)
{
    if (!m_base) {
        // Tested only until a base exists: a band pulled back under 4 still selects.
        if (QLineF(start, current).length() < kMinimumDistance)
            return std::nullopt;
        m_base = additive ? selection : QSet<QString>();
        m_shown.clear();
        for (const auto& column : layout.placed) {
            for (const CardPlacement& p : column)
                m_shown.emplace_back(p.rect, clips[size_t(p.clip)].objectURI);
        }
    }
    const QRectF rect = QRectF(start, current).normalized();
    m_rect = rect;
    // A band of no width or height still touches what it crosses.
    const QRectF hit = rect.adjusted(0, 0, rect.width() > 0 ? 0 : 0.01, rect.height() > 0 ? 0 : 0.01);
    // Starting from the base each time drops a card again once the band leaves it.
    QSet<QString> result = *m_base;
    for (const auto& [frame, uri] : m_shown) {
        if (frame.intersects(hit))
            result.insert(uri);
    }
    return result;
}

void MarqueeSelection::ended()
{
    m_base.reset();
    m_rect.reset();
    m_shown.clear();
}

} // namespace kovi::window
