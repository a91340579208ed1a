/*
 * Pins down the small conversions behind the display of clips: hex colours, relative dates, zoom
 * limits and the aspect-ratio cache file. The tests are mostly tables of input and expected
 * result, with time and locale passed in so that the machine's settings don't matter. The colour
 * tests build on one another: parsing gives channels, channels decide what is very dark, and that
 * decides the colour shown in dark appearance. The cache tests write real files under a temporary
 * folder.
 */
#include "store/DisplayHelpers.h"

#include "platform/Clock.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kovi::store;

// Surrounding space and every "#" are dropped first, and then exactly six characters must remain.
// The leading hex digits are read as one number, so "12zzzz" is 0x000012, a faint blue, while
// "zzzzzz" has no digit to read and is refused.
TEST(DisplayHelpersHex, ParsesSixDigitsWhereverTheHashesAre)
{
    const RGB expected{0x0A / 255.0, 0x84 / 255.0, 0xFF / 255.0};
    for (const char* text : {"#0A84FF", "0A84FF", "  #0a84ff\n", "##0A84FF", "0A#84FF#"})
        EXPECT_EQ(parseHexRGB(QString(text)), expected) << text;

    for (const char* text : {"#0A84F", "#0A84FF00", "", "#", "zzzzzz", "#0A 84FF"})
        EXPECT_EQ(parseHexRGB(QString(text)), std::nullopt) << text;
    EXPECT_EQ(parseHexRGB(std::nullopt), std::nullopt);

    // Six user-perceived characters: a letter with a combining mark is one.
    EXPECT_EQ(parseHexRGB(QString::fromUtf8("0A84Fe\u0301")), (RGB{0x0A / 255.0, 0x84 / 255.0, 0xFE / 255.0}));
    // Six code units but only five visible characters, so it is refused. Counting code units would
    // accept it.
    EXPECT_EQ(parseHexRGB(QString::fromUtf8("0A84e\u0301")), std::nullopt);
    // Leading hex digits are read as far as they go.
    EXPECT_EQ(parseHexRGB(QString("12zzzz")), (RGB{0, 0, 0x12 / 255.0}));
}

TEST(DisplayHelpersHex, VeryDarkBelowTheLuminanceThreshold)
{
    // The greys place the cut-off between channel values 59 (3B) and 60 (3C). Blue at 90 (5A) is
    // still very dark, so the channels are weighted and not simply compared. Text that can't be
    // parsed is not called dark.
    EXPECT_TRUE(isVeryDarkColor(QString("#000000")));
    EXPECT_TRUE(isVeryDarkColor(QString("#3B3B3B")));
    EXPECT_FALSE(isVeryDarkColor(QString("#3C3C3C")));
    EXPECT_FALSE(isVeryDarkColor(QString("#0A84FF")));
    EXPECT_TRUE(isVeryDarkColor(QString("#00005A"))); // blue weighs little
    EXPECT_FALSE(isVeryDarkColor(QString("nothing")));
    EXPECT_FALSE(isVeryDarkColor(std::nullopt));
}

TEST(DisplayHelpersHex, ColourKeepsVeryDarkColoursVisibleInDarkAppearance)
{
    EXPECT_EQ(colorFromHex(QString("#0A84FF")), QColor(0x0A, 0x84, 0xFF));
    EXPECT_EQ(colorFromHex(QString("#0A84FF"), true), QColor(0x0A, 0x84, 0xFF));
    EXPECT_EQ(colorFromHex(QString("#101010")), QColor(0x10, 0x10, 0x10));
    // Only dark appearance swaps a very dark colour for white; #0A84FF stays the same in both.
    EXPECT_EQ(colorFromHex(QString("#101010"), true), QColor(Qt::white));

    for (const bool dark : {false, true}) {
        // A missing or unreadable colour becomes fully transparent in both appearances, so it
        // can't be mistaken for a very dark one and turned white.
        EXPECT_EQ(colorFromHex(std::nullopt, dark).alpha(), 0);
        EXPECT_EQ(colorFromHex(QString("#12345"), dark).alpha(), 0);
        EXPECT_NE(colorFromHex(QString("bogus"), dark), QColor(Qt::white));
    }
}

