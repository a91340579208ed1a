// The library window over a real store as the application wires it: a card
// shimmers while its clip is being analysed, stops while analysis is paused
// or held on battery and comes back when analysis goes on; a note made from
// the add menu and closed untouched is not kept.
#include "analysis/IngestProgress.h"
#include "analysis/PowerSource.h"
#include "analysis/TaggingControl.h"
#include "app/LibraryWindowWiring.h"
#include "store/ClipModel.h"
#include "store/StoreFixture.h"
#include "window/CollectionPane.h"
#include "window/GridViewportModel.h"
#include "window/LibraryWindowModel.h"
#include "window/SidebarModel.h"
#include "window/WindowSelection.h"
#include "window/WindowServices.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

using namespace kovi;

namespace {

// Builds the library window's model over a real store and drives it with a battery state and a
// clock set by hand. SetUp makes the tagging control; a test then calls openWindow, which wires
// the parts, creates the services from them and hands these to the model. Tests change progress,
// tagging, clips or the sidebar on one side and read the cards, the navigator or the selection on
// the other. Cards and deletions reach the window through the event loop, so waitFor comes before
// looking at them.
class Battery final : public analysis::PowerSource {
public:
    bool isOnBattery() const override { return onBattery; }
    // A plain flag: changing it notifies nobody, which is why the test calls resetWhenIdle after
    // each change.
    bool onBattery = false;
};

class LibraryWindowStoreTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        tagging = std::make_unique<analysis::TaggingControl>(*defaults, battery, clock);
    }
    void TearDown() override
    {
        // Goes in the reverse order of openWindow: the model was given a pointer to the services,
        // and the wired parts one to tagging, so each user is gone before what it uses. Deleting
        // the model also takes it off its parent's list of children, so libraryWindow won't delete
        // it again.
        delete model;
        services.reset();
        tagging.reset();
        StoreTest::TearDown();
    }
    // Call it once per test. A second call would replace the services while the first model still
    // pointed to the old ones.
    void openWindow()
    {
        window::WindowServices::Parts parts;
        parts.store = &controller->container();
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        // Has to come before the parts are moved into the services, or the wiring would be done on
        // an emptied struct.
        app::wireCardShimmer(parts, progress, tagging.get());
        services = std::make_unique<window::WindowServices>(std::move(parts));
        model = new window::LibraryWindowModel(&libraryWindow);
        model->setServices(services.get());
        // No real window lays the grid out here, so it gets its size by hand.
        model->grid()->setGridGeometry(1000, 800, 0);
    }
    // Runs the event loop until the condition holds (bounded).
    bool waitFor(const std::function<bool()>& condition)
    {
        // These 10 seconds are real time and don't move the test's clock; work that is due on that
        // clock needs an advance call. The condition is asked once more at the end, so one that
        // came true in the last round of events still counts.
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }
    // The analysing flag of each card the grid shows, by clip URI.
    QHash<QString, bool> shimmering()
    {
        QHash<QString, bool> out;
        window::GridViewportModel* cards = model->grid()->cards();
        for (int row = 0; row < cards->rowCount(); ++row) {
            const QModelIndex index = cards->index(row);
            out.insert(cards->data(index, window::GridViewportModel::UriRole).toString(),
                       cards->data(index, window::GridViewportModel::AnalysingRole).toBool());
        }
        return out;
    }
    // Reads the store's context and not the window, so a note counts whether or not a card shows
    // it.
    QList<store::Clip*> notes()
    {
        QList<store::Clip*> out;
        for (store::Clip* c : ctx().fetch<store::Clip>().value())
            if (c->isNote())
                out << c;
        return out;
    }

    analysis::IngestProgress progress;
    Battery battery;
    std::unique_ptr<analysis::TaggingControl> tagging;
    std::unique_ptr<window::WindowServices> services;
    QObject libraryWindow; // stands for the window the model lives in
    // Has libraryWindow as its parent but is deleted by hand in TearDown, because the parent, a
    // member of the fixture, is destroyed only after the services are gone.
    window::LibraryWindowModel* model = nullptr;
};

} // namespace

