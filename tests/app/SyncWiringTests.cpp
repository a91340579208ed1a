// Sync reaches the settings and the library: a configured target makes the
// transfer of originals real, the Data tab sees sync as capable and reads
// its cloud figures from the library, and deleting a clip forgets its
// originals on the target.
#include "app/DetailPromptGenerator.h"
#include "app/CoreServices.h"
#include "analysis/llm/ImagePromptGenerator.h"
#include "sync/LocalOriginals.h"
#include <QCryptographicHash>
#include "app/SettingsLibrarySync.h"
#include "app/SettingsSyncTarget.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "app/AnalysisHost.h"
#include "analysis/ClipAnalyzer.h"
#include "platform/synctarget/MemorySyncTarget.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "support/TempRoot.h"
#include "sync/CloudSyncEvents.h"
#include "sync/OriginalLedger.h"
#include "sync/OriginalRecord.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"
#include "integration/IntentService.h"
#include "integration/OpenRequest.h"
#include "store/TagOperations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <optional>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// Counts the blobs written through it.
class CountingTarget final : public platform::ForwardingSyncTarget {
public:
    CountingTarget(platform::MemorySyncTarget& inner, std::atomic<int>& blobWrites)
        : ForwardingSyncTarget(inner), m_inner(inner), m_blobWrites(blobWrites)
    {
    }
    Status writeFromFile(const QString& p, const QString& l) override
    {
        if (p.startsWith(QLatin1String("blobs/")))
            ++m_blobWrites;
        if (refuseBlobs && p.startsWith(QLatin1String("blobs/")))
            return Error{QStringLiteral("Test"), 423, QStringLiteral("Writing failed (HTTP 423)")};
        return m_inner.writeFromFile(p, l);
    }
    std::atomic<bool> refuseBlobs{false};

private:
    platform::MemorySyncTarget& m_inner;
    std::atomic<int>& m_blobWrites;
};

// Originals travel through a counting target over the memory one.
app::CoreServices::Sources countingSources(platform::MemorySyncTarget& cloud, std::atomic<int>& blobWrites,
                                           CountingTarget*& target)
{
    return {{[&cloud, &blobWrites, &target] {
                 auto made = std::make_unique<CountingTarget>(cloud, blobWrites);
                 target = made.get();
                 return made;
             },
             [] { return false; }},
            {}};
}

class SyncWiring : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(persistence.open().ok()); }
    kovi::test::TempRoot root;
    ManualClock clock;
    Events events;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);

    // A target chosen in Settings: marked, and its id noted.
    void choose(platform::MemorySyncTarget& cloud)
    {
        auto id = sync::setUpSyncTarget(cloud);
        ASSERT_TRUE(id.ok());
        defaults->setValue(QStringLiteral("syncTargetId"), id.value());
    }
};

TEST_F(SyncWiring, WithoutATargetSyncIsNotCapable)
{
    sync::UnavailableOriginalTransfer none;
    app::SettingsLibrarySync settingsSync(none, persistence.container(), *defaults, root.path());
    EXPECT_FALSE(settingsSync.capable());
    EXPECT_FALSE(settingsSync.activeAtLaunch());
}

TEST_F(SyncWiring, AConfiguredTargetCarriesOriginalsAndFeedsTheDataTab)
{
    platform::MemorySyncTarget cloud;
    choose(cloud);
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services(
        {persistence, fetch, *defaults, clock, events},
        {{[&cloud] { return std::make_unique<platform::ForwardingSyncTarget>(cloud); }, [] { return false; }}, {}});
    sync::OriginalTransfer& originals = services.originals.transfer();
    ASSERT_TRUE(originals.capable());
    EXPECT_TRUE(originals.syncActive());

    auto& ctx = persistence.mainContext();
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setCreatedAt(QDateTime::currentDateTimeUtc());
    clip->setKind(store::ClipKind::Image);
    clip->setFileName(QStringLiteral("a.png"));
    ASSERT_TRUE(ctx.save().ok());
    const QUuid id = *clip->id();
    QFile file(root.file(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, 'x'));
    file.close();

    sync::UploadRequest request;
    request.clipID = id;
    request.path = file.fileName();
    request.fileName = QStringLiteral("a.png");
    originals.upload(request).waitForFinished();

    app::SettingsLibrarySync settingsSync(originals, persistence.container(), *defaults,
                                          root.path());
    EXPECT_TRUE(settingsSync.capable());
    EXPECT_TRUE(settingsSync.activeAtLaunch());
    const auto figures = settingsSync.computeCloudStatus(10);
    EXPECT_EQ(figures.cloudBytes, 74);
    EXPECT_EQ(figures.uploadedFiles, 1);
    EXPECT_EQ(figures.totalFiles, 1);

    // The store's deletion reaches the target's records.
    ASSERT_TRUE(cloud.files().contains(sync::recordPathOf(sync::OriginalSync::Role::image, id)));
    ASSERT_TRUE(store::deleteClip(clip, ctx).ok());
    dynamic_cast<sync::TargetOriginalTransfer&>(originals).waitForIdle();
    EXPECT_FALSE(cloud.files().contains(sync::recordPathOf(sync::OriginalSync::Role::image, id)));
    EXPECT_TRUE(sync::OriginalLedger(*defaults).uploadedIDs(sync::OriginalSync::Role::image).isEmpty());
}

