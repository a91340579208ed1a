#pragma once
// Contrast of the texts a Qt Quick window shows, measured from its rendered
// pixels: for each visible text item, the colour most of its box shows (what
// is behind it) and the pixel in the box that stands out from it the most
// (the text's ink), as WCAG's contrast ratio. Text of 24 pixels (18 pt) or
// more, or bold from 18.67 pixels (14 pt), needs 3:1; other text 4.5:1. A
// symbol (a glyph of the icon font, or one sign such as a check mark) is a
// graphic and needs 3:1.
// A disabled text (of a disabled item, or one drawn faded) needs 3:1, so
// that it still reads; text drawn smaller than 9 pixels needs nothing (a
// note's paper shrunk onto its card is a picture of the paper: its strokes
// are thinner than a pixel, so no pixel shows its colour).
// The parts of a control that show its state (a check box's box and mark, a
// slider's filled and unfilled track and its handle, a page dot: an item
// named "pageDot") need 3:1 against what is around them while the control is
// enabled; a check box's box and mark also while it is disabled, which may
// read as disabled but still shows its state.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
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

// The colour counted most often (opaque black for none).
inline QRgb mostCommon(const QHash<QRgb, int>& counts)
{
    QRgb colour = 0xff000000u;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            colour = it.key();
        }
    return colour;
}

// The colour most pixels of the box show, and the one standing out from it the most.
inline std::pair<QColor, QColor> inkAndBackground(const QImage& frame, const QRect& box)
{
    QHash<QRgb, int> counts;
    const QRect inside = box.intersected(frame.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[frame.pixel(x, y) | 0xff000000u];
    const QRgb behind = mostCommon(counts);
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

// Whether the item and all its ancestors are shown (at some opacity); the
// opacity it is drawn at.
inline bool shown(const QQuickItem* item, double* opacity)
{
    *opacity = 1;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible())
            return false;
        *opacity *= at->opacity();
    }
    return *opacity >= 0.05;
}

// The item's rectangle in the frame, cut to what the items clipping it show.
inline QRect shownBox(const QQuickItem* item, const QImage& frame)
{
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem())
        if (at->clip())
            shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    return shown.toAlignedRect().intersected(frame.rect());
}

inline bool isA(const QQuickItem* item, std::initializer_list<const char*> types)
{
    for (const QMetaObject* m = item->metaObject(); m; m = m->superClass())
        for (const char* type : types)
            if (qstrcmp(m->className(), type) == 0)
                return true;
    return false;
}

// Every shown text under the root with what it reads as in the frame (which
// is the window's frame at its device pixel ratio 1).
inline QList<TextReading> readTexts(QQuickItem* root, const QImage& frame)
{
    QList<TextReading> out;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // A text, a text field or editor, or a control's label or placeholder (types made from them).
        const bool isText = isA(item, {"QQuickText", "QQuickTextInput", "QQuickTextEdit"});
        double opacity = 1;
        if (isText && shown(item, &opacity)) {
            const QString text = item->property("text").toString().trimmed();
            const QFont font = item->property("font").value<QFont>();
            const QRect box = shownBox(item, frame);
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
                const bool disabled = !item->isEnabled() || opacity < 0.999;
                r.needed = large || symbol || disabled ? 3.0 : 4.5;
                if (disabled)
                    r.text += QStringLiteral(" (disabled)");
                out << r;
            }
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(root);
    return out;
}

// The colour most pixels of a ring just outside the box show (what is behind it).
inline QColor around(const QImage& frame, const QRect& box, int ring = 3)
{
    QHash<QRgb, int> counts;
    const QRect outer = box.adjusted(-ring, -ring, ring, ring).intersected(frame.rect());
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!box.contains(x, y))
                ++counts[frame.pixel(x, y) | 0xff000000u];
    const QRgb behind = mostCommon(counts);
    return QColor::fromRgb(behind);
}

// The pixel of the box standing out the most from the colour (the third
// most, so that one or two stray pixels do not count).
inline QColor standingOut(const QImage& frame, const QRect& box, const QColor& from)
{
    std::vector<std::pair<double, QRgb>> ranked;
    const QRect inside = box.intersected(frame.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = frame.pixel(x, y) | 0xff000000u;
            ranked.emplace_back(contrastRatio(QColor::fromRgb(p), from), p);
        }
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    return ranked.size() >= 3 ? QColor::fromRgb(ranked[2].second) : from;
}

// Every control's state marks under the root, as the frame shows them:
// check boxes, enabled or not (the box against what is around it and,
// checked, the mark against the box), and of enabled controls sliders (the
// filled and the unfilled track and the handle against what is around
// them), switches, and page dots.
inline QList<TextReading> readControlParts(QQuickItem* root, const QImage& frame)
{
    QList<TextReading> out;
    const auto add = [&](const QString& what, const QRect& box, const QColor& behind) {
        if (box.width() < 2 || box.height() < 2)
            return;
        TextReading r;
        r.text = what;
        r.box = box;
        r.behind = behind;
        r.ink = standingOut(frame, box, behind);
        r.ratio = contrastRatio(r.ink, r.behind);
        r.needed = 3.0;
        out << r;
    };
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        double opacity = 1;
        if (!shown(item, &opacity))
            return;
        const bool enabled = item->isEnabled();
        const QString name = item->objectName();
        const bool checkBox = isA(item, {"QQuickCheckBox"});
        if (checkBox || (enabled && isA(item, {"QQuickSwitch"}))) {
            if (auto* box = item->property("indicator").value<QQuickItem*>(); box && box->isVisible()) {
                const QRect at = shownBox(box, frame);
                const QString what = item->property("text").toString().left(30) + (enabled ? "" : " (disabled)");
                add(QStringLiteral("%1 box of \"%2\"").arg(item->property("checked").toBool() ? "checked" : "unchecked", what),
                    at, around(frame, at));
                // The mark (or the switch's handle) against the box's fill.
                const QRect inner = at.adjusted(2, 2, -2, -2);
                if (item->property("checked").toBool() || !checkBox)
                    add(QStringLiteral("the mark of \"%1\"").arg(what), inner, inkAndBackground(frame, inner).second);
            }
        } else if (enabled && isA(item, {"QQuickSlider"})) {
            auto* track = item->property("background").value<QQuickItem*>();
            auto* handle = item->property("handle").value<QQuickItem*>();
            if (track && handle) {
                const QRect t = shownBox(track, frame), h = shownBox(handle, frame);
                // The track beyond the handle, which the filled part does not
                // reach, and the filled part before it.
                const bool vertical = item->property("orientation").toInt() == Qt::Vertical;
                const QRect rest = vertical ? QRect(QPoint(t.left(), t.top()), QPoint(t.right(), h.top() - 3))
                                            : QRect(QPoint(h.right() + 3, t.top()), QPoint(t.right(), t.bottom()));
                const QRect filled = vertical ? QRect(QPoint(t.left(), h.bottom() + 3), QPoint(t.right(), t.bottom()))
                                              : QRect(QPoint(t.left(), t.top()), QPoint(h.left() - 3, t.bottom()));
                add(QStringLiteral("a slider's unfilled track"), rest, around(frame, rest));
                add(QStringLiteral("a slider's filled track"), filled, around(frame, filled));
                add(QStringLiteral("a slider's handle"), h, around(frame, h));
            }
        } else if (enabled && name == QLatin1String("pageDot")) {
            const QRect at = shownBox(item, frame);
            add(QStringLiteral("a page dot"), at, around(frame, at));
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
