/*
 * Checks how ingest progress counts a batch of clips, using a real store because begin() looks
 * clips up in the context, and how battery power is read from a directory of supply files. A batch
 * is made of active, announced and ended clips, and its total returns to 0 when nothing is active
 * or still to come. Calls made on another thread take effect only when the GUI thread processes
 * its events, so such a test must run them before checking the result.
 */
#include "analysis/IngestProgress.h"
#include "platform/PowerSource.h"
#include "store/ClipOperations.h"
#include "store/StoreFixture.h"

#include <thread>
#include <gtest/gtest.h>

using namespace kovi;
using kovi::analysis::IngestProgress;

namespace {

class Progress : public test::StoreTest {
protected:
    QList<os::ObjectID> savedClips(int n)
    {
        QList<store::Clip*> clips;
        for (int i = 0; i < n; ++i)
            clips.append(newClip());
        save();
        QList<os::ObjectID> ids;
        // Read after the save and in order of creation, so ids[i] belongs to the i-th clip.
        for (auto* c : clips)
            ids.append(c->objectID());
        return ids;
    }
    IngestProgress progress;
};

} // namespace

TEST_F(Progress, ABatchCountsItsClipsUntilAllHaveEnded)
{
    const auto ids = savedClips(3);
    for (const auto& id : ids)
        EXPECT_TRUE(progress.begin(id, ctx()));
    // Repeating begin() succeeds but does not count the clip twice: the total stays 3.
    EXPECT_TRUE(progress.begin(ids[0], ctx())) << "again: still true";
    EXPECT_EQ(progress.batchTotal(), 3);

    progress.setPhase(ids[0], IngestProgress::Phase::tagging);
    EXPECT_EQ(progress.phases().value(ids[0]), IngestProgress::Phase::tagging);
    // Ending a clip drops its phase and its active entry but not its place in the total: 3 in all
    // less 2 active makes 1 completed.
    progress.finish(ids[0]);
    EXPECT_EQ(progress.batchTotal(), 3);
    EXPECT_EQ(progress.activeCount(), 2);
    EXPECT_EQ(progress.completedCount(), 1);
    EXPECT_FALSE(progress.phases().contains(ids[0]));

    progress.finish(ids[1]);
    // The last clip to end closes the batch, so the completed count falls to 0 instead of showing
    // 3.
    progress.finish(ids[2]);
    EXPECT_EQ(progress.batchTotal(), 0);
    EXPECT_EQ(progress.completedCount(), 0);
}

// A backfill announces its whole queue: the total stays the same while its
// clips begin one by one, announced clips are not counted as done, and the
// batch lasts until the last announced clip has ended or been forgotten.
TEST_F(Progress, AnnouncedClipsKeepTheTotalFixedForTheWholeRun)
{
    const auto ids = savedClips(4);
    // The fourth clip is left out on purpose, to join the batch later without being announced.
    progress.expect(ids.mid(0, 3));
    progress.expect({ids[0]}); // once only
    EXPECT_EQ(progress.batchTotal(), 3);
    EXPECT_EQ(progress.completedCount(), 0);
    EXPECT_TRUE(progress.begin(ids[0], ctx()));
    EXPECT_EQ(progress.batchTotal(), 3);
    // Nothing is active now, yet two announced clips remain, so the batch stays open with 1 of 3
    // done.
    progress.finish(ids[0]);
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.activeCount(), 0);
    EXPECT_EQ(progress.batchTotal(), 3) << "more clips are to come";
    EXPECT_EQ(progress.completedCount(), 1);

    // This clip was not announced, so it raises the total from 3 to 4. The begin of ids[1] below
    // does not, as that clip was counted when announced.
    EXPECT_TRUE(progress.begin(ids[3], ctx())) << "an analysis of a new clip meanwhile";
    EXPECT_TRUE(progress.begin(ids[1], ctx()));
    EXPECT_EQ(progress.batchTotal(), 4);
    // A forgotten clip leaves the total without counting as done: 4 becomes 3, made up of the
    // ended ids[0] and the active ids[1] and ids[3].
    progress.forget({ids[2]}); // it went into analysis elsewhere, or a skip
    EXPECT_EQ(progress.batchTotal(), 3);
    progress.finish(ids[1]);
    progress.finish(ids[3]);
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.batchTotal(), 0);
    EXPECT_EQ(progress.expectedCount(), 0);
}

TEST_F(Progress, TheAnalyzerSeesEveryChangeThroughItsInterface)
{
    const auto ids = savedClips(2);
    // The calls go through the base interface and some results are read from the concrete object,
    // which shows that both share one state.
    analysis::AnalysisProgress& seen = progress;
    int changes = 0;
    QObject::connect(&seen, &analysis::AnalysisProgress::changed, [&] { ++changes; });

    ASSERT_TRUE(seen.begin(ids[0], ctx()));
    EXPECT_GT(changes, 0) << "begin";
    // Zeroed before each step so that the next check counts that step's signals alone. begin and
    // finish may signal more than once, but setPhase must signal exactly once.
    changes = 0;
    seen.setPhase(ids[0], analysis::AnalysisPhase::loadingModel);
    EXPECT_EQ(changes, 1) << "setPhase";
    EXPECT_EQ(progress.phases().value(ids[0]), analysis::AnalysisPhase::loadingModel);
    seen.setPhase(ids[0], analysis::AnalysisPhase::tagging);
    EXPECT_EQ(progress.phases().value(ids[0]), analysis::AnalysisPhase::tagging);
    ASSERT_TRUE(seen.begin(ids[1], ctx()));
    EXPECT_EQ(seen.completedCount(), 0);
    changes = 0;
    seen.finish(ids[0]);
    EXPECT_GT(changes, 0) << "finish";
    EXPECT_EQ(seen.activeIDs(), QSet<os::ObjectID>{ids[1]});
    // The ended clip still counts while ids[1] is active, giving 1 completed of 2.
    EXPECT_EQ(seen.batchTotal(), 2);
    EXPECT_EQ(seen.completedCount(), 1);
}

