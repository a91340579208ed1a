#pragma once
// Where a clip flies between its card and the detail view: the target
// rectangles of an image and of a note, and the anchor of the grid's zoom.
// All rectangles are in the detail container's coordinates.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace kovi::window::hero {

struct Viewport {
    QSizeF size;            // live viewport size
    double topInset = 0;
    bool panelVisible = true; // the detail's info panel takes 344 points
};

inline constexpr double kPanelWidth = 344;

QRectF imageTargetRect(double aspect, const Viewport& viewport);
QRectF noteTargetRect(const Viewport& viewport);
// The card's centre in unit coordinates of the viewport, clamped to −0.2…1.2;
// the centre when the card or the viewport size is unknown.
QPointF zoomAnchor(const std::optional<QRectF>& cardInViewport, const QSizeF& viewportSize);

} // namespace kovi::window::hero
