// Model downloads against a local HTTPS server with its own CA.
#include "HttpsTestServer.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "analysis/clip/ModelDownload.h"
#include "analysis/clip/ModelInstaller.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/TempRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi::analysis;

namespace {

const QString kRevision = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The id git gives a file: SHA-1 over a "blob <size>" header, a NUL and the bytes. The 17 bytes of
// small are hashed after "blob 17" and its NUL.
QString gitBlobOf(const QByteArray& bytes)
{
    const QByteArray blob = "blob " + QByteArray::number(bytes.size()) + '\0' + bytes;
    return QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
}

// Byte i is seed + (i × 7) % 251, so the pattern repeats after 251 bytes, not at a power of two: a
// block written at the wrong offset changes the digest unless it is shifted by a multiple of 251.
// The memory may start unset, as the loop fills it all.
QByteArray patterned(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7) % 251);
    return bytes;
}

// Gives every test a fresh server, certificate folder and model root, with both hosts pointed at
// the server and its CA trusted. install() runs to its end on the test thread while the server's
// workers answer, so a test sets its routes first, installs, then looks at the files and counters.
// The manifest puts the large file first, so a failing weights.bin decides the error of an
// install.
class ModelDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<kovi::test::HttpsTestServer>(certs.path());
        ASSERT_TRUE(server->ok()) << "openssl could not make the test certificates";
        options.hosts.hub = QUrl(server->origin());
        options.hosts.gitHubRaw = QUrl(server->origin());
        options.caFile = server->caFile();
        models = root.file(QStringLiteral("models"));
    }

    // Two files: a large one checked by SHA-256, a small one in a subfolder by git blob id.
    ModelManifest manifest() const
    {
        return ModelManifest{QStringLiteral("demo"), ModelHost::Hub, QStringLiteral("owner/name"), kRevision,
                             {ModelFileEntry{QStringLiteral("weights.bin"), big.size(), sha256Of(big), {}},
                              ModelFileEntry{QStringLiteral("tok/vocab.txt"), small.size(), {}, gitBlobOf(small)}}};
    }
    QByteArray path(const QString& file) const
    {
        return ("/owner/name/resolve/" + kRevision + "/" + file).toUtf8();
    }
    void serveBoth()
    {
        server->on(path(QStringLiteral("weights.bin")), {200, big});
        server->on(path(QStringLiteral("tok/vocab.txt")), {200, small});
    }
    kovi::Status install(std::vector<std::pair<qint64, qint64>>* reports = nullptr)
    {
        return installModels({manifest()}, models, options,
                             [reports](qint64 r, qint64 t) {
                                 if (reports)
                                     reports->emplace_back(r, t);
                             },
                             cancelled);
    }
    // Both name patterns start with a dot, so without QDir::Hidden the list would be empty
    // whatever is on disk. A missing folder adds nothing.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString& dir : {models + QStringLiteral("/demo"), models + QStringLiteral("/demo/tok")})
            found += QDir(dir).entryList({QStringLiteral(".download-*"), QStringLiteral(".partial-*")},
                                         QDir::Files | QDir::Hidden);
        return found;
    }
    bool installed() const { return isModelInstalled(models, QStringLiteral("demo")); }

    // Declared before server, so the certificate folder goes away after the server has stopped.
    kovi::test::TempRoot certs;
    kovi::test::TempRoot root;
    std::unique_ptr<kovi::test::HttpsTestServer> server;
    DownloadOptions options;
    QString models;
    // Atomic because onStalled sets it on a server thread while install() is running on the test
    // thread.
    std::atomic<bool> cancelled{false};
    // Just over two steps of 8 MB and well under three, whether a step is 8,000,000 or 8,388,608
    // bytes: 2 × 8,388,608 = 16,777,216. The first test counts on two reports in between.
    const QByteArray big = patterned(17'000'001, 'a');
    const QByteArray small = "hello vocabulary\n";
};

bool failedWith(const kovi::Status& s, ModelError code)
{
    return !s.ok() && isModelError(s.error(), code);
}

} // namespace

