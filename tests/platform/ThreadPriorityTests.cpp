#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kovi;

namespace {

// The nice value a fresh thread ends with after setting `start` and asking
// for `lowered` (each case on a thread of its own: the test's thread keeps
// its priority).
int niceAfter(int start, int lowered)
{
    int result = -100;
    std::thread([&] {
        platform::lowerCurrentThreadPriority(start);
        platform::lowerCurrentThreadPriority(lowered);
        result = platform::currentThreadNice();
    }).join();
    return result;
}

} // namespace

TEST(ThreadPriority, LowersButNeverRaises)
{
    const int base = platform::currentThreadNice();
    struct Case {
        int start, lowered, expected;
    };
    const Case cases[] = {
        {base, std::max(base, 10), std::max(base, 10)}, // lowered to the value asked for
        {std::max(base, 15), 10, std::max(base, 15)},   // a thread already lower stays so
        {base, 40, 19},                                 // clamped to the lowest priority
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " then " << c.lowered);
        EXPECT_EQ(niceAfter(c.start, c.lowered), c.expected);
    }
    EXPECT_EQ(platform::currentThreadNice(), base);
}
