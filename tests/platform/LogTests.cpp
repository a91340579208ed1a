// Log lines that outside input can repeat without end: one line per
// interval and a summary of the rest, and a cap on every category's lines.
#include "platform/Log.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

using namespace kovi;
using kovi::test::CapturedLog;

namespace {

TEST(RepeatLimit, TheFirstLineOfEachIntervalIsWrittenAndTheRestSummedUp)
{
    CapturedLog log;
    qint64 now = 0;
    int written = 0;
    {
        log::RepeatLimit line("test-peer", QtWarningMsg, QStringLiteral("dropping a peer"), [&now] { return now; }, 1000);
        for (int i = 0; i < 50'000; ++i)
            written += line.admit() ? 1 : 0;
        EXPECT_EQ(written, 1);
        EXPECT_TRUE(log.lines().isEmpty()) << "the summary waits for the interval's end";

        now = 999;
        EXPECT_FALSE(line.admit());
        now = 1000; // a new interval: the summary, and the line once more
        EXPECT_TRUE(line.admit());
        EXPECT_EQ(log.lines(), QStringList{"kovi.test-peer dropping a peer … repeated 50000 times"});
        EXPECT_FALSE(line.admit());
    } // the rest is summed up when the owner goes
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines().last(), "kovi.test-peer dropping a peer … repeated 1 time");
}

TEST(LineBudget, EachCategoryWritesAtMostItsLinesPerInterval)
{
    CapturedLog log;
    qint64 now = 0;
    {
        const log::LineBudget budget({5, 1000, [&now] { return now; }});
        for (int i = 0; i < 100'000; ++i)
            KOVI_LOG_WARN("test-flood") << "line" << i;
        KOVI_LOG_WARN("test-quiet") << "another area still writes";
        EXPECT_EQ(log.lines().size(), 6);
        EXPECT_EQ(log.lines().last(), "kovi.test-quiet another area still writes");

        now = 1000;
        KOVI_LOG_WARN("test-flood") << "after the interval";
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 8);
        EXPECT_EQ(lines[6], "kovi.test-flood kovi.test-flood: 99995 more lines held back (too many in a short time)");
        EXPECT_EQ(lines[7], "kovi.test-flood after the interval");
    }
    KOVI_LOG_WARN("test-flood") << "with the budget gone";
    EXPECT_EQ(log.lines().size(), 9);
}

} // namespace
