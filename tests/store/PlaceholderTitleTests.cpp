/*
 * Runs isPlaceholderTitle over a table of titles and file names to pin down which titles are
 * generic enough to replace: missing or blank ones, capture names, the clip's own file name
 * without its suffix, and strings that look like ids.
 */
#include "store/PlaceholderTitle.h"

#include <gtest/gtest.h>

using kovi::store::isPlaceholderTitle;

TEST(PlaceholderTitle, GenericTitlesMayBeReplaced)
{
    // Near misses sit beside the matches. "archive.tar" matches "archive.tar.gz" because only the
    // last suffix is dropped. "1a2b3c4d-5e6f-70", with 14 hex digits, counts as an id, but
    // "1a2b3c4d-5e6", with 11, does not.
    const struct {
        std::optional<QString> title;
        std::optional<QString> fileName;
        bool placeholder;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {QString(" \n\t "), QString("a.png"), true},
        {QString("Screenshot 2024-05-01 at 10.00.00"), std::nullopt, true},
        {QString("  SCREENSHOT_2024 "), std::nullopt, true},
        {QString("Screenshots"), std::nullopt, false},
        {QString("Pasted Image"), std::nullopt, true},
        {QString("pasted image 3"), std::nullopt, true},
        {QString("img"), std::nullopt, true},
        {QString("imgur finds"), std::nullopt, false},
        {QString("Clipboard"), std::nullopt, true},
        {QString("  Holiday Beach "), QString("HOLIDAY beach.JPG"), true},
        {QString("holiday beach.jpg"), QString("holiday beach.jpg"), false},
        {QString("archive.tar"), QString("archive.tar.gz"), true},
        {QString("Beach"), QString(".beach"), false},
        {QString("1a2b3c4d-5e6f-70"), std::nullopt, true},
        {QString("E3B0C442-98FC-1C14-9AFB-4C8996FB9242"), std::nullopt, true},
        {QString("1a2b3c4d-5e6"), std::nullopt, false},
        {QString("deadbeefcafe"), std::nullopt, false},
        {QString("g0a2b3c4d5e6f7a8b9c"), std::nullopt, false},
        {QString("Sunset over the bay"), QString("IMG_2041.HEIC"), false},
    };
    // Every row fails at the same source line, so the message names the row.
    for (const auto& c : cases)
        EXPECT_EQ(isPlaceholderTitle(c.title, c.fileName), c.placeholder)
            << c.title.value_or("<none>").toStdString() << " / " << c.fileName.value_or("<none>").toStdString();
}
