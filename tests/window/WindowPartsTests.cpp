// Toast, hover, marquee, drag payloads, empty states, hero geometry, the
// flow layout, the window configurator and the hover playback hand-off.
#include "FakeLibraryData.h"
#include "support/TempRoot.h"
#include "window/CardDragPayload.h"
#include "window/EmptyState.h"
#include "window/FlowLayout.h"
#include "window/HeroGeometry.h"
#include "window/HoverPlayback.h"
#include "window/HoverTracker.h"
#include "window/MarqueeSelection.h"
#include "window/StatusToast.h"

#include <QFileInfo>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

TEST(Toast, AFailureShowsAsAProblemUntilTheNextText)
{
    // Time moves through advance() here, so the timeouts are tested without real waiting.
    ManualClock clock;
    StatusToast toast(clock);
    toast.show("Saved 3 images");
    EXPECT_FALSE(toast.showsProblem());
    toast.showProblem("Couldn't save the zip");
    EXPECT_TRUE(toast.showsProblem());
    EXPECT_EQ(toast.message(), "Couldn't save the zip");
    toast.show("Couldn't save the zip"); // the same text, now as no problem
    EXPECT_FALSE(toast.showsProblem());
    toast.showProblem("Export failed");
    // Advancing by exactly kShowMs is enough: the text is gone at the limit itself, and the
    // problem flag goes with it.
    clock.advance(StatusToast::kShowMs);
    EXPECT_EQ(toast.message(), "");
    EXPECT_FALSE(toast.showsProblem());
}

