// The CLIP model as the application wires it: its files download by
// themselves once onboarding is done (no encode asks for them), and once the
// encoders are ready a clip saved before them gets its vector, is found by a
// query about what it shows and joins a smart collection of that meaning.
// Fakes only at the edges: a loopback HTTPS server with the test's own CA,
// and a model folder with random weights of the real shapes.
#include "../clip/HttpsTestServer.h"
#include "Fakes.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/LabelClassifier.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "analysis/clip/ClipTorchModule.h"
#include "analysis/clip/ModelFolder.h"
#include "analysis/clip/StateDictArchive.h"
#include "analysis/clip/TorchClipModel.h"
#include "app/AnalysisHost.h"
#include "app/CoreServices.h"
#include "firstrun/ReleaseNotes.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/objectstore/Context.h"
#include "search/LibrarySearch.h"
#include "search/SearchServices.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace kovi;
using kovi::app::test::pumpUntil;

namespace {

// Runs the event loop for ms.
void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// Random weights share no sense between their towers (a text and an image
// meet near 0). One column of weight added to both projections, and a bias
// to the text's last normalisation, give every image and text a common
// direction, so that a query and a picture meet as they do with the
// published weights; the rest stays random.
bool alignTowers(const QString& checkpoint)
{
    QString error;
    std::vector<analysis::StateDictArchive::Entry> entries;
    {
        const auto archive = analysis::StateDictArchive::open(checkpoint, &error);
        if (!archive)
            return false;
        for (const auto& [name, t] : archive->tensors()) {
            int64_t count = 1;
            for (int64_t n : t.sizes)
                count *= n;
            const int size = analysis::ArchiveTensor::elementSize(t.type);
            QByteArray bytes(t.storage + t.offset * size, qsizetype(count * size));
            if ((name == "image_encoder.model.head.proj" || name == "text_encoder.projection_layer")
                && t.type == analysis::TensorType::Float32 && t.sizes.size() == 2) {
                auto* w = reinterpret_cast<float*>(bytes.data());
                for (int64_t row = 0; row < t.sizes[0]; ++row)
                    w[row * t.sizes[1]] += 1.0f;
            }
            if (name == "text_encoder.final_layer_norm.bias" && t.type == analysis::TensorType::Float32) {
                // A text's features otherwise sum to 0 after the last normalisation.
                auto* b = reinterpret_cast<float*>(bytes.data());
                std::fill(b, b + count, 1.0f);
            }
            entries.push_back({name, t.type, t.sizes, bytes});
        }
    }
    return analysis::StateDictArchive::write(checkpoint, entries, &error);
}

float dot(const std::vector<float>& a, const std::vector<float>& b)
{
    float sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

class ClipModelWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(persistence.open().ok());
        server = std::make_unique<kovi::test::HttpsTestServer>(certs.path());
        ASSERT_TRUE(server->ok()) << "openssl could not make the test certificates";
        analysis::DownloadOptions download;
        download.hosts.hub = QUrl(server->origin());
        download.hosts.gitHubRaw = QUrl(server->origin());
        download.caFile = server->caFile();
        services.emplace(app::CoreServices::Environment{persistence, fetch, *defaults, clock, events},
                         app::CoreServices::Sources{{}, download});
    }

    // The pinned weights' address on the test server.
    static QByteArray weightsPath()
    {
        const analysis::ModelManifest m = analysis::clipWeightsManifest();
        return ("/" + m.repo + "/resolve/" + m.revision + "/" + m.files.front().path).toUtf8();
    }

