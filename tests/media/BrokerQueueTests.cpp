// One shared decode per key, the four card slots served newest batch and date first, and
// the imports' decodes admitted against a budget of pixels.
#include "media/DecodeAdmission.h"
#include "media/ImageDecodeBroker.h"
#include "media/ThumbnailDecodeQueue.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>
#include <memory>
#include <vector>

using namespace kovi::media;

namespace {

QImage red()
{
    QImage i(3, 3, QImage::Format_RGB888);
    i.fill(Qt::red);
    return i;
}

// A decode job the test finishes by hand.
struct ManualJob {
    int starts = 0;
    CancelToken cancel;
    ImageDecodeBroker::Done done;

    ImageDecodeBroker::Operation operation()
    {
        return [this](CancelToken c, ImageDecodeBroker::Done d) {
            ++starts;
            cancel = c;
            done = std::move(d);
        };
    }
};

} // namespace

TEST(ImageDecodeBrokerTest, CallersOfOneKeyShareOneDecode)
{
    ImageDecodeBroker broker;
    ManualJob job;
    std::vector<QImage> received;
    for (int i = 0; i < 3; ++i)
        broker.image("thumbnail:a", CancelToken(), job.operation(), [&](const QImage& img) { received.push_back(img); });
    EXPECT_EQ(job.starts, 1);
    EXPECT_TRUE(broker.hasEntry("thumbnail:a"));

    const QImage result = red();
    job.done(result);
    ASSERT_EQ(received.size(), 3u);
    for (const QImage& img : received)
        EXPECT_EQ(img.cacheKey(), result.cacheKey()); // the very same image
    EXPECT_EQ(broker.entryCount(), 0);

    // Another key, or the same key later, starts a job of its own.
    broker.image("thumbnail:a", CancelToken(), job.operation(), [](const QImage&) {});
    EXPECT_EQ(job.starts, 2);
}

TEST(ImageDecodeBrokerTest, JobIsCancelledOnlyWhenItsLastCallerLeaves)
{
    ImageDecodeBroker broker;
    ManualJob job;
    CancelSource first, second;
    int delivered = 0;
    broker.image("k", first.token(), job.operation(), [&](const QImage&) { ++delivered; });
    broker.image("k", second.token(), job.operation(), [&](const QImage&) { ++delivered; });
    ASSERT_EQ(job.starts, 1);

    first.cancel();
    EXPECT_FALSE(job.cancel.isCancelled());
    EXPECT_TRUE(broker.hasEntry("k"));

    second.cancel();
    EXPECT_TRUE(job.cancel.isCancelled());
    EXPECT_FALSE(broker.hasEntry("k"));

    // A new request starts afresh while the cancelled job is still winding down.
    ManualJob fresh;
    QImage got;
    broker.image("k", CancelToken(), fresh.operation(), [&](const QImage& img) { got = img; });
    EXPECT_EQ(fresh.starts, 1);

    // The old job ends late: its cancelled callers still receive its result,
    // and the new entry is left alone.
    job.done(QImage());
    EXPECT_EQ(delivered, 2);
    EXPECT_TRUE(broker.hasEntry("k"));
    fresh.done(red());
    EXPECT_FALSE(got.isNull());
    EXPECT_EQ(broker.entryCount(), 0);
}

TEST(ImageDecodeBrokerTest, CallerCancelledBeforeAskingGetsTheResultWithoutKeepingTheEntry)
{
    ImageDecodeBroker broker;
    ManualJob job;
    CancelSource caller;
    caller.cancel();
    int delivered = 0;
    broker.image("k", caller.token(), job.operation(), [&](const QImage&) { ++delivered; });
    EXPECT_FALSE(broker.hasEntry("k"));
    EXPECT_TRUE(job.cancel.isCancelled());
    job.done(QImage());
    EXPECT_EQ(delivered, 1);
}

namespace {
QDateTime day(int d) { return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC); }
} // namespace

TEST(ThumbnailDecodeQueueTest, LatestDateFirstThenArrivalOrder)
{
    ThumbnailDecodeQueue queue(4, [] { return qint64(0); }); // every request in one batch
    int granted = 0;
    for (int i = 0; i < 4; ++i)
        queue.acquire(day(1), CancelToken(), [&](bool ok) { granted += ok; });
    EXPECT_EQ(granted, 4);
    EXPECT_EQ(queue.running(), 4);

    std::vector<QString> order;
    auto wait = [&](const QString& name, const QDateTime& when) {
        queue.acquire(when, CancelToken(), [&order, name](bool ok) {
            if (ok)
                order.push_back(name);
        });
    };
    wait("d1", day(1));
    wait("d2", day(2));
    wait("d3", day(3));
    wait("d2 later", day(2));
    wait("undated", QDateTime());
    wait("detail", distantFuture());
    EXPECT_EQ(queue.waiting(), 6);
    EXPECT_TRUE(order.empty());

    for (int i = 0; i < 6; ++i)
        queue.release();
    const std::vector<QString> expected = {"detail", "d3", "d2", "d2 later", "d1", "undated"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue.running(), 4); // every release handed its slot on
}