TEST_F(ModelDownload, InstallsEveryFileThenTheMarkerReportingEvery8MB)
{
    serveBoth();
    std::vector<std::pair<qint64, qint64>> reports;
    const auto status = install(&reports);
    ASSERT_TRUE(status.ok()) << status.error().description().toStdString();
    EXPECT_TRUE(installed());
    QFile marker(models + QStringLiteral("/demo/.complete"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), kRevision.toUtf8());
    QFile vocab(models + QStringLiteral("/demo/tok/vocab.txt"));
    ASSERT_TRUE(vocab.open(QIODevice::ReadOnly));
    EXPECT_EQ(vocab.readAll(), small);
    EXPECT_TRUE(leftovers().isEmpty());

    const qint64 total = big.size() + small.size();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(qint64(0), total));
    EXPECT_EQ(reports.back(), std::make_pair(total, total));
    // 17 MB: reports at 8 MB and 16 MB while receiving, then the file's end.
    std::vector<qint64> duringBig;
    for (const auto& [received, t] : reports) {
        EXPECT_EQ(t, total);
        EXPECT_LE(received, total);
        // The bounds leave out the opening report at 0 and the one at the file's end, so what
        // remains are the 8 MB steps.
        if (received > 0 && received < big.size())
            duringBig.push_back(received);
    }
    EXPECT_EQ(duringBig.size(), 2u);
    // Pairs compare by received first and the total is constant, so this says that progress does
    // not go back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(ModelDownload, FailuresLeaveNoPartialFileAndNoMarker)
{
    struct Case {
        const char* name;
        kovi::test::HttpsAnswer answer;
        ModelError error;
    };
    // Same length as big, so the size check passes and it takes the digest to catch it.
    QByteArray corrupt = big;
    corrupt[5] = 'X';
    // tok/vocab.txt has no route here and would answer 404, so the expected errors have to come
    // from weights.bin. "more" makes the body 17,000,005 bytes, and -1 announces that same length.
    const std::vector<Case> cases = {
        {"404", {404, "not here"}, ModelError::BadServerResponse},
        {"announced length above the manifest size", {200, big + "more", -1}, ModelError::UnexpectedSize},
        {"shorter body", {200, big.left(1000)}, ModelError::UnexpectedSize},
        {"wrong digest", {200, corrupt}, ModelError::Integrity},
        {"redirect to plain http", {302, {}, -1, "http://localhost:1/weights.bin"}, ModelError::TransferFailed},
    };
    for (const auto& c : cases) {
        server->on(path(QStringLiteral("weights.bin")), c.answer);
        const auto status = install();
        EXPECT_TRUE(failedWith(status, c.error)) << c.name << ": " << (status.ok() ? "ok" : status.error().description().toStdString());
        EXPECT_FALSE(QFile::exists(models + QStringLiteral("/demo/weights.bin"))) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name;
        EXPECT_FALSE(installed()) << c.name;
    }
}

TEST_F(ModelDownload, FollowsHttpsRedirects)
{
    serveBoth();
    server->on(path(QStringLiteral("weights.bin")), {302, {}, -1, (server->origin() + "/cdn/weights").toUtf8()});
    server->on("/cdn/weights", {200, big});
    EXPECT_TRUE(install().ok());
    EXPECT_TRUE(installed());
}

