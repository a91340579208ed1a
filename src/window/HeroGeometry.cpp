/*
 * Stateless geometry for the flight into the detail view: both target rectangles use the width
 * left beside the info panel and a height extended by the top inset, which is then subtracted from
 * y.
 */
#include "HeroGeometry.h"

#include <algorithm>

namespace kovi::window::hero {

namespace {
double usableWidth(const Viewport& v) { return v.size.width() - (v.panelVisible ? kPanelWidth : 0); }
} // namespace

// aspect is height over width. With W = 1056, H = 900, no inset and aspect 0.5, w = min(772 / 0.5,
// 1000) = 1000 and h = 500, placed at x = 28, y = 200.
QRectF imageTargetRect(double aspect, const Viewport& v)
{
    const double W = usableWidth(v);
    const double H = v.size.height() + v.topInset;
    const double availW = std::max(W - 56, 1.0);
    const double availH = H - 128;
    const double a = aspect <= 0.01 ? 0.01 : aspect;
    double w;
    if (availH >= 1)
        w = std::min(availH / a, availW);
    else
        w = aspect <= 0.01 ? std::min(100.0, availW) : std::min(1.0 / a, availW);
    const double h = aspect * w;
    return QRectF((availW - w) * 0.5 + 28, (H - h) * 0.5 - v.topInset, w, h);
}

QRectF noteTargetRect(const Viewport& v)
{
    const double W = usableWidth(v);
    const double H = v.size.height() + v.topInset;
    double width = 1, x = 0;
    if (W >= 1) {
        width = std::clamp(W - 80, 1.0, 760.0);
        x = (W - width) * 0.5;
    }
    const double height = std::clamp(H - 136, 1.0, 460.0);
    return QRectF(x, 96 - v.topInset, width, height);
}

QPointF zoomAnchor(const std::optional<QRectF>& card, const QSizeF& viewport)
{
    if (!card || viewport.width() <= 0 || viewport.height() <= 0)
        return {0.5, 0.5};
    return {std::clamp(card->center().x() / viewport.width(), -0.2, 1.2),
            std::clamp(card->center().y() / viewport.height(), -0.2, 1.2)};
}

} // namespace kovi::window::hero
