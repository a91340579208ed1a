// The one service that makes originals local for their readers: what is here
// answers at once, what only the target has is fetched, a failure says why,
// and a clip deleted while its file came leaves nothing behind.
#include "SyncFixture.h"
#include "store/ClipOperations.h"
#include "sync/LocalOriginals.h"

#include <QMutex>
#include <QSemaphore>

namespace kovi::sync::test {
namespace {

using Want = LocalOriginals::Want;

// Downloads wait until the test lets them go.
class HeldTransfer final : public OriginalTransfer {
public:
    bool capable() const override { return true; }
    bool syncActive() const override { return active; }
    bool optimizingStorage() const override { return false; }
    Result<QString> download(OriginalSync::Role role, const QUuid&, const QString& fileName) override
    {
        // The count rises before the gate, so a download that is being held has already been
        // counted.
        ++downloads;
        {
            // Downloads of one clip's files run side by side.
            const QMutexLocker lock(&rolesMutex);
            roles << role;
        }
        // Each held download uses up one permit of the gate, so a test releases as many permits as
        // downloads it wants to see finish. The wait blocks the calling thread.
        if (hold)
            gate.acquire();
        // The lookup goes by file name alone, and after the gate, so the role and clip id play no
        // part in what is found.
        if (!cloud.contains(fileName))
            return Error{QStringLiteral("OriginalSync"), 11, QStringLiteral("The original is not in sync storage.")};
        // The file lands in the same folder that SetUp hands to LocalOriginals, so a fetched path
        // looks just like a local one. It is flushed and closed when out leaves scope, before the
        // caller can use the path.
        QFile out(root + QLatin1Char('/') + fileName);
        out.open(QIODevice::WriteOnly);
        out.write(cloud.value(fileName));
        return out.fileName();
    }
    QFuture<void> upload(const UploadRequest&) override { return QtFuture::makeReadyFuture(); }

    bool active = true;
    bool hold = false;
    QSemaphore gate;
    std::atomic<int> downloads{0};
    QMutex rolesMutex;
    QList<OriginalSync::Role> roles;
    QList<OriginalSync::Role> rolesAsked()
    {
        const QMutexLocker lock(&rolesMutex);
        return roles;
    }
    QHash<QString, QByteArray> cloud;
    QString root;
};

class LocalOriginalsTest : public SyncStoreTest {
protected:
    // The base fixture comes first, because root and ctx() are handed on right after it.
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        originals = std::make_unique<LocalOriginals>(transfer, ctx(), root.path());
    }
    void TearDown() override
    {
        // Permits are released first, so that a download still blocked on the gate can run to its
        // end. Then originals goes, while the context it was given still exists.
        transfer.gate.release(100);
        originals.reset();
        SyncStoreTest::TearDown();
    }
    // The answer for the clip, once it came.
    std::optional<Result<QString>> ask(store::Clip* clip, Want want, QObject* receiver = nullptr)
    {
        // The callback fills this local through a reference while waitUntil waits. If no answer
        // comes in time the optional stays empty, which the caller has to check before reading it.
        std::optional<Result<QString>> answer;
        originals->ensureLocal(*clip->id(), want, receiver ? receiver : &alive, [&](const Result<QString>& r) { answer = r; });
        waitUntil([&] { return answer.has_value(); });
        return answer;
    }

