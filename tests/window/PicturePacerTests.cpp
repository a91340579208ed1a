// Card pictures handed on at a bounded number of pixels per interval: in the
// order they came, a picture larger than the budget alone, cancelled ones free.
#include "window/PicturePacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kovi::window;

namespace {

struct Log {
    std::vector<int> released;
    std::function<bool()> picture(int id, bool wanted = true)
    {
        return [this, id, wanted] {
            if (wanted)
                released.push_back(id);
            return wanted;
        };
    }
};

} // namespace

TEST(PicturePacer, HandsOnABudgetPerIntervalInTheOrderPicturesCame)
{
    PicturePacer pacer(100, 60'000); // refilled by hand below
    Log log;
    const int sizes[] = {40, 40, 40, 150, 10, 30};
    for (int i = 0; i < 6; ++i)
        pacer.submit(sizes[i], log.picture(i));
    EXPECT_EQ(log.released, (std::vector<int>{0, 1})); // 80 of 100; the third would pass it
    EXPECT_EQ(pacer.waiting(), 4);

    const std::vector<std::vector<int>> perInterval = {
        {0, 1, 2},       // 40; the 150 waits for a whole budget
        {0, 1, 2, 3},    // the 150 alone, the budget spent
        {0, 1, 2, 3, 4, 5},
    };
    for (const auto& expected : perInterval) {
        pacer.refill();
        EXPECT_EQ(log.released, expected);
    }
    EXPECT_EQ(pacer.waiting(), 0);

    // A small picture never passes one that waits, even when it would fit.
    PicturePacer second(100, 60'000);
    Log order;
    second.submit(90, order.picture(0));
    second.submit(50, order.picture(1));
    second.submit(5, order.picture(2));
    EXPECT_EQ(order.released, (std::vector<int>{0}));
    second.refill();
    EXPECT_EQ(order.released, (std::vector<int>{0, 1, 2}));
}

TEST(PicturePacer, CancelledPicturesTakeNothingFromTheBudget)
{
    PicturePacer pacer(100, 60'000);
    Log log;
    pacer.submit(80, log.picture(0, false)); // cancelled before it came
    pacer.submit(80, log.picture(1));
    pacer.submit(80, log.picture(2));        // waits
    pacer.submit(80, log.picture(3, false)); // cancelled while waiting
    pacer.submit(80, log.picture(4));
    EXPECT_EQ(log.released, (std::vector<int>{1}));
    pacer.refill();
    EXPECT_EQ(log.released, (std::vector<int>{1, 2})); // 3 and 4 wait behind the budget spent
    pacer.refill();
    EXPECT_EQ(log.released, (std::vector<int>{1, 2, 4})); // 3 is dropped free: 4 goes in the same interval
}

TEST(PicturePacer, WaitingPicturesFollowOnTheirOwnAndAnIdlePacerPassesAtOnce)
{
    PicturePacer pacer(100, 5);
    Log log;
    for (int i = 0; i < 5; ++i)
        pacer.submit(60, log.picture(i));
    EXPECT_EQ(log.released.size(), 1u);
    QElapsedTimer waited;
    waited.start();
    while (log.released.size() < 5 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(log.released, (std::vector<int>{0, 1, 2, 3, 4}));

    // Once an interval has passed with nothing to hand on, a picture goes at once.
    waited.restart();
    while (waited.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    pacer.submit(60, log.picture(5));
    EXPECT_EQ(log.released.back(), 5);
}
