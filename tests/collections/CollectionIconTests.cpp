/*
 * Checks that a default collection title maps to its icon name with case and outer white space
 * ignored, and that other titles give nullopt.
 */
#include "collections/CollectionIcon.h"

#include <QList>
#include <gtest/gtest.h>

using kovi::collections::CollectionIcon::defaultIconName;

TEST(CollectionIcon, DefaultTitlesHaveIconsWhateverTheirCase)
{
    // The whole title has to match: one added exclamation mark is enough for nullopt.
    const QList<QPair<QString, std::optional<QString>>> cases{
        {"Saved from Instagram", QStringLiteral("brand.instagram")},
        {"  saved FROM x\n", QStringLiteral("brand.x")},
        {"WEB INSPO", QStringLiteral("globe")},
        {"Saved from Pinterest", QStringLiteral("brand.pinterest")},
        {"Saved from Instagram!", std::nullopt},
        {"Mood board", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [title, icon] : cases)
        EXPECT_EQ(defaultIconName(title), icon) << title.toStdString();
}
