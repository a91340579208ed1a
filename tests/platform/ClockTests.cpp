/*
 * Drives ManualClock by hand and checks what it promises to code that schedules on it: time stands
 * still between calls to advance, and callbacks that fall due run inside that call. The timer
 * tests record into locals captured by reference, so the effect can be checked as soon as advance
 * returns, with no event loop and no real waiting.
 */
#include "platform/Clock.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kovi::ManualClock;

TEST(ManualClock, TimeStandsStillUntilAdvanced)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    ManualClock clock(start);
    EXPECT_EQ(clock.now(), start);
    clock.advance(1500);
    EXPECT_EQ(clock.now(), start.addMSecs(1500));
}

TEST(ManualClock, TimersFireInDueOrderAtTheirDueTime)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    std::vector<std::pair<int, qint64>> fired; // timer, ms since start when it ran
    // The clock is read inside the callback, so the list shows the time each timer saw: its own
    // due time, 100 or 200, and not the 250 that advance was heading for.
    auto record = [&](int n) { return [&, n] { fired.emplace_back(n, start.msecsTo(clock.now())); }; };

    clock.singleShot(300, nullptr, record(3));
    clock.singleShot(100, nullptr, record(1));
    clock.singleShot(200, nullptr, record(2));
    clock.singleShot(200, nullptr, record(4)); // same due time: scheduling order
    clock.singleShot(900, nullptr, record(9));

    clock.advance(250);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {2, 200}, {4, 200}}));
    EXPECT_EQ(clock.pendingTimers(), 2);
    EXPECT_EQ(start.msecsTo(clock.now()), 250);

    // Goes from 250 to 1250 ms, past both remaining due times, 300 and 900.
    clock.advance(1000);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired[3], (std::pair<int, qint64>{3, 300}));
    EXPECT_EQ(fired[4], (std::pair<int, qint64>{9, 900}));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ManualClock, TimersScheduledByATimerRunWithinTheSameAdvance)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    std::vector<qint64> fired;
    clock.singleShot(100, nullptr, [&] {
        fired.push_back(start.msecsTo(clock.now()));
        clock.singleShot(100, nullptr, [&] { fired.push_back(start.msecsTo(clock.now())); });
        // Due at 100 + 1000 = 1100 ms, past the 500 reached here, so it stays as the one pending
        // timer and -1 must not appear in the list.
        clock.singleShot(1000, nullptr, [&] { fired.push_back(-1); });
    });
    clock.advance(500);
    EXPECT_EQ(fired, (std::vector<qint64>{100, 200}));
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(ManualClock, CancelledTimersAndTimersOfDeletedContextsDoNotRun)
{
    ManualClock clock;
    int runs = 0;
    // The weights 100, 10 and 1 make the sum tell which callbacks ran: 1 means that only the timer
    // with the living context did.
    const quint64 cancelled = clock.singleShot(10, nullptr, [&] { runs += 100; });
    auto context = std::make_unique<QObject>();
    clock.singleShot(10, context.get(), [&] { runs += 10; });
    QObject alive;
    clock.singleShot(10, &alive, [&] { runs += 1; });

    clock.cancel(cancelled);
    clock.cancel(9999); // unknown ids are ignored
    context.reset();
    clock.advance(20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ManualClock, TimersCanCancelEachOther)
{
    ManualClock clock;
    bool secondRan = false;
    quint64 second = 0;
    // Captures by reference because the id is assigned only on the next line; by the time this
    // runs, at 10 ms, it is filled in.
    clock.singleShot(10, nullptr, [&] { clock.cancel(second); });
    second = clock.singleShot(20, nullptr, [&] { secondRan = true; });
    clock.advance(30);
    EXPECT_FALSE(secondRan);
}