TEST_F(SyncWiring, AnalysingAnUploadedClipAgainDoesNotUploadItsOriginalAgain)
{
    platform::MemorySyncTarget cloud;
    choose(cloud);
    std::atomic<int> blobWrites{0};
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services(
        {persistence, fetch, *defaults, clock, events},
        {{[&] { return std::make_unique<CountingTarget>(cloud, blobWrites); }, [] { return false; }}, {}});
    auto& transfer = dynamic_cast<sync::TargetOriginalTransfer&>(services.originals.transfer());

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(root.file(QStringLiteral("seen.png"))));
    auto& ctx = persistence.mainContext();
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setCreatedAt(QDateTime::currentDateTimeUtc());
    clip->setKind(store::ClipKind::Image);
    clip->setFileName(QStringLiteral("seen.png"));
    ASSERT_TRUE(ctx.save().ok());
    const os::ObjectID objectID = clip->objectID();

    // Each analysis ends by offering the original for upload: the first
    // sends it, the next ones find it on the uploaded list.
    for (int run = 0; run < 2; ++run) {
        bool analysed = false;
        services.analysisHost.analyzer().reanalyzeClip(objectID, [&] { analysed = true; });
        QElapsedTimer timer;
        timer.start();
        while (!analysed && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(analysed);
        QCoreApplication::processEvents();
        transfer.waitForIdle();
    }
    EXPECT_EQ(blobWrites, 1);
    EXPECT_TRUE(transfer.ledger().isUploaded(*clip->id(), sync::OriginalSync::Role::image));
}

TEST_F(SyncWiring, ASyncIsNotReportedDoneWhileUploadsFailed)
{
    platform::MemorySyncTarget cloud;
    choose(cloud);
    std::atomic<int> blobWrites{0};
    CountingTarget* target = nullptr;
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services({persistence, fetch, *defaults, clock, events}, countingSources(cloud, blobWrites, target));
    sync::OriginalTransfer& originals = services.originals.transfer();
    ASSERT_NE(target, nullptr);

    sync::UploadRequest request;
    request.clipID = QUuid::createUuid();
    request.path = root.write(QStringLiteral("u.png"), QByteArray(100, 'u'));
    request.fileName = QStringLiteral("u.png");
    const auto exported = [&] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        services.syncEngine.events().handle(
            sync::SyncEvent{QUuid::createUuid(), sync::SyncEvent::Type::exportChanges, now, now, true, std::nullopt});
    };

    target->refuseBlobs = true;
    originals.upload(request).waitForFinished();
    exported();
    EXPECT_FALSE(defaults->contains(QStringLiteral("iCloudSyncLastSuccess")));
    EXPECT_EQ(defaults->stringValue(QStringLiteral("iCloudSyncLastError")),
              QStringLiteral("1 original could not be uploaded: Writing failed (HTTP 423)"));

    // Done when the upload is done again.
    target->refuseBlobs = false;
    originals.upload(request).waitForFinished();
    exported();
    EXPECT_TRUE(defaults->contains(QStringLiteral("iCloudSyncLastSuccess")));
    EXPECT_FALSE(defaults->contains(QStringLiteral("iCloudSyncLastError")));
}

