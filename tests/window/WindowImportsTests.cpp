// The window's imports: the file chooser hands on local files only, and the
// set-up checklist's first save shows the whole library with the coach.
#include "WindowFixture.h"

#include <QSignalSpy>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
// Each import call adds one list to imported, so a call with several paths is told apart from
// several calls, and an empty outer list means the service was not reached.
struct WindowImportsTest : WindowFixture {
    QList<QStringList> imported;
    WindowServices::Parts::Refused lastRefused;
    void adjust(WindowServices::Parts& parts) override
    {
        parts.importFiles = [this](const QStringList& paths, const QString&, WindowServices::Parts::Refused refused) {
            imported << paths;
            lastRefused = std::move(refused);
        };
    }
};
} // namespace

TEST_F(WindowImportsTest, TheFileChooserHandsOnLocalFilesAndTheGridAnimatesTheirArrival)
{
    WindowImports& imports = *model->imports();
    imports.importFiles({QUrl(QStringLiteral("https://example.com/a.png"))});
    EXPECT_TRUE(imported.isEmpty()) << "nothing local: no import";
    clock.advance(10'000);
    imports.importFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QUrl(QStringLiteral("https://example.com/b.png")),
                         QUrl::fromLocalFile(QStringLiteral("/tmp/c.mov"))});
    // The second call mixes three URLs. The web address is dropped, and the two local files go out
    // together as one import, in the order they were given.
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported.first(), (QStringList{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/c.mov")}));
    data->changeClips(data->clipList); // the new clips arrive
    EXPECT_TRUE(model->grid()->animateLayout());
}

TEST_F(WindowImportsTest, TheFirstSaveShowsTheWholeLibraryWithTheCoach)
{
    WindowImports& imports = *model->imports();
    model->collections()->selectCollection(collectionURI("Type"));
    model->grid()->setTypeFilter(QStringLiteral("video"));
    model->searchModel()->setSearchText(QStringLiteral("poster"));
    // The collection, kind filter, search text and open clip are each set beforehand. Otherwise
    // the checks after the first save would hold without it having reset anything.
    model->navigator()->openDetail(uri(6));
    // The spy is attached before the first start, so the counts run through the whole sequence:
    // starting gives 1, starting again leaves it at 1, and switching the coach off gives 2.
    QSignalSpy coach(&imports, &WindowImports::firstSaveCoachChanged);

    imports.startFirstSave();
    EXPECT_TRUE(model->collections()->selectedCollectionURI().isEmpty());
    EXPECT_TRUE(model->grid()->typeFilter().isEmpty());
    EXPECT_TRUE(model->searchModel()->searchText().isEmpty());
    EXPECT_FALSE(model->navigator()->clipOpen());
    EXPECT_TRUE(imports.firstSaveCoach());
    imports.startFirstSave(); // already coaching: no second notification
    EXPECT_EQ(coach.count(), 1);
    imports.setFirstSaveCoach(false);
    EXPECT_EQ(coach.count(), 2);
}

TEST_F(WindowImportsTest, ANoteNeedsALibrary)
{
    model->imports()->createNote(); // the fake library has no store
    // The failure is reported as a toast, and no clip view opens for the note that was not made.
    EXPECT_EQ(model->toast()->message(), QStringLiteral("Couldn't create note"));
    EXPECT_FALSE(model->navigator()->clipOpen());
}
