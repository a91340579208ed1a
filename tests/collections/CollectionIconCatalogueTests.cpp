/*
 * Checks the icon catalogue: named groups of icon names, the subset that can be drawn, and the
 * lookups built on them. A name that fails isAvailable is turned into folder by resolvedName, so a
 * bad name still has a glyph. The picker's filter narrows the drawable groups, and hosts map to
 * icon names by their first label.
 */
#include "collections/CollectionIcon.h"

#include <gtest/gtest.h>

namespace icon = kovi::collections::CollectionIcon;

namespace {

QStringList groupNames(const QList<icon::Group>& groups)
{
    QStringList out;
    for (const auto& g : groups)
        out << g.name;
    return out;
}

} // namespace

TEST(CollectionIconCatalogue, HasNineGroupsOf106Names)
{
    int total = 0;
    // Sums the full catalogue, names without a drawable mark included, so adding or removing an
    // icon means changing the total below.
    for (const auto& g : icon::groups())
        total += int(g.icons.size());
    EXPECT_EQ(icon::groups().size(), 9);
    EXPECT_EQ(total, 106);
}

TEST(CollectionIconCatalogue, UndrawableNamesFallBackToFolder)
{
    // The symbol font has no mark for these sites, and nothing for a typo.
    for (const QString name : {"brand.cosmos", "brand.savee", "folderr", ""}) {
        EXPECT_FALSE(icon::isAvailable(name)) << name.toStdString();
        EXPECT_EQ(icon::resolvedName(name), "folder") << name.toStdString();
    }
    EXPECT_EQ(icon::resolvedName(std::nullopt), "folder");
    EXPECT_EQ(icon::resolvedName(QStringLiteral("brand.instagram")), "brand.instagram");
    EXPECT_EQ(icon::glyph(QStringLiteral("nonsense")), icon::glyph(QStringLiteral("folder")));
    EXPECT_NE(icon::glyph(QStringLiteral("star")), icon::glyph(QStringLiteral("folder")));
}

TEST(CollectionIconCatalogue, AvailableGroupsKeepOnlyDrawableIconsInOrder)
{
    const auto groups = icon::availableGroups();
    EXPECT_EQ(groupNames(groups), groupNames(icon::groups())); // every group keeps at least one icon here
    const auto& sources = groups.first();
    EXPECT_FALSE(sources.icons.contains("brand.cosmos"));
    // Dropping undrawable names leaves the order alone: brand.x still opens the group and globe
    // still closes it.
    EXPECT_EQ(sources.icons.first(), "brand.x");
    EXPECT_EQ(sources.icons.last(), "globe");
    for (const auto& g : groups) {
        for (const QString& name : g.icons)
            EXPECT_TRUE(icon::isAvailable(name)) << name.toStdString();
    }
}

TEST(CollectionIconCatalogue, HostIconsByFirstLabelOnly)
{
    const QList<QPair<QString, QString>> cases{
        {"x.com", "brand.x"},
        {"twitter.com", "brand.x"},
        {"pinterest", "brand.pinterest"},
        {"www.dribbble.com", "globe"},
        {"Dribbble.com", "globe"},
        {"cosmos.so", "globe"}, // no drawable mark
        {"", "globe"},
        {"...", "globe"},
        {"example.org", "globe"},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(icon::iconNameForHost(host), expected) << host.toStdString();
}

TEST(CollectionIconPicker, FilterMatchesGroupNamesOrIconNames)
{
    EXPECT_EQ(groupNames(icon::filteredGroups(QString())), groupNames(icon::availableGroups()));

    const auto photo = icon::filteredGroups(QStringLiteral("photo"));
    // Ends the test here when the filter finds nothing, because photo[0] needs an element.
    ASSERT_EQ(photo.size(), 1);
    EXPECT_EQ(photo[0].name, "Photo & Video"); // the group name matches: all its icons
    EXPECT_EQ(photo[0].icons, icon::availableGroups()[3].icons);

    // Outer spaces and tabs are dropped and case is ignored. The group name Sources does not
    // contain brand, so only the matching icons stay and globe drops out.
    const auto brand = icon::filteredGroups(QStringLiteral("  BRAND\t"));
    ASSERT_EQ(brand.size(), 1);
    EXPECT_EQ(brand[0].name, "Sources");
    EXPECT_FALSE(brand[0].icons.contains("globe"));

    const auto globe = icon::filteredGroups(QStringLiteral("glo"));
    // Neither group name contains glo, so both groups are found through an icon name.
    EXPECT_EQ(groupNames(globe), (QStringList{"Sources", "Tech & Web"}));

    EXPECT_TRUE(icon::filteredGroups(QStringLiteral("zzz")).isEmpty());
    EXPECT_TRUE(icon::filteredGroups(QStringLiteral("star\n")).isEmpty()); // newlines are not trimmed
}
