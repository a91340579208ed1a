// Fetching a shown clip's missing originals through a fake transfer: the
// image and document fetch with its error and "Try Again", the video card's
// states, results that arrive for a clip deleted or no longer shown, and
// Copy and Save of an original that is not here.
#include "DetailFixture.h"

#include "detail/OriginalFetch.h"
#include "sync/LocalOriginals.h"
#include "sync/OriginalTransfer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>

namespace kovi::detail::test {

namespace {

using Role = sync::OriginalSync::Role;

// Answers downloads from a script: true places the file in the root, false
// fails with the given text. With hold set, each download waits for release().
class FakeTransfer final : public sync::OriginalTransfer {
public:
    // The root is the folder LocalOriginals is given too, so a file placed by a download is found
    // there as an original.
    explicit FakeTransfer(QString root) : m_root(std::move(root)) {}

    bool capable() const override { return true; }
    bool syncActive() const override { return active; }
    bool optimizingStorage() const override { return false; }
    QFuture<void> upload(const sync::UploadRequest&) override { return QtFuture::makeReadyFuture(); }

    Result<QString> download(Role role, const QUuid& clipID, const QString& fileName) override
    {
        // The gate comes before the lock and the record, so a held download holds no lock and does
        // not show up in calls until it is released.
        if (hold)
            m_gate.acquire();
        QMutexLocker lock(&m_mutex);
        calls.push_back({role, clipID, fileName});
        // An empty script means success, so tests list answers just for the downloads up to the
        // last failure they need.
        const bool ok = answers.empty() ? true : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (!ok)
            return Error{QStringLiteral("OriginalSync"), 4, QStringLiteral("The sync target cannot be reached.")};
        const QString path = m_root + QLatin1Char('/') + fileName;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The file is closed when it goes out of scope on return, so its bytes are written out
        // before the caller acts on the path.
        file.write("original");
        return path;
    }
    // The semaphore counts: one release lets one download through, even when the release comes
    // before the download reaches the gate.
    void release() { m_gate.release(); }

    struct Call {
        Role role;
        QUuid clipID;
        QString fileName;
    };
    bool active = true;
    bool hold = false;
    // Taken from the front, one for each download that passes the gate. {false, true} fails the
    // first and lets the second succeed.
    std::deque<bool> answers;
    std::vector<Call> calls;

private:
    QString m_root;
    QMutex m_mutex;
    QSemaphore m_gate;
};

class OriginalFetchTest : public DetailTest {
protected:
    // The base fixture goes first because the root, the context and the container used here come
    // from it. The rest is built in the order of use: transfer, queue, fetch.
    void SetUp() override
    {
        DetailTest::SetUp();
        transfer = std::make_unique<FakeTransfer>(root.path());
        originals = std::make_unique<sync::LocalOriginals>(*transfer, ctx(), root.path());
        fetch = std::make_unique<OriginalFetch>(OriginalFetch::Services{
            [this](const QString& uri) -> store::Clip* {
                // Turns a URI back into a clip and gives null for an unknown URI, an object of
                // another type or a deleted clip. This is how a result finds out that its clip is
                // gone.
                const auto id = controller->container().objectIDForURI(uri);
                auto* c = id ? dynamic_cast<store::Clip*>(ctx().existingObject(*id)) : nullptr;
                return c && !c->isDeleted() ? c : nullptr;
            },
            [this] { return &ctx(); }, originals.get(), nullptr});
    }
    // Takes things down in reverse: the fetch holds a pointer to the queue, and the queue was
    // given the context, so both must go before the base fixture. The transfer outlives them as a
    // member.
    void TearDown() override
    {
        fetch.reset();
        originals.reset();
        DetailTest::TearDown();
    }
    // Lets the queue end and its results reach this thread: the image, then
    // the document fetched after it.
    void settle()
    {
        // Waiting alone is not enough, since results come back as events posted to the queue
        // object and are handled when sent here. Handling the image's result can start the
        // document's download, which the second round waits for.
        for (int file = 0; file < 2; ++file) {
            originals->waitForIdle();
            QCoreApplication::sendPostedEvents(originals.get());
        }
    }
    // Makes a video clip whose poster is already in the root, so the video file is the one
    // original that can be missing. Passing nullopt gives a video without a file name.
    store::Clip* video(const std::optional<QString>& videoName)
    {
        store::Clip* c = newClip("Clip", QString("poster.png"));
        c->setKind(store::ClipKind::Video);
        c->setVideoFileName(videoName);
        fileInRoot("poster.png");
        save();
        return c;
    }

