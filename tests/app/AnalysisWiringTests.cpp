// Analysis as the application composes it, on a fresh install without a
// model server or a visual model: the dictionary decides which words of a
// screenshot become tags, the AI tab names what made them, and "Regenerate
// all cards" does what its confirmation says to a tag the person added.
#include "Fakes.h"
#include "analysis/ClipAnalyzer.h"
#include "app/BrimvaleApp.h"
#include "app/CoreServices.h"
#include "app/IntentHost.h"
#include "app/SettingsCardRegeneration.h"
#include "app/SettingsScene.h"
#include "integration/IntentCommand.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "search/SearchServices.h"
#include "search/TextTokens.h"
#include "settings/AISettingsModel.h"
#include "settings/SettingsWindowModel.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "media/DecodeAdmission.h"
#include "store/TagOperations.h"
#include "support/LargePictures.h"
#include "support/RenderedText.h"
#include "support/TempRoot.h"
#include "sync/OriginalTransfer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app::test;

namespace {

// An address where nothing listens: a port the system gave out and took back.
QString silentServerAddress()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

class AnalysisWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
            GTEST_SKIP() << "wordnet-base is not installed";
        // The models folder is the storage root's: a test root of its own, so
        // that no model another test installed counts as this one's.
        qputenv("KOVI_STORAGE_ROOT", QFile::encodeName(root.path()));
        fakeApp.services.root = root.path();
        defaults->setValue(storedName(SettingsKey::SystemModelURL), serverAddress);
        ASSERT_TRUE(persistence.open().ok());
        core.emplace(app::CoreServices::Environment{persistence, fetch, *defaults, clock, events});
        regeneration.emplace(
            persistence.mainContext(), [this](const os::ObjectID& id) { core->analysisHost.analyzer().reanalyzeClip(id); },
            core->progress);
        app::SettingsScene::Sources sources;
        sources.taggingModels = core->analysisHost.taggingModels();
        sources.regeneration = &*regeneration;
        settingsScene.emplace(fakeApp.brimvale, persistence, *defaults, clock, events, nullptr, originals, nullptr, sources);
    }
    void TearDown() override
    {
        settingsScene.reset();
        regeneration.reset();
        if (core)
            core->drain();
        core.reset();
    }

    settings::AISettingsModel& aiTab()
    {
        return qobject_cast<settings::SettingsWindowModel*>(settingsScene->model())->aiModel();
    }

    // A screenshot of two lines of dark text on white, imported as a person
    // imports a picture; waits until its analysis wrote its tags.
    store::Clip* importScreenshot(const QString& text)
    {
        const QImage image = kovi::test::renderedText(QSize(1400, 360), QRect(40, 40, 1320, 280), 44, text,
                                                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        const QString file = root.file(QStringLiteral("screenshot.png"));
        EXPECT_TRUE(image.save(file));
        core->ingestHost.importFiles({file}, std::nullopt, {});
        EXPECT_TRUE(pumpUntil([&] { return onlyClip() && onlyClip()->taggedBy() && analysesIdle(); }));
        return onlyClip();
    }

    store::Clip* onlyClip()
    {
        auto clips = persistence.mainContext().fetch<store::Clip>();
        return clips.ok() && clips.value().size() == 1 ? clips.value().first() : nullptr;
    }

    bool analysesIdle() { return core->progress.activeIDs().isEmpty(); }

    QList<store::Clip*> allClips()
    {
        auto clips = persistence.mainContext().fetch<store::Clip>();
        return clips.ok() ? clips.value() : QList<store::Clip*>{};
    }

    kovi::test::TempRoot root;
    ManualClock clock;
    Events events;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    const QString serverAddress = silentServerAddress();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    std::optional<app::CoreServices> core;
    FakeApp fakeApp{events, *defaults, clock};
    sync::UnavailableOriginalTransfer originals;
    std::optional<app::SettingsCardRegeneration> regeneration;
    std::optional<app::SettingsScene> settingsScene;
};

} // namespace

namespace {

// The process's resident memory, current and at its peak since the last reset (KiB).
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A sanitizer holds freed memory back and shadows what is in use, so the
// process's resident size says nothing of what the decodes held.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeShowsDecodes = false;
#elif defined(__has_feature)
constexpr bool kResidentSizeShowsDecodes = !(__has_feature(address_sanitizer) || __has_feature(thread_sanitizer));
#else
constexpr bool kResidentSizeShowsDecodes = true;
#endif

bool resetPeakResidentMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// Pictures that weigh little and decode to hundreds of megabytes each, all
// imported at once: their card images and every analysis (text, colours,
// the small images) are made from decodes that never hold a picture whole,
// admitted against one budget, and the process grows by less than the most
// a single decode may hold.
TEST_F(AnalysisWiring, InterlacedPngAndGifBombsImportedAtOnceStayWithinTheDecodeBudget)
{
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        files << root.file(QStringLiteral("interlaced-%1.png").arg(i));
        ASSERT_TRUE(kovi::test::writeFlatPng(files.last(), 6000, 4200, true, i)); // 200 MB each as pixels
    }
    for (int i = 0; i < 2; ++i) {
        files << root.file(QStringLiteral("huge-%1.gif").arg(i));
        ASSERT_TRUE(kovi::test::writeFlatGif(files.last(), 8000, 8000, i)); // 256 MB each as RGBA
    }
    const qint64 before = statusKiB("VmRSS:");
    ASSERT_TRUE(resetPeakResidentMemory());

