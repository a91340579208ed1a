/*
 * Checks the detail overlay as a user drives it: moving between clips, deleting, tags and
 * collections, links, the image prompt, resuming a video, the site icon and the source row. Tests
 * save their clips, show one through the fixture's model, act on the model, and then compare the
 * model, the clip, the chrome, the clipboard or the toasts. Clips are named by their object URIs
 * throughout, so the sequence used for navigation is a list of URIs. Prompts, clocks and write
 * failures are controlled by the tests, which lets them stop halfway through an action.
 */
#include "DetailFixture.h"

#include "detail/ImagePromptModel.h"
#include "store/DeepLink.h"
#include "web/FaviconCache.h"
#include "web/HostResolver.h"
#include "web/PinnedHostProxy.h"
#include "window/HoverPlayback.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

namespace kovi::detail::test {

class Overlay : public DetailTest {
protected:
    QStringList sequenceOf(const QList<store::Clip*>& clips)
    {
        QStringList out;
        for (store::Clip* c : clips)
            out << uriOf(c);
        return out;
    }
};

TEST_F(Overlay, NavigationKeepsTheChromeInStep)
{
    auto* a = newClip("A", QString("a.png"));
    auto* b = newClip("B", QString("b.png"));
    auto* c = newClip("C", QString("c.png"));
    save();
    model->setSequence(sequenceOf({c, b, a}));
    show(c);
    // The position counts from 1, so the first of three clips is 1 of 3.
    EXPECT_EQ(chrome.index(), 1);
    EXPECT_EQ(chrome.total(), 3);
    EXPECT_FALSE(model->hasPrevious());
    // A step back from the first clip does nothing. The sequence does not wrap round.
    model->navigate(-1);
    EXPECT_EQ(model->uri(), uriOf(c));
    // Zooms in first, so the reset to 1.0 after moving on can be seen.
    chrome.setScale(3);
    model->navigate(1);
    EXPECT_EQ(model->uri(), uriOf(b));
    EXPECT_EQ(chrome.currentClipID(), uriOf(b));
    EXPECT_EQ(chrome.index(), 2);
    EXPECT_DOUBLE_EQ(chrome.scale(), 1.0); // every clip starts fitted
    // Two steps from b: the first reaches a, the last clip, and the second must stay there.
    model->navigate(1);
    model->navigate(1);
    EXPECT_EQ(model->uri(), uriOf(a));

    chrome.setClosing(true); // the window is closing the overlay
    // While closing, both moving and deleting are refused: a has a neighbour to go back to, yet it
    // stays shown and is not deleted.
    model->navigate(-1);
    EXPECT_EQ(model->uri(), uriOf(a));
    EXPECT_FALSE(model->deleteClip());
    EXPECT_FALSE(a->isDeleted());
}

TEST_F(Overlay, OpeningAClipOutsideTheSequenceDisablesBothArrows)
{
    auto* a = newClip("A", QString("a.png"));
    auto* b = newClip("B", QString("b.png"));
    auto* outside = newClip("X", QString("x.png"));
    save();
    model->setSequence(sequenceOf({b, a}));
    show(a);
    model->openClip(uriOf(outside));
    // Index 0 stands for a clip that has no place in the sequence. Both arrows are off, and
    // navigate() leaves the clip as it is.
    EXPECT_EQ(chrome.index(), 0);
    EXPECT_FALSE(model->hasPrevious());
    EXPECT_FALSE(model->hasNext());
    model->navigate(1);
    EXPECT_EQ(model->uri(), uriOf(outside));
}

TEST_F(Overlay, DeleteRemovesTheClipAndItIsNoLongerFound)
{
    auto* a = newClip("A", QString("a.png"));
    save();
    show(a);
    EXPECT_TRUE(model->found());
    EXPECT_TRUE(model->deleteClip());
    EXPECT_FALSE(model->found());
    // The model still holds the deleted clip's URI but reads as empty.
    EXPECT_EQ(model->title(), QString());
    model->copy(); // a clip gone: nothing happens
    model->commitNote("draft");
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(Overlay, ChangingClipsAnnouncesItFirstSoDraftsGoToTheOldClip)
{
    auto* a = newClip("A", QString("a.png"));
    auto* b = newClip("B", QString("b.png"));
    save();
    show(a);
    model->beginNoteEditing();
    // The handler runs while the model still points at a, so the commit lands there. Were the
    // signal sent after the change, the text would go to b.
    QObject::connect(model.get(), &ClipDetailModel::clipAboutToChange, [this] { model->commitNote("typed on A"); });
    show(b);
    EXPECT_EQ(a->note(), QString("typed on A"));
    EXPECT_FALSE(b->note());
}

TEST_F(Overlay, TagsAndCollections)
{
    auto* clip = newClip("A", QString("a.png"));
    auto* older = newCollection("Older");
    auto* newer = newCollection("Newer");
    auto* smart = newCollection("Smart", nullptr, true);
    save();
    show(clip);

    // Titles are trimmed, so "  travel " and "travel" are one tag, and a blank title adds none.
    model->addTag("  travel ");
    model->addTag("travel");
    model->addTag("   ");
    model->addTag("red"); // a colour word: filed, not listed
    EXPECT_EQ(model->tags(), QStringList{"travel"});
    // The clip itself carries both "travel" and "red", while the model lists just the first.
    EXPECT_EQ(clip->tagTitles().size(), 2);
    model->removeTag("travel");
    model->removeTag("no such tag");
    EXPECT_TRUE(model->tags().isEmpty());

    model->addToCollection(newer->objectID().uriString(), {});
    model->addToCollection(older->objectID().uriString(), {});
    // With no collection URI given, a collection is created from the trimmed title and the clip is
    // filed in it.
    model->addToCollection({}, "  Brand new ");
    const QVariantList listed = model->collections();
    ASSERT_EQ(listed.size(), 3);
    // Newer was added to the clip first, yet Older leads, so the list does not follow the order of
    // adding.
    EXPECT_EQ(listed[0].toMap()["title"], "Older");
    EXPECT_EQ(listed[2].toMap()["title"], "Brand new");

    clip->addToCollection(smart);
    save();
    // For a smart collection, taking the clip out also records it as excluded, beyond ending the
    // membership.
    model->removeFromCollection(smart->objectID().uriString());
    EXPECT_FALSE(clip->isIn(smart));
    EXPECT_TRUE(clip->excludedFromCollections().contains(smart));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(Overlay, FailedTagSaveRollsBack)
{
    auto* clip = newClip("A", QString("a.png"));
    save();
    show(clip);
    // The clip can still be written and just the tag is blocked. The whole change must be undone
    // all the same, leaving nothing pending in the context.
    failWritesTo("Tag");
    model->addTag("blocked");
    allowWritesTo("Tag");
    EXPECT_EQ(toasts, QStringList{"Couldn't add tag"});
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_TRUE(model->tags().isEmpty());
}

TEST_F(Overlay, RegenerateAndCopyLink)
{
    auto* clip = newClip("A", QString("a.png"));
    save();
    show(clip);
    model->regenerate();
    EXPECT_EQ(regenerations, 1);
    model->copyLink();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The link is compared in fully encoded form, since QUrl can give the same address in a more
    // readable form.
    EXPECT_EQ(data->text(), store::DeepLink::clipURL(*clip)->toString(QUrl::FullyEncoded));
}

// The date line of a clip saved this moment says so plainly; older clips
// say how long ago.
TEST_F(Overlay, TheDateLineOfANewClipSaysJustNow)
{
    auto* clip = newClip("A", QString("a.png")); // the clock is a second on
    save();
    show(clip);
    EXPECT_EQ(model->dateText(), "Added just now");
    // 3 * 60 * 1000 milliseconds are three minutes. The extra second already on the clock does not
    // change the rounded text.
    clock.advance(3 * 60 * 1000);
    // Shows another clip in between, so that going back to the first one is a real change of clip.
    show(newClip("B", QString("b.png")));
    show(clip);
    EXPECT_EQ(model->dateText(), "Added 3 minutes ago");
}

// Keeps the callback instead of answering, so a test can look at the model while a prompt is being
// made and choose when, and with what, it ends.
class FakePrompts final : public PromptGenerator {
public:
    bool isAvailable() const override { return available; }
    void generate(const os::ObjectID&, std::function<void(std::optional<QString>)> done) override
    {
        ++runs;
        pending = std::move(done);
    }
    bool available = true;
    int runs = 0;
    // Holds the callback of the latest run. A test calls it with the text to deliver.
    std::function<void(std::optional<QString>)> pending;
};

TEST_F(Overlay, ImagePromptIsMadeOnceStoredAndCopiedTrimmed)
{
    FakePrompts prompts;
    services->setPromptGenerator(&prompts);
    auto* clip = newClip("A", QString("a.png"));
    // Whitespace alone is stored as a prompt, to show that start() judges the trimmed text and
    // still begins a run.
    clip->setImagePrompt(QString(" \n "));
    save();
    show(clip);
    ImagePromptModel sheet;
    sheet.setDetail(model.get());
    sheet.start(); // blank counts as none
    EXPECT_TRUE(sheet.generating());
    prompts.pending(QString(" a red door \n"));
    EXPECT_FALSE(sheet.generating());
    EXPECT_EQ(clip->imagePrompt(), QString(" a red door \n")); // stored as returned
    // Trimming happens on reading: the clip keeps " a red door \n", while the sheet and the
    // clipboard get "a red door".
    EXPECT_EQ(sheet.prompt(), "a red door");
    sheet.start(); // has one now: no run
    EXPECT_EQ(prompts.runs, 1);
    EXPECT_TRUE(sheet.copyPrompt());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a red door");

    sheet.generate();
    // The clip is deleted while this run still waits for its answer.
    ctx().deleteObject(clip);
    save();
    prompts.pending(QString("late")); // the clip went away meanwhile: nothing is written
    // A clip that went away is not mistaken for a lack of a model. That flag is set further down,
    // once the generator is unavailable.
    EXPECT_FALSE(sheet.modelMissing());
    prompts.available = false;
    sheet.generate();
    // Just two toasts in all: the late answer for the deleted clip said nothing.
    EXPECT_EQ(toasts, (QStringList{"Prompt copied", "No AI model available for prompts"}));
    EXPECT_TRUE(sheet.modelMissing()) << "the sheet says why and where to get a model";
}

TEST_F(Overlay, VideoGoesOnFromAFreshHoverPositionOnce)
{
    // Hides the fixture's clock of the same name, so advancing it ages just the hover position.
    ManualClock clock;
    window::HoverPlayback hover(clock);
    model->setHoverPlayback(&hover);
    fileInRoot("v.mp4");
    auto* video = newClip("V", QString("poster.png"));
    video->setKind(store::ClipKind::Video);
    video->setVideoFileName(QString("v.mp4"));
    // Has a video file name, but no such file is put in the root, so there is nothing to play.
    auto* missing = newClip("M", QString("poster2.png"));
    missing->setKind(store::ClipKind::Video);
    missing->setVideoFileName(QString("absent.mp4"));
    auto* image = newClip("I", QString("i.png"));
    save();

    // Reported before the clip is shown, as when the pointer leaves a playing card and the clip is
    // then opened.
    hover.stopped(uriOf(video), nullptr, 4200);
    show(video);
    EXPECT_EQ(model->takeVideoStart(), 4200);
    EXPECT_EQ(model->takeVideoStart(), 0); // taken

    hover.stopped(uriOf(video), nullptr, 4200);
    // Moves on by exactly the limit, and that already counts as too old: a position must be
    // younger than kFreshMs to be used.
    clock.advance(window::HoverPlayback::kFreshMs);
    EXPECT_EQ(model->takeVideoStart(), 0); // stopped too long ago

    hover.stopped(uriOf(image), nullptr, 900); // another clip's position is not used
    EXPECT_EQ(model->takeVideoStart(), 0);
    for (store::Clip* other : {missing, image}) { // no player, so nothing to resume
        hover.stopped(uriOf(other), nullptr, 900);
        show(other);
        EXPECT_EQ(model->takeVideoStart(), 0);
    }
}

TEST_F(Overlay, SourceButtonShowsTheCachedSiteIcon)
{
    ManualClock clock;
    web::PinnedHostProxy proxy(web::HostResolver::system());
    const web::FetchEnvironment fetch = web::FetchEnvironment::overSystem(proxy);
    web::FaviconCache favicons(root.path(), fetch, clock);
    // Built from scratch instead of copied from the fixture, with just the store, the settings,
    // the root and the icon cache filled in.
    DetailServices::Parts parts;
    parts.store = &controller->container();
    parts.defaults = defaults.get();
    parts.storageRoot = root.path();
    parts.favicons = &favicons;
    DetailServices withIcons(std::move(parts));
    model->setServices(&withIcons);
    QDir(root.path()).mkpath("favicons");
    const QString icon = root.write("favicons/example.com", "icon bytes");

    auto* page = newClip("P", QString("p.png"));
    page->setSourceURL(QString("  HTTPS://Example.com/some/page "));
    auto* ftp = newClip("F", QString("f.png"));
    ftp->setSourceURL(QString("ftp://example.com/file"));
    save();
    QSignalSpy changed(model.get(), &ClipDetailModel::faviconChanged);
    show(page);
    EXPECT_EQ(model->faviconURL(), QUrl::fromLocalFile(icon));
    show(ftp); // no source row, no icon
    EXPECT_TRUE(model->faviconURL().isEmpty());
    // One signal for the icon appearing with the page and one for it going away with the ftp clip.
    EXPECT_EQ(changed.count(), 2);
    // The local services end with this test while the model belongs to the fixture, so the model
    // is pointed back at the fixture's services first.
    model->setServices(services.get());
}

// The source row names the site and the page's path, so two pages of one
// site read differently; a source that is no web link has no row.
TEST_F(Overlay, TheSourceRowNamesTheHostAndThePath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  https://example.com/articles/one/ ", "example.com/articles/one"},
        {"https://example.com/articles/two?ref=x#top", "example.com/articles/two"},
        {"https://example.com/", "example.com"},
        {"http://Example.com", "example.com"},
        {"https://example.com/caf%C3%A9", "example.com/caf\xC3\xA9"}, // shown decoded
        {"ftp://example.com/file", ""},
    };
    for (const auto& [source, label] : cases) {
        auto* clip = newClip("L", QString("l.png"));
        clip->setSourceURL(QString::fromLatin1(source));
        save();
        show(clip);
        EXPECT_EQ(model->sourceLabel(), QString::fromUtf8(label)) << source;
    }
}

// Each explainer shows once and is remembered under the setting earlier
// versions wrote; a name the detail does not know is never recorded.
TEST_F(Overlay, ExplainersAreRememberedUnderTheirOwnSettings)
{
    // Pairs the name callers pass with the key its flag is stored under.
    const std::pair<const char*, const char*> explainers[] = {{"sameVibe", "sameVibeExplainerSeen"},
                                                              {"getPrompt", "getPromptExplainerSeen"}};
    for (const auto& [explainer, stored] : explainers) {
        SCOPED_TRACE(explainer);
        EXPECT_FALSE(model->explainerSeen(QString::fromLatin1(explainer)));
        model->setExplainerSeen(QString::fromLatin1(explainer));
        EXPECT_TRUE(model->explainerSeen(QString::fromLatin1(explainer)));
        EXPECT_TRUE(defaults->boolValue(QString::fromLatin1(stored)));
    }
    // A stored key is not an accepted name. The flag under this key is already true from the loop
    // above, yet the answer stays false, so names are matched against known ones and not used as
    // keys directly.
    model->setExplainerSeen(QStringLiteral("sameVibeExplainerSeen"));
    EXPECT_FALSE(model->explainerSeen(QStringLiteral("sameVibeExplainerSeen")));
}

} // namespace kovi::detail::test
