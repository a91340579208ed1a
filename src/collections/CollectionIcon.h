#pragma once
// Collection icons: which icon a collection is drawn with, the icon of a
// default title or a source host, whether an icon name can be drawn here and
// the catalogue the icon picker offers. Icons are drawn from the symbol font
// ("Material Design Icons"); an icon name can be drawn when the glyph table
// has it.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace kovi::collections::CollectionIcon {

inline constexpr const char* kDefaultIcon = "folder";
inline constexpr const char* kFontFamily = "Material Design Icons";

struct Group {
    QString name;
    QStringList icons;
};

// The icon name for one of the default collection titles (trimmed, letter
// case ignored), or nothing for any other title.
std::optional<QString> defaultIconName(const QString& title);

// Whether this system can draw the icon name.
bool isAvailable(const QString& name);

// The name a collection with this stored icon is drawn with: the name when
// it can be drawn, else "folder".
QString resolvedName(const std::optional<QString>& iconName);

// The glyph (one character of the symbol font) of a stored icon name.
QString glyph(const std::optional<QString>& iconName);

// A brand icon for the known source sites (by the host's first label,
// compared exactly), else "globe".
QString iconNameForHost(const QString& host);

// The picker's fixed catalogue, and the same reduced to drawable icons
// (groups left without icons are dropped).
const QList<Group>& groups();
QList<Group> availableGroups();
// The picker's sections for a filter text (spaces and tabs trimmed, letter
// case ignored): a group whose name matches keeps all its icons, any other
// keeps the icons whose names match; empty groups are dropped.
QList<Group> filteredGroups(const QString& filter);
// The icon picker's sections for a filter: [{name, icons: [{name, glyph}]}].
QVariantList pickerSections(const QString& filter);

} // namespace kovi::collections::CollectionIcon