// A scroll that outruns the decodes: the cards of its latest update go first,
// each update's own by date; the detail's request before every card.
TEST(ThumbnailDecodeQueueTest, ALaterBatchGoesFirstEachByDate)
{
    qint64 now = 0;
    ThumbnailDecodeQueue queue(1, [&now] { return now; });
    queue.acquire(day(1), CancelToken(), [](bool) {});

    std::vector<QString> order;
    auto wait = [&](qint64 at, const QString& name, const QDateTime& when) {
        now = at;
        queue.acquire(when, CancelToken(), [&order, name](bool ok) {
            if (ok)
                order.push_back(name);
        });
    };
    // The first update's cards, the next one's, then a third's (an interval
    // counts from a batch's first request, not from its last).
    wait(1000, "first d5", day(5));
    wait(1040, "first d7", day(7));
    wait(1099, "first d6", day(6));
    wait(1100, "second d4", day(4));
    wait(1150, "detail", distantFuture());
    wait(1199, "second d3", day(3));
    wait(1200, "third d1", day(1));
    wait(1201, "third d2", day(2));

    for (int i = 0; i < 8; ++i)
        queue.release();
    const std::vector<QString> expected = {"detail",    "third d2", "third d1", "second d4",
                                           "second d3", "first d7", "first d6", "first d5"};
    EXPECT_EQ(order, expected);
}

TEST(ThumbnailDecodeQueueTest, CancelledWaiterHoldsNothingAndIsSkipped)
{
    ThumbnailDecodeQueue queue(4);
    for (int i = 0; i < 4; ++i)
        queue.acquire(day(1), CancelToken(), [](bool) {});

    CancelSource cancel;
    std::vector<bool> results;
    queue.acquire(day(9), cancel.token(), [&](bool ok) { results.push_back(ok); });
    bool otherGranted = false;
    queue.acquire(day(2), CancelToken(), [&](bool ok) { otherGranted = ok; });

    cancel.cancel();
    ASSERT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(queue.running(), 4);
    EXPECT_EQ(queue.waiting(), 1);

    queue.release();
    EXPECT_TRUE(otherGranted);
    EXPECT_EQ(results.size(), 1u); // never granted after its cancellation

    // Releases with nobody waiting free slots for the next acquire.
    queue.release();
    EXPECT_EQ(queue.running(), 3);
    bool immediate = false;
    queue.acquire(day(1), CancelToken(), [&](bool ok) { immediate = ok; });
    EXPECT_TRUE(immediate);
    EXPECT_EQ(queue.running(), 4);
}

TEST(ThumbnailDecodeQueueTest, GrantBeforeCancellationStands)
{
    ThumbnailDecodeQueue queue(1);
    queue.acquire(day(1), CancelToken(), [](bool) {});
    CancelSource cancel;
    std::vector<bool> results;
    queue.acquire(day(1), cancel.token(), [&](bool ok) { results.push_back(ok); });
    queue.release();   // slot handed to the waiter
    cancel.cancel();   // too late: the grant stands
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(queue.running(), 1);
    queue.release();
    EXPECT_EQ(queue.running(), 0);
}

// Requests that fit run side by side; one that does not waits, and so does
// everything after it (served in arrival order); one larger than the whole
// budget runs alone.
TEST(DecodeAdmissionTest, DecodesBeyondTheBudgetWaitInArrivalOrder)
{
    DecodeAdmission admission(100);
    std::optional<DecodeAdmission::Ticket> a = admission.admit(60);
    std::optional<DecodeAdmission::Ticket> b = admission.admit(40);
    EXPECT_EQ(admission.bytesInFlight(), 100);

    std::vector<int> order;
    std::vector<qint64> inFlightWhenAdmitted;
    std::mutex orderLock;
    std::atomic<int> admitted{0};
    auto waiter = [&](int name, qint64 pixels) {
        return std::unique_ptr<QThread>(QThread::create([&, name, pixels] {
            DecodeAdmission::Ticket t = admission.admit(pixels);
            std::lock_guard<std::mutex> lock(orderLock);
            order.push_back(name);
            inFlightWhenAdmitted.push_back(admission.bytesInFlight());
            ++admitted;
        }));
    };
    auto huge = waiter(1, 1'000'000); // beyond the budget: alone
    huge->start();
    QThread::msleep(50);
    auto small = waiter(2, 10); // would fit beside b, but arrived later
    small->start();
    QThread::msleep(50);
    EXPECT_EQ(admitted, 0);

    a.reset();
    QThread::msleep(50);
    EXPECT_EQ(admitted, 0) << "admitted beside a running decode although larger than the budget";
    b.reset();
    ASSERT_TRUE(huge->wait(5000));
    ASSERT_TRUE(small->wait(5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(inFlightWhenAdmitted.size(), 2u);
    EXPECT_EQ(inFlightWhenAdmitted[0], 100) << "the large one ran beside another";
    EXPECT_EQ(admission.bytesInFlight(), 0);
}
