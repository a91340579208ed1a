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
        // The handler names the category; the line itself does not again.
        EXPECT_EQ(lines[6], "kovi.test-flood 99995 more lines held back (too many in a short time)");
        EXPECT_EQ(lines[7], "kovi.test-flood after the interval");
        for (int i = 0; i < 5; ++i)
            KOVI_LOG_WARN("test-flood") << "line" << i;
    } // four more fit the interval; the one held back is counted in its category when the budget goes
    EXPECT_EQ(log.lines().size(), 13);
    EXPECT_EQ(log.lines().last(), "kovi.test-flood 1 more line held back (too many in a short time)");
    KOVI_LOG_WARN("test-flood") << "with the budget gone";
    EXPECT_EQ(log.lines().size(), 14);
}

TEST(RepeatLimits, EachLineOfTheFamilyIsHeldBackOnItsOwn)
{
    CapturedLog log;
    qint64 now = 5000;
    {
        log::RepeatLimits lines("test-files", QtWarningMsg, [&now] { return now; }, 1000);
        const QString cut = QStringLiteral("a file is cut short"), gone = QStringLiteral("a file went away");
        QStringList written;
        for (int i = 0; i < 30; ++i)
            for (const QString& what : {cut, cut, gone})
                if (lines.admit(what))
                    written << what;
        EXPECT_EQ(written, (QStringList{cut, gone}));

        now = 6000;
        EXPECT_TRUE(lines.admit(gone));
        EXPECT_EQ(log.lines(), QStringList{"kovi.test-files a file went away … repeated 29 times"});
        now = 2000; // the clock set back: a new interval, not a line held for long
        EXPECT_TRUE(lines.admit(gone));
    }
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines().last(), "kovi.test-files a file is cut short … repeated 59 times");
}

} // namespace
