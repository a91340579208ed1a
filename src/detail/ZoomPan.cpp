/*
 * Gestures report totals since they began, so this code keeps the scale and offset from the end of
 * the last gesture and applies each total to those. The matching ended call must follow a pinch or
 * drag, or the next one starts from an old base. The scale itself is read from and written to the
 * chrome, and counts as 1 without one.
 */
#include "ZoomPan.h"

#include "store/DisplayHelpers.h"

#include <algorithm>

namespace kovi::detail {

void ZoomPan::setChrome(window::DetailChrome* chrome)
{
    if (m_chrome == chrome)
        return;
    m_chrome = chrome;
    emit chromeChanged();
}

void ZoomPan::magnify(double magnification)
{
    if (!m_chrome)
        return;
    // With a last scale of 2, a magnification of 1.5 gives 3, however many updates the pinch
    // sends.
    const double s = std::max(1.0, m_lastScale * magnification);
    m_chrome->setScale(std::min(m_chrome->maxScale(), s));
}

void ZoomPan::magnifyEnded()
{
    m_lastScale = scale();
    if (scale() <= 1.0) {
        // A fitted image has no pan, so the saved offset is cleared along with the visible one.
        m_lastOffset = {};
        setOffset({});
    }
}

void ZoomPan::drag(double dx, double dy)
{
    if (scale() <= 1.0)
        return;
    setOffset(m_lastOffset + QPointF(dx, dy));
}

void ZoomPan::dragEnded() { m_lastOffset = m_offset; }

void ZoomPan::reset()
{
    if (m_chrome)
        m_chrome->setScale(1.0);
    m_lastScale = 1.0;
    m_lastOffset = {};
    setOffset({});
}

void ZoomPan::updateMaxScale(double imageWidth, double imageHeight, double availableWidth, double availableHeight)
{
    if (!m_chrome)
        return;
    std::optional<QSizeF> content;
    if (imageWidth > 0 && imageHeight > 0)
        content = QSizeF(imageWidth, imageHeight);
    const double limit = store::zoomScaleLimit(content, QSizeF(availableWidth, availableHeight));
    m_chrome->setMaxScale(limit);
    if (m_chrome->scale() > limit)
        m_chrome->setScale(limit);
}

void ZoomPan::setOffset(QPointF offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    emit offsetChanged();
}

} // namespace kovi::detail
