/*
 * Breaks children into rows by their implicit sizes and places them. The geometry sits in free
 * functions that know nothing of items: flowRows decides the breaks, and flowPositions and
 * flowSize build on its rows. The item gathers its visible children, runs those functions in
 * updatePolish and writes the results back. Property, child and width changes just request a
 * polish, so several changes before a frame cost one layout pass.
 */
#include "FlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovi::window {

std::vector<FlowRow> flowRows(const std::vector<QSizeF>& sizes, double maxWidth, double spacing)
{
    std::vector<FlowRow> rows;
    if (sizes.empty())
        return rows;
    FlowRow row;
    double x = 0;
    for (int i = 0; i < int(sizes.size()); ++i) {
        const QSizeF s = sizes[size_t(i)];
        // The test for a non-empty row lets an overwide child in instead of emitting an empty row
        // before it. With widths 40, 40, 40, spacing 8 and maxWidth 100, the second child ends at
        // 88 and stays; the third would end at 136 and wraps.
        if (!row.indices.empty() && x + s.width() > maxWidth) {
            rows.push_back(row);
            row = {};
            x = 0;
        }
        row.indices.push_back(i);
        row.height = std::max(row.height, s.height());
        // Taken before the spacing is added to x, so a row's width has no trailing gap.
        row.width = x + s.width();
        x += s.width() + spacing;
    }
    rows.push_back(row);
    return rows;
}

QSizeF flowSize(const std::vector<FlowRow>& rows, double proposedWidth, double spacing)
{
    double width = 0, height = 0;
    for (const auto& r : rows) {
        width = std::max(width, r.width);
        height += r.height;
    }
    if (!rows.empty())
        height += spacing * double(rows.size() - 1);
    if (std::isfinite(proposedWidth))
        width = proposedWidth;
    return {width, height};
}

std::vector<QPointF> flowPositions(const std::vector<QSizeF>& sizes, double width, double spacing,
                                   Qt::Alignment alignment)
{
    std::vector<QPointF> out(sizes.size());
    double y = 0;
    for (const FlowRow& row : flowRows(sizes, width, spacing)) {
        // A row of 88 in a width of 100 leaves 12: trailing starts at 12, centred at 6. An
        // unbounded width has no far edge, so rows then start at 0, as do rows wider than the
        // bounds.
        const double free = std::isfinite(width) ? std::max(width - row.width, 0.0) : 0.0;
        double x = alignment & Qt::AlignRight ? free : (alignment & Qt::AlignHCenter ? free / 2 : 0);
        for (int i : row.indices) {
            out[size_t(i)] = QPointF(x, y);
            x += sizes[size_t(i)].width() + spacing;
        }
        y += row.height + spacing;
    }
    return out;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(double s)
{
    if (s == m_spacing)
        return;
    m_spacing = s;
    polish();
    emit spacingChanged();
}

void FlowLayout::setAlignment(Qt::Alignment a)
{
    if (a == m_alignment)
        return;
    m_alignment = a;
    polish();
    emit alignmentChanged();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    }
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A height change cannot move a break, and updatePolish itself alters the implicit height, so
    // reacting to width alone avoids needless passes.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    std::vector<QQuickItem*> items;
    std::vector<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible())
            continue;
        items.push_back(child);
        sizes.emplace_back(child->implicitWidth(), child->implicitHeight());
    }
    // Before a width is set, everything goes in one unbounded row, and the implicit width becomes
    // that row's natural width.
    const double w = width() > 0 ? width() : std::numeric_limits<double>::infinity();
    const auto positions = flowPositions(sizes, w, m_spacing, m_alignment);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->setPosition(positions[i]);
        items[i]->setSize(sizes[i]);
    }
    const QSizeF size = flowSize(flowRows(sizes, w, m_spacing), w, m_spacing);
    setImplicitSize(std::isfinite(size.width()) ? size.width() : 0, size.height());
}

} // namespace kovi::window
