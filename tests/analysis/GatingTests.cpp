/*
 * Checks the gates that hold work back: a throttle with a fixed number of permits, and the control
 * that pauses tagging by hand or on battery power. Settings, power and clock are substitutes owned
 * by the fixture, so a held wait polls only when a test advances the clock. A wait answers true to
 * go on and false to give up after a cancel, and its slot stays empty while the hold lasts.
 */
#include "Fakes.h"
#include "analysis/IngestThrottle.h"
#include "analysis/TaggingControl.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using analysis::IngestThrottle;
using analysis::TaggingControl;
using Hold = TaggingControl::HoldReason;

TEST(Throttle, ServesThreeAtOnceAndTheRestInArrivalOrder)
{
    IngestThrottle throttle(3);
    QList<int> granted;
    // Three permits let 0, 1 and 2 run inside acquire() itself, while 3 and 4 queue.
    for (int i = 0; i < 5; ++i)
        throttle.acquire([&granted, i] { granted.append(i); });
    EXPECT_EQ(granted, (QList<int>{0, 1, 2}));
    EXPECT_EQ(throttle.waiting(), 2);
    throttle.release();
    EXPECT_EQ(granted, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(throttle.available(), 0) << "the permit passed straight to the waiter";
    // Of these five releases the first serves 4, the next three bring the free permits back to 3,
    // and the last is surplus.
    throttle.release();
    throttle.release();
    throttle.release();
    throttle.release();
    throttle.release();
    EXPECT_EQ(granted.last(), 4);
    EXPECT_EQ(throttle.available(), 3) << "surplus releases are absorbed";
}

namespace {

class Control : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    test::FakePower power;
    ManualClock clock;
    // Declared last because it takes references to the members above, which must be built before
    // it and destroyed after it.
    TaggingControl control{*defaults, power, clock};

    // Starts a wait; the answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> wait(int token)
    {
        // Shared with the callback, which may run long after this function has returned.
        auto answer = std::make_shared<std::optional<bool>>();
        control.waitWhileHeld(token, [answer](bool goOn) { *answer = goOn; });
        return answer;
    }
};

} // namespace

TEST_F(Control, TogglePauseMovesBetweenRunningPausedAndTagNow)
{
    struct Step {
        bool settingOn;
        bool onBattery;
        std::optional<Hold> before;
        std::optional<Hold> after;
        bool paused;
        bool override;
    };
    const Step steps[] = {
        {false, false, std::nullopt, Hold::manual, true, false},       // pause
        {false, false, Hold::manual, std::nullopt, false, false},      // resume
        {true, true, std::nullopt, Hold::manual, true, false},         // pause while on battery
        {true, true, Hold::manual, Hold::battery, false, false},       // resume: the battery holds
        {true, true, Hold::battery, std::nullopt, false, true},        // tag now
    };
    // The rows share one control, so each row starts from the state the previous one left.
    // power.onBattery stays false throughout; the battery state comes in through the argument of
    // togglePause().
    for (const auto& s : steps) {
        defaults->setValue(QStringLiteral("pauseTaggingOnBattery"), s.settingOn);
        ASSERT_EQ(control.activeHold(), s.before);
        control.togglePause(s.onBattery);
        EXPECT_EQ(control.activeHold(), s.after);
        EXPECT_EQ(control.isPaused(), s.paused);
        EXPECT_EQ(control.batteryOverrideActive(), s.override);
    }
    control.resetWhenIdle();
    // The setting is still on from the last row, so with the override gone the battery holds
    // again.
    power.onBattery = true;
    control.resetWhenIdle();
    EXPECT_FALSE(control.batteryOverrideActive()) << "tag now ends with the batch";
    EXPECT_EQ(control.activeHold(), Hold::battery);
}

TEST_F(Control, BatteryHoldsOnlyWithTheSetting)
{
    power.onBattery = true;
    auto answer = wait(0);
    // Answered within the call, without advancing the clock.
    EXPECT_EQ(*answer, true) << "setting off: never waits for the battery";

    defaults->setValue(QStringLiteral("pauseTaggingOnBattery"), true);
    answer = wait(0);
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(control.activeHold(), Hold::battery);
    clock.advance(1000);
    EXPECT_FALSE(answer->has_value());
    // The change of power alone answers nothing; the waiter sees it when the clock moves on.
    power.onBattery = false;
    clock.advance(1000);
    EXPECT_EQ(*answer, true);
    EXPECT_EQ(control.activeHold(), std::nullopt);
}

TEST_F(Control, CancelAllReleasesWaitersAtTheirNextPoll)
{
    control.togglePause(false);
    auto first = wait(control.cancelToken());
    auto second = wait(control.cancelToken());
    clock.advance(3000);
    EXPECT_FALSE(first->has_value());

    // Taken before the cancel, to stand for a run that is already under way.
    const int oldToken = control.cancelToken();
    control.cancelAll();
    EXPECT_FALSE(control.isPaused());
    EXPECT_EQ(control.activeHold(), std::nullopt);
    EXPECT_FALSE(first->has_value()) << "waiters notice at their next poll";
    clock.advance(1000);
    EXPECT_EQ(*first, false);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(*wait(control.cancelToken()), true) << "later analyses run normally";
    EXPECT_EQ(*wait(oldToken), false) << "a run that began before the cancel gives up at its next check";
}

TEST_F(Control, TheSameHoldIsNotAnnouncedTwice)
{
    QSignalSpy spy(&control, &TaggingControl::activeHoldChanged);
    control.updateActiveHold(Hold::manual);
    control.updateActiveHold(Hold::manual);
    control.updateActiveHold(std::nullopt);
    // Three updates but two changes: none to manual, then manual to none.
    EXPECT_EQ(spy.size(), 2);
}