TEST_F(SyncWiring, AFailedUploadIsTriedAgainOnABackingOffTimerAndItsErrorGoesWhenItLands)
{
    platform::MemorySyncTarget cloud;
    choose(cloud);
    std::atomic<int> blobWrites{0};
    CountingTarget* target = nullptr;
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services({persistence, fetch, *defaults, clock, events}, countingSources(cloud, blobWrites, target));
    ASSERT_NE(target, nullptr);
    const QUuid id = QUuid::createUuid();
    const QString fileName = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    auto& ctx = persistence.mainContext();
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(id);
    clip->setFileName(fileName);
    ASSERT_TRUE(ctx.save().ok());
    sync::UploadRequest request;
    request.clipID = id;
    request.path = root.file(fileName);
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(request.path));
    request.fileName = fileName;
    // Moves the clock until done(), at most by `ms`, giving the workers what
    // they start some real time; how far the clock moved.
    const auto pumpUntil = [&](const std::function<bool()>& done, qint64 ms) {
        qint64 moved = 0;
        for (; !done() && moved < ms; moved += 250) {
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 10)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.advance(250);
        }
        QCoreApplication::processEvents();
        return moved;
    };
    const qint64 first = app::OriginalsHost::kFirstRetryMs;

    target->refuseBlobs = true;
    services.originals.transfer().upload(request).waitForFinished();
    const QDateTime now = clock.now();
    services.syncEngine.events().handle(
        sync::SyncEvent{QUuid::createUuid(), sync::SyncEvent::Type::exportChanges, now, now, true, std::nullopt});
    ASSERT_TRUE(defaults->stringValue(QStringLiteral("iCloudSyncLastError")).contains(QStringLiteral("could not be uploaded")));

    // Tried again after the first pause, then after one twice as long.
    const int tries = blobWrites;
    const qint64 firstPause = pumpUntil([&] { return blobWrites > tries; }, first + 10000);
    EXPECT_EQ(blobWrites, tries + 1);
    EXPECT_GE(firstPause, first);
    const qint64 secondPause = pumpUntil([&] { return blobWrites > tries + 1; }, 2 * first + 10000);
    EXPECT_EQ(blobWrites, tries + 2);
    EXPECT_GE(secondPause, 2 * first - 1000) << "the pause doubles";

    // The server takes it again: the next try lands, and "Last sync" says so with no sync event.
    target->refuseBlobs = false;
    pumpUntil([&] { return !defaults->contains(QStringLiteral("iCloudSyncLastError")); }, 4 * first + 10000);
    EXPECT_EQ(blobWrites, tries + 3);
    EXPECT_FALSE(defaults->contains(QStringLiteral("iCloudSyncLastError")));
    EXPECT_TRUE(defaults->contains(QStringLiteral("iCloudSyncLastSuccess")));
}

// Records what it was asked to describe.
class RecordingPrompts final : public analysis::ImagePromptGenerator {
public:
    bool isAvailable() const override { return true; }
    void generate(const analysis::ImagePromptClip& clip, std::function<void(std::optional<QString>)> done) override
    {
        asked << clip;
        done(QStringLiteral("a prompt"));
    }
    QList<analysis::ImagePromptClip> asked;
};

