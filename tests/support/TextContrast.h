#pragma once
// Contrast of the texts a Qt Quick window shows, measured from its rendered
// pixels: for each visible text item, the colour most of its box shows (what
// is behind it) and the pixel in the box that stands out from it the most
// (the text's ink), as WCAG's contrast ratio. Text of 24 pixels (18 pt) or
// more, or bold from 18.67 pixels (14 pt), needs 3:1; other text 4.5:1. A
// symbol (a glyph of the icon font, or one sign such as a check mark) is a
// graphic and needs 3:1.
// Disabled texts need nothing, as WCAG has it; nor does text drawn smaller
// than 9 pixels (a note's paper shrunk onto its card is a picture of the
// paper: its strokes are thinner than a pixel, so no pixel shows its colour).
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kovi::test {

inline double relativeLuminance(const QColor& c)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextReading {
    QString text;
    QRect box;          // in the frame's pixels
    QColor ink, behind; // as rendered
    double ratio = 1;
    double needed = 4.5;
};

// The colour most pixels of the box show, and the one standing out from it the most.
inline std::pair<QColor, QColor> inkAndBackground(const QImage& frame, const QRect& box)
{
    QHash<QRgb, int> counts;
    const QRect inside = box.intersected(frame.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[frame.pixel(x, y) | 0xff000000u];
    QRgb behind = 0xff000000u;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            behind = it.key();
        }
    // The ink: the third most standing-out pixel, so that one or two stray
    // pixels (an edge of something else) do not count as the text.
    std::vector<std::pair<double, QRgb>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        for (int n = 0; n < std::min(it.value(), 3); ++n)
            ranked.emplace_back(contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(behind)), it.key());
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    const QColor ink = ranked.size() >= 3 ? QColor::fromRgb(ranked[2].second) : QColor::fromRgb(behind);
    return {ink, QColor::fromRgb(behind)};
}

// Whether the item and all its ancestors are shown, fully opaque and enabled.
inline bool shownAsIs(const QQuickItem* item, bool* enabled)
{
    *enabled = item->isEnabled();
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() < 0.999)
            return false;
    return true;
}

// Every shown text under the root with what it reads as in the frame (which
// is the window's frame at its device pixel ratio 1).
inline QList<TextReading> readTexts(QQuickItem* root, const QImage& frame)
{
    QList<TextReading> out;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // A text, a text field or editor, or a control's label or placeholder (types made from them).
        bool isText = false;
        for (const QMetaObject* m = item->metaObject(); m && !isText; m = m->superClass()) {
            const QByteArray type = m->className();
            isText = type == "QQuickText" || type == "QQuickTextInput" || type == "QQuickTextEdit";
        }
        bool enabled = true;
        if (isText && shownAsIs(item, &enabled) && enabled) {
            const QString text = item->property("text").toString().trimmed();
            const QFont font = item->property("font").value<QFont>();
            // The item's rectangle, cut to what the items clipping it show.
            QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem())
                if (at->clip())
                    shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
            const QRect box = shown.toAlignedRect().intersected(frame.rect());
            const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
            const double drawnScale = item->width() > 0 ? item->mapRectToScene(QRectF(0, 0, item->width(), 1)).width() / item->width() : 1;
            if (!text.isEmpty() && box.width() >= 4 && box.height() >= 4 && px * drawnScale >= 9) {
                TextReading r;
                r.text = text.left(40);
                r.box = box;
                std::tie(r.ink, r.behind) = inkAndBackground(frame, box);
                r.ratio = contrastRatio(r.ink, r.behind);
                const bool large = px >= 24 || (font.weight() >= QFont::DemiBold && px >= 18.66);
                const bool symbol = font.family().contains(QLatin1String("Icons")) || text.size() == 1;
                r.needed = large || symbol ? 3.0 : 4.5;
                out << r;
            }
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(root);
    return out;
}

// The readings below what they need, one line each ("" when none).
inline QString unreadable(const QList<TextReading>& readings)
{
    QStringList lines;
    for (const TextReading& r : readings)
        if (r.ratio + 1e-9 < r.needed)
            lines << QStringLiteral("\"%1\" %2:1 (needs %3) ink %4 on %5 at %6,%7")
                         .arg(r.text)
                         .arg(r.ratio, 0, 'f', 2)
                         .arg(r.needed)
                         .arg(r.ink.name(), r.behind.name())
                         .arg(r.box.x())
                         .arg(r.box.y());
    return lines.join(QLatin1Char('\n'));
}

} // namespace kovi::test