    // Declared in order of dependency. Members are destroyed in reverse, so the transfer goes last
    // even if TearDown did not reset the others.
    std::unique_ptr<FakeTransfer> transfer;
    std::unique_ptr<sync::LocalOriginals> originals;
    std::unique_ptr<OriginalFetch> fetch;
};

} // namespace

TEST_F(OriginalFetchTest, AMissingImageArrivesAndTheMediaReloads)
{
    store::Clip* clip = newClip("A", QString("a.png"));
    clip->setDocumentFileName(QString("a.pdf"));
    fileInRoot("a.pdf"); // the document is here already
    save();
    QSignalSpy arrived(fetch.get(), &OriginalFetch::arrived);
    fetch->show(uriOf(clip));
    settle();
    // Two files are named but one call is made: the document found in the root is not asked for.
    ASSERT_EQ(transfer->calls.size(), 1u);
    EXPECT_EQ(transfer->calls[0].role, Role::image);
    EXPECT_EQ(transfer->calls[0].clipID, *clip->id());
    EXPECT_EQ(transfer->calls[0].fileName, "a.png");
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(fetch->version(), 1);
    EXPECT_TRUE(fetch->originalError().isEmpty());

    fetch->show(uriOf(clip)); // now every file is here: nothing to fetch
    settle();
    EXPECT_EQ(transfer->calls.size(), 1u);
}

TEST_F(OriginalFetchTest, AFailureShowsItsErrorUntilTryAgainSucceeds)
{
    store::Clip* clip = newClip("A", QString("a.png"));
    save();
    // The first download fails and the one started by retry() succeeds.
    transfer->answers = {false, true};
    QSignalSpy arrived(fetch.get(), &OriginalFetch::arrived);
    fetch->show(uriOf(clip));
    settle();
    EXPECT_EQ(fetch->originalError(), "The sync target cannot be reached.");
    EXPECT_EQ(arrived.count(), 0);

    fetch->retry();
    // Checked before settle(), so the error must go as part of retry() itself and not when the
    // result comes in.
    EXPECT_TRUE(fetch->originalError().isEmpty()); // cleared when the new run starts
    settle();
    EXPECT_TRUE(fetch->originalError().isEmpty());
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(transfer->calls.size(), 2u);
}

TEST_F(OriginalFetchTest, AnOriginalThatArrivesLaterClearsTheFailureAndReloadsTheMedia)
{
    store::Clip* shown = newClip("A", QString("a.png"));
    store::Clip* other = newClip("B", QString("b.png"));
    save();
    transfer->answers = {false};
    QSignalSpy arrived(fetch.get(), &OriginalFetch::arrived);
    fetch->show(uriOf(shown));
    settle();
    ASSERT_FALSE(fetch->originalError().isEmpty());

    // The error belongs to the shown clip, so news about another clip must neither clear it nor
    // reload the media.
    fetch->originalArrived(*other->id()); // not the shown clip
    EXPECT_FALSE(fetch->originalError().isEmpty());
    EXPECT_EQ(arrived.count(), 0);

    fileInRoot("a.png"); // the transfer placed it when its record appeared
    const int version = fetch->version();
    // Unlike the other tests, no download brings this file. The fetch is told from outside, finds
    // a.png in the root, and the call count stays at the one failed try.
    fetch->originalArrived(*shown->id());
    settle();
    EXPECT_TRUE(fetch->originalError().isEmpty());
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(fetch->version(), version + 1);
    EXPECT_EQ(transfer->calls.size(), 1u) << "nothing more to fetch";
}

TEST_F(OriginalFetchTest, AFailedImageDoesNotKeepTheDocumentFromComing)
{
    store::Clip* clip = newClip("A", QString("a.png"));
    clip->setDocumentFileName(QString("a.pdf"));
    save();
    // Answers go by call order, and the image is fetched before the document: false is for a.png,
    // true for a.pdf.
    transfer->answers = {false, true};
    QSignalSpy arrived(fetch.get(), &OriginalFetch::arrived);
    fetch->show(uriOf(clip));
    settle();
    ASSERT_EQ(transfer->calls.size(), 2u);
    EXPECT_EQ(transfer->calls[0].role, Role::image);
    EXPECT_EQ(transfer->calls[1].role, Role::document);
    EXPECT_EQ(arrived.count(), 1);                  // the media reloads for the document
    EXPECT_FALSE(fetch->originalError().isEmpty()); // and the image's error stays
}

TEST_F(OriginalFetchTest, NothingIsFetchedWithSyncOffOrForUnsafeNames)
{
    store::Clip* missing = newClip("A", QString("a.png"));
    // The name would lead out of the root folder, so it must be turned down before any download is
    // asked for.
    store::Clip* unsafe = newClip("B", QString("../b.png"));
    save();
    transfer->active = false;
    fetch->show(uriOf(missing));
    settle();
    // Sync is back on for the second clip, so its name alone is the reason that nothing is
    // fetched.
    transfer->active = true;
    fetch->show(uriOf(unsafe));
    settle();
    // Covers both clips at once. Neither case counts as a failure, so no error is shown.
    EXPECT_TRUE(transfer->calls.empty());
    EXPECT_TRUE(fetch->originalError().isEmpty());
    EXPECT_EQ(fetch->videoStatus(), OriginalFetch::VideoStatus::none);
}

TEST_F(OriginalFetchTest, TheVideoCardFollowsTheDownload)
{
    using S = OriginalFetch::VideoStatus;
    store::Clip* nameless = video(std::nullopt);
    store::Clip* here = video(QString("here.mov"));
    fileInRoot("here.mov");
    store::Clip* elsewhere = video(QString("there.mov"));

    fetch->show(uriOf(nameless));
    EXPECT_EQ(fetch->videoStatus(), S::unavailable); // never "Downloading video…" forever
    // With here.mov in the root the card needs no status at all, which is what none stands for.
    fetch->show(uriOf(here));
    EXPECT_EQ(fetch->videoStatus(), S::none);
    transfer->active = false;
    fetch->show(uriOf(elsewhere));
    EXPECT_EQ(fetch->videoStatus(), S::syncOff);
    EXPECT_TRUE(transfer->calls.empty());

    transfer->active = true;
    transfer->answers = {false, true};
    fetch->show(uriOf(elsewhere));
    // Read before settle(): show() sets the downloading state at once, without waiting for the
    // queue.
    EXPECT_EQ(fetch->videoStatus(), S::downloading);
    settle();
    EXPECT_EQ(fetch->videoStatus(), S::failed);
    EXPECT_EQ(fetch->videoError(), "The sync target cannot be reached.");
    fetch->retry();
    EXPECT_EQ(fetch->videoStatus(), S::downloading);
    settle();
    EXPECT_EQ(fetch->videoStatus(), S::none);
    // Of the two runs just the second brought a file, so the version rises once, from 0 to 1.
    EXPECT_EQ(fetch->version(), 1);
    ASSERT_EQ(transfer->calls.size(), 2u);
    EXPECT_EQ(transfer->calls[1].role, Role::video);
    EXPECT_EQ(transfer->calls[1].fileName, "there.mov");
}

TEST_F(OriginalFetchTest, AResultForADeletedOrNoLongerShownClipDoesNothing)
{
    store::Clip* a = newClip("A", QString("a.png"));
    store::Clip* b = newClip("B", QString("b.png"));
    save();
    const QString uriA = uriOf(a);
    // Holding the downloads gives the test time to delete a clip or show another one while a fetch
    // is still under way.
    transfer->hold = true;
    QSignalSpy arrived(fetch.get(), &OriginalFetch::arrived);
    QSignalSpy changed(fetch.get(), &OriginalFetch::stateChanged);

    fetch->show(uriA);
    ctx().deleteObject(a);
    save();
    // The script is empty, so this download succeeds and places a.png. The result still counts for
    // nothing, because the lookup no longer finds the clip.
    transfer->release();
    settle();
    EXPECT_EQ(arrived.count(), 0);
    EXPECT_EQ(changed.count(), 1); // only the start

    fetch->show(uriOf(b));
    fetch->show(uriA); // gone: nothing to fetch
    fetch->show(uriOf(b));
    // Two releases for the two runs started for b. With one fewer, a download would still be
    // waiting at the gate when settle() waits for the queue to become idle.
    transfer->release();
    transfer->release();
    settle();
    EXPECT_EQ(transfer->calls.size(), 3u); // a, then b twice; only the last run counts
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(fetch->version(), 1);
}

// The detail model shows the video's player once its file arrived.
TEST_F(OriginalFetchTest, TheDetailModelSwitchesToThePlayerWhenTheVideoArrives)
{
    // Copies the fixture's services and adds the queue, so the model fetches through the fake
    // transfer. The services are declared before the model and so outlive it.
    DetailServices::Parts parts = services->parts();
    parts.localOriginals = originals.get();
    DetailServices withTransfer(parts);
    ClipDetailModel detail;
    detail.setServices(&withTransfer);
    store::Clip* clip = video(QString("v.mov"));
    QSignalSpy changed(&detail, &ClipDetailModel::originalsChanged);
    detail.setURI(uriOf(clip));
    EXPECT_EQ(detail.mediaKind(), store::KindFilter::Video);
    EXPECT_FALSE(detail.videoAvailable());
    EXPECT_EQ(detail.videoStatus(), "downloading");
    // The result arrives through the event loop, which wait() runs. The signal may also come for
    // other changes, so the status is checked again each time, and a wait of five seconds without
    // a signal fails the test.
    while (detail.videoStatus() == "downloading")
        ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(detail.videoStatus(), "");
    EXPECT_EQ(detail.mediaKind(), store::KindFilter::Video);
    EXPECT_TRUE(detail.videoAvailable());
    EXPECT_TRUE(detail.mediaURL().toLocalFile().endsWith("/v.mov"));
}


// Copy and Save of an original only the sync target holds fetch it through
// the app's one queue first; a fetch that fails tells it in the toast.
TEST_F(OriginalFetchTest, CopyAndSaveFetchAnOriginalOnlyTheTargetHolds)
{
    DetailServices::Parts parts = services->parts();
    parts.localOriginals = originals.get();
    DetailServices withTransfer(parts);
    ClipDetailModel detail;
    detail.setServices(&withTransfer);
    QStringList said;
    QObject::connect(&detail, &ClipDetailModel::toast, [&](const QString& text, const QString&) { said << text; });
    store::Clip* clip = video(QString("v.mov"));
    // Using up the failure here leaves the script empty, so the fetches started by copy() and the
    // first saveOriginal() succeed.
    transfer->answers = {false}; // the detail's own fetch on showing fails
    detail.setURI(uriOf(clip));
    settle();
    ASSERT_EQ(detail.videoStatus(), "failed");
    const QString path = root.file("v.mov");
    ASSERT_FALSE(QFile::exists(path));

    // Runs the queue and the event loop until the given number of toasts has been said in total.
    // The deadline of ten seconds turns a missing toast into a failed check below instead of an
    // endless loop.
    auto waitForToast = [&](qsizetype count) {
        QDeadlineTimer deadline(10000);
        while (said.size() < count && !deadline.hasExpired()) {
            settle();
            QCoreApplication::processEvents();
        }
    };
    detail.copy();
    EXPECT_TRUE(said.isEmpty()); // nothing is said before the original came
    waitForToast(1);
    EXPECT_EQ(said, QStringList{"Copied video"});
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});

    // The copy left the video in the root. Without removing it, saving would find it there and
    // fetch nothing.
    ASSERT_TRUE(QFile::remove(path)); // evicted again
    kovi::test::TempRoot elsewhere;
    // The path the fake file dialog gives back, in a folder apart from the storage root.
    chooser.answer = elsewhere.file("v.mov");
    detail.saveOriginal();
    waitForToast(2);
    EXPECT_EQ(said.last(), "Saved video");
    // The suggested name joins the clip's title "Clip" with the extension of v.mov, not the stored
    // file name.
    EXPECT_EQ(chooser.suggested, QStringList{"Clip.mov"});

    ASSERT_TRUE(QFile::remove(path));
    // One failure for the copy and one for the save. Each waits for its own toast, so the answers
    // cannot change places.
    transfer->answers = {false, false};
    detail.copy();
    waitForToast(3);
    detail.saveOriginal();
    waitForToast(4);
    // Skips the two toasts of the successful copy and save above.
    EXPECT_EQ(said.mid(2), (QStringList{"Couldn't copy video", "Couldn't save video"}));
    EXPECT_EQ(chooser.suggested.size(), 1); // no dialog for an original that did not come
}

} // namespace kovi::detail::test