TEST(Toast, HidesAfterTwoSecondsExceptCopying)
{
    ManualClock clock;
    StatusToast toast(clock);
    toast.show("Copied");
    clock.advance(1000);
    // "Deleted" arrives at 1000 ms, so it runs out at 3000. It is still there at 2500, where the
    // first text's timer would already have blanked it at 2000.
    toast.show("Deleted"); // the second text gets its full 2 s
    clock.advance(1500);
    EXPECT_EQ(toast.message(), "Deleted");
    clock.advance(500);
    EXPECT_EQ(toast.message(), "");

    toast.show("Saved");
    clock.advance(1500);
    // The repeat comes 1500 ms in and the toast still ends at 2000. A restarted timer would have
    // kept it until 3500.
    toast.show("Saved"); // the same text does not restart the timer
    clock.advance(500);
    EXPECT_EQ(toast.message(), "");

    toast.show(StatusToast::copyingText());
    EXPECT_TRUE(toast.showsSpinner());
    // Ten seconds is five times the usual limit, so the copying text has no timeout of its own.
    // The next text replaces it and brings the 2 s limit back.
    clock.advance(10'000);
    EXPECT_EQ(toast.message(), StatusToast::copyingText());
    toast.show("Added");
    clock.advance(2000);
    EXPECT_EQ(toast.message(), "");

    toast.show("Gone soon");
    toast.clear();
    // clear() has to cancel the timer as well as blank the text, or a stale timeout would stay
    // pending.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Hover, LateLeaveKeepsTheNewCard)
{
    HoverTracker tracker;
    tracker.update("A", true);
    tracker.update("B", true);
    // Moving from A to B can report B's enter before A's leave. A leave counts when it names the
    // current card, so this one changes nothing.
    tracker.update("A", false);
    EXPECT_EQ(tracker.hoveredID(), "B");
    tracker.update("B", false);
    EXPECT_EQ(tracker.hoveredID(), "");
}

TEST(Marquee, ReplacesOrAddsAndShrinks)
{
    // The columns hold indices {0, 2} and {1, 3}, so a is top left, b top right, c bottom left and
    // d bottom right.
    std::vector<ClipSnapshot> clips{clip(1), clip(2), clip(3), clip(4)};
    const GridLayout layout = placeColumns(clips, {{0, 2}, {1, 3}}, {}, 244, 2, true); // 100-point squares
    const QString a = clips[0].objectURI, b = clips[1].objectURI, c = clips[2].objectURI, d = clips[3].objectURI;
    MarqueeSelection marquee;
    EXPECT_FALSE(marquee.changed({5, 5}, {7, 7}, false, {}, layout, clips)); // under 4 points: no marquee
    // Not additive, so the earlier selection {d} is dropped and the cards under the rectangle
    // replace it.
    auto sel = marquee.changed({5, 5}, {150, 50}, false, {d}, layout, clips);
    ASSERT_TRUE(sel);
    EXPECT_EQ(*sel, QSet<QString>({a, b}));
    // The current selection {a, b} is passed with the additive flag on. If the flag counted in
    // mid-drag, b would stay selected.
    sel = marquee.changed({5, 5}, {50, 150}, true /* ignored after the first change */, *sel, layout, clips);
    EXPECT_EQ(*sel, QSet<QString>({a, c}));
    marquee.ended();
    EXPECT_FALSE(marquee.rect());

    // After ended() the flag and the base are read afresh, so d is now kept as the base of this
    // drag.
    sel = marquee.changed({5, 5}, {150, 50}, true, {d}, layout, clips);
    EXPECT_EQ(*sel, QSet<QString>({a, b, d}));
    // The live selection {a, b, d} is passed back in, yet b goes, because the base is the {d}
    // taken when the drag began.
    sel = marquee.changed({5, 5}, {20, 50}, true, *sel, layout, clips);
    EXPECT_EQ(*sel, QSet<QString>({a, d})); // shrinking drops b, keeps the base
}

TEST(DragPayload, ByKindAndAvailability)
{
    kovi::test::TempRoot root;
    // These three files exist on disk. "poster.jpg" and "Sunset.png", named further down, do not,
    // and that is what sets the availability cases apart.
    root.write("photo.png", "png");
    root.write("scan.pdf", "pdf");
    root.write("movie.mp4", "mp4");
    auto noThumb = [] { return std::optional<QByteArray>(); };
    auto thumb = [] { return std::optional<QByteArray>("JPEG"); };

    ClipSnapshot image = clip(1, "image", "photo.png");
    auto p = cardDragPayload(image, root.path(), noThumb);
    EXPECT_EQ(p.type, CardDragPayload::Type::File);
    EXPECT_EQ(p.suggestedName, "photo.png");
    EXPECT_EQ(p.text, image.id);

    ClipSnapshot document = clip(2, "image", "photo.png");
    // Both files exist, and the document is dragged rather than the picture that stands for it.
    document.documentFileName = "scan.pdf";
    EXPECT_EQ(QFileInfo(cardDragPayload(document, root.path(), noThumb).filePath).fileName(), "scan.pdf");

    ClipSnapshot video = clip(3, "video", "poster.jpg");
    video.videoFileName = "movie.mp4";
    EXPECT_EQ(QFileInfo(cardDragPayload(video, root.path(), noThumb).filePath).fileName(), "movie.mp4");

    ClipSnapshot cloud = clip(4, "image", "Sunset.png");
    // With no file on disk the thumbnail bytes are dragged. They are JPEG data, so the suggested
    // name changes from .png to .jpg. Without a thumbnail the clip's id is left as text.
    p = cardDragPayload(cloud, root.path(), thumb);
    EXPECT_EQ(p.type, CardDragPayload::Type::ThumbnailData);
    EXPECT_EQ(p.suggestedName, "Sunset.jpg");
    EXPECT_EQ(cardDragPayload(cloud, root.path(), noThumb).text, cloud.id);

    ClipSnapshot link = clip(5, "link");
    link.sourceURL = "https://example.com/a";
    EXPECT_EQ(cardDragPayload(link, root.path(), thumb).url, QUrl("https://example.com/a"));
    // Text that is no URL still has to be draggable, so it goes out unchanged as plain text.
    link.sourceURL = "not a url";
    p = cardDragPayload(link, root.path(), thumb);
    EXPECT_EQ(p.type, CardDragPayload::Type::Text);
    EXPECT_EQ(p.text, "not a url");

    ClipSnapshot note = clip(6, "note");
    note.title = "  Title ";
    note.note = "\nBody\n";
    // Title and note are trimmed and joined by a blank line. With neither set, the payload falls
    // back to the id.
    EXPECT_EQ(cardDragPayload(note, root.path(), thumb).text, "Title\n\nBody");
    note.title.reset();
    note.note.reset();
    EXPECT_EQ(cardDragPayload(note, root.path(), thumb).text, note.id);

    // Thumbnail data becomes a real file in the private folder.
    std::unique_ptr<QMimeData> mime(mimeDataFor(cardDragPayload(cloud, root.path(), thumb), root.file("drag")));
    ASSERT_TRUE(mime);
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(QFileInfo(mime->urls()[0].toLocalFile()).fileName(), "Sunset.jpg");
    // In Qt's permission bits 0x0077 covers group and others, so nobody but the owner may enter
    // the folder.
    EXPECT_EQ(QFileInfo(root.file("drag")).permissions() & 0x0077, 0);
}

TEST(EmptyStates, Choice)
{
    const QList<search::SearchToken> tokens{search::SearchToken::tag({}, "cats"), search::SearchToken::kind(store::KindFilter::Gif)};
    // With no typed text the token labels stand in for it, joined by a comma. Typed text, as in
    // the "dogs" case, is shown alone without the labels.
    auto s = chooseEmptyState(true, "", tokens, false, true);
    EXPECT_EQ(s.type, EmptyState::Type::NoResults);
    EXPECT_EQ(s.searchText, "cats, GIF");
    EXPECT_EQ(chooseEmptyState(true, "dogs", tokens, false, true).searchText, "dogs");
    EXPECT_EQ(chooseEmptyState(true, "", {}, true, false).type, EmptyState::Type::Syncing);
    // The last argument separates the two remaining states: false offers a first image with
    // samples, true gives the plain "No cards".
    s = chooseEmptyState(true, "", {}, false, false);
    EXPECT_EQ(s.title, "Add your first image");
    EXPECT_TRUE(s.showSamples);
    s = chooseEmptyState(true, "", {}, false, true);
    EXPECT_EQ(s.title, "No cards");
    EXPECT_FALSE(s.showSamples);
    EXPECT_EQ(chooseEmptyState(false, "x", {}, false, true).type, EmptyState::Type::None);
}

TEST(HeroGeometry, TargetsAndAnchor)
{
    const hero::Viewport v{QSizeF(1400, 900), 0, true};
    const QRectF image = hero::imageTargetRect(1.0, v);
    // W = 1056, availW = 1000, availH = 772: a square 772 wide, centred.
    EXPECT_DOUBLE_EQ(image.width(), 772);
    // The square is centred in the 1000 points and then moved by the 28-point margin: 114 + 28 =
    // 142.
    EXPECT_DOUBLE_EQ(image.x(), (1000 - 772) * 0.5 + 28);
    EXPECT_DOUBLE_EQ(image.y(), (900 - 772) * 0.5);
    hero::Viewport noPanel = v;
    noPanel.panelVisible = false;
    // Without the panel the width is 1400 - 2 * 28 = 1344. The ratio is height over width, so 0.1
    // gives a height of 134.4, which fits.
    EXPECT_DOUBLE_EQ(hero::imageTargetRect(0.1, noPanel).width(), 1344);
    // A ratio of zero must not lead to a division that yields an infinite or undefined size.
    const QRectF flat = hero::imageTargetRect(0, v);
    EXPECT_TRUE(std::isfinite(flat.width()) && std::isfinite(flat.height()));
    const QRectF note = hero::noteTargetRect(v);
    EXPECT_EQ(note, QRectF((1056 - 760) * 0.5, 96, 760, 460));
    EXPECT_EQ(hero::zoomAnchor(std::nullopt, QSizeF(100, 100)), QPointF(0.5, 0.5));
    // The anchor is the card's centre as a fraction of the viewport: 50 / 1000 and 50 / 500.
    EXPECT_EQ(hero::zoomAnchor(QRectF(0, 0, 100, 100), QSizeF(1000, 500)), QPointF(0.05, 0.1));
    // The centre (5005, -895) would give 5.005 and -1.79, so both are clamped to the range -0.2 to
    // 1.2.
    EXPECT_EQ(hero::zoomAnchor(QRectF(5000, -900, 10, 10), QSizeF(1000, 500)), QPointF(1.2, -0.2));
}

TEST(Flow, RowsSizesAndAlignment)
{
    const std::vector<QSizeF> three{{40, 20}, {40, 30}, {40, 10}};
    // Two items need 40 + 8 + 40 = 88 of the 100 points. A third would need 136, so it starts a
    // new row.
    const auto rows = flowRows(three, 100, 8);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].indices, std::vector<int>({0, 1}));
    EXPECT_DOUBLE_EQ(rows[0].width, 88);
    EXPECT_DOUBLE_EQ(rows[1].width, 40);
    EXPECT_EQ(flowSize(rows, 100, 8), QSizeF(100, 30 + 8 + 10));
    // An item wider than the row still gets a row, with no empty one before it, and the reported
    // width stays at the 100 offered.
    const auto wide = flowRows({{150, 10}}, 100, 8);
    EXPECT_EQ(wide.size(), 1u);
    EXPECT_EQ(flowSize(wide, 100, 8).width(), 100);
    EXPECT_EQ(flowRows(three, std::numeric_limits<double>::infinity(), 8).size(), 1u);
    EXPECT_EQ(flowPositions({{40, 10}}, 100, 8, Qt::AlignHCenter)[0], QPointF(30, 0));
    EXPECT_EQ(flowPositions({{40, 10}}, 100, 8, Qt::AlignRight)[0], QPointF(60, 0));
}


