// Starting libvips writes nothing into the environment: its one write (the
// guess of its prefix) is made while the program loads, before any thread
// could read the environment at the same time. Each test runs in a process
// of its own, so libvips has not been started yet when this one begins.
#include "media/Vips.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(VipsStart, TheStartFindsItsPrefixGuessedAndWritesNoEnvironment)
{
    const char* before = std::getenv("VIPSHOME");
    ASSERT_NE(before, nullptr) << "guessed when the program loaded";
    kovi::media::ensureVips();
    // A write, even of the same value, replaces the variable's string.
    EXPECT_EQ(std::getenv("VIPSHOME"), before);
}