TEST_F(ModelDownload, RetryReusesVerifiedFilesAndReplacesBadOnes)
{
    server->on(path(QStringLiteral("weights.bin")), {200, big});
    // Files are finished one by one: weights.bin has passed its checks and stays, though the 404
    // for the second file fails the install.
    EXPECT_TRUE(failedWith(install(), ModelError::BadServerResponse)); // the vocabulary is missing
    EXPECT_TRUE(QFile::exists(models + QStringLiteral("/demo/weights.bin")));

    serveBoth();
    ASSERT_TRUE(install().ok());
    // Still 1: the second install verified the file on disk and sent no request for it.
    EXPECT_EQ(server->requestCount(path(QStringLiteral("weights.bin"))), 1);

    // A present file of the right size but another digest, and one of another
    // size, are both fetched again.
    auto overwrite = [&](const QString& name, const QByteArray& bytes) {
        QFile f(models + QStringLiteral("/demo/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // 'J' for 'h' keeps the length at 17, so it takes the digest to see the change, while "short"
    // has 5 bytes and already fails on size. The marker of the last install is still there, so the
    // files have to be checked in spite of it.
    QByteArray sameSize = small;
    sameSize[0] = 'J';
    overwrite(QStringLiteral("tok/vocab.txt"), sameSize);
    overwrite(QStringLiteral("weights.bin"), "short");
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(server->requestCount(path(QStringLiteral("weights.bin"))), 2);
    EXPECT_EQ(server->requestCount(path(QStringLiteral("tok/vocab.txt"))), 3);
    QFile vocab(models + QStringLiteral("/demo/tok/vocab.txt"));
    ASSERT_TRUE(vocab.open(QIODevice::ReadOnly));
    EXPECT_EQ(vocab.readAll(), small);
}

TEST_F(ModelDownload, CancelDuringATransferStopsAtOnce)
{
    serveBoth();
    server->on(path(QStringLiteral("weights.bin")), {200, big, -1, {}, true});
    // Runs on a server thread while install() waits for bytes that will not come, so the download
    // has to notice the flag by itself and not on the arrival of the next block.
    server->onStalled = [this] { cancelled = true; };
    EXPECT_TRUE(failedWith(install(), ModelError::Cancelled));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(installed());
}

TEST_F(ModelDownload, InstallerReportsItsStateOnTheGuiThread)
{
    serveBoth();
    ModelInstaller installer({manifest()}, models, options);
    EXPECT_EQ(installer.state(), ModelInstaller::State::NotInstalled);
    QSignalSpy finished(&installer, &ModelInstaller::finished);
    QList<double> progress;
    // Without a context object the lambda runs on the emitting thread. It fills a plain QList, so
    // the signal has to come on the thread that runs finished.wait(), as the test's name asks.
    QObject::connect(&installer, &ModelInstaller::statusChanged, [&] {
        if (installer.state() == ModelInstaller::State::Downloading)
            progress << installer.progress();
    });
    installer.startDownload();
    installer.startDownload(); // one job at a time
    EXPECT_TRUE(installer.isRunning());
    ASSERT_TRUE(finished.wait(60'000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(installer.state(), ModelInstaller::State::Installed);
    EXPECT_FALSE(installer.isRunning());
    ASSERT_FALSE(progress.isEmpty());
    for (double p : progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
    }

    // A failure shows its message; the installer may start again.
    ModelInstaller broken({manifest()}, root.file(QStringLiteral("other-models")), options);
    server->on(path(QStringLiteral("weights.bin")), {404, "gone"});
    QSignalSpy brokenFinished(&broken, &ModelInstaller::finished);
    broken.startDownload();
    ASSERT_TRUE(brokenFinished.wait(60'000));
    EXPECT_EQ(broken.state(), ModelInstaller::State::Failed);
    EXPECT_FALSE(broken.failureMessage().isEmpty());
}

TEST_F(ModelDownload, CancelledInstallerFallsBackToNotInstalled)
{
    serveBoth();
    server->on(path(QStringLiteral("weights.bin")), {200, big, -1, {}, true});
    ModelInstaller installer({manifest()}, models, options);
    // The server thread does not call cancel() itself: invokeMethod queues it to the installer's
    // thread, where finished.wait() runs the event loop.
    server->onStalled = [&installer] { QMetaObject::invokeMethod(&installer, [&installer] { installer.cancel(); }); };
    QSignalSpy finished(&installer, &ModelInstaller::finished);
    installer.startDownload();
    ASSERT_TRUE(finished.wait(60'000));
    // A cancel is no failure: the state goes back to where it began and there is no message to
    // show.
    EXPECT_EQ(installer.state(), ModelInstaller::State::NotInstalled);
    EXPECT_TRUE(installer.failureMessage().isEmpty());
}

TEST(ClipModels, FirstEncodeWithoutFilesStartsTheDownload)
{
    kovi::test::TempRoot storage;
    DownloadOptions offline;
    // Port 1 is not expected to have a listener, so the connection is refused without leaving the
    // machine.
    offline.hosts.hub = QUrl(QStringLiteral("https://localhost:1"));
    offline.hosts.gitHubRaw = QUrl(QStringLiteral("https://localhost:1"));
    offline.connectTimeoutMs = 2'000;
    ClipModels clip(storage.path(), offline, 2);
    EXPECT_FALSE(clip.model()->isAvailable());
    EXPECT_EQ(clip.installer().state(), ModelInstaller::State::NotInstalled);

    QSignalSpy finished(&clip.installer(), &ModelInstaller::finished);
    // Gives no vector back but starts the download as a side effect. The spy is set up before it,
    // so that a quick failure is counted too.
    EXPECT_FALSE(clip.model()->encodeText(QStringLiteral("a photo of a cat")).has_value());
    ASSERT_TRUE(finished.wait(60'000));
    EXPECT_EQ(clip.installer().state(), ModelInstaller::State::Failed);
    EXPECT_EQ(clip.installer().failureMessage(), QStringLiteral("No internet connection."));
    EXPECT_TRUE(QDir(storage.file(QStringLiteral("models/mobileclip-s0"))).exists());
}

namespace {

// The CLIP files' download policy against the test server, whose weights
// address fails: which network lets it run, and when it runs again.
class ClipModelsPolicy : public ModelDownload {
protected:
    void SetUp() override
    {
        ModelDownload::SetUp();
        // The real manifest tells which address is asked first. The server has no route for it, so
        // an attempt ends in a 404 after one request, and requests() in effect counts attempts.
        const ModelManifest weights = clipWeightsManifest();
        weightsPath = ("/" + weights.repo + "/resolve/" + weights.revision + "/" + weights.files.front().path).toUtf8();
        clip = std::make_unique<ClipModels>(root.path(), ClipModels::Options{options, 2, &clock, defaults.get()});
    }
    int requests() const { return server->requestCount(weightsPath); }
    // Waits until the download job that is running (if any) has ended.
    void settle()
    {
        // With no job running, finished() would not come and wait() would run out its 60 s.
        // Callers wrap settle() in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT in a helper
        // returns from the helper, not from the test.
        if (clip->installer().isRunning()) {
            QSignalSpy finished(&clip->installer(), &ModelInstaller::finished);
            ASSERT_TRUE(finished.wait(60'000));
        }
    }

    // clock and defaults are handed over as raw pointers, so they stand before clip and are
    // destroyed after it.
    kovi::ManualClock clock;
    std::unique_ptr<kovi::Defaults> defaults = kovi::Defaults::inMemory();
    QByteArray weightsPath;
    std::unique_ptr<ClipModels> clip;
};

} // namespace

TEST_F(ClipModelsPolicy, WaitsForANetworkItMayUse)
{
    using S = ClipModels::State;
    struct Case {
        const char* name;
        kovi::NetworkPath path;
        bool allowExpensive;
        bool downloads;
    };
    // As the names show, the three flags are online, metered and save data. Next come the stored
    // setting and whether a request is expected.
    const Case cases[] = {
        {"online", {true, false, false}, false, true},
        {"offline", {false, false, false}, false, false},
        {"metered", {true, true, false}, false, false},
        {"metered, allowed", {true, true, false}, true, true},
        {"save data", {true, false, true}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per row, so that no state or pending retry of the row before counts here.
        // The setting is stored after construction and must still be honoured.
        clip = std::make_unique<ClipModels>(root.path(), ClipModels::Options{options, 2, &clock, defaults.get()});
        defaults->setValue(kovi::storedName(kovi::SettingsKey::ClipModelDownloadOnMeteredNetwork), c.allowExpensive);
        const int before = requests();
        clip->setNetworkPath(c.path);
        clip->start();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(requests() - before, c.downloads ? 1 : 0);
        // Failed means that the attempt was made and met the 404; Waiting means that none was
        // made.
        EXPECT_EQ(clip->state(), c.downloads ? S::Failed : S::Waiting);
        if (!c.downloads)
            EXPECT_FALSE(clip->detailText().isEmpty()) << "says why it waits";
    }

    // Allowing metered networks in Settings starts a waiting download.
    defaults->setValue(kovi::storedName(kovi::SettingsKey::ClipModelDownloadOnMeteredNetwork), false);
    clip = std::make_unique<ClipModels>(root.path(), ClipModels::Options{options, 2, &clock, defaults.get()});
    clip->setNetworkPath({true, true, false});
    clip->start();
    // Taken after start(), so the one request counted below comes from changing the setting.
    const int before = requests();
    clip->setDownloadsOnExpensiveNetwork(true);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(requests() - before, 1);
    EXPECT_TRUE(defaults->boolValue(kovi::storedName(kovi::SettingsKey::ClipModelDownloadOnMeteredNetwork)));
}

TEST_F(ClipModelsPolicy, AFailedDownloadIsTriedAgainAfterGrowingPausesAndAtOnceWhenTheNetworkReturns)
{
    clip->start();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_EQ(requests(), 1);
    EXPECT_TRUE(clip->canRetry());

    // 30 s, then 2 min; never sooner.
    for (const qint64 pause : {ClipModels::kRetryDelaysMs[0], ClipModels::kRetryDelaysMs[1]}) {
        const int before = requests();
        // One millisecond short of the pause nothing may start; the last one sets it off. A new
        // failure begins the next pause, 30 s after the first and 2 min after the second, so the
        // loop runs in step with the retries.
        clock.advance(pause - 1);
        EXPECT_FALSE(clip->installer().isRunning());
        clock.advance(1);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(requests(), before + 1);
    }
    EXPECT_EQ(clock.pendingTimers(), 1) << "one retry waits, no loop";

    // Offline: the retry is dropped and the state says so; back online: at once.
    clip->setNetworkPath({false, false, false});
    EXPECT_EQ(clip->state(), ClipModels::State::Waiting);
    // Even this jump fires no retry: going offline took the timer away.
    clock.advance(ClipModels::kRetryDelaysMs[4]);
    EXPECT_FALSE(clip->installer().isRunning());
    const int before = requests();
    clip->setNetworkPath({true, false, false});
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(requests(), before + 1);

    // A metered network stops a running download.
    server->on(weightsPath, {200, big, -1, {}, true});
    // Starts at once, without waiting for the pause that the last failure began.
    clip->retry();
    QSignalSpy finished(&clip->installer(), &ModelInstaller::finished);
    server->onStalled = [this] {
        // onStalled is called on a server thread while clip lives on this one, so the queued call
        // runs inside finished.wait().
        QMetaObject::invokeMethod(clip.get(), [this] { clip->setNetworkPath({true, true, false}); });
    };
    ASSERT_TRUE(finished.wait(60'000));
    // Stopped by the network rule, so it waits instead of counting as a failure.
    EXPECT_EQ(clip->state(), ClipModels::State::Waiting);
}

TEST_F(ModelDownload, TemporariesLeftByAnInterruptedDownloadAreRemoved)
{
    serveBoth();
    QDir().mkpath(models + QStringLiteral("/demo/tok"));
    QFile stale(models + QStringLiteral("/demo/tok/.download-1234abcd"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half a file");
    stale.close();
    ASSERT_TRUE(install().ok());
    EXPECT_TRUE(leftovers().isEmpty());
}

// A connection that drops part way: the next attempt asks for the rest with
// the answer's validator and appends it when the server sends exactly that;
// a server that ignores ranges, or a file that changed, starts it again. The
// pinned size and digest are checked over the whole file either way.
TEST_F(ModelDownload, ADownloadCutThreeTimesGoesOnFromWhereItStoppedWhenTheServerAllows)
{
    const QByteArray date = "Wed, 21 Oct 2026 07:28:00 GMT";
    // Offsets in the whole file. With resuming, the parts are 3,000,000 + 6,000,000 + 5,000,000 +
    // 3,000,001 bytes, the file exactly once. Starting over, the three cut transfers cost
    // 26,000,000 bytes on top of the file, 43,000,001 in all.
    const std::vector<qint64> cuts{3'000'000, 9'000'000, 14'000'000};
    // resumes is true where the server takes ranges and gave a validator fit for If-Range. HTTP
    // asks for a strong match there, so a tag starting with W/ does not count; with no validator
    // the client could not tell whether the file had changed.
    const struct {
        const char* what;
        bool ranges;
        QByteArray etag;
        QByteArray lastModified;
        bool resumes;
    } cases[] = {
        {"ranges, entity tag", true, "\"v1\"", {}, true},
        {"ranges, modification date", true, {}, date, true},
        {"ranges, weak entity tag only", true, "W/\"v1\"", {}, false},
        {"ranges, no validator", true, {}, {}, false},
        {"no ranges", false, "\"v1\"", date, false},
    };
    const QByteArray weights = path(QStringLiteral("weights.bin"));
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per round, or the file installed in the round before would be found and not
        // fetched.
        models = root.file(QStringLiteral("models-%1").arg(++round));
        const int asked = server->requestCount(weights);
        const qint64 sent = server->bodyBytesSent(weights);
        serveBoth();
        kovi::test::HttpsAnswer answer{200, big};
        answer.honoursRanges = c.ranges;
        answer.etag = c.etag;
        answer.lastModified = c.lastModified;
        answer.cutsAt = cuts;
        server->on(weights, answer);
        for (size_t i = 0; i < cuts.size(); ++i) {
            // A pass uses up one entry of cutsAt, so the install after the loop is the first to
            // get an answer without a cut.
            const auto status = install();
            EXPECT_TRUE(failedWith(status, ModelError::NoConnection))
                << (status.ok() ? "ok" : status.error().description().toStdString());
            EXPECT_FALSE(installed());
        }
        const auto status = install();
        ASSERT_TRUE(status.ok()) << status.error().description().toStdString();
        EXPECT_TRUE(installed());
        QFile file(models + QStringLiteral("/demo/weights.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE so that a failure does not print 17 MB.
        EXPECT_TRUE(file.readAll() == big);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();

        const std::vector<QByteArray> ranges = server->rangesAsked(weights);
        ASSERT_EQ(ranges.size(), size_t(asked) + cuts.size() + 1);
        const qint64 bytes = server->bodyBytesSent(weights) - sent;
        if (c.resumes) {
            EXPECT_EQ(std::vector<QByteArray>(ranges.begin() + asked, ranges.end()),
                      (std::vector<QByteArray>{"", "bytes=3000000-", "bytes=9000000-", "bytes=14000000-"}));
            EXPECT_EQ(bytes, big.size()) << "every byte sent once";
        } else {
            EXPECT_EQ(bytes, 3'000'000 + 9'000'000 + 14'000'000 + big.size()) << "started again each time";
        }
    }
}

TEST_F(ModelDownload, AResumedFileThatChangedOrDoesNotAddUpStartsAgain)
{
    const QByteArray weights = path(QStringLiteral("weights.bin"));
    kovi::test::HttpsAnswer first{200, big};
    first.honoursRanges = true;
    first.etag = "\"v1\"";
    first.cutsAt = {5'000'000};
    // Leaves 5,000,000 bytes and the tag "v1" behind for the next install. on() takes a copy, so
    // first keeps its cut and the second call works the same way.
    auto cutOnce = [&] {
        serveBoth();
        server->on(weights, first);
        EXPECT_TRUE(failedWith(install(), ModelError::NoConnection));
    };

    // The file changed on the server: If-Range no longer matches, the whole
    // new file comes and is checked against the pinned digest (it fails).
    cutOnce();
    QByteArray changed = big;
    changed[10] = 'Z';
    kovi::test::HttpsAnswer replaced{200, changed};
    replaced.honoursRanges = true;
    replaced.etag = "\"v2\"";
    // The resumed request carries the tag "v1", which is not "v2", so the server answers 200 with
    // the whole file, and byte 10 spoils its digest.
    server->on(weights, replaced);
    EXPECT_TRUE(failedWith(install(), ModelError::Integrity));
    EXPECT_EQ(server->rangesAsked(weights).back(), QByteArray("bytes=5000000-"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(installed());

    // A server that keeps the tag while the bytes changed: the rest is
    // appended, and the digest over the whole file refuses it.
    cutOnce();
    QByteArray tail = big;
    // Byte 16,999,991 lies past the 5,000,000 already kept, so the change arrives with the resumed
    // part and the joined file still has the right size. A change in the first part would not be
    // sent again, and the result would equal big.
    tail[big.size() - 10] = 'Z';
    kovi::test::HttpsAnswer lying{200, tail};
    lying.honoursRanges = true;
    lying.etag = "\"v1\"";
    server->on(weights, lying);
    EXPECT_TRUE(failedWith(install(), ModelError::Integrity));
    EXPECT_EQ(server->rangesAsked(weights).back(), QByteArray("bytes=5000000-"));
    EXPECT_TRUE(leftovers().isEmpty());

    // Nothing was kept of either: the next attempt asks for the whole file.
    serveBoth();
    ASSERT_TRUE(install().ok());
    // Empty means that no Range header was sent: bytes refused by the digest are not kept for a
    // resume.
    EXPECT_EQ(server->rangesAsked(weights).back(), QByteArray());
    EXPECT_TRUE(installed());
}