    HeldTransfer transfer;
    QObject alive;
    std::unique_ptr<LocalOriginals> originals;
};

TEST_F(LocalOriginalsTest, AnswersWithTheLocalFileTheFetchedOneOrWhyNot)
{
    root.write(QStringLiteral("here.png"), "here");
    transfer.cloud.insert(QStringLiteral("far.mov"), "movie");
    store::Clip* here = newClip(QStringLiteral("Here"), QStringLiteral("here.png"));
    store::Clip* video = newClip(QStringLiteral("Video"), QStringLiteral("poster.png"));
    video->setVideoFileName(QStringLiteral("far.mov"));
    store::Clip* lost = newClip(QStringLiteral("Lost"), QStringLiteral("lost.png"));
    store::Clip* bare = newClip(QStringLiteral("Bare"));
    // Joined to the root, this name would point outside the folder. The clip must be answered as
    // having no file, with sync on and without a download being tried.
    store::Clip* escaping = newClip(QStringLiteral("Escape"), QStringLiteral("../x.png"));
    save();

    struct Case {
        const char* name;
        store::Clip* clip;
        Want want;
        bool syncOn;
        QString path;  // the answer's file, or empty for an error
        std::optional<LocalOriginalsError> errorCode; // none for the transfer's error
        QString error;
    };
    // The order matters for the check of the asked roles at the end. The first case runs with sync
    // off to show that a file already present needs no sync, and the same lost clip is asked for
    // twice, once with sync on and once off.
    const QList<Case> cases{
        {"here", here, Want::image, false, QStringLiteral("here.png"), {}, {}},
        {"fetched video", video, Want::shown, true, QStringLiteral("far.mov"), {}, {}},
        {"not on the target", lost, Want::image, true, {}, {}, QStringLiteral("The original is not in sync storage.")},
        {"sync off", lost, Want::image, false, {}, LocalOriginalsError::syncOff,
         QStringLiteral("The original is on another computer, and sync is off on this one.")},
        {"no file", bare, Want::image, true, {}, LocalOriginalsError::noFile, QStringLiteral("This clip has no file to open.")},
        {"no video or document", here, Want::videoOrDocument, true, {}, LocalOriginalsError::noFile, {}},
        {"unsafe name", escaping, Want::image, true, {}, LocalOriginalsError::noFile, {}},
    };
    for (const Case& c : cases) {
        transfer.active = c.syncOn;
        const auto answer = ask(c.clip, c.want);
        ASSERT_TRUE(answer.has_value()) << c.name;
        if (!c.path.isEmpty()) {
            ASSERT_TRUE(answer->ok()) << c.name << ": " << answer->error().description().toStdString();
            EXPECT_EQ(answer->value(), root.file(c.path)) << c.name;
            continue;
        }
        ASSERT_FALSE(answer->ok()) << c.name;
        if (c.errorCode)
            EXPECT_TRUE(answer->error().is(*c.errorCode)) << c.name << ": " << answer->error().description().toStdString();
        if (!c.error.isEmpty())
            EXPECT_EQ(answer->error().description(), c.error) << c.name;
    }
    // Two of the seven cases reach the transfer: the video, then the lost image. The video clip
    // also names poster.png, so this shows that Want::shown picked the video. The local file, sync
    // being off, the missing names and the unsafe name all end before a download.
    EXPECT_EQ(transfer.rolesAsked(), (QList<OriginalSync::Role>{OriginalSync::Role::video, OriginalSync::Role::image}));
}

TEST_F(LocalOriginalsTest, AClipDeletedWhileItsFileCameLeavesNothingBehind)
{
    transfer.cloud.insert(QStringLiteral("far.png"), "bytes");
    transfer.hold = true;
    store::Clip* clip = newClip(QStringLiteral("Far"), QStringLiteral("far.png"));
    save();
    // The id is copied now, because the clip is deleted further down while the id is still the key
    // of both requests.
    const QUuid id = *clip->id();

    std::optional<Result<QString>> answer;
    originals->ensureLocal(id, Want::image, &alive, [&](const Result<QString>& r) { answer = r; });
    // And one whose reader went away meanwhile: never answered.
    bool goneAnswered = false;
    {
        // The reader is destroyed at the end of this block, while downloads are still held, so its
        // answer would come due only after it is gone.
        QObject reader;
        originals->ensureLocal(id, Want::image, &reader, [&](const Result<QString>&) { goneAnswered = true; });
    }
    ASSERT_TRUE(store::deleteClip(clip, ctx()).ok());
    // Two permits are enough even if each of the two requests started a download of its own.
    transfer.gate.release(2);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // Waiting for idle and then handling queued events gives a late callback its chance to run.
    // Without this, goneAnswered could be false merely because it was checked too early.
    originals->waitForIdle();
    QCoreApplication::processEvents();
    ASSERT_FALSE(answer->ok());
    EXPECT_TRUE(answer->error().is(LocalOriginalsError::clipDeleted));
    // A download let through the gate writes far.png into the root although the clip is already
    // deleted, so this covers the clean-up as well as the error.
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("far.png"))));
    EXPECT_FALSE(goneAnswered);
}

} // namespace
} // namespace kovi::sync::test