// A clip with no stored kind counts as an image, as everywhere else.
TEST_F(SyncWiring, ImagePromptsSeeAnOriginalOnlyTheTargetHolds)
{
    platform::MemorySyncTarget cloud;
    choose(cloud);
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services(
        {persistence, fetch, *defaults, clock, events},
        {{[&cloud] { return std::make_unique<platform::ForwardingSyncTarget>(cloud); }, [] { return false; }}, {}});

    struct Case {
        const char* name;
        std::optional<QString> kind;
        QString fileName;
    };
    const Case cases[] = {
        {"image", store::rawValue(store::ClipKind::Image), QStringLiteral("far.png")},
        {"no stored kind", std::nullopt, QStringLiteral("kindless.png")},
    };
    auto& ctx = persistence.mainContext();
    for (const Case& c : cases) {
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setCreatedAt(QDateTime::currentDateTimeUtc());
        clip->setKind(c.kind);
        clip->setTitle(QStringLiteral("Far away"));
        clip->setFileName(c.fileName);
        ASSERT_TRUE(ctx.save().ok());
        const QByteArray bytes(300, 'p');
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        ASSERT_TRUE(cloud.write(sync::blobPathOf(sha), bytes).ok());
        ASSERT_TRUE(cloud.write(sync::recordPathOf(sync::OriginalSync::Role::image, *clip->id()),
                                sync::OriginalRecord{c.fileName, sha, bytes.size()}.toJson())
                        .ok());

        RecordingPrompts prompts;
        app::DetailPromptGenerator generator(prompts, ctx, services.originals.local());
        std::optional<std::optional<QString>> answer;
        generator.generate(clip->objectID(), [&](std::optional<QString> prompt) { answer = prompt; });
        QElapsedTimer timer;
        timer.start();
        while (!answer && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(*answer, QStringLiteral("a prompt")) << c.name;
        ASSERT_EQ(prompts.asked.size(), 1) << c.name;
        EXPECT_EQ(prompts.asked.first().imagePath, root.file(c.fileName)) << c.name;
        EXPECT_EQ(prompts.asked.first().title, QStringLiteral("Far away")) << c.name;
        EXPECT_TRUE(QFileInfo::exists(root.file(c.fileName))) << c.name;
    }
}

} // namespace

