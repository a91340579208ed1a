// Memory pressure from the kernel's pressure file: its figures are read, and
// the polling monitor signals once each time pressure rises past its mark.
#include "platform/Clock.h"
#include "platform/MemoryPressure.h"
#include "support/TempRoot.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;

// The order of the lines does not matter, and the full line never stands in for a missing some
// line. A share of 0.0 is a reading, while nullopt means that no figure could be read.
TEST(MemoryPressure, ReadsTheTenSecondShareOfTheSomeLine)
{
    const struct {
        const char* text;
        std::optional<double> share;
    } cases[] = {
        {"some avg10=12.50 avg60=1.00 avg300=0.00 total=42\nfull avg10=3.00 avg60=0 avg300=0 total=1\n", 12.5},
        {"full avg10=3.00 avg60=0 avg300=0 total=1\nsome avg10=0.00 avg60=0 avg300=0 total=0\n", 0.0},
        {"full avg10=3.00 avg60=0 avg300=0 total=1\n", std::nullopt},
        {"some avg10=x avg60=0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryPressureMonitor::someAverage10(c.text), c.share) << c.text;
}

TEST(MemoryPressure, PollingSignalsOnceForEachRise)
{
    test::TempRoot temp;
    // Replaces the whole file, so the next poll finds the new figure; writing it signals nothing
    // by itself.
    const auto level = [&](const char* avg10) {
        temp.write("memory", QByteArray("some avg10=") + avg10 + " avg60=0.00 avg300=0.00 total=0\n"
                             "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    };
    level("0.00");
    ManualClock clock;
    MemoryPressureMonitor::Options options;
    options.path = temp.file("memory");
    // Without the trigger the monitor polls, and the manual clock then decides when the file is
    // read.
    options.useTrigger = false;
    MemoryPressureMonitor monitor(clock, options);
    // The spy is attached before start, so a signal sent while starting would be counted too.
    QSignalSpy pressure(&monitor, &MemoryPressure::pressure);
    ASSERT_EQ(monitor.start(), MemoryPressureMonitor::Mode::polling);

    clock.advance(options.pollMs);
    EXPECT_EQ(pressure.count(), 0);
    level("35.10");
    clock.advance(options.pollMs - 1);
    EXPECT_EQ(pressure.count(), 0) << "read only when the poll is due";
    clock.advance(1);
    EXPECT_EQ(pressure.count(), 1);
    clock.advance(options.pollMs * 3);
    EXPECT_EQ(pressure.count(), 1) << "pressure that stays is one event";
    // The fall has to be seen by a poll before another rise can count. The readings go 35.10,
    // 2.00, 10.00: the first signals, the second ends that rise, and the third signals again
    // although it is lower than the first.
    level("2.00");
    clock.advance(options.pollMs);
    level("10.00");
    clock.advance(options.pollMs);
    EXPECT_EQ(pressure.count(), 2);
}

TEST(MemoryPressure, WithoutThePressureFileNothingIsWatched)
{
    test::TempRoot temp;
    ManualClock clock;
    MemoryPressureMonitor::Options options;
    options.path = temp.file("missing");
    MemoryPressureMonitor monitor(clock, options);
    EXPECT_EQ(monitor.start(), MemoryPressureMonitor::Mode::off);
    // With nothing to read, no poll may be left scheduled either.
    EXPECT_EQ(clock.pendingTimers(), 0);
}
