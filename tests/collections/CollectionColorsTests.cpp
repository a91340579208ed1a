#include "collections/CollectionColors.h"

#include <gtest/gtest.h>

using namespace kovi::collections;

TEST(CollectionColors, NormalizedHexFollowsTheFieldRule)
{
    const QList<QPair<QString, std::optional<QString>>> cases{
        {" ff3b30 ", QStringLiteral("#FF3B30")},
        {"#0a84ff", QStringLiteral("#0A84FF")},
        {"0A84FF\n", QStringLiteral("#0A84FF")},
        {"##0A84FF", std::nullopt},
        {"FF3B3", std::nullopt},
        {"#FF3B30FF", std::nullopt},
        {"#GG3B30", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalizedHex(text), expected) << text.toStdString();
}

TEST(CollectionColors, PanelColoursAreCutNotRounded)
{
    EXPECT_EQ(colorHexString(QColor::fromRgbF(1.0f, 0.5f, 0.0f)), QStringLiteral("#FF7F00"));
    EXPECT_EQ(colorHexString(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.3f)), QStringLiteral("#FF7F00"));
    EXPECT_EQ(colorHexString(QColor()), std::nullopt);
}

TEST(CollectionColors, CustomMeansNoneOfThePalette)
{
    EXPECT_EQ(collectionColorPalette().size(), 8);
    EXPECT_FALSE(isCustomColor(QStringLiteral("#ff3b30")));
    EXPECT_TRUE(isCustomColor(QStringLiteral("#123456")));
    EXPECT_TRUE(isCustomColor(QStringLiteral("nonsense")));
    EXPECT_FALSE(colorOfHex(QStringLiteral("nonsense")).isValid());
    EXPECT_EQ(colorOfHex(QStringLiteral(" #0A84FF")), QColor(10, 132, 255));
}
