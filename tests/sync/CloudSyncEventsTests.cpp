// The sync state: the two setting tests and the recorder of the engine's
// events on a manual clock.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "sync/CloudSyncEvents.h"
#include "sync/OriginalSync.h"
#include "sync/SyncTargetSetting.h"

#include <gtest/gtest.h>

namespace kovi::sync {
namespace {

// Checks when sync counts as active, how the storage mode setting is read, and how start and end
// events turn into an importing flag and stored last results. Most tests build events by hand,
// pass them to the recorder and then move a manual clock, so waits of seconds or minutes take no
// real time. The event's own times and the clock are separate inputs: an event may carry a time
// the clock has not reached yet. Googletest builds a new fixture for each test, so settings, clock
// and recorder start fresh, but the process environment is shared.
QDateTime at(int h, int m, int s, int ms = 0) { return QDateTime(QDate(2026, 3, 2), QTime(h, m, s, ms), Qt::UTC); }

class CloudSyncEventsTest : public ::testing::Test {
protected:
    // The variable takes precedence over the stored target, so a value left in the shell that runs
    // the tests would change what the target cases see.
    void SetUp() override { qunsetenv("KOVI_SYNC_TARGET"); }

    SyncEvent importStart(const QUuid& id, const QDateTime& start)
    {
        // A running event has no end date, and its success flag is false because there is no
        // outcome yet.
        return SyncEvent{id, SyncEvent::Type::import, start, std::nullopt, false, std::nullopt};
    }
    SyncEvent importEnd(const QUuid& id, const QDateTime& start, const QDateTime& end)
    {
        return SyncEvent{id, SyncEvent::Type::import, start, end, true, std::nullopt};
    }
    // Moves the clock to the moment (timers due by then run).
    void moveTo(const QDateTime& moment) { clock.advance(clock.now().msecsTo(moment)); }

    // Declaration order matters: the recorder is constructed from the settings and the clock, so
    // both must come before it. Destruction runs in reverse, so the recorder goes first.
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    // Starts a minute before noon, earlier than every moment passed to moveTo, so the clock only
    // moves forward.
    ManualClock clock{at(11, 59, 0)};
    CloudSyncEvents events{*defaults, clock};
};

TEST_F(CloudSyncEventsTest, SyncIsActiveOnlyWithTheSettingAndAFileOrHttpsTarget)
{
    // Besides the setting, the scheme decides: plain http, ftp and a bare path without a scheme
    // are all inactive, and the last row shows that a good target does not help when the setting
    // is off.
    struct Case {
        bool enabled;
        QString target;
        bool active;
    };
    const Case cases[] = {
        {true, QStringLiteral("file:///srv/kovi-sync"), true},
        {true, QStringLiteral("https://cloud.example.org/remote.php/dav/files/me/kovi"), true},
        {true, QString(), false},
        {true, QStringLiteral("http://cloud.example.org/dav"), false},
        {true, QStringLiteral("ftp://example.org/kovi"), false},
        {true, QStringLiteral("/srv/kovi-sync"), false},
        {false, QStringLiteral("file:///srv/kovi-sync"), false},
    };
    for (const Case& c : cases) {
        // A new store for each case, since a row with an empty target writes no target and would
        // otherwise inherit the one before it.
        auto d = Defaults::inMemory();
        d->setValue(QStringLiteral("iCloudSyncEnabled"), c.enabled);
        if (!c.target.isEmpty())
            d->setValue(QStringLiteral("syncTarget"), c.target);
        EXPECT_EQ(isSyncActive(*d), c.active) << c.enabled << " " << c.target.toStdString();
    }
}

TEST_F(CloudSyncEventsTest, TheEnvironmentOverridesTheTargetSetting)
{
    // An ftp target does not make sync active, so a file URL coming back can only be the one from
    // the environment.
    defaults->setValue(QStringLiteral("syncTarget"), QStringLiteral("ftp://example.org/kovi"));
    qputenv("KOVI_SYNC_TARGET", "file:///tmp/kovi-target");
    const auto target = configuredSyncTarget(*defaults);
    // Unset before the assertions, because a failing ASSERT returns at once and would leave the
    // variable set for later tests in this process.
    qunsetenv("KOVI_SYNC_TARGET");
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->toLocalFile(), QStringLiteral("/tmp/kovi-target"));
}

TEST_F(CloudSyncEventsTest, OnlyTheExactModeOptimizeOptimizesStorage)
{
    // The first row leaves the key absent and the second stores an empty string. The comparison is
    // exact, so a capital letter or a trailing space is enough to miss.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("downloadOriginals"), false},
        {QStringLiteral("Optimize"), false},
        {QStringLiteral("optimize "), false},
        {QStringLiteral("optimize"), true},
    };
    for (const auto& [mode, optimizing] : cases) {
        auto d = Defaults::inMemory();
        if (mode)
            d->setValue(QStringLiteral("storageMode"), *mode);
        EXPECT_EQ(isOptimizingStorage(*d), optimizing) << mode.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST_F(CloudSyncEventsTest, AnImportIsRunningUntilItsEndAndTenSecondsAfter)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_FALSE(events.isImporting());
    moveTo(at(12, 0, 0));
    events.handle(importStart(id, at(12, 0, 0)));
    moveTo(at(12, 3, 0));
    EXPECT_TRUE(events.isImporting());
    // Other kinds of event do not end an import.
    events.handle(SyncEvent{QUuid::createUuid(), SyncEvent::Type::exportChanges, at(12, 2, 0), at(12, 3, 0), true, {}});
    EXPECT_TRUE(events.isImporting());

    moveTo(at(12, 5, 0));
    events.handle(importEnd(id, at(12, 0, 0), at(12, 5, 0)));
    EXPECT_EQ(events.lastImportStart(), at(12, 0, 0));
    EXPECT_EQ(events.lastImportEnd(), at(12, 5, 0));
    int changed = 0;
    // Connected only after the end was handled, so the count covers just the change made by the
    // timer.
    QObject::connect(&events, &CloudSyncEvents::importingChanged, [&changed] { ++changed; });
    // The end was 12:05:00, so this is the last millisecond of the ten seconds; at 12:05:10.000
    // the flag is already off.
    moveTo(at(12, 5, 9, 999));
    EXPECT_TRUE(events.isImporting());
    EXPECT_EQ(changed, 0);
    moveTo(at(12, 5, 10));
    EXPECT_FALSE(events.isImporting());
    // The window hears about the change without another event.
    EXPECT_EQ(changed, 1);
}

TEST_F(CloudSyncEventsTest, OverlappingImportsKeepImportingUntilTheLastEnds)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    moveTo(at(12, 0, 0));
    events.handle(importStart(a, at(12, 0, 0)));
    events.handle(importStart(b, at(12, 1, 0)));
    // This end is handled while the clock still reads 12:00. The move to 12:04 then passes
    // 12:02:10, where the flag would drop if the end of one import closed both.
    events.handle(importEnd(a, at(12, 0, 0), at(12, 2, 0)));
    moveTo(at(12, 4, 0));
    EXPECT_TRUE(events.isImporting()) << "b has not ended";
    events.handle(importEnd(b, at(12, 1, 0), at(12, 4, 0)));
    moveTo(at(12, 4, 10));
    EXPECT_FALSE(events.isImporting());
}

