/*
 * Checks the helpers that turn typed text and QColor values into one written form for collection
 * colours, a # with six upper-case hex digits. Input that has no such form comes back as nullopt,
 * and the tables pair inputs with expected results. The palette test then goes the other way, from
 * hex text to a QColor and to palette membership.
 */
#include "collections/CollectionColors.h"

#include <gtest/gtest.h>

using namespace kovi::collections;

TEST(CollectionColors, NormalizedHexFollowsTheFieldRule)
{
    // Outer white space goes first, then at most one leading #, and exactly six hex digits must
    // remain, so ##0A84FF and the eight-digit form both fail.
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
    const QList<QPair<QColor, std::optional<QString>>> cases{
        {QColor::fromRgbF(1.0f, 0.5f, 0.0f), QStringLiteral("#FF7F00")},       // 127.5 is cut to 127
        {QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.3f), QStringLiteral("#FF7F00")}, // alpha ignored
        {QColor(0xa9, 0xa5, 0xa5), QStringLiteral("#A9A5A5")},                 // the panel's 8-bit pick
        {QColor::fromString("#a9a5a5"), QStringLiteral("#A9A5A5")},
        {QColor::fromHsv(0, 0, 0xa9), QStringLiteral("#A9A9A9")},              // another colour model
        {QColor(Qt::white), QStringLiteral("#FFFFFF")},
        {QColor(Qt::black), QStringLiteral("#000000")},
        {QColor(), std::nullopt},
    };
    for (const auto& [color, expected] : cases)
        EXPECT_EQ(colorHexString(color), expected) << color.name().toStdString();
    // Every 8-bit value comes back as itself.
    for (int v = 0; v < 256; ++v) {
        // Three different channels catch a swap between them: v = 200 gives #C83764, that is 200,
        // 55 and 100.
        const QString hex = QString::asprintf("#%02X%02X%02X", v, 255 - v, v / 2);
        EXPECT_EQ(colorHexString(QColor::fromString(hex)), hex);
    }
}

TEST(CollectionColors, CustomMeansNoneOfThePalette)
{
    EXPECT_EQ(collectionColorPalette().size(), 8);
    EXPECT_FALSE(isCustomColor(QStringLiteral("#ff3b30")));
    EXPECT_TRUE(isCustomColor(QStringLiteral("#123456")));
    // Text that is no colour matches no palette entry, so it counts as custom even though
    // colorOfHex gives an invalid QColor for it.
    EXPECT_TRUE(isCustomColor(QStringLiteral("nonsense")));
    EXPECT_FALSE(colorOfHex(QStringLiteral("nonsense")).isValid());
    EXPECT_EQ(colorOfHex(QStringLiteral(" #0A84FF")), QColor(10, 132, 255));
}