    // Random weights of the real shapes, a small vocabulary and both markers,
    // as a finished download leaves them.
    void installRandomModel(const QString& models)
    {
        for (const auto& manifest : analysis::clipManifests()) {
            auto folder = analysis::ModelFolder::open(models, manifest.id);
            ASSERT_TRUE(folder.ok());
            ASSERT_TRUE(folder.value().destination(manifest.files.front()).ok());
            ASSERT_TRUE(folder.value().writeMarker(manifest.revision).ok());
        }
        QString error;
        const auto module = analysis::ClipTorchModule::open(analysis::ClipTorchModule::defaultPath(), &error);
        ASSERT_TRUE(module) << error.toStdString();
        ASSERT_TRUE(module->backend().writeRandomCheckpoint(analysis::clipWeightsPath(models), 7, &error))
            << error.toStdString();
        ASSERT_TRUE(alignTowers(analysis::clipWeightsPath(models)));
        gzFile vocab = gzopen(QFile::encodeName(analysis::clipVocabularyPath(models)).constData(), "wb");
        ASSERT_NE(vocab, nullptr);
        QByteArray merges = "#version: 0.2\n";
        for (const char* m : {"t h", "th e</w>", "o f</w>", "c a", "ca t</w>", "d o", "do g</w>", "p h", "ph o"})
            merges += QByteArray(m) + '\n';
        gzwrite(vocab, merges.constData(), unsigned(merges.size()));
        gzclose(vocab);
    }

    store::Clip* onlyImageClip()
    {
        auto clips = persistence.mainContext().fetch<store::Clip>();
        if (!clips.ok())
            return nullptr;
        for (store::Clip* clip : clips.value())
            if (clip->fileName())
                return clip;
        return nullptr;
    }

    kovi::test::TempRoot root;
    kovi::test::TempRoot certs;
    SystemClock clock;
    Events events;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
    web::PinnedHostProxy proxy{web::HostResolver::system()};
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    std::unique_ptr<kovi::test::HttpsTestServer> server;
    std::optional<app::CoreServices> services;
};

TEST_F(ClipModelWiring, OnceOnboardingIsDoneTheModelDownloadsWithoutAnyEncode)
{
    analysis::ClipModels& clip = services->analysisHost.clipModels();
    pumpFor(300);
    EXPECT_EQ(server->requestCount(weightsPath()), 0) << "nothing downloads during onboarding";
    EXPECT_EQ(clip.state(), analysis::ClipModels::State::NotInstalled);

    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    ASSERT_TRUE(pumpUntil([&] { return clip.state() == analysis::ClipModels::State::Failed; }));
    EXPECT_EQ(server->requestCount(weightsPath()), 1);
    EXPECT_EQ(clip.statusText(), QStringLiteral("Failed: The server returned a bad response."));
    EXPECT_TRUE(clip.canRetry());
    EXPECT_FALSE(clip.detailText().isEmpty()) << "says that it tries again by itself";

    // Try Again asks once more, at once.
    clip.retry();
    ASSERT_TRUE(pumpUntil([&] { return server->requestCount(weightsPath()) == 2 && !clip.installer().isRunning(); }));
    EXPECT_EQ(clip.state(), analysis::ClipModels::State::Failed);
    EXPECT_TRUE(QDir(root.file(QStringLiteral("models/mobileclip-s0"))).exists());
}

