#pragma once
// Where a Qt Quick view's controls lie, read from its items: every shown
// control (a Qt Quick Control, a text field, or an item of one of the QML
// types the caller names, such as a composite field) counts whole, and every
// text or symbol outside one counts by itself. Two of them overlapping is a
// control drawn over another; one reaching past the window or cut by an item
// that clips it or draws it into a layer (other than a scrolled list) is not
// shown whole.
#include "TextContrast.h"

#include <QByteArray>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kovi::test {

struct ShownControl {
    QQuickItem* item = nullptr;
    QRectF box;       // in the scene
    QRectF shown;     // the part the items clipping it leave (scrolled lists excepted)
    QString name;
};

// What names the item in a failure: its type and its text, tip or accessible name.
inline QString describe(const QQuickItem* item)
{
    QString type = QString::fromLatin1(item->metaObject()->className());
    type = type.left(type.indexOf(QLatin1String("_QML")));
    for (const char* property : {"text", "tip", "symbol", "name"}) {
        const QString value = item->property(property).toString();
        if (!value.isEmpty() && value.size() < 60)
            return QStringLiteral("%1 \"%2\"").arg(type, value);
    }
    return type;
}

// The part of the scene the item lets what it holds show in: its bounds when
// it clips, or its layer's source (by default its bounds) when it draws
// itself into a layer; none when it does neither.
inline std::optional<QRectF> cutTo(const QQuickItem* item)
{
    if (item->clip())
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // (Reading the property makes the item's layer object; the layer stays off.)
    const QObject* layer = item->property("layer").value<QObject*>();
    if (!layer || !layer->property("enabled").toBool())
        return std::nullopt;
    const QRectF source = layer->property("sourceRect").toRectF();
    return item->mapRectToScene(source.isNull() ? QRectF(0, 0, item->width(), item->height()) : source);
}

// The shown controls under the root, parents before children; `units` are
// QML type names counted whole like controls.
inline QList<ShownControl> shownControls(QQuickItem* root, const QStringList& units = {})
{
    QList<ShownControl> out;
    const auto isUnit = [&](const QQuickItem* item) {
        if (isA(item, {"QQuickControl", "QQuickTextInput", "QQuickTextEdit"}))
            return true;
        const QByteArray type = item->metaObject()->className();
        for (const QString& name : units)
            if (type.startsWith(name.toLatin1() + "_QML"))
                return true;
        return false;
    };
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        double opacity = 1;
        if (!shown(item, &opacity))
            return;
        const bool unit = isUnit(item);
        const bool text = isA(item, {"QQuickText"}) && !item->property("text").toString().trimmed().isEmpty();
        if ((unit || text) && item->width() >= 1 && item->height() >= 1) {
            ShownControl c;
            c.item = item;
            c.box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            c.shown = c.box;
            // Scrolled out of its list: not shown at all.
            QRectF visible = c.box;
            for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem())
                if (const std::optional<QRectF> cut = cutTo(at)) {
                    visible &= *cut;
                    if (!at->clip() || !isA(at, {"QQuickFlickable"}))
                        c.shown &= *cut;
                }
            c.name = describe(item);
            if (visible.width() >= 1 && visible.height() >= 1)
                out << c;
            if (unit)
                return; // its parts are its own
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(root);
    return out;
}

inline bool within(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

// Each pair of controls whose rectangles overlap by more than a pixel each
// way, one line each; a control and what lies inside it are no pair.
inline QStringList overlapping(const QList<ShownControl>& controls)
{
    QStringList lines;
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const ShownControl &a = controls[i], &b = controls[j];
            if (within(a.item, b.item) || within(b.item, a.item))
                continue;
            const QRectF both = a.box & b.box;
            if (both.width() > 1 && both.height() > 1)
                lines << QStringLiteral("%1 at %2,%3 %4×%5 overlaps %6 at %7,%8 %9×%10")
                             .arg(a.name)
                             .arg(a.box.x())
                             .arg(a.box.y())
                             .arg(a.box.width())
                             .arg(a.box.height())
                             .arg(b.name)
                             .arg(b.box.x())
                             .arg(b.box.y())
                             .arg(b.box.width())
                             .arg(b.box.height());
        }
    return lines;
}

// Each control not shown whole: reaching past the area, or cut by an item clipping it.
inline QStringList notWhole(const QList<ShownControl>& controls, const QRectF& area)
{
    QStringList lines;
    for (const ShownControl& c : controls) {
        const QRectF inside = c.shown & area;
        if (inside.width() + 1 < c.box.width() || inside.height() + 1 < c.box.height())
            lines << QStringLiteral("%1 at %2,%3 %4×%5 shows only %6×%7")
                         .arg(c.name)
                         .arg(c.box.x())
                         .arg(c.box.y())
                         .arg(c.box.width())
                         .arg(c.box.height())
                         .arg(inside.width())
                         .arg(inside.height());
    }
    return lines;
}

} // namespace kovi::test