TEST_F(Progress, DiscardedClipsLeaveTheBatch)
{
    const auto ids = savedClips(4);
    for (int i = 0; i < 3; ++i)
        progress.begin(ids[i], ctx());
    // An id outside the batch changes nothing.
    progress.discard(ids[3]); // never active
    EXPECT_EQ(progress.batchTotal(), 3);
    // Unlike finish(), discard() takes the clip out of the total: 3 becomes 2 and none counts as
    // completed.
    progress.discard(ids[0]);
    EXPECT_EQ(progress.batchTotal(), 2);
    EXPECT_EQ(progress.completedCount(), 0);
    progress.finish(ids[1]);
    progress.finish(ids[2]);
    EXPECT_EQ(progress.batchTotal(), 0);
}

TEST_F(Progress, GoneClipsDoNotBegin)
{
    const auto ids = savedClips(1);
    // begin() is tried both before and after the save, since a deletion that is still pending must
    // be refused just like a saved one.
    ctx().deleteObject(ctx().existingObject(ids[0]));
    EXPECT_FALSE(progress.begin(ids[0], ctx()));
    save();
    EXPECT_FALSE(progress.begin(ids[0], ctx()));
    EXPECT_EQ(progress.batchTotal(), 0);
}

TEST_F(Progress, ReportsFromOtherThreadsArriveOnTheGuiThread)
{
    const auto ids = savedClips(1);
    progress.begin(ids[0], ctx());
    std::thread worker([&] {
        progress.setPhase(ids[0], IngestProgress::Phase::loadingModel);
        progress.finish(ids[0]);
    });
    // After the join both calls have been made, but this thread has not processed events yet, so
    // the clip must still be active.
    worker.join();
    EXPECT_EQ(progress.activeCount(), 1) << "nothing changes off the GUI thread";
    // Delivery keeps the order of the calls. Were the end handled first, the late phase would
    // leave an entry for a clip that is no longer active.
    processEvents();
    EXPECT_EQ(progress.activeCount(), 0);
    EXPECT_TRUE(progress.phases().isEmpty()) << "the phase came before the end";
}

TEST_F(Progress, DeletingAClipDiscardsItThroughTheStoreHook)
{
    // Hides the fixture's member of the same name, so the hook works on this local object.
    IngestProgress progress;
    progress.installStoreHook(storeHooks());
    auto* clip = newClip();
    save();
    // Copied while the clip still exists, because the checks after the deletion need the id.
    const auto id = clip->objectID();
    progress.begin(id, ctx());
    ASSERT_TRUE(progress.isActive(id));
    ASSERT_TRUE(store::deleteClip(clip, ctx()).ok());
    EXPECT_FALSE(progress.isActive(id));
    EXPECT_EQ(progress.batchTotal(), 0);
    // Removed before the local progress goes out of scope, so the hooks never outlive the object
    // they were installed for.
    IngestProgress::removeStoreHook(storeHooks());
}

TEST(BatteryPower, ReadsThePowerSupplies)
{
    // One supply directory in the layout of Linux's power_supply class. A null field means that
    // its file is absent.
    struct Supply {
        const char* name;
        const char* type;
        const char* online;
        const char* status;
        const char* scope;
    };
    struct Case {
        const char* label;
        std::vector<Supply> supplies;
        bool onBattery;
    };
    // The unplugged laptop and the mouse both report a discharging battery. The mouse's scope of
    // Device marks it as a peripheral's battery, so the desktop does not count as running on
    // battery.
    const Case cases[] = {
        {"desktop without supplies", {}, false},
        {"laptop on its adapter", {{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Charging", nullptr}}, false},
        {"laptop unplugged", {{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Discharging", nullptr}}, true},
        {"desktop with a wireless mouse", {{"hidpp_battery_0", "Battery", nullptr, "Discharging", "Device"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh directory for each case, so supplies from the previous one cannot affect the
        // result.
        test::TempRoot dir;
        for (const Supply& s : c.supplies) {
            QDir(dir.path()).mkpath(QString::fromUtf8(s.name));
            const QString base = QString::fromUtf8(s.name) + QLatin1Char('/');
            // Each value ends in a newline, as the kernel writes these files, so the reader has to
            // cope with it.
            dir.write(base + QStringLiteral("type"), QByteArray(s.type) + '\n');
            if (s.online)
                dir.write(base + QStringLiteral("online"), QByteArray(s.online) + '\n');
            if (s.status)
                dir.write(base + QStringLiteral("status"), QByteArray(s.status) + '\n');
            if (s.scope)
                dir.write(base + QStringLiteral("scope"), QByteArray(s.scope) + '\n');
        }
        EXPECT_EQ(kovi::isOnBatteryPower(dir.path()), c.onBattery);
    }
}