// The first clip stays marked as being analysed from begin to the end, so each later change of its
// flag comes from the hold alone. The second clip is the control and must stay false throughout.
TEST_F(LibraryWindowStoreTest, CardsShimmerWhileAnalysedUnlessAnalysisIsHeld)
{
    store::Clip* analysed = newClip(QStringLiteral("analysed"));
    store::Clip* done = newClip(QStringLiteral("done"));
    save();
    const QString a = analysed->objectID().uriString();
    const QString d = done->objectID().uriString();
    openWindow();
    ASSERT_TRUE(waitFor([this] { return shimmering().size() == 2; }));

    ASSERT_TRUE(progress.begin(analysed->objectID(), ctx()));
    EXPECT_EQ(shimmering(), (QHash<QString, bool>{{a, true}, {d, false}}));

    // Attached after begin, so the signals counted come from the pause and not from the start of
    // the analysis.
    QSignalSpy redrawn(model->grid()->cards(), &QAbstractItemModel::dataChanged);
    tagging->togglePause(false); // paused: nothing shimmers, and the cards are told
    ASSERT_TRUE(tagging->activeHold());
    EXPECT_GE(redrawn.count(), 1);
    EXPECT_EQ(shimmering(), (QHash<QString, bool>{{a, false}, {d, false}}));
    tagging->togglePause(false); // resumed
    EXPECT_EQ(shimmering(), (QHash<QString, bool>{{a, true}, {d, false}}));

    // The setting and the battery flag are both in place before resetWhenIdle, which takes up the
    // two together.
    defaults->setValue("pauseTaggingOnBattery", true);
    battery.onBattery = true;
    tagging->resetWhenIdle(); // the hold of the present power state
    EXPECT_EQ(tagging->activeHold(), analysis::TaggingControl::HoldReason::battery);
    EXPECT_EQ(shimmering(), (QHash<QString, bool>{{a, false}, {d, false}}));
    battery.onBattery = false;
    tagging->resetWhenIdle();
    EXPECT_EQ(shimmering(), (QHash<QString, bool>{{a, true}, {d, false}}));
}

// The same steps run three times with a different edit. The untouched note vanishes, while a title
// alone or a text alone is enough to keep one.
TEST_F(LibraryWindowStoreTest, ANewNoteClosedUntouchedIsNotKept)
{
    openWindow();
    auto addNoteAndClose = [this](const std::function<void(store::Clip&)>& edit) {
        model->imports()->createNote();
        // Moves the clock by nothing, so the note has to open without any time passing.
        clock.advance(0);
        ASSERT_TRUE(waitFor([this] { return model->navigator()->clipOpen(); }));
        // Picked by the URI the navigator has open, because in the third round the note from the
        // second is in the list too.
        for (store::Clip* note : notes())
            if (note->objectID().uriString() == model->navigator()->openClipURI())
                edit(*note);
        model->navigator()->closeDetail();
        // Closing gets time on the hand-driven clock and then a round of events before its outcome
        // is checked.
        clock.advance(1500);
        QCoreApplication::processEvents();
        ASSERT_FALSE(model->navigator()->clipOpen());
    };
    addNoteAndClose([](store::Clip&) {});
    EXPECT_TRUE(notes().isEmpty());

    addNoteAndClose([this](store::Clip& note) {
        note.setTitle(QStringLiteral("Groceries"));
        save();
    });
    addNoteAndClose([this](store::Clip& note) {
        note.setNote(QStringLiteral("milk"));
        save();
    });
    QStringList kept;
    for (store::Clip* note : notes())
        kept << note->titleAndNote().value_or(QString());
    // Makes the comparison independent of the order in which the notes were fetched.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"Groceries", "milk"}));
}

// Deleting a collection with its items, while some of them are selected:
// the selection bar counts only what is left (nothing here).
TEST_F(LibraryWindowStoreTest, DeletingACollectionWithItsItemsEmptiesTheirSelection)
{
    store::ClipCollection* moods = newCollection(QStringLiteral("Moods"));
    QList<store::Clip*> filed;
    for (int i = 0; i < 4; ++i) {
        filed << newClip(QStringLiteral("filed %1").arg(i));
        moods->addClip(filed.last());
    }
    store::Clip* kept = newClip(QStringLiteral("kept"));
    save();
    openWindow();
    ASSERT_TRUE(waitFor([this] { return shimmering().size() == 5; }));
    for (store::Clip* c : filed)
        model->selection()->toggle(c->objectID().uriString());
    // Selects the one clip outside the collection as well: 4 filed and 1 kept make 5, and after
    // the deletion 5 - 4 = 1 must remain.
    model->selection()->toggle(kept->objectID().uriString());
    ASSERT_EQ(model->selection()->count(), 5);

    window::SidebarModel* sidebar = model->collections()->sidebar();
    ASSERT_TRUE(sidebar);
    // The request comes first and the answer second, as the answer settles the deletion asked for.
    // With "items" the clips go along with their collection.
    sidebar->requestDelete(moods->objectID().uriString());
    sidebar->answerDelete(QStringLiteral("items"));
    ASSERT_TRUE(waitFor([this] { return shimmering().size() == 1; }));
    EXPECT_EQ(model->selection()->count(), 1) << "only the clip that is left";
    EXPECT_TRUE(model->selection()->contains(kept->objectID().uriString()));
}
