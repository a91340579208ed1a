#include "CollectionIcon.h"

#include <QHash>

namespace kovi::collections::CollectionIcon {

namespace {

const QHash<QString, QString>& brandIconMap()
{
    static const QHash<QString, QString> map = [] {
        const QList<QPair<QString, QString>> entries{
            {"Saved from X", "brand.x"},
            {"Saved from Instagram", "brand.instagram"},
            {"Saved from Dribbble", "brand.dribbble"},
            {"Saved from Behance", "brand.behance"},
            {"Saved from Pinterest", "brand.pinterest"},
            {"Saved from Savee", "brand.savee"},
            {"Saved from Web", "globe"},
            {"x inspo", "brand.x"},
            {"instagram inspo", "brand.instagram"},
            {"dribbble inspo", "brand.dribbble"},
            {"behance inspo", "brand.behance"},
            {"web inspo", "globe"},
        };
        QHash<QString, QString> m;
        for (const auto& [title, icon] : entries)
            m.insert(title.toLower(), icon);
        return m;
    }();
    return map;
}

} // namespace

std::optional<QString> defaultIconName(const QString& title)
{
    const auto& map = brandIconMap();
    const auto it = map.constFind(title.trimmed().toLower());
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace kovi::collections::CollectionIcon