namespace {

// A library as the application composes it, syncing through a shared folder
// (named in the settings, or chosen in Settings › Data as a person does;
// with no target, only KOVI_SYNC_TARGET names one).
struct AppMachine {
    AppMachine(const QString& target, ManualClock& clock, const web::FetchEnvironment& fetch, bool chooseInSettings = false)
        : clock(clock), fetch(fetch)
    {
        if (!target.isEmpty())
            defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        if (chooseInSettings) {
            app::SettingsSyncTarget choice(*defaults, root.path(), [](const QUrl&, const QString&) { return Status{}; });
            bool chosen = false;
            choice.save(QUrl::fromLocalFile(target), {}, [&](const QString& problem) {
                EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
                chosen = true;
            });
            QElapsedTimer timer;
            timer.start();
            while (!chosen && timer.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else if (!target.isEmpty()) {
            defaults->setValue(QStringLiteral("syncTarget"), QUrl::fromLocalFile(target).toString());
        }
        start();
    }
    ~AppMachine() { stop(); }

    // The application starting on this library, and quitting.
    void start()
    {
        persistence.emplace(store::PersistenceController::Options{root.file(QStringLiteral("library")), {}, {}}, *defaults, clock);
        services.emplace(app::CoreServices::Environment{*persistence, fetch, *defaults, clock, events});
        services->syncImports.startSyncImportProcessor();
    }
    void stop()
    {
        services.reset();
        persistence.reset();
    }

    sync::SyncEngine& engine() { return *services->syncEngine.engine(); }
    bool syncing() { return services && services->syncEngine.engine() && engine().isSyncing(); }
    os::Context& ctx() { return persistence->mainContext(); }
    void round()
    {
        QFuture<void> f = engine().syncNow();
        QElapsedTimer timer;
        timer.start();
        while (!f.isFinished() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QList<store::Tag*> tagsTitled(const QString& title)
    {
        auto found = ctx().fetch<store::Tag>(os::Predicate::equals(QStringLiteral("title"), title));
        return found.ok() ? found.value() : QList<store::Tag*>{};
    }

    ManualClock& clock;
    const web::FetchEnvironment& fetch;
    kovi::test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    std::optional<store::PersistenceController> persistence;
    std::optional<app::CoreServices> services;
};

class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override
    {
        a.emplace(shared.path(), clock, fetch);
        b.emplace(shared.path(), clock, fetch);
        ASSERT_TRUE(a->services->syncEngine.engine() && a->engine().isSyncing());
        ASSERT_TRUE(b->services->syncEngine.engine() && b->engine().isSyncing());
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
    }
    void exchange()
    {
        a->round();
        b->round();
        a->round();
    }
    // Moves the clock until done(), at most by `ms` (sweeps wait for a quiet
    // period), giving the workers what they start some real time.
    template <typename F>
    bool pumpUntil(F done, qint64 ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        const auto working = [&] {
            return std::any_of(machines.cbegin(), machines.cend(), [](std::optional<AppMachine>* m) {
                return m->has_value() && (*m)->syncing() && (*m)->engine().isWorking();
            });
        };
        for (qint64 moved = 0; !done() && moved < ms && timer.elapsed() < 30000; moved += 100) {
            QElapsedTimer wait;
            wait.start();
            while ((wait.elapsed() < 5 || working()) && timer.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.advance(100);
        }
        return done();
    }

    kovi::test::TempRoot shared;
    ManualClock clock;
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    std::optional<AppMachine> a, b;
    const QList<std::optional<AppMachine>*> machines{&a, &b};
};

} // namespace

// Both machines made a tag "art" at the same moment; each sweep keeps the
// one with the smaller sync key, so both keep the same one.
TEST_F(TwoMachines, TheDuplicateSweepKeepsTheSameSurvivorOnEveryMachine)
{
    const QDateTime made = clock.now();
    for (AppMachine* m : {&*a, &*b}) {
        auto* tag = m->ctx().insert<store::Tag>();
        tag->setTitle(QStringLiteral("art"));
        tag->setCreatedAt(made);
        ASSERT_TRUE(m->ctx().save().ok());
    }
    exchange();
    ASSERT_TRUE(pumpUntil([&] { return a->tagsTitled(QStringLiteral("art")).size() == 1 && b->tagsTitled(QStringLiteral("art")).size() == 1; }));
    exchange();
    b->round();
    pumpUntil([] { return false; }, 8000); // any further sweep
    const auto onA = a->tagsTitled(QStringLiteral("art"));
    const auto onB = b->tagsTitled(QStringLiteral("art"));
    ASSERT_EQ(onA.size(), 1);
    ASSERT_EQ(onB.size(), 1);
    EXPECT_EQ(a->engine().recordName(onA.first()->objectID()), b->engine().recordName(onB.first()->objectID()));
}

// A clip deleted on one machine leaves nothing on the other: its file goes
// and it leaves the uploaded list there too.
TEST_F(TwoMachines, ADeletionFromAnotherMachineFreesTheLocalFileAndTheUploadedList)
{
    const QUuid id = QUuid::createUuid();
    const QString fileName = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    auto* clip = b->ctx().insert<store::Clip>();
    clip->setId(id);
    clip->setFileName(fileName);
    ASSERT_TRUE(b->ctx().save().ok());
    const QString original = b->persistence->root() + QLatin1Char('/') + fileName;
    QImage(8, 8, QImage::Format_RGB32).save(original);
    // An original goes only to the target both machines have joined.
    exchange();
    sync::UploadRequest request;
    request.clipID = id;
    request.path = original;
    request.fileName = fileName;
    b->services->originals.transfer().upload(request).waitForFinished();
    const auto uploaded = [&] { return sync::OriginalLedger(*b->defaults).isUploaded(id, sync::OriginalSync::Role::image); };
    ASSERT_TRUE(uploaded());

    // Both machines settle (the backfills make the clip's card) before the
    // deletion, which then is the latest edit.
    b->round();
    a->round();
    pumpUntil([] { return false; }, 8000);
    exchange();
    b->round();
    clock.advance(1000);
    store::Clip* there = store::fetchClip(id, a->ctx());
    ASSERT_NE(there, nullptr);
    ASSERT_TRUE(store::deleteClip(there, a->ctx()).ok());
    a->round();
    b->round();

    EXPECT_EQ(store::fetchClip(id, b->ctx()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(original));
    EXPECT_FALSE(uploaded());
}

namespace {

// `kovi add-tags [--replace]` as the running Kovi answers it.
void tagClip(AppMachine& m, const QUuid& clip, const QStringList& tags, bool replace)
{
    integration::OpenRequest openRequest(m.events);
    integration::IntentService intents({m.ctx(), m.persistence->root(), m.clock, openRequest});
    std::optional<bool> ok;
    intents.addTags({clip}, tags, replace, [&](const integration::IntentResult& r) { ok = r.ok(); });
    QElapsedTimer timer;
    timer.start();
    while (!ok && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(ok.value_or(false));
}

QStringList tagTitles(store::Clip* clip)
{
    QStringList out;
    for (store::Tag* tag : clip->tags())
        out << tag->title().value_or(QString());
    out.sort();
    return out;
}

} // namespace

// A library that synced runs once without its target (KOVI_SYNC_TARGET unset
// for the run, or "Sync this library" unticked): the person retitles a clip
// and replaces its tags (one taken off, one added). Nothing goes out then;
// once Kovi runs with its target again the other machine has every edit
// within the usual 5 s, through the rounds the running Kovi starts itself.
TEST_F(TwoMachines, EditsMadeWhileSyncWasOffArriveOnceItIsBack)
{
    struct Unset {
        ~Unset() { qunsetenv("KOVI_SYNC_TARGET"); }
    } unset;
    const QByteArray address = QUrl::fromLocalFile(shared.path()).toEncoded();
    const struct {
        const char* name;
        bool environment;
    } cases[] = {{"KOVI_SYNC_TARGET unset", true}, {"sync unticked", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.reset();
        qunsetenv("KOVI_SYNC_TARGET");
        if (c.environment)
            qputenv("KOVI_SYNC_TARGET", address);
        a.emplace(c.environment ? QString() : shared.path(), clock, fetch);
        ASSERT_TRUE(a->syncing());
        const QUuid id = QUuid::createUuid();
        auto* clip = a->ctx().insert<store::Clip>();
        clip->setId(id);
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(QStringLiteral("Harbour at dawn"));
        ASSERT_TRUE(a->ctx().save().ok());
        tagClip(*a, id, {QStringLiteral("sea"), QStringLiteral("boats")}, false);
        exchange();
        store::Clip* there = store::fetchClip(id, b->ctx());
        ASSERT_NE(there, nullptr);
        ASSERT_EQ(tagTitles(there), (QStringList{QStringLiteral("boats"), QStringLiteral("sea")}));

        // A run without the target.
        a->stop();
        if (c.environment)
            qunsetenv("KOVI_SYNC_TARGET");
        else
            a->defaults->setValue(QStringLiteral("iCloudSyncEnabled"), false);
        a->start();
        ASSERT_FALSE(a->syncing());
        clock.advance(1000);
        tagClip(*a, id, {QStringLiteral("sea"), QStringLiteral("gulls")}, true);
        store::fetchClip(id, a->ctx())->setTitle(QStringLiteral("Harbour at noon"));
        ASSERT_TRUE(a->ctx().save().ok());
        a->stop();
        b->round();
        EXPECT_EQ(there->title().value_or(QString()), QStringLiteral("Harbour at dawn"));

        // With it again.
        if (c.environment)
            qputenv("KOVI_SYNC_TARGET", address);
        else
            a->defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        a->start();
        ASSERT_TRUE(a->syncing());
        const bool arrived = pumpUntil(
            [&] {
                return there->title() == QStringLiteral("Harbour at noon")
                    && tagTitles(there) == QStringList{QStringLiteral("gulls"), QStringLiteral("sea")};
            },
            5000);
        EXPECT_TRUE(arrived) << there->title().value_or(QString()).toStdString() << " "
                             << tagTitles(there).join(',').toStdString();
    }
}

// The target chosen in Settings goes away (an unplugged disk): the next
// start makes nothing in its place and "Last sync" says where it was; once
// it is back, sync goes on and the error goes.
TEST(SyncTargetWiring, ATargetChosenInSettingsIsNeverMadeAgainWhileItIsGone)
{
    kovi::test::TempRoot shared;
    ManualClock clock;
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    const QString target = shared.file(QStringLiteral("Sync"));
    ASSERT_TRUE(QDir().mkpath(target));
    AppMachine a(target, clock, fetch, true);
    EXPECT_FALSE(a.defaults->stringValue(QStringLiteral("syncTargetId")).isEmpty());
    auto* clip = a.ctx().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    ASSERT_TRUE(a.ctx().save().ok());
    a.round();
    ASSERT_FALSE(a.defaults->contains(QStringLiteral("iCloudSyncLastError")));

    a.stop();
    ASSERT_TRUE(QDir().rename(target, shared.file(QStringLiteral("away"))));
    a.start();
    a.round();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(a.defaults->stringValue(QStringLiteral("iCloudSyncLastError")).startsWith(QStringLiteral("Sync target not found at ") + target))
        << a.defaults->stringValue(QStringLiteral("iCloudSyncLastError")).toStdString();

    ASSERT_TRUE(QDir().rename(shared.file(QStringLiteral("away")), target));
    a.round();
    EXPECT_FALSE(a.defaults->contains(QStringLiteral("iCloudSyncLastError")));
}