TEST_F(CloudSyncEventsTest, AnImportWhoseEndIsLostStopsCountingAfterTheTimeout)
{
    moveTo(at(12, 0, 0));
    events.handle(importStart(QUuid::createUuid(), at(12, 0, 0)));
    int changed = 0;
    QObject::connect(&events, &CloudSyncEvents::importingChanged, [&changed] { ++changed; });
    // The event's start and the clock are both 12:00 here, so the limit falls at the same moment
    // whichever of them it is measured from. The flag holds one millisecond before it and drops
    // exactly on it.
    clock.advance(CloudSyncEvents::kImportTimeoutMs - 1);
    EXPECT_TRUE(events.isImporting());
    clock.advance(1);
    EXPECT_FALSE(events.isImporting());
    EXPECT_EQ(changed, 1);
    // A later import is followed again.
    events.handle(importStart(QUuid::createUuid(), clock.now()));
    EXPECT_TRUE(events.isImporting());
}

TEST_F(CloudSyncEventsTest, AnEndWithoutAStartCountsForTenSeconds)
{
    moveTo(at(12, 0, 0));
    // No start with this id was handled, yet the end alone opens the settling time, from 12:00:00
    // to 12:00:10.
    events.handle(importEnd(QUuid::createUuid(), at(11, 59, 0), at(12, 0, 0)));
    EXPECT_TRUE(events.isImporting());
    clock.advance(CloudSyncEvents::kSettleMs);
    EXPECT_FALSE(events.isImporting());
}

TEST_F(CloudSyncEventsTest, FinishedEventsRecordTheLastSuccessAndTheLastError)
{
    const QString success = QStringLiteral("iCloudSyncLastSuccess");
    const QString error = QStringLiteral("iCloudSyncLastError");
    const auto event = [](SyncEvent::Type type, std::optional<QDateTime> end, bool ok, std::optional<QString> message) {
        return SyncEvent{QUuid::createUuid(), type, at(12, 0, 0), end, ok, message};
    };

    // An error is stored beforehand so that the success below can be seen to remove it.
    defaults->setValue(error, QStringLiteral("older error"));
    events.handle(event(SyncEvent::Type::exportChanges, at(12, 1, 0), true, std::nullopt));
    // The clock still reads 11:59, so the stored 12:01 is the event's own end, in seconds since
    // the epoch.
    EXPECT_DOUBLE_EQ(defaults->doubleValue(success), double(at(12, 1, 0).toSecsSinceEpoch()));
    EXPECT_FALSE(defaults->contains(error));

    // A failure replaces the error text but leaves the time of the last success at 12:01.
    events.handle(event(SyncEvent::Type::import, at(12, 2, 0), false, QStringLiteral("The target is not reachable.")));
    EXPECT_EQ(defaults->stringValue(error), QStringLiteral("The target is not reachable."));
    EXPECT_DOUBLE_EQ(defaults->doubleValue(success), double(at(12, 1, 0).toSecsSinceEpoch()));

    // A failure without a message and an event still running write nothing.
    events.handle(event(SyncEvent::Type::setup, at(12, 3, 0), false, std::nullopt));
    // The success flag is true here, but without an end date it must not count as a success.
    events.handle(event(SyncEvent::Type::setup, std::nullopt, true, std::nullopt));
    EXPECT_EQ(defaults->stringValue(error), QStringLiteral("The target is not reachable."));
    EXPECT_DOUBLE_EQ(defaults->doubleValue(success), double(at(12, 1, 0).toSecsSinceEpoch()));
}

} // namespace
} // namespace kovi::sync
