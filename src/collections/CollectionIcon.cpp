/*
 * Maps collection titles and source hosts to icon names, turns names into glyphs of the symbol
 * font and builds the sections of the icon picker. Names pass through isAvailable(), which asks
 * the glyph table, before they are drawn or offered, so a name the font lacks ends as the default
 * icon or is left out. The picker's data goes from groups() through availableGroups() and
 * filteredGroups() to pickerSections(). The tables are function-local statics, built on first use
 * and then only read.
 */
#include "CollectionIcon.h"

#include <QVariantMap>

#include "IconGlyphs.h"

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
        // The keys are lower-cased here and the title in defaultIconName(), and both must stay so
        // for a lookup to match.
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
    // " saved from WEB " finds "globe". The name is not checked against the glyph table here;
    // resolvedName() does that when the icon is drawn.
    const auto& map = brandIconMap();
    const auto it = map.constFind(title.trimmed().toLower());
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

bool isAvailable(const QString& name)
{
    return !name.isEmpty() && iconCodepoint(name).has_value();
}

QString resolvedName(const std::optional<QString>& iconName)
{
    // A stored name that cannot be drawn is replaced only in the answer; the stored value is not
    // touched.
    if (iconName && isAvailable(*iconName))
        return *iconName;
    return QString::fromLatin1(kDefaultIcon);
}

QString glyph(const std::optional<QString>& iconName)
{
    // The fixed code point is used only if the glyph table lacks even the default icon, so there
    // is always a character to draw.
    const char32_t code = iconCodepoint(resolvedName(iconName)).value_or(0xF24B);
    // A code point above 0xFFFF becomes a surrogate pair, so the string can have a size of 2 and
    // must not be cut to its first QChar.
    return QString::fromUcs4(&code, 1);
}

QString iconNameForHost(const QString& host)
{
    static const QHash<QString, QString> hosts{
        {"dribbble", "brand.dribbble"}, {"pinterest", "brand.pinterest"}, {"instagram", "brand.instagram"},
        {"x", "brand.x"},               {"twitter", "brand.x"},           {"behance", "brand.behance"},
        {"savee", "brand.savee"},       {"linkedin", "brand.linkedin"},   {"cosmos", "brand.cosmos"},
    };
    const QStringList parts = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString label = parts.isEmpty() ? host : parts.first();
    const QString icon = hosts.value(label);
    // value() returns an empty string for an unknown label, which goes to "globe" just as a brand
    // icon without a glyph does.
    if (!icon.isEmpty() && isAvailable(icon))
        return icon;
    return QStringLiteral("globe");
}

const QList<Group>& groups()
{
    // The order here is the order in the picker. An icon may stand in more than one group, as
    // "globe" does in "Sources" and "Tech & Web", so a name does not identify a single cell.
    static const QList<Group> catalogue{
        {"Sources",
         {"brand.x", "brand.instagram", "brand.pinterest", "brand.behance", "brand.dribbble", "brand.linkedin",
          "brand.savee", "brand.cosmos", "globe"}},
        {"Essentials",
         {"folder", "archivebox", "tray", "bookmark", "star", "heart", "flag", "tag", "pin", "paperclip", "bell",
          "clock", "bolt"}},
        {"Design",
         {"paintbrush", "paintpalette", "pencil.and.outline", "eyedropper", "ruler", "scissors", "wand.and.stars",
          "crop", "lasso", "cube", "square.on.circle", "slider.horizontal.3"}},
        {"Photo & Video",
         {"camera", "photo", "photo.on.rectangle.angled", "film", "video", "play.rectangle", "tv", "mic", "waveform",
          "music.note", "headphones", "radio"}},
        {"Tech & Web",
         {"globe", "link", "safari", "desktopcomputer", "laptopcomputer", "iphone", "keyboard", "terminal", "cpu",
          "gamecontroller", "qrcode", "antenna.radiowaves.left.and.right"}},
        {"Reading & Ideas",
         {"book", "books.vertical", "magazine", "newspaper", "doc.text", "note.text", "quote.bubble", "textformat",
          "signature", "graduationcap", "lightbulb", "brain"}},
        {"Lifestyle",
         {"tshirt", "handbag", "eyeglasses", "comb", "crown", "gift", "sparkles", "suitcase", "cart", "creditcard",
          "dumbbell", "pawprint"}},
        {"Home & Food",
         {"house", "building.2", "sofa", "chair.lounge", "lamp.desk", "bed.double", "shower", "fork.knife",
          "cup.and.saucer", "wineglass", "birthday.cake", "storefront"}},
        {"Nature & Travel",
         {"leaf", "tree", "sun.max", "moon", "cloud", "drop", "flame", "snowflake", "mountain.2", "airplane", "map",
          "tent"}},
    };
    return catalogue;
}

QList<Group> availableGroups()
{
    QList<Group> out;
    for (const Group& g : groups()) {
        Group kept{g.name, {}};
        for (const QString& icon : g.icons) {
            if (isAvailable(icon))
                kept.icons << icon;
        }
        // A heading with nothing under it would be left if every icon of a group lacked a glyph.
        if (!kept.icons.isEmpty())
            out << kept;
    }
    return out;
}

QList<Group> filteredGroups(const QString& filter)
{
    qsizetype from = 0, to = filter.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Only spaces and tabs are cut, so trimmed() would not be equivalent: it also removes line
    // breaks.
    while (from < to && blank(filter[from]))
        ++from;
    while (to > from && blank(filter[to - 1]))
        --to;
    const QString query = filter.mid(from, to - from).toLower();
    if (query.isEmpty())
        return availableGroups();
    QList<Group> out;
    // Starts from the drawable groups, so a match on a group's name cannot bring back an icon that
    // has no glyph.
    for (const Group& g : availableGroups()) {
        // "web" matches the name "Tech & Web" and keeps that whole group, whereas "book" matches
        // no group name and keeps single icons such as "bookmark" and "books.vertical".
        if (g.name.toLower().contains(query)) {
            out << g;
            continue;
        }
        Group kept{g.name, {}};
        for (const QString& icon : g.icons) {
            if (icon.toLower().contains(query))
                kept.icons << icon;
        }
        if (!kept.icons.isEmpty())
            out << kept;
    }
    return out;
}

QVariantList pickerSections(const QString& filter)
{
    QVariantList out;
    for (const auto& g : filteredGroups(filter)) {
        QVariantList icons;
        // These names have passed isAvailable(), so glyph() does not fall back to the default icon
        // here.
        for (const QString& name : g.icons)
            icons.append(QVariantMap{{"name", name}, {"glyph", glyph(name)}});
        out.append(QVariantMap{{"name", g.name}, {"icons", icons}});
    }
    return out;
}

} // namespace kovi::collections::CollectionIcon