TEST(HoverHandOff, FreshPositionOnlyForTheSameClip)
{
    ManualClock clock;
    HoverPlayback playback(clock);
    QObject player;
    // The live position is read through the "position" property, so a plain QObject can play the
    // player.
    player.setProperty("position", 1200);
    playback.started("A", &player);
    EXPECT_EQ(playback.take("A"), 1200); // live player
    playback.stopped("A", &player, 3000);
    clock.advance(1500);
    EXPECT_EQ(playback.take("A"), 3000);
    EXPECT_EQ(playback.take("A"), std::nullopt); // taken once

    playback.stopped("A", &player, 3000);
    // Exactly 2000 ms already counts as too old, while 1500 ms above was still fresh.
    clock.advance(2000);
    EXPECT_EQ(playback.take("A"), std::nullopt); // 2 s or older
    playback.stopped("A", &player, 3000);
    EXPECT_EQ(playback.take("B"), std::nullopt);
    EXPECT_EQ(playback.take("A"), std::nullopt); // another clip's take cleared it
    // Position 0 is not handed over, as there is nothing to resume.
    playback.stopped("A", &player, 0);
    EXPECT_EQ(playback.take("A"), std::nullopt);

    QObject second;
    playback.started("A", &player);
    playback.started("B", &second);
    // A's stop arrives after B has started. It must leave B's player in place, whose position is
    // then read live as 700.
    playback.stopped("A", &player, 500); // does not clear B's ownership
    second.setProperty("position", 700);
    EXPECT_EQ(playback.take("B"), 700);
}
