// The model catalogue and the observable tagger-model state.
#include "analysis/clip/ModelFolder.h"
#include "analysis/llm/TaggerModel.h"
#include "analysis/llm/VisualModelOffer.h"
#include "platform/Defaults.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi::analysis;

namespace {

// Checks the catalogue of models, the state a TaggerModel reports from marker files and a stored
// preference, and the rule for offering the visual model. The fixture owns a temporary models
// directory, an in-memory settings store and an installer. A test writes markers and settings into
// these, builds a TaggerModel over them and compares what it reports. The offer rule needs no
// fixture: two callbacks supply its conditions and a signal spy counts the offers.
class TaggerModelTest : public ::testing::Test {
protected:
    QString modelsDir() const { return root.path() + QStringLiteral("/models"); }

    void mark(const ModelSpec& spec, const QByteArray& content = "anything")
    {
        // The folder has to exist before the marker is opened, because QFile creates a file but
        // not its parent directories.
        QDir(root.path()).mkpath(QStringLiteral("models/") + spec.id);
        QFile marker(modelsDir() + QLatin1Char('/') + spec.id + QStringLiteral("/.complete"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(content);
    }

    // Replaces the fixture's installer but keeps its settings and models directory, so a second
    // model built in one test still sees earlier markers and preferences.
    std::unique_ptr<TaggerModel> makeModel(bool runtimeAvailable = true)
    {
        installer = std::make_unique<ModelInstaller>(std::vector<ModelManifest>{defaultModelSpec().manifest},
                                                     modelsDir(), DownloadOptions{});
        return std::make_unique<TaggerModel>(*defaults, modelsDir(), *installer, nullptr, runtimeAvailable);
    }

    kovi::test::TempRoot root;
    std::unique_ptr<kovi::Defaults> defaults = kovi::Defaults::inMemory();
    std::unique_ptr<ModelInstaller> installer;
};

} // namespace

TEST(ModelCatalogue, EntriesAreWellFormedAndPinned)
{
    ASSERT_EQ(modelCatalogue().size(), 2u);
    EXPECT_EQ(defaultModelSpec().id, QStringLiteral("qwen3.5-4b"));
    EXPECT_EQ(modelCatalogue()[1].id, QStringLiteral("gemma-3-4b-it-qat-4bit"));
    for (const ModelSpec& spec : modelCatalogue()) {
        EXPECT_TRUE(validateManifest(spec.manifest).ok()) << spec.id.toStdString();
        // Stops the test here if the count is off, since files[0] is indexed below and would be
        // out of range on an empty list.
        ASSERT_EQ(spec.manifest.files.size(), 2u);
        EXPECT_TRUE(spec.projectorFile().startsWith(QStringLiteral("mmproj-")));
        const auto url = downloadURL(spec.manifest, spec.manifest.files[0], ModelHosts{});
        ASSERT_TRUE(url.ok());
        // The address contains the manifest's revision, so a download is tied to one state of the
        // repository; it also requires files[0] to be the weights file.
        EXPECT_EQ(url.value().toString(), QStringLiteral("https://huggingface.co/") + spec.manifest.repo
                                               + QStringLiteral("/resolve/") + spec.manifest.revision
                                               + QLatin1Char('/') + spec.weightsFile());
    }
}

TEST_F(TaggerModelTest, InstalledSpecFollowsMarkersAndPreference)
{
    const ModelSpec& current = defaultModelSpec();
    const ModelSpec& older = modelCatalogue()[1];
    // The status follows the default model alone: with only the older one marked it is
    // notInstalled, although installedSpec() returns the older one. With the system model
    // preferred it is the other way round: installed, but no spec in use.
    const struct {
        const char* name;
        bool markCurrent;
        bool markOlder;
        bool prefersSystem;
        const char* expected; // "" for none
        bool upgrades;
        TaggerModel::Status status;
    } cases[] = {
        {"nothing", false, false, false, "", false, TaggerModel::Status::notInstalled},
        {"older only", false, true, false, "gemma-3-4b-it-qat-4bit", true, TaggerModel::Status::notInstalled},
        {"both", true, true, false, "qwen3.5-4b", false, TaggerModel::Status::installed},
        {"system model preferred", true, false, true, "", false, TaggerModel::Status::installed},
    };
    for (const auto& c : cases) {
        // The cases share one temporary root, so markers left by the previous row would otherwise
        // count as installed in this one.
        QDir(modelsDir()).removeRecursively();
        if (c.markCurrent)
            mark(current, "");
        if (c.markOlder)
            mark(older);
        defaults->setValue(kovi::storedName(kovi::SettingsKey::PreferSystemModel), c.prefersSystem);
        auto model = makeModel();
        const auto spec = model->installedSpec();
        EXPECT_EQ(spec ? spec->id : QString(), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(model->usesAdvancedModel(), spec.has_value()) << c.name;
        EXPECT_EQ(model->upgradesPreviousModel(), c.upgrades) << c.name;
        EXPECT_EQ(model->status(), c.status) << c.name;
    }
}

TEST_F(TaggerModelTest, ChoosingAndDownloading)
{
    auto model = makeModel(false);
    // A startDownload() that goes ahead clears this preference, as the second half shows, so
    // finding it still set proves that the call stopped early.
    defaults->setValue(kovi::storedName(kovi::SettingsKey::PreferSystemModel), true);
    model->startDownload(); // the runtime is missing: nothing happens
    EXPECT_TRUE(model->prefersSystemModel());
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_FALSE(model->runtimeMissingText().isEmpty());

    mark(defaultModelSpec());
    model = makeModel(true);
    EXPECT_TRUE(model->runtimeMissingText().isEmpty());
    // The spy must be connected before startDownload(), or the signal counted below would be
    // missed.
    QSignalSpy chosen(model.get(), &TaggerModel::modelChosen);
    model->startDownload(); // installed already: only the choice changes
    EXPECT_FALSE(model->prefersSystemModel());
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_EQ(chosen.count(), 1);
    // The choice is written through to the settings, and installedSpec() turns empty although the
    // marker file is still on disk.
    model->setPrefersSystemModel(true);
    EXPECT_TRUE(defaults->boolValue(kovi::storedName(kovi::SettingsKey::PreferSystemModel)));
    EXPECT_FALSE(model->installedSpec());
}

TEST_F(TaggerModelTest, SystemModelSettingsHaveLoopbackDefaults)
{
    auto model = makeModel();
    EXPECT_EQ(model->systemModelSettings().baseUrl, QUrl(QStringLiteral("http://127.0.0.1:11434/v1")));
    EXPECT_EQ(model->systemModelName(), QStringLiteral("gemma3:4b"));
    // Surrounding spaces are trimmed from the name, which then appears in the settings as the
    // model.
    model->setSystemModelName(QStringLiteral("  llava:7b "));
    EXPECT_EQ(model->systemModelSettings().model, QStringLiteral("llava:7b"));
}

TEST(VisualModelOfferRule, OnceAfterASampleUnlessAModelIsChosenOrInstalled)
{
    struct Case {
        const char* name;
        bool chosen;
        bool installed;
        bool offered;
    };
    const Case cases[] = {
        {"nothing chosen, not installed", false, false, true},
        {"set-up step done", true, false, false},
        {"visual model installed", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both callbacks must answer false for an offer to be made; either one answering true
        // suppresses it.
        VisualModelOffer offer([&] { return c.chosen; }, [&] { return c.installed; });
        QSignalSpy spy(&offer, &VisualModelOffer::offerRequested);
        offer.detailClosed(); // no sample imported: nothing
        EXPECT_EQ(spy.count(), 0);
        offer.sampleImported();
        offer.detailClosed();
        EXPECT_EQ(spy.count(), c.offered ? 1 : 0);
        EXPECT_FALSE(offer.pending()); // used up either way
        // The first close used up the imported sample, so a second close adds no offer, whatever
        // the case.
        offer.detailClosed();
        EXPECT_EQ(spy.count(), c.offered ? 1 : 0);
    }
}