    core->ingestHost.importFiles(files, std::nullopt, {});
    ASSERT_TRUE(pumpUntil([&] {
        const auto clips = allClips();
        return clips.size() == files.size()
            && std::all_of(clips.begin(), clips.end(), [](store::Clip* c) { return c->taggedBy().has_value(); })
            && analysesIdle();
    }));

    for (store::Clip* clip : allClips()) {
        EXPECT_TRUE(clip->previewData().has_value()) << clip->title().value_or(QString()).toStdString();
        EXPECT_TRUE(clip->asset() && clip->asset()->imageData().has_value())
            << clip->title().value_or(QString()).toStdString();
    }
    const media::DecodeAdmission& admission = core->decodeAdmission;
    EXPECT_GT(admission.peakBytesInFlight(), 0) << "the analysis and the cards were admitted";
    EXPECT_LE(admission.peakBytesInFlight(), admission.budget());
    const qint64 risenMiB = (statusKiB("VmHWM:") - before) / 1024;
    if (kResidentSizeShowsDecodes)
        EXPECT_LE(risenMiB * 1024 * 1024, media::kMaxDecodeBytes) << "peak resident memory rose by " << risenMiB << " MiB";
}

// Adverbs, adjectives and verbs never become tags; the nouns do, in their
// dictionary form. No model made them, and the AI tab says so and why.
TEST_F(AnalysisWiring, ARecognisedSentenceTagsOnlyItsNounsAndTheAITabSaysNoModelMadeThem)
{
    const QString sentence =
        QStringLiteral("The children quickly painted beautiful sunsets and walked happily towards distant mountains");
    store::Clip* clip = importScreenshot(sentence);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->ocrText().value_or(QString()).contains(QStringLiteral("sunsets"))) << "recognised";
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    const QStringList tags = clip->tagTitles();
    const std::string shown = tags.join(QLatin1Char(',')).toStdString();
    for (const char* noun : {"child", "sunset", "mountain"})
        EXPECT_TRUE(tags.contains(QLatin1String(noun))) << noun << " in " << shown;
    for (const char* word : {"children", "sunsets", "mountains", "quickly", "painted", "paint", "beautiful", "walked",
                             "walk", "happily", "towards", "distant", "the", "and"})
        EXPECT_FALSE(tags.contains(QLatin1String(word))) << word << " in " << shown;
    // Every tag taken from the sentence is a noun (the colour tags come from the pixels).
    const QStringList words = search::lemmaTokens(core->language, sentence) + sentence.toLower().split(' ');
    for (const QString& tag : tags) {
        if (words.contains(tag))
            EXPECT_TRUE(core->language.isNoun(tag)) << tag.toStdString() << " in " << shown;
    }

    aiTab().refresh();
    EXPECT_EQ(aiTab().taggingModelLabel(), QStringLiteral("Basic tags (no model)"));
    EXPECT_EQ(aiTab().taggingModelReason().toStdString(),
              QStringLiteral("No model server answers at %1 and no visual model is installed.")
                  .arg(serverAddress)
                  .toStdString());
}

// Regenerating replaces the tags the analysis gave and keeps, byte for byte,
// the ones the person added with `kovi add-tags`, as the confirmation says;
// the tab's status goes once the analyses have ended.
TEST_F(AnalysisWiring, RegenerateAllCardsDoesWhatItsConfirmationSaysToThePersonsOwnTags)
{
    store::Clip* clip = importScreenshot(QStringLiteral("Monthly garden planner"));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->tagTitles().contains(QStringLiteral("garden")));

    search::SearchServices search(persistence.container(), clock, core->analysisHost.clipModel(), core->language);
    app::IntentHost intents(*core, search, clock, fakeApp.openRequest, [] {});
    const auto command = integration::parseIntentCommand(
        {QStringLiteral("add-tags"), QStringLiteral("--tag"), QStringLiteral("Mine-own"),
         clip->id()->toString(QUuid::WithoutBraces)},
        root.path());
    ASSERT_TRUE(command && command->error.isEmpty());
    std::optional<integration::IntentResult> answer;
    ASSERT_TRUE(intents.answer(command->call.toJson(), [&](std::optional<QByteArray> reply) {
        answer = integration::IntentResult::fromJson(reply.value_or(QByteArray()));
    }));
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << answer->error->toStdString();
    ASSERT_TRUE(clip->tagTitles().contains(QStringLiteral("Mine-own")));
    // A suggestion of an earlier analysis, to see it replaced.
    auto stale = store::findOrCreateTag(QStringLiteral("stale"), persistence.mainContext());
    ASSERT_TRUE(stale.ok());
    clip->addTag(stale.value());
    clip->markTagsSuggested({QStringLiteral("stale")});
    ASSERT_TRUE(persistence.mainContext().save().ok());

    aiTab().regenerateAllCards();
    EXPECT_EQ(aiTab().regenStatus(), QStringLiteral("Regenerating 1 card in the background…"));
    ASSERT_TRUE(pumpUntil([&] { return aiTab().regenStatus().isEmpty(); })) << "the status goes when it has ended";
    EXPECT_TRUE(analysesIdle());
    const QStringList tags = clip->tagTitles();
    const std::string shown = tags.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("Mine-own"))) << shown;
    EXPECT_TRUE(tags.contains(QStringLiteral("garden"))) << "the new results: " << shown;
    for (const char* word : {"stale", "mine", "own"})
        EXPECT_FALSE(tags.contains(QLatin1String(word))) << word << " in " << shown;
    const QString message = aiTab().regenerateMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("replace the suggested tags"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Tags you added yourself stay"))) << message.toStdString();
}
