// The vision-language tagger over the fake llama-server child process.
#include "analysis/MemoryPressure.h"
#include "analysis/llm/VlmTagger.h"
#include "platform/Clock.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace kovi::analysis;

namespace {

// Runs VlmTagger against a fake server process and checks loading, reuse, unloading, cancelling
// and failures. The fixture writes a small JSON script in place of the model weights, and the
// tests read the files beside it, ending in .starts, .requests and .args, to see what the child
// process did. A manual clock and a switchable memory-pressure source drive the unloading without
// real waiting. Generations that have to be caught in progress run on a worker thread and are
// ended by cancelling.
class FakePressure final : public MemoryPressureSource {
public:
    bool isUnderPressure() const override { return high; }
    std::atomic<bool> high{false};
};

// The empty think block before the JSON has to be skipped by the parser, and the capital in
// "Poster" shows that tags come back in lower case.
const char* kInsightsReply = "<think></think>{\"title\": \"Neon Poster\", \"summary\": \"A poster.\", \"tags\": [\"Poster\", \"neon\"]}";

class VlmTaggerTest : public ::testing::Test {
protected:
    // Lays out a model folder with an empty projector file, a small picture to tag and a script
    // that answers normally. Tests needing other behaviour call script() again before the runtime
    // starts.
    void SetUp() override
    {
        const ModelSpec& spec = defaultModelSpec();
        QDir(root.path()).mkpath(QStringLiteral("models/") + spec.id);
        folder = root.path() + QStringLiteral("/models/") + spec.id + QLatin1Char('/');
        weights = folder + spec.weightsFile();
        QFile projector(folder + spec.projectorFile());
        ASSERT_TRUE(projector.open(QIODevice::WriteOnly));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        imagePath = root.path() + QStringLiteral("/picture.png");
        ASSERT_TRUE(picture.save(imagePath));
        script(QStringLiteral("ok"), QString::fromUtf8(kInsightsReply));
    }

    // Truncating replaces the earlier script as a whole, so a runtime started afterwards follows
    // the new mode and reply.
    void script(const QString& mode, const QString& reply, int healthFailures = 1)
    {
        QFile file(weights);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("mode"), mode},
                                             {QStringLiteral("reply"), reply},
                                             {QStringLiteral("healthFailures"), healthFailures}})
                       .toJson());
    }

    // The tagger's verify callback captures this fixture, so a tagger must not outlive the test.
    // Passing false for installed makes the spec lookup return nothing; an empty executable stands
    // for an absent runtime.
    std::unique_ptr<VlmTagger> makeTagger(bool installed = true, QString executable = QStringLiteral(KOVI_FAKE_LLAMA_SERVER))
    {
        VlmTagger::Services services;
        services.clock = &clock;
        services.memoryPressure = &pressure;
        services.modelsDir = root.path() + QStringLiteral("/models");
        services.runtime.executable = std::move(executable);
        services.runtime.threads = 2;
        // The short poll and stop grace keep loading and stopping quick, while the load timeout
        // stays long enough for a slow machine.
        services.runtime.healthPollMs = 10;
        services.runtime.stopGraceMs = 200;
        services.runtime.loadTimeoutMs = 20'000;
        services.installedSpec = [installed] { return installed ? std::optional(defaultModelSpec()) : std::nullopt; };
        // Verification succeeds without looking at the files, because the weights are really a
        // script; the counter lets tests see how often it was asked for.
        services.verify = [this](const ModelSpec&) {
            ++verifications;
            return kovi::Status::success();
        };
        return std::make_unique<VlmTagger>(std::move(services));
    }

    TaggingEvidence evidence() const { return TaggingEvidence{imagePath, QStringLiteral("Tab"), {}, {}, {}}; }

    // A file that does not exist gives an empty list, so a child that never ran reads as no
    // starts. Empty entries are dropped because splitting after a final newline leaves one at the
    // end.
    QList<QByteArray> lines(const char* suffix) const
    {
        QFile file(weights + QString::fromLatin1(suffix));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> out = file.readAll().split('\n');
        out.removeAll(QByteArray());
        return out;
    }

    // An index past the last request gives an empty object instead of a failed bounds check, so
    // the comparisons on its values are what fail.
    QJsonObject request(int index) const { return QJsonDocument::fromJson(lines(".requests").value(index)).object(); }

    // Runs insights on a worker; the future is ready when the model was loaded.
    std::future<std::optional<ClipInsights>> insightsInBackground(VlmTagger& tagger, std::future<void>& loaded,
                                                                   const std::atomic<bool>* cancelled = nullptr)
    {
        // A promise can only be moved, so a shared pointer lets both the worker and the load
        // callback hold it. If the call ends without loading, the promise is destroyed unset and
        // the waiting future still becomes ready, so a test does not hang there.
        auto promise = std::make_shared<std::promise<void>>();
        loaded = promise->get_future();
        // The async policy forces a real thread. A deferred task would not run until get(), and
        // the tests wait on the load before that. The returned future also blocks in its
        // destructor until the worker ends, so the tagger must be declared before it.
        return std::async(std::launch::async, [this, &tagger, promise, cancelled] {
            return tagger.insights(evidence(), std::nullopt, [promise] { promise->set_value(); }, cancelled);
        });
    }

    // Runs events queued for the test thread. Tests call it after a generation starts or ends,
    // before they check or advance timers.
    void settle() { QCoreApplication::processEvents(); }

    kovi::test::TempRoot root;
    kovi::ManualClock clock;
    FakePressure pressure;
    QString folder;
    QString weights;
    QString imagePath;
    int verifications = 0;
};

} // namespace