TEST(DisplayHelpersDate, RelativeTextInFullUnits)
{
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0, 0), Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The largest full unit is used and the rest is cut off, not rounded: 23 hours 59 minutes
    // stays "23 hours", 13 days are "1 week" and 90 seconds are "1 minute". A difference of zero
    // reads as future. The thousands separator comes from the locale.
    const struct {
        QDateTime date;
        const char* text;
    } cases[] = {
        {now, "in 0 seconds"},
        {now.addSecs(-1), "1 second ago"},
        {now.addSecs(-59), "59 seconds ago"},
        {now.addSecs(-180), "3 minutes ago"},
        {now.addSecs(-3600), "1 hour ago"},
        {now.addSecs(-(23 * 3600 + 59 * 60)), "23 hours ago"},
        {now.addDays(2), "in 2 days"},
        {now.addDays(-6), "6 days ago"},
        {now.addDays(-13), "1 week ago"},
        {now.addDays(-14), "2 weeks ago"},
        {now.addMonths(-1), "1 month ago"},
        {now.addMonths(5), "in 5 months"},
        {now.addMonths(-12), "1 year ago"},
        {now.addYears(-1000), "1,000 years ago"},
        {now.addSecs(90), "in 1 minute"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeDateText(c.date, now, english), QString(c.text)) << c.text;
    EXPECT_EQ(relativeDateText(std::nullopt, now, english), "Unknown date");
}

TEST(DisplayHelpersZoom, LimitLetsContentReachItsOwnSizeWithinFiveToTwenty)
{
    // The limit is the larger of content / available over width and height, held between 5 and 20.
    // 4000 over 1000 gives 4 and is raised to 5; 4000 over 100 gives 40 and is cut to 20; 4000
    // over 500 gives 8 and stays. Missing, zero, negative or NaN sizes fall back to 5.
    const struct {
        std::optional<QSizeF> content;
        QSizeF available;
        double limit;
    } cases[] = {
        {QSizeF(4000, 3000), QSizeF(1000, 1000), 5},
        {QSizeF(4000, 3000), QSizeF(100, 100), 20},
        {QSizeF(4000, 4000), QSizeF(500, 1000), 8},
        {QSizeF(200, 100), QSizeF(1000, 1000), 5},
        {std::nullopt, QSizeF(1000, 1000), 5},
        {QSizeF(0, 100), QSizeF(1000, 1000), 5},
        {QSizeF(100, 100), QSizeF(1000, -1), 5},
        {QSizeF(std::numeric_limits<double>::quiet_NaN(), 100), QSizeF(10, 10), 5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zoomScaleLimit(c.content, c.available), c.limit);
}

TEST(DisplayHelpersAspectCache, WritesAJsonObjectAtomically)
{
    kovi::test::TempRoot root;
    const QString path = root.file("aspect-ratios.json");

    // An empty map still produces a file holding a valid empty object.
    ASSERT_TRUE(writeAspectRatioCacheNow({}, path));
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(empty.readAll(), "{}");

    const QString a = "x-coredata://5A1C0B8E-0000-4000-8000-000000000001/Clip/p1";
    const QString b = "x-coredata://5A1C0B8E-0000-4000-8000-000000000001/Clip/p22";
    QThreadPool pool;
    // The write runs on the pool, so the test must wait for the future before it reads the file.
    writeAspectRatioCache(pool, {{a, 1.5}, {b, 0.75}}, path).waitForFinished();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_EQ(object.size(), 2);
    EXPECT_DOUBLE_EQ(object.value(a).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(object.value(b).toDouble(), 0.75);
}

TEST(DisplayHelpersAspectCache, FailuresLeaveTheOldFile)
{
    kovi::test::TempRoot root;
    // Known earlier content, so that a truncated or replaced file would show up in the final read.
    const QString path = root.write("aspect-ratios.json", "{\"old\":1}");

    // JSON has no NaN: the map cannot be encoded and nothing is written.
    EXPECT_FALSE(writeAspectRatioCacheNow({{"a", std::nan("")}}, path));
    QThreadPool pool;
    // The pool variant goes through the same refusal for infinity. Its outcome is judged by the
    // file alone, after waiting.
    writeAspectRatioCache(pool, {{"a", std::numeric_limits<double>::infinity()}}, path).waitForFinished();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{\"old\":1}");

    // The folder isn't created on demand; the write just reports failure.
    EXPECT_FALSE(writeAspectRatioCacheNow({{"a", 1.0}}, root.file("missing-folder/aspect.json")));
}