TEST_F(ClipModelWiring, AClipSavedBeforeTheModelIsFoundByMeaningOnceItArrives)
{
    app::AnalysisHost* host = &services->analysisHost;
    // Search and smart collections as the application makes them.
    search::SearchServices searchServices(persistence.container(), clock, host->clipModel(), services->language);
    search::LibrarySearch librarySearch(searchServices.index(), host->clipModel());
    os::Context& ctx = persistence.mainContext();

    // A clip is saved and analysed while the model is missing: no vector.
    QImage picture(320, 240, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(250, 140, 20));
    painter.fillRect(QRect(60, 40, 200, 160), QColor(20, 90, 200));
    painter.end();
    const QString file = root.file(QStringLiteral("poster.jpg"));
    ASSERT_TRUE(picture.save(file));
    services->ingestHost.importFiles({file}, std::nullopt, {});
    ASSERT_TRUE(pumpUntil([&] {
        store::Clip* clip = onlyImageClip();
        return clip && clip->taggedBy() && host->analyzer().throttle().available() == host->analyzer().throttle().limit();
    }));
    store::Clip* clip = onlyImageClip();
    EXPECT_FALSE(clip->clipEmbedding().has_value());
    ASSERT_TRUE(store::createNoteClip(ctx).ok()); // a clip that has no image to match

    // The model's files arrive (as a finished download leaves them).
    const QString models = analysis::modelsDirectory(root.path());
    ASSERT_NO_FATAL_FAILURE(installRandomModel(models));

    // A query the model places near the picture (no word of it is the
    // clip's), and a smart collection of that meaning made before the clip
    // has its vector.
    analysis::TorchClipModel probe({models, 2, {}, {}});
    const auto imageVector = probe.encodeImage(*store::fileInStorageRoot(*clip->fileName(), ctx));
    ASSERT_TRUE(imageVector.has_value());
    const QString query = QStringLiteral("weekend mood");
    const auto queryVector = probe.encodeText(query);
    ASSERT_TRUE(queryVector.has_value());
    ASSERT_GT(dot(*queryVector, *imageVector), 0.32f) << "above the smart collections' floor";
    // The label text vectors are made once per model and kept beside it:
    // made here, at the test's priority, so that a busy machine does not
    // starve the analysis workers' background priority for minutes.
    ASSERT_TRUE(analysis::LabelClassifier(&probe, models, analysis::clipWeightsPath(models)).prepare());
    // A smart collection takes a clip in by meaning when one of its words
    // is the clip's as well: "poster" is in the title, "weekend mood" nowhere.
    clip->setTitle(QStringLiteral("Holiday poster"));
    auto meaning = store::findOrCreateCollection(QStringLiteral("Meaning"), nullptr, ctx);
    ASSERT_TRUE(meaning.ok());
    meaning.value()->setSmartQuery(QStringLiteral(R"({"text":"poster %1"})").arg(query));
    ASSERT_TRUE(ctx.save().ok());
    EXPECT_FALSE(meaning.value()->contains(clip));

    // Onboarding done: the encoders load and the clip gets its vector;
    // Settings › AI shows how far the clips are until they all have one.
    QStringList statuses;
    QObject::connect(&host->clipModels(), &analysis::ClipModels::changed, [&] {
        const QString status = host->clipModels().statusText();
        if (statuses.value(statuses.size() - 1) != status)
            statuses.append(status);
    });
    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    ASSERT_TRUE(pumpUntil([&] { return clip->clipEmbedding() && meaning.value()->contains(clip); }))
        << "vector: " << clip->clipEmbedding().has_value();
    ASSERT_TRUE(pumpUntil([&] { return statuses.value(statuses.size() - 1) == QStringLiteral("Ready"); }))
        << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Preparing clips: 0 of 1"))) << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_LT(statuses.indexOf(QStringLiteral("Preparing clips: 0 of 1")), statuses.lastIndexOf(QStringLiteral("Ready")));
    EXPECT_EQ(host->clipModels().state(), analysis::ClipModels::State::Ready);
    EXPECT_EQ(clip->embeddingData(), clip->clipEmbedding()) << "the feature print is the same vector";
    EXPECT_EQ(server->requestCount(weightsPath()), 0) << "installed files are not fetched again";

    std::optional<QList<search::LibrarySearch::Row>> rows;
    librarySearch.searchClips(query, 5, std::nullopt, false, [&](Result<QList<search::LibrarySearch::Row>> r) {
        ASSERT_TRUE(r.ok());
        rows = r.value();
    });
    ASSERT_TRUE(pumpUntil([&] { return rows.has_value(); }));
    ASSERT_FALSE(rows->isEmpty());
    EXPECT_EQ(rows->first().clip, clip->objectID());
}

} // namespace
