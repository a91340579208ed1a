// The settings as the application wires them: tag edits in the Tags tab
// reach the analysis' tag vocabulary, and the feedback mail names the model
// analysis really uses.
#include "Fakes.h"
#include "analysis/TagVocabulary.h"
#include "analysis/llm/ModelCatalogue.h"
#include "analysis/llm/TaggerModel.h"
#include "app/BrimvaleApp.h"
#include "app/CoreServices.h"
#include "app/SettingsScene.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "settings/SettingsWindowModel.h"
#include "settings/TagsSettingsModel.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "store/TagOperations.h"
#include "support/TempRoot.h"
#include "sync/OriginalTransfer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::app::test;

namespace {

// Runs the settings window model on a real store and checks two effects outside it. The first test
// edits tags through the Tags tab's model and watches whether the vocabulary's cached titles are
// dropped. The second writes a model marker file and a preference, then asks the analysis host
// whether the tagger model counts as installed. The fixture opens the store before each test, and
// its member order matters: the store is built from the root, defaults and clock declared above
// it.
class SettingsWiring : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(persistence.open().ok()); }
    kovi::test::TempRoot root;
    ManualClock clock;
    Events events;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
};

} // namespace

TEST_F(SettingsWiring, TagEditsInTheTagsTabMakeTheVocabularyReadTheStoreAgain)
{
    auto& ctx = persistence.mainContext();
    auto* clip = ctx.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setCreatedAt(clock.now());
    clip->setKind(store::ClipKind::Image);
    ASSERT_TRUE(store::addTags({QStringLiteral("Poster"), QStringLiteral("Kitchen")}, clip, ctx, false).ok());
    ASSERT_TRUE(ctx.save().ok());

    FakeServices services;
    services.root = root.path();
    FakeShell shell;
    FakeClipboard clipboard;
    integration::OpenRequest openRequest(events);
    app::BrimvaleApp brimvale(services.roles(), openRequest, *defaults, clock, shell, clipboard,
                              app::BrimvaleApp::BuildInfo{"1.2.3", "", "help@example.org"});
    sync::UnavailableOriginalTransfer originals;
    analysis::TagVocabulary vocabulary(clock);
    app::SettingsScene::Sources sources;
    // The vocabulary reaches the scene only through this struct, so it has to be filled in before
    // the scene is built.
    sources.tagVocabulary = &vocabulary;
    app::SettingsScene scene(brimvale, persistence, *defaults, clock, events, nullptr, originals, nullptr, sources);
    auto* window = qobject_cast<settings::SettingsWindowModel*>(scene.model());
    ASSERT_TRUE(window);
    settings::TagsSettingsModel& tags = window->tagsModel();

    struct Case {
        const char* edit;
        std::function<void()> run;
    };
    // The cases build on each other: the rename leaves Posters and Kitchen, the delete then leaves
    // Posters alone. Each lambda looks its tag up by title when it runs, not when the table is
    // built.
    const Case cases[] = {
        {"rename", [&] { tags.rename(tags.idOfTitle("Poster"), QStringLiteral("Posters")); }},
        {"delete", [&] {
             // The first call names the tags to delete, and the second, which takes no arguments,
             // carries the deletion out.
             tags.confirmDelete({tags.idOfTitle("Kitchen")});
             tags.deleteTags();
         }},
    };
    for (const Case& c : cases) {
        tags.refresh();
        // Reading the titles fills the cache. Without this, and the assertion after it, an empty
        // cache after the edit would prove nothing.
        vocabulary.titles(ctx);
        ASSERT_TRUE(vocabulary.cachedTitles().has_value());
        c.run();
        EXPECT_FALSE(vocabulary.cachedTitles().has_value()) << c.edit;
    }
    // With the cache dropped, this read has to go back to the store, where both edits must have
    // arrived.
    EXPECT_EQ(vocabulary.titles(ctx), QStringList{"Posters"});
}

TEST_F(SettingsWiring, TheFeedbackMailNamesTheDownloadedModelOnlyWhileAnalysisUsesIt)
{
    // The models folder is the storage root's: a test root of its own.
    qputenv("KOVI_STORAGE_ROOT", QFile::encodeName(root.path()));
    // The path is worked out after the storage root is set, so the marker lands in this test's own
    // folder.
    const QString marker = store::PersistenceController::modelsDirectory() + QLatin1Char('/')
        + analysis::defaultModelSpec().id + QStringLiteral("/.complete");
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    app::CoreServices services({persistence, fetch, *defaults, clock, events});

    struct Case {
        bool installed;
        bool prefersSystemModel;
        bool expected;
    };
    // The marker is not removed between cases, so the case without a model has to come first.
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        if (c.installed) {
            QDir().mkpath(QFileInfo(marker).absolutePath());
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The services were made before the loop, so the host has to notice both the new marker
        // and the changed preference without being rebuilt.
        defaults->setValue(storedName(SettingsKey::PreferSystemModel), c.prefersSystemModel);
        EXPECT_EQ(services.analysisHost.taggerModelInstalled(), c.expected)
            << "installed " << c.installed << ", system model preferred " << c.prefersSystemModel;
    }
}
