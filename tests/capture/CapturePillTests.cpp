// The capture pill's timing on a manual clock, its size and its place.
#include "capture/CapturePill.h"

#include <QWindow>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::capture;
using Phase = CapturePill::Phase;

namespace {

// Drives a CapturePill on a hand-moved clock and checks phase, visibility, size, flags and
// position after each step. A call to present() starts a run that passes through fadingIn, shown,
// fadingOut and orderedOut, with the changes at 180, 2200 and 2500 ms, so the tests stop just
// short of a boundary or step past it. Each test gets a fresh clock and pill from its fixture. The
// second fixture also hands the pill a false flag and a callback that records messages, and
// placement is checked as plain arithmetic without a pill.
class Pill : public ::testing::Test {
protected:
    // Must stand before the pill, which is built from it; destruction runs in reverse, so the
    // clock outlives the pill.
    ManualClock clock;
    CapturePill pill{clock};
};

TEST_F(Pill, SingleMessageFadesInStaysAndIsOrderedOut)
{
    pill.present(QStringLiteral("Saved to Kovi"), QStringLiteral("checkmark.circle"));
    ASSERT_NE(pill.window(), nullptr);
    EXPECT_TRUE(pill.window()->isVisible());
    EXPECT_EQ(pill.phase(), Phase::fadingIn);

    clock.advance(179);
    EXPECT_EQ(pill.phase(), Phase::fadingIn);
    clock.advance(1);
    EXPECT_EQ(pill.phase(), Phase::shown);
    // 179 + 1 + 2019 puts the clock at 2199 ms, the last millisecond before the fade-out.
    clock.advance(2200 - 180 - 1);
    EXPECT_EQ(pill.phase(), Phase::shown);
    clock.advance(1);
    EXPECT_EQ(pill.phase(), Phase::fadingOut);
    EXPECT_TRUE(pill.window()->isVisible());
    clock.advance(299);
    EXPECT_TRUE(pill.window()->isVisible());
    clock.advance(1);
    EXPECT_EQ(pill.phase(), Phase::orderedOut);
    EXPECT_FALSE(pill.window()->isVisible());
    // A run that is over leaves no timer behind that could touch a later message.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(Pill, NewMessageRestartsTheTiming)
{
    pill.present(QStringLiteral("First"), QStringLiteral("checkmark.circle"));
    clock.advance(1000);
    pill.present(QStringLiteral("Second, a longer message"), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(pill.phase(), Phase::fadingIn);
    EXPECT_EQ(pill.message(), QStringLiteral("Second, a longer message"));

    clock.advance(1200); // 2.2 s after the first message: its fade-out must not start
    EXPECT_EQ(pill.phase(), Phase::shown);
    EXPECT_TRUE(pill.window()->isVisible());
    clock.advance(1000); // 2.2 s after the second
    EXPECT_EQ(pill.phase(), Phase::fadingOut);
    clock.advance(300);
    EXPECT_FALSE(pill.window()->isVisible());
}

TEST_F(Pill, MessageDuringTheFadeOutComesBackAndStays)
{
    pill.present(QStringLiteral("First"), QStringLiteral("checkmark.circle"));
    // 2300 ms is 100 ms into the first message's fade-out.
    clock.advance(2300);
    ASSERT_EQ(pill.phase(), Phase::fadingOut);
    pill.present(QStringLiteral("Second"), QStringLiteral("doc.on.clipboard"));
    // Now 2550 ms after the first message, past its end at 2500, but only 250 ms after the second,
    // which has finished its 180 ms fade-in.
    clock.advance(250); // the first message's order-out time has passed
    EXPECT_TRUE(pill.window()->isVisible());
    EXPECT_EQ(pill.phase(), Phase::shown);
    // Brings the second message to exactly 2500 ms, so its full time counts from its own
    // present().
    clock.advance(2200 - 250 + 300);
    EXPECT_FALSE(pill.window()->isVisible());
}

TEST_F(Pill, WindowFitsItsMessageAndNeverTakesFocus)
{
    pill.present(QStringLiteral("Short"), QStringLiteral("checkmark.circle"));
    const QSize small = pill.window()->size();
    pill.present(QStringLiteral("A considerably longer message than before"), QStringLiteral("checkmark.circle"));
    const QSize wide = pill.window()->size();
    EXPECT_GT(wide.width(), small.width());
    EXPECT_EQ(wide.height(), small.height());

    const Qt::WindowFlags flags = pill.window()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
}

TEST(PillPlacement, TopRightCornerOfTheAvailableArea)
{
    // The gap is 16 from the right edge and 12 from the top: x is 1920 - 200 - 16 = 1704. The
    // area's own origin is added, which the second case shows with 28 + 12 = 40.
    EXPECT_EQ(CapturePill::placement(QRect(0, 0, 1920, 1080), QSize(200, 50)), QPoint(1920 - 200 - 16, 12));
    // A second screen, and a panel along the top edge.
    EXPECT_EQ(CapturePill::placement(QRect(1920, 28, 1280, 1000), QSize(300, 60)), QPoint(1920 + 1280 - 300 - 16, 40));
}

// Where the window system places no windows (Wayland): the pill stands on
// Kovi's window when one is up, and is a desktop notification otherwise;
// the timing is the same either way.
class PillWithoutPlacement : public ::testing::Test {
protected:
    ManualClock clock;
    // Declared before the pill because the pill's callback appends to it.
    QStringList notified;
    CapturePill pill{clock, {false, [this](const QString& message) { notified << message; }}};
};

TEST_F(PillWithoutPlacement, WithNoWindowUpTheMessageIsANotification)
{
    pill.present(QStringLiteral("Saved to Kovi"), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(notified, QStringList{QStringLiteral("Saved to Kovi")});
    ASSERT_NE(pill.window(), nullptr);
    EXPECT_FALSE(pill.window()->isVisible()) << "a window of its own would take the focus";
    EXPECT_EQ(pill.phase(), Phase::fadingIn);
    clock.advance(2200 + 300);
    EXPECT_EQ(pill.phase(), Phase::orderedOut);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PillWithoutPlacement, StandsOnKovisWindowAtItsTopRight)
{
    QWindow library;
    library.setGeometry(100, 50, 900, 600);
    library.show();
    pill.present(QStringLiteral("Screenshot saved to Kovi"), QStringLiteral("checkmark.circle"));
    EXPECT_TRUE(notified.isEmpty());
    ASSERT_TRUE(pill.window()->isVisible());
    EXPECT_EQ(pill.window()->transientParent(), &library);
    // The same placement rule applies with the library window as the area: y is 50 + 12 = 62 and
    // the right edge is 100 + 900 - 16 = 984.
    EXPECT_EQ(pill.window()->position(), CapturePill::placement(library.geometry(), pill.window()->size()));
    EXPECT_TRUE(pill.window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    clock.advance(2200 + 300);
    EXPECT_FALSE(pill.window()->isVisible());
}

} // namespace