TEST_F(VlmTaggerTest, LoadsOnceGeneratesAndReusesTheRuntime)
{
    auto tagger = makeTagger();
    int loadedCalls = 0;
    const auto first = tagger->insights(evidence(), std::nullopt, [&] { ++loadedCalls; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, QStringLiteral("Neon Poster"));
    EXPECT_EQ(first->tags, (QStringList{QStringLiteral("poster"), QStringLiteral("neon")}));
    EXPECT_EQ(loadedCalls, 1);
    ASSERT_TRUE(tagger->insights(evidence(), std::nullopt, {}));
    // Two requests but one process start and one verification: the second request reused the
    // loaded runtime.
    EXPECT_EQ(lines(".starts").size(), 1);
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(tagger->loadedSpecID(), defaultModelSpec().id);

    const QJsonObject body = request(0);
    EXPECT_EQ(body.value(QLatin1String("max_tokens")).toInt(), 300);
    EXPECT_DOUBLE_EQ(body.value(QLatin1String("temperature")).toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(body.value(QLatin1String("top_p")).toDouble(), 1.0);
    // The fallback is true, so a missing key fails the check as well; the request has to turn
    // thinking off explicitly.
    EXPECT_FALSE(body.value(QLatin1String("chat_template_kwargs")).toObject().value(QLatin1String("enable_thinking")).toBool(true));
    const QJsonArray content = body.value(QLatin1String("messages")).toArray().at(0).toObject().value(QLatin1String("content")).toArray();
    EXPECT_TRUE(content.at(0).toObject().value(QLatin1String("text")).toString().startsWith(QStringLiteral("You label a visual-inspiration image")));
    const QString uri = content.at(1).toObject().value(QLatin1String("image_url")).toObject().value(QLatin1String("url")).toString();
    ASSERT_TRUE(uri.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // 23 is the length of the data URI prefix checked just above, so only the base64 part is
    // decoded.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(uri.mid(23).toLatin1()));
    // The source picture is 40 by 30, so the tagger brings its image to a fixed square instead of
    // sending the original size.
    EXPECT_EQ(sent.size(), QSize(896, 896));
    // The key travels in a file only.
    const QList<QByteArray> args = lines(".args");
    EXPECT_TRUE(args.contains("--api-key-file"));
    EXPECT_FALSE(args.contains("--api-key"));
}

TEST_F(VlmTaggerTest, UnloadsAfterThreeIdleMinutesUnlessUsedAgain)
{
    auto tagger = makeTagger();
    ASSERT_TRUE(tagger->insights(evidence(), std::nullopt, {}));
    settle();
    EXPECT_TRUE(tagger->isIdleUnloadPending());
    clock.advance(120'000);
    ASSERT_TRUE(tagger->insights(evidence(), std::nullopt, {})); // cancels and restarts the idle wait
    settle();
    // Now 240 s have passed since the first use but only 120 s since the second, so the model must
    // still be loaded.
    clock.advance(120'000);
    EXPECT_TRUE(tagger->loadedSpecID());
    // This completes 180 s since the last use, the idle limit.
    clock.advance(60'000);
    EXPECT_FALSE(tagger->loadedSpecID());
    EXPECT_EQ(lines(".starts").size(), 1);
    ASSERT_TRUE(tagger->insights(evidence(), std::nullopt, {}));
    EXPECT_EQ(lines(".starts").size(), 2);
}

TEST_F(VlmTaggerTest, MemoryPressureUnloadsOnlyWhileIdle)
{
    // The hang mode keeps the generation open until it is cancelled, which leaves time to act
    // while it is running.
    script(QStringLiteral("hang"), QStringLiteral("{\"tags\": [\"x\"]"));
    auto tagger = makeTagger();
    std::future<void> loaded;
    auto running = insightsInBackground(*tagger, loaded);
    loaded.wait();
    settle();
    pressure.high = true;
    // A pressure poll falls due while a generation is active, and the model has to survive it.
    clock.advance(VlmTagger::kPressurePollMs);
    EXPECT_TRUE(tagger->loadedSpecID());
    tagger->cancelRunning();
    EXPECT_FALSE(running.get());
    EXPECT_TRUE(tagger->loadedSpecID()); // a failed generation keeps the model
    settle();
    // Pressure is still high but nothing is running, so the next poll unloads the model.
    clock.advance(VlmTagger::kPressurePollMs);
    EXPECT_FALSE(tagger->loadedSpecID());
}

TEST_F(VlmTaggerTest, OneGenerationAtATime)
{
    script(QStringLiteral("hang"), QStringLiteral("{\"tags\": [\"x\"]"));
    auto tagger = makeTagger();
    std::future<void> firstLoaded;
    auto first = insightsInBackground(*tagger, firstLoaded);
    firstLoaded.wait();
    std::future<void> secondLoaded;
    auto second = insightsInBackground(*tagger, secondLoaded);
    // activeUses() counts a call waiting at the gate too. Without this wait the check below could
    // pass merely because the second worker had not begun.
    while (tagger->activeUses() < 2)
        std::this_thread::yield();
    // A wait of zero seconds only polls: timeout means the second call's load callback has not
    // run.
    EXPECT_EQ(secondLoaded.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    tagger->cancelRunning();
    EXPECT_FALSE(first.get());
    secondLoaded.wait(); // the second went through the gate after the first ended
    tagger->cancelRunning();
    EXPECT_FALSE(second.get());
    // Both load callbacks ran but one process was started, so the callback reports a model that is
    // ready, not a new start.
    EXPECT_EQ(lines(".starts").size(), 1);
    EXPECT_EQ(tagger->activeUses(), 0);
}

TEST_F(VlmTaggerTest, ExplicitUnloadWaitsForTheRunningGeneration)
{
    script(QStringLiteral("hang"), QStringLiteral("{\"tags\": [\"x\"]"));
    auto tagger = makeTagger();
    std::future<void> loaded;
    auto running = insightsInBackground(*tagger, loaded);
    loaded.wait();
    // This has to return while the generation is still running, since the cancel that ends it
    // comes later on the same thread.
    tagger->unload();
    EXPECT_TRUE(tagger->loadedSpecID());
    tagger->cancelRunning();
    EXPECT_FALSE(running.get());
    // The postponed unload is finished by the time the result arrives, with no event processing or
    // clock step in between.
    EXPECT_FALSE(tagger->loadedSpecID());
}

TEST_F(VlmTaggerTest, CrashDuringGenerationStartsAFreshRuntimeNextTime)
{
    // Dying at once, or dropping the connection a moment before the process ends.
    for (const char* crash : {"crash", "crashSlowly"}) {
        SCOPED_TRACE(crash);
        // Clears the starts of the previous mode, so the count of two below means one crashed
        // process and one fresh one.
        QFile::remove(weights + QStringLiteral(".starts"));
        script(QString::fromLatin1(crash), QString::fromUtf8(kInsightsReply));
        auto tagger = makeTagger();
        EXPECT_FALSE(tagger->insights(evidence(), std::nullopt, {}));
        script(QStringLiteral("ok"), QString::fromUtf8(kInsightsReply));
        EXPECT_TRUE(tagger->insights(evidence(), std::nullopt, {}));
        EXPECT_EQ(lines(".starts").size(), 2);
    }
}

TEST_F(VlmTaggerTest, FailuresGiveNothing)
{
    // A refused request or a reply without usable JSON leaves the runtime loaded for the next
    // call; a process that exits during start leaves nothing loaded.
    const struct {
        const char* mode;
        const char* reply;
        bool staysLoaded;
    } cases[] = {
        {"refuse", kInsightsReply, true},
        {"ok", "I cannot describe this.", true},
        {"exitAtStart", kInsightsReply, false},
    };
    for (const auto& c : cases) {
        script(QString::fromLatin1(c.mode), QString::fromUtf8(c.reply), 3);
        auto tagger = makeTagger();
        EXPECT_FALSE(tagger->insights(evidence(), std::nullopt, {})) << c.mode;
        EXPECT_EQ(tagger->loadedSpecID().has_value(), c.staysLoaded) << c.mode;
        EXPECT_EQ(tagger->activeUses(), 0) << c.mode;
    }
}

TEST_F(VlmTaggerTest, NothingIsStartedWithoutAModelOrRuntime)
{
    EXPECT_FALSE(makeTagger(false)->insights(evidence(), std::nullopt, {}));
    EXPECT_FALSE(makeTagger(true, QString())->imagePrompt(imagePath));
    EXPECT_TRUE(lines(".starts").isEmpty());
    // The spec and the executable are checked before verification, so neither call reaches it.
    EXPECT_EQ(verifications, 0);
}

TEST_F(VlmTaggerTest, StopKillsARuntimeThatIgnoresTerminate)
{
    script(QStringLiteral("ignoreTerm"), QString::fromUtf8(kInsightsReply));
    auto tagger = makeTagger();
    ASSERT_TRUE(tagger->insights(evidence(), std::nullopt, {}));
    const pid_t pid = pid_t(lines(".starts").value(0).toInt());
    // A missing line would give 0, and kill(0, 0) addresses the test's own process group, so the
    // check below would say nothing about the child.
    ASSERT_GT(pid, 0);
    tagger.reset(); // waits for the stop
    // Signal 0 delivers nothing and only asks whether the process exists. A child that had ended
    // but not been reaped would still be found, so this requires both.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(VlmTaggerTest, ImagePromptIsTheCleanedReply)
{
    // The code fence and the surrounding quotes have to be removed, leaving only the prompt text.
    script(QStringLiteral("ok"), QStringLiteral("```\n\"neon poster, bold type\"\n```"));
    auto tagger = makeTagger();
    EXPECT_EQ(tagger->imagePrompt(imagePath), QStringLiteral("neon poster, bold type"));
    const QJsonObject body = request(0);
    EXPECT_EQ(body.value(QLatin1String("max_tokens")).toInt(), 220);
    EXPECT_DOUBLE_EQ(body.value(QLatin1String("temperature")).toDouble(), 0.4);
    // Ends the first runtime before the script is replaced; the next tagger then starts its own.
    tagger.reset();
    // Once the quotes and spaces are stripped nothing remains, and that counts as no prompt rather
    // than an empty one.
    script(QStringLiteral("ok"), QStringLiteral("\"  \""));
    EXPECT_FALSE(makeTagger()->imagePrompt(imagePath));
}

TEST(VlmStats, StatisticsText)
{
    EXPECT_EQ(generationStatsText(std::nullopt), QStringLiteral("no stats"));
    // The rate comes from the decode part: 88 tokens in 3400 ms is 25.9 per second, shown as 26.
    EXPECT_EQ(generationStatsText(ChatTimings{412, 88, 1200, 3400}),
              QStringLiteral("prefill 412 tok 1.2s, decode 88 tok 3.4s (26 tok/s)"));
}

TEST_F(VlmTaggerTest, ACallersFlagEndsOnlyItsOwnRequest)
{
    script(QStringLiteral("hang"), QStringLiteral("{\"tags\": [\"x\"]"));
    auto tagger = makeTagger();
    std::atomic<bool> skipped{false};
    std::future<void> loaded;
    auto running = insightsInBackground(*tagger, loaded, &skipped);
    loaded.wait();
    skipped = true;
    EXPECT_FALSE(running.get());
    EXPECT_TRUE(tagger->loadedSpecID()); // the runtime stays for the next clip

    // A request skipped while it waited for the gate neither loads nor generates.
    const int requests = lines(".requests").size();
    // The flag is still set from above, so the call gives up before sending anything, and the use
    // count must return to zero on this path too.
    EXPECT_FALSE(tagger->insights(evidence(), std::nullopt, {}, &skipped));
    EXPECT_EQ(lines(".requests").size(), requests);
    EXPECT_EQ(lines(".starts").size(), 1);
    EXPECT_EQ(tagger->activeUses(), 0);
}
