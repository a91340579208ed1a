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
#include "sync/TargetOriginalTransfer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <atomic>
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
    std::atomic<int> blobWrites{0};
    CountingTarget* target = nullptr;
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services({persistence, fetch, *defaults, clock, events},
                               {{[&] {
                                     auto made = std::make_unique<CountingTarget>(cloud, blobWrites);
                                     target = made.get();
                                     return made;
                                 },
                                 [] { return false; }},
                                {}});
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

TEST_F(SyncWiring, ImagePromptsSeeAnOriginalOnlyTheTargetHolds)
{
    platform::MemorySyncTarget cloud;
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    app::CoreServices services(
        {persistence, fetch, *defaults, clock, events},
        {{[&cloud] { return std::make_unique<platform::ForwardingSyncTarget>(cloud); }, [] { return false; }}, {}});

    auto& ctx = persistence.mainContext();
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setCreatedAt(QDateTime::currentDateTimeUtc());
    clip->setKind(store::ClipKind::Image);
    clip->setTitle(QStringLiteral("Far away"));
    clip->setFileName(QStringLiteral("far.png"));
    ASSERT_TRUE(ctx.save().ok());
    const QByteArray bytes(300, 'p');
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(cloud.write(sync::blobPathOf(sha), bytes).ok());
    ASSERT_TRUE(cloud.write(sync::recordPathOf(sync::OriginalSync::Role::image, *clip->id()),
                            sync::OriginalRecord{QStringLiteral("far.png"), sha, bytes.size()}.toJson())
                    .ok());

    RecordingPrompts prompts;
    app::DetailPromptGenerator generator(prompts, ctx, services.originals.local());
    std::optional<std::optional<QString>> answer;
    generator.generate(clip->objectID(), [&](std::optional<QString> prompt) { answer = prompt; });
    QElapsedTimer timer;
    timer.start();
    while (!answer && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("a prompt"));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked.first().imagePath, root.file(QStringLiteral("far.png")));
    EXPECT_EQ(prompts.asked.first().title, QStringLiteral("Far away"));
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("far.png"))));
}

} // namespace
