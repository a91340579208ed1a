// The desktop search index: what an item holds, the FTS5 file and its
// queries, the indexer's lifecycle over a real library (debounce on a manual
// clock), and the search providers' answers.
#include "integration/SearchProviders.h"
#include "integration/DesktopSearchIndexer.h"
#include "integration/DesktopSearchThumbnailFiles.h"
#include "media/Fixtures.h"
#include "media/Vips.h"
#include "store/StoreFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::integration;

namespace {

// --- Items --------------------------------------------------------------------

TEST(DesktopSearchItem, SnapshotsBecomeItemsByTheAttributeRules)
{
    DesktopSearchSnapshot s;
    s.identifier = QStringLiteral("x-coredata://S/Clip/p1");
    // Present but empty: it must not add a blank first line to the text content, which joins only
    // the parts that hold something.
    s.ocrText = QString();
    s.noteText = QStringLiteral("note");
    s.summary = QStringLiteral("summary");
    s.keywords = {QStringLiteral("older"), QStringLiteral("newer"), QStringLiteral("Board")};
    s.sourceURL = QStringLiteral("https://example.com/a");
    SearchableItem item = searchableItem(s);
    EXPECT_EQ(item.textContent, QStringLiteral("note\nsummary"));
    EXPECT_EQ(item.contentDescription, QStringLiteral("summary"));
    // The keywords keep the snapshot's order; the item neither sorts nor merges them.
    EXPECT_EQ(item.keywords, s.keywords);
    EXPECT_EQ(item.url, s.sourceURL);
    EXPECT_EQ(item.domain, QStringLiteral("clips"));

    // A missing summary and an empty one differ. Without one the note becomes the description; an
    // empty one is kept as the description, and only the text content leaves it out.
    s.summary.reset();
    EXPECT_EQ(searchableItem(s).contentDescription, QStringLiteral("note"));
    s.summary = QString();
    EXPECT_EQ(searchableItem(s).contentDescription, QString()) << "an empty summary is still the description";
    EXPECT_EQ(searchableItem(s).textContent, QStringLiteral("note"));

    s.kind = store::ClipKind::Note;
    s.filePath = QStringLiteral("/etc/hostname");
    EXPECT_FALSE(searchableItem(s).thumbnailJPEG) << "notes never carry a picture";
    EXPECT_EQ(searchableItem(s).contentType, QStringLiteral("text"));
}

// A thumbnail as the desktop would decode it; null when there is none.
QImage decodedThumbnail(const std::optional<QByteArray>& jpeg)
{
    // FF D8 are the first two bytes of a JPEG, so a thumbnail in another format counts as none.
    // The null image returned here has the size 0 × 0, which the table of cases below uses to mean
    // "no thumbnail".
    if (!jpeg || !jpeg->startsWith("\xFF\xD8"))
        return {};
    return QImage::fromData(*jpeg, "JPEG");
}

// The longer side of a thumbnail is at most 256 pixels and the proportions stay: 1000 × 500
// becomes 256 × 128, while 40 × 30 is left as it is. Files that cannot be read as a picture give
// no thumbnail instead of failing the item.
TEST(DesktopSearchItem, ThumbnailsAreSmallJPEGsOfTheFileForEveryKindButNotes)
{
    media::ensureVips();
    QTemporaryDir dir;
    const QString wide = media::test::writeSolid(dir.filePath("wide.png"), 1000, 500, Qt::green);
    const QString tiny = media::test::writeSolid(dir.filePath("tiny.jpg"), 40, 30, Qt::green);
    // Stored as 600 × 300 but shown upright as 300 × 600, hence the expected 128 × 256. A
    // thumbnail made without regard to the orientation would be 256 × 128.
    const QString rotated = media::test::writeOrientedJPEG(dir.filePath("rotated.jpg"), 600, 300, 6);
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all\n");
    text.close();

    struct Case {
        const char* name;
        store::ClipKind kind;
        std::optional<QString> file;
        QSize expected; // 0 × 0: no thumbnail
    };
    const Case cases[] = {
        {"image with a file", store::ClipKind::Image, wide, {256, 128}},
        {"small image, never enlarged", store::ClipKind::Image, tiny, {40, 30}},
        {"link with a picture file", store::ClipKind::Link, wide, {256, 128}},
        {"note with a picture file", store::ClipKind::Note, wide, {0, 0}},
        {"image without a file", store::ClipKind::Image, std::nullopt, {0, 0}},
        {"missing file", store::ClipKind::Image, dir.filePath("gone.jpg"), {0, 0}},
        {"file that is no image", store::ClipKind::Image, text.fileName(), {0, 0}},
        {"a folder", store::ClipKind::Image, dir.path(), {0, 0}},
        {"rotated JPEG", store::ClipKind::Image, rotated, {128, 256}},
    };
    for (const Case& c : cases) {
        DesktopSearchSnapshot s;
        s.identifier = QStringLiteral("x-coredata://S/Clip/p1");
        s.kind = c.kind;
        s.filePath = c.file;
        const SearchableItem item = searchableItem(s);
        const QImage decoded = decodedThumbnail(item.thumbnailJPEG);
        EXPECT_EQ(decoded.size(), c.expected) << c.name;
        // The size alone would not tell a missing thumbnail from one that does not decode, as both
        // come out as 0 × 0.
        EXPECT_EQ(item.thumbnailJPEG.has_value(), !c.expected.isEmpty()) << c.name;
    }

    // Stored left red, right blue with orientation 6 (turn clockwise): shown
    // red on top, blue below.
    DesktopSearchSnapshot s;
    s.filePath = rotated;
    const QImage shown = decodedThumbnail(desktopSearchThumbnail(s));
    ASSERT_FALSE(shown.isNull());
    // The picture is 128 × 256 and its colours meet near y = 128. The samples are taken close to
    // the ends, away from the blended edge, and the limits leave room for JPEG losses.
    const QColor top = shown.pixelColor(64, 10);
    const QColor bottom = shown.pixelColor(64, 245);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 60);
}

// Runs the indexer over a real library in a temporary folder and reads the result through a
// connection of its own, so the tests see what reached the file rather than what the indexer
// remembers. Time passes only through clock.advance(), and work done on other threads is seen only
// after settle().
class DesktopSearchLibrary : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        indexPath = DesktopSearchIndexDatabase::pathIn(root.path());
    }
    void TearDown() override
    {
        // The indexer works on the fixture's container, so it has to end before StoreTest takes
        // that down.
        indexer.reset();
        StoreTest::TearDown();
    }

    // Stands for a launch of the application: after it returns, the first indexing or the emptying
    // of the index has ended.
    void startIndexer()
    {
        indexer = std::make_unique<DesktopSearchIndexer>(controller->container(), *defaults, clock, root.path());
        indexer->start();
        settle();
    }

    // Lets the reads and writes asked for so far end, then their answers
    // reach the GUI thread.
    void settle()
    {
        // An answer delivered to the GUI thread can ask for more work, for example the write after
        // a read, so a single round would return too early.
        for (int i = 0; i < 3; ++i) {
            if (indexer)
                indexer->waitForIdle();
            QCoreApplication::processEvents();
        }
    }

    DesktopSearchIndexDatabase& db()
    {
        // Opened at the first use, since the indexer may not have made the file before, and kept
        // open for the rest of the test. A test that writes items without an indexer gets its
        // index file from this call.
        if (!reader.isOpen())
            EXPECT_TRUE(reader.open(indexPath).ok());
        return reader;
    }

    std::optional<SearchableItem> itemOf(store::Clip* clip) { return db().item(clip->objectID().uriString()); }
    // An item written straight into the index.
    static SearchableItem searchable(const char* id, const char* title, const char* text, const char* type)
    {
        SearchableItem i;
        i.identifier = QString::fromLatin1(id);
        i.contentType = QString::fromLatin1(type);
        i.title = QString::fromUtf8(title);
        i.textContent = QString::fromUtf8(text);
        return i;
    }

    QString indexPath;
    std::unique_ptr<DesktopSearchIndexer> indexer;
    DesktopSearchIndexDatabase reader;
};

// Pins down which fields a snapshot takes from a clip and in what order.
TEST_F(DesktopSearchLibrary, SnapshotTitlesAndKeywordsComeFromTheClip)
{
    // A title of nothing but spaces still counts as the clip's own: the snapshot has no title and
    // does not fall back to the AI title.
    auto* blank = newClip("  ");
    blank->setAiTitle(QStringLiteral("Sunset"));
    // With no title at all the AI title is used, without its surrounding spaces.
    auto* ai = newClip();
    ai->setAiTitle(QStringLiteral(" Sunset "));
    // A kind the application does not list is treated as an image.
    ai->setKind(QStringLiteral("gif"));
    auto* older = newTag("older");
    auto* newer = newTag("newer");
    // Added in the opposite order on purpose. The expected keywords follow neither this order nor
    // the alphabet, and the collection's name comes after the tags.
    ai->addTag(newer);
    ai->addTag(older);
    newCollection("Board")->addClip(ai);
    save();
    EXPECT_FALSE(DesktopSearchSnapshot::of(*blank, root.path()).title);
    const DesktopSearchSnapshot s = DesktopSearchSnapshot::of(*ai, root.path());
    EXPECT_EQ(s.title, QStringLiteral("Sunset"));
    EXPECT_EQ(s.kind, store::ClipKind::Image);
    EXPECT_EQ(s.keywords, (QStringList{"older", "newer", "Board"}));
    EXPECT_EQ(s.identifier, ai->objectID().uriString());
}

// --- The index file --------------------------------------------------------------

// Words that collide: a short word begins no longer one, function words are
// not searched, and terms made only of them find the titles holding them.
TEST_F(DesktopSearchLibrary, TheIndexSearchesWordsAsAPersonMeansThem)
{
    const auto item = [](const char* id, const char* title, const char* text) { return searchable(id, title, text, "note"); };
    ASSERT_TRUE(db().write({item("soup", "Tomato soup", "tomatoes, basil and the stock"),
                            item("list", "Reading list", "things to read on the train"),
                            item("tom", "Tom's notes", "the meeting with Tom"),
                            item("play", "To be or not to be", "a quote"),
                            item("info", "Infographics", "charts for the meeting"),
                            item("office", "The Office quotes", "funny")})
                    .ok());
    auto found = [&](QStringList terms) {
        QStringList ids = db().search(terms, 10);
        // The order is thrown away here: these cases are about which items match, and ranking has
        // a test of its own.
        ids.sort();
        return ids;
    };
    // "to" finds only the play: it is too short to begin "Tomato" or "Tom's", and as a function
    // word it is looked up in titles, so the list's "things to read" does not count. Next to
    // "meeting", "the" is dropped, which brings in both items about a meeting. "tom" is long
    // enough to begin a word and finds "Tomato" too. "in" stands in no title and does not begin
    // "Infographics".
    const struct {
        QStringList terms;
        QStringList ids;
    } cases[] = {
        {{"tomato", "soup"}, {"soup"}},
        {{"to"}, {"play"}},
        {{"the"}, {"office"}},
        {{"to", "be", "or", "not", "to", "be"}, {"play"}},
        {{"the", "meeting"}, {"info", "tom"}},
        {{"tom"}, {"soup", "tom"}},
        {{"toma"}, {"soup"}},
        {{"info"}, {"info"}},
        {{"in"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.terms), c.ids) << c.terms.join(u' ').toStdString();
}

// Covers ranking, the treatment of terms as plain text, and replacing and removing items, in that
// order; each part builds on the items left by the one before.
TEST_F(DesktopSearchLibrary, TheIndexFindsWordPrefixesBestFirstAndTakesTermsAsText)
{
    const auto item = [](const char* id, const char* title, const char* text) { return searchable(id, title, text, "image"); };
    ASSERT_TRUE(db().write({item("a", "blue poster", "nothing"), item("b", "other", "a poster in the text"),
                            item("c", "Café", "menu")})
                    .ok());
    EXPECT_EQ(db().search({"post"}, 10), (QStringList{"a", "b"})) << "the title weighs more than the text";
    // All terms have to match: "b" holds "poster" but not "blue".
    EXPECT_EQ(db().search({"blue", "post"}, 10), QStringList{"a"});
    // Accents are ignored in the comparison, so the plain spelling finds "Café".
    EXPECT_EQ(db().search({"cafe"}, 10), QStringList{"c"});
    // A whole word ranks above the start of one, even in the weaker column.
    ASSERT_TRUE(db().write({item("d", "posters and posting", "postcards"), item("e", "notes", "a long text on a post")})
                    .ok());
    // Only "e" has the word "post" itself, and only in its text; "a", "b" and "d" have longer
    // words that begin with it. The order among those three is left open, hence the sort before
    // the second comparison.
    QStringList found = db().search({"post"}, 10);
    EXPECT_EQ(found.value(0), QStringLiteral("e"));
    found.sort();
    EXPECT_EQ(found, (QStringList{"a", "b", "d", "e"}));
    // The limit cuts the ranked list, so a limit of 1 gives the best match and not the first one
    // stored.
    EXPECT_EQ(db().search({"post"}, 1), QStringList{"e"});
    EXPECT_EQ(db().search({"blue", "post"}, 10), QStringList{"a"});
    ASSERT_TRUE(db().remove({"d", "e"}).ok());
    // Quotes, operators, column filters and a star mean something in FTS5's query language, and
    // the last string is SQL. All of them have to be searched for as ordinary text.
    for (const char* hostile : {"\"", "a\" OR \"b", "NEAR(a b)", "title:blue", "*", "'); DROP TABLE items; --"})
        EXPECT_NO_FATAL_FAILURE(db().search({QString::fromLatin1(hostile)}, 10)) << hostile;
    EXPECT_EQ(db().search({"title:blue"}, 10), QStringList{}) << "a column filter is only text";
    // "a", "b" and "c" are left: "d" and "e" were removed, and none of the strings above changed
    // the table.
    EXPECT_EQ(db().count(), 3);

    ASSERT_TRUE(db().write({item("a", "renamed", "")}).ok());
    EXPECT_EQ(db().search({"blue"}, 10), QStringList{}) << "writing an item again replaces it";
    EXPECT_EQ(db().count(), 3);
    // Removing an identifier that is not in the index is no error; the known one in the same call
    // is still removed.
    ASSERT_TRUE(db().remove({"a", "zz"}).ok());
    EXPECT_EQ(db().count(), 2);
    ASSERT_TRUE(db().clearDomain(kDesktopSearchDomain).ok());
    EXPECT_EQ(db().count(), 0);
}

// --- The lifecycle ---------------------------------------------------------------

TEST_F(DesktopSearchLibrary, TheFirstLaunchIndexesTheLibraryOnceAndMarksIt)
{
    for (int i = 0; i < 450; ++i)
        newClip(QStringLiteral("clip %1").arg(i));
    save();
    startIndexer();
    EXPECT_EQ(db().count(), 450) << "three batches";
    EXPECT_TRUE(defaults->boolValue(storedName(SettingsKey::DesktopSearchBackfilled)));

    // Emptied behind the indexer's back while the mark in the settings stays. If the next launch
    // went by the contents of the index instead of the mark, the 450 clips would be back.
    ASSERT_TRUE(db().clearDomain(kDesktopSearchDomain).ok());
    indexer.reset();
    startIndexer();
    EXPECT_EQ(db().count(), 0) << "a later launch indexes nothing by itself";
}

// Quitting while the first launch indexes a library whose clips all have
// pictures: the indexer goes without writing the batches after the one
// under way, the library is not marked indexed, and the next launch goes on
// after the last batch written instead of starting again.
TEST_F(DesktopSearchLibrary, AQuitStopsTheFirstIndexingBetweenBatchesAndTheNextLaunchGoesOn)
{
    // Exactly three full batches, so that a count of written items shows at once whether a batch
    // was cut in the middle.
    constexpr int kClips = 3 * DesktopSearchIndexer::kBatchSize;
    media::ensureVips();
    // One picture shared by all clips; a thumbnail is still made for each item, which makes a
    // batch take long enough for the stop to come before the last one.
    media::test::writeSolid(root.file(QStringLiteral("poster.png")), 160, 80, Qt::red);
    QList<store::Clip*> clips;
    for (int i = 0; i < kClips; ++i)
        clips << newClip(QStringLiteral("clip %1").arg(i), QStringLiteral("poster.png"));
    save();
    // Not startIndexer(), which would wait until the whole library is indexed and leave nothing to
    // interrupt.
    indexer = std::make_unique<DesktopSearchIndexer>(controller->container(), *defaults, clock, root.path());
    indexer->start();
    // One limit of a minute for both waits below, so a stalled indexer fails the test instead of
    // hanging it.
    QElapsedTimer waited;
    waited.start();
    // The GUI thread goes on taking events meanwhile, as the application's does.
    while (!QFile::exists(indexPath) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Reads the row id of the last clip of the last recorded batch; 0 means that no batch has been
    // recorded yet.
    const auto recorded = [&] { return defaults->intValue(storedName(SettingsKey::DesktopSearchBackfillCursor)); };
    // The record is made after the batch is in the file, so the file's existence is not enough.
    // Events have to be processed for the record to arrive.
    while (recorded() == 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(db().count(), 1) << "the first batch was written";
    indexer.reset(); // what quitting does
    // Counted after the indexer is gone, when nothing can write to the index any more.
    const int written = db().count();
    EXPECT_LT(written, kClips) << "the batches after the stop are not written";
    EXPECT_FALSE(defaults->boolValue(storedName(SettingsKey::DesktopSearchBackfilled)));
    const qint64 cursor = recorded();
    // Resuming depends on this value: a next launch that found 0 would start from the beginning.
    ASSERT_GT(cursor, 0) << "the last batch written is recorded";
    EXPECT_EQ(written % DesktopSearchIndexer::kBatchSize, 0) << "whole batches only";
    // The last clip of a batch written (a later batch may have been written
    // as the indexer went, before its record reached the settings).
    const auto lastOfBatch = std::find_if(clips.begin(), clips.begin() + written, [&](store::Clip* clip) {
        return clip->objectID().rowId() == cursor;
    });
    // The recorded clip has to be among those written. A record ahead of the index would make the
    // next launch skip clips that were never indexed.
    ASSERT_NE(lastOfBatch, clips.begin() + written);
    // The position counted from 1 must be a multiple of the batch size: the clip at index
    // kBatchSize - 1 closes the first batch, the one at 2 * kBatchSize - 1 the second.
    EXPECT_EQ((lastOfBatch - clips.begin() + 1) % DesktopSearchIndexer::kBatchSize, 0);

    // What the first launch wrote is not written again: an entry taken out
    // of the index by hand stays out.
    ASSERT_TRUE(db().remove({clips.first()->objectID().uriString()}).ok());
    startIndexer();
    // One less than all, because the entry removed by hand lies before the cursor and is not
    // visited again.
    EXPECT_EQ(db().count(), kClips - 1) << "the next launch indexes the rest of the library";
    EXPECT_FALSE(itemOf(clips.first()));
    EXPECT_TRUE(itemOf(clips.last()));
    EXPECT_TRUE(defaults->boolValue(storedName(SettingsKey::DesktopSearchBackfilled)));
    // Once the library is marked as indexed the cursor has done its work and goes back to 0.
    EXPECT_EQ(defaults->intValue(storedName(SettingsKey::DesktopSearchBackfillCursor)), 0);
}

// Every save starts the pause again, so ten saves in a row lead to a single write that holds the
// last title.
TEST_F(DesktopSearchLibrary, ABurstOfSavesGivesOneWriteOneAndAHalfSecondsAfterTheLast)
{
    // Marks the first indexing as done, so that the clip can reach the index only through the
    // delayed write under test.
    defaults->setValue(storedName(SettingsKey::DesktopSearchBackfilled), true);
    startIndexer();
    auto* clip = newClip("first");
    for (int i = 0; i < 10; ++i) {
        clip->setTitle(QStringLiteral("title %1").arg(i));
        save();
        settle();
        // Also runs after the last save, so 100 ms of the pause have already gone when the loop
        // ends.
        clock.advance(100);
    }
    settle();
    clock.advance(1399); // 1.499 s after the last save
    settle();
    EXPECT_FALSE(itemOf(clip)) << "nothing is written before the pause ends";
    // 100 + 1399 + 1 = 1500 ms since the last save: the pause ends exactly here.
    clock.advance(1);
    settle();
    ASSERT_TRUE(itemOf(clip));
    EXPECT_EQ(itemOf(clip)->title, QStringLiteral("title 9"));
    // The write must not leave a timer behind that would write the same clip again.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// Three ways for a change to arrive: a deletion, which is written at once, a renamed tag, which
// changes clips that were not edited themselves, and a save made in another context.
TEST_F(DesktopSearchLibrary, DeletionsRenamesAndBackgroundSavesReachTheIndex)
{
    auto* clip = newClip("kept");
    auto* gone = newClip("gone");
    auto* tag = newTag("sketch");
    clip->addTag(tag);
    save();
    startIndexer();
    ASSERT_TRUE(itemOf(gone));

    ctx().deleteObject(gone);
    // Taken before the save that carries out the deletion; the object itself is not used after
    // that.
    const QString goneID = gone->objectID().uriString();
    save();
    settle();
    EXPECT_FALSE(db().item(goneID)) << "a deletion is not debounced";

    // Only the tag is edited. The indexer has to find the clips that carry it, since their
    // keywords hold its title.
    tag->setTitle(QStringLiteral("drawing"));
    save();
    clock.advance(DesktopSearchIndexer::kFlushDelayMs);
    settle();
    EXPECT_TRUE(itemOf(clip)->keywords.contains(QStringLiteral("drawing")));

    // A clip saved by another context (an import, the analysis).
    QString otherID;
    {
        // The context lives only in this block. Its clip has to reach the index through the
        // container, without anything being done in the main context.
        auto other = controller->container().newContext();
        auto* c = other->insert<store::Clip>();
        c->setId(QUuid::createUuid());
        c->setTitle(QStringLiteral("from the background"));
        ASSERT_TRUE(other->save().ok());
        otherID = c->objectID().uriString();
    }
    // Settled before the clock moves, so that word of the other context's save can arrive first: a
    // pause that began after the advance would not have run out.
    settle();
    clock.advance(DesktopSearchIndexer::kFlushDelayMs);
    settle();
    ASSERT_TRUE(db().item(otherID));
    EXPECT_EQ(db().item(otherID)->title, QStringLiteral("from the background"));
}

TEST_F(DesktopSearchLibrary, SwitchingOffEmptiesTheIndexAndRecordsNothingUntilOnAgain)
{
    auto* clip = newClip("a");
    save();
    startIndexer();
    bool done = false;
    // The choice is stored and the index emptied, and the callback reports the end of that work.
    indexer->setEnabled(false, [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(db().count(), 0);
    // The default given here is true, so a false answer proves that the choice was really stored.
    EXPECT_FALSE(defaults->boolValue(storedName(SettingsKey::DesktopSearchEnabled), true));

    clip->setTitle(QStringLiteral("b"));
    auto* other = newClip("c");
    save();
    EXPECT_EQ(clock.pendingTimers(), 0) << "saves are not recorded while off";
    // Deleted while indexing is off, so the indexer is not told. Switching on again must read the
    // library as it is then, not catch up on changes.
    ctx().deleteObject(other);
    save();
    settle();

    done = false;
    indexer->setEnabled(true, [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    // Only the remaining clip, with the title it was given while indexing was off.
    EXPECT_EQ(db().count(), 1);
    EXPECT_EQ(itemOf(clip)->title, QStringLiteral("b"));
}

// Covers a setting changed while no indexer is running: the launch itself has to clear what an
// earlier one left in the index.
TEST_F(DesktopSearchLibrary, ALaunchWithIndexingOffEmptiesTheIndex)
{
    auto* clip = newClip("a");
    save();
    startIndexer();
    ASSERT_EQ(db().count(), 1);
    // Removed before the setting changes, so that this indexer cannot react to it.
    indexer.reset();
    defaults->setValue(storedName(SettingsKey::DesktopSearchEnabled), false);
    startIndexer();
    EXPECT_EQ(db().count(), 0);
    EXPECT_FALSE(itemOf(clip));
}

// --- Providers --------------------------------------------------------------------

TEST_F(DesktopSearchLibrary, ProvidersAnswerFromTheIndexAndOpenTheChosenClip)
{
    auto* poster = newClip("Blue poster");
    poster->addTag(newTag("print"));
    auto* note = newClip();
    note->setKind(store::ClipKind::Note);
    note->setNote(QStringLiteral("poster ideas"));
    save();
    startIndexer();

    QStringList opened;
    QStringList launched;
    // Declared before the providers, which keep using it, so it is destroyed after them.
    DesktopSearchResults results(indexPath, [&](const QString& id) { opened << id; });
    GnomeSearchProvider gnome(results, [&](const QString& text) { launched << text; });
    KRunnerProvider krunner(results);

    const QStringList ids = gnome.resultSet({QStringLiteral("post")}).result();
    // Both hold a word beginning with "post"; the clip with it in the title comes before the note
    // with it in the text.
    EXPECT_EQ(ids, (QStringList{poster->objectID().uriString(), note->objectID().uriString()}));
    EXPECT_EQ(gnome.resultSet({QStringLiteral("blue")}).result(), QStringList{poster->objectID().uriString()});

    const auto metas = gnome.resultMetas(ids + QStringList{QStringLiteral("x-coredata://S/Clip/p999")}).result();
    ASSERT_EQ(metas.size(), 2) << "unknown identifiers are left out";
    EXPECT_EQ(metas[0].value("name").toString(), QStringLiteral("Blue poster"));
    // An image without text of its own is described by its kind and its tags, with a middle dot
    // between them.
    EXPECT_EQ(metas[0].value("description").toString(), QStringLiteral("Image \u00B7 print"));
    // The note has no title, so its kind serves as the name and its text as the description.
    EXPECT_EQ(metas[1].value("name").toString(), QStringLiteral("Note"));
    EXPECT_EQ(metas[1].value("description").toString(), QStringLiteral("poster ideas"));
    EXPECT_EQ(metas[1].value("gicon").toString(), QStringLiteral("text-x-generic"));

    gnome.ActivateResult(ids[1], {}, 0);
    gnome.LaunchSearch({QStringLiteral("blue"), QStringLiteral("post")}, 0);
    EXPECT_EQ(opened, QStringList{ids[1]});
    EXPECT_EQ(launched, QStringList{QStringLiteral("blue post")});

    const auto matches = krunner.matches(QStringLiteral("poster")).result();
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].id, ids[0]);
    EXPECT_GT(matches[0].relevance, matches[1].relevance);
    EXPECT_EQ(matches[1].properties.value("subtext").toString(), QStringLiteral("poster ideas"));
    // Possible matches, ranked among other runners' results; a title typed
    // whole is an exact match.
    EXPECT_EQ(matches[0].type, 30);
    EXPECT_EQ(matches[1].type, 30);
    // Case is ignored when the typed text is compared with the title. The whole title gives 100,
    // where "poster" alone gave 30.
    EXPECT_EQ(krunner.matches(QStringLiteral("blue POSTER")).result().value(0).type, 100);
    krunner.Run(ids[0], QString());
    EXPECT_EQ(opened.last(), ids[0]);
    EXPECT_TRUE(krunner.matches(QStringLiteral("zzqx")).result().isEmpty());
}

// The index keeps each thumbnail as bytes, but GNOME is given the path of a file. The test follows
// that file from its creation through its loss to its removal with the item; KRunner gets the
// pixels themselves.
TEST_F(DesktopSearchLibrary, PicturesReachTheDesktopAsFilesThatGoWithTheirItems)
{
    media::ensureVips();
    media::test::writeSolid(root.file(QStringLiteral("poster.png")), 800, 400, Qt::red);
    auto* poster = newClip("Poster", QStringLiteral("poster.png"));
    // Its picture does not exist: the clip is indexed all the same and falls back to a themed
    // icon.
    auto* lost = newClip("Poster lost", QStringLiteral("missing.png"));
    save();
    startIndexer();
    ASSERT_TRUE(itemOf(poster) && itemOf(poster)->thumbnailJPEG);
    EXPECT_FALSE(itemOf(lost)->thumbnailJPEG);

    DesktopSearchResults results(indexPath, [](const QString&) {});
    GnomeSearchProvider gnome(results, {});
    const QString posterID = poster->objectID().uriString();
    const auto metas = gnome.resultMetas({posterID, lost->objectID().uriString()}).result();
    ASSERT_EQ(metas.size(), 2);
    const QString icon = metas[0].value("gicon").toString();
    // A second object on the same index path arrives at the same file names, so indexer and
    // providers need not tell each other where a picture is.
    const DesktopSearchThumbnailFiles files(indexPath);
    EXPECT_EQ(icon, files.pathFor(posterID));
    EXPECT_TRUE(icon.startsWith(root.path() + QLatin1Char('/')));
    QFile file(icon);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the icon is a file the desktop can read";
    EXPECT_EQ(file.readAll(), *itemOf(poster)->thumbnailJPEG);
    file.close();
    // The pictures show the user's own items, so neither the group nor others may read the folder.
    EXPECT_EQ(QFileInfo(files.folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions{});
    EXPECT_EQ(metas[1].value("gicon").toString(), QStringLiteral("image-x-generic"));

    KRunnerProvider krunner(results);
    const auto matches = krunner.matches(QStringLiteral("poster")).result();
    ASSERT_EQ(matches.size(), 2);
    for (const KRunnerMatch& m : matches) {
        const bool pictured = m.id == posterID;
        EXPECT_EQ(m.properties.contains(QStringLiteral("icon-data")), pictured) << m.text.toStdString();
        if (!pictured)
            continue;
        const auto data = m.properties.value(QStringLiteral("icon-data")).value<KRunnerIconData>();
        // The 800 × 400 picture scaled down to fit 256.
        EXPECT_EQ(QSize(data.width, data.height), QSize(256, 128));
        EXPECT_EQ(data.channels, 3);
        // The receiver finds each row by the stride, so the data has to hold stride times height
        // bytes: with packed rows of 256 × 3 = 768 bytes that is 768 × 128 = 98304.
        EXPECT_EQ(data.data.size(), qsizetype(data.rowStride) * data.height);
        // The first byte is the red value of the first pixel. With the channels in the order blue,
        // green, red it would be close to 0.
        EXPECT_GT(uchar(data.data.at(0)), 200) << "red, as the file";
        EXPECT_EQ(m.iconName, QStringLiteral("image-x-generic")) << "the themed icon stays as a fallback";
    }

    // As when something outside the application clears the folder: the next request has to make
    // the file again under the same path.
    QFile::remove(icon);
    EXPECT_EQ(gnome.resultMetas({posterID}).result()[0].value("gicon").toString(), icon);
    EXPECT_TRUE(QFileInfo::exists(icon)) << "a lost file is written again from the index";

    ctx().deleteObject(poster);
    save();
    settle();
    EXPECT_FALSE(QFileInfo::exists(icon)) << "a deleted item takes its file along";
}

// Builds an index with the older table, which kept the path of a picture in a text column, and
// opens it with today's code. The rows have to survive, and the new column has to take thumbnails.
TEST(DesktopSearchProviders, AnIndexFromBeforeThumbnailsGainsTheirColumn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("SearchIndex.sqlite");
    {
        // The block closes this connection before the database class opens the same file.
        os::Connection old;
        ASSERT_TRUE(old.open(path).ok());
        ASSERT_TRUE(old.exec(QStringLiteral("CREATE TABLE items(rowid INTEGER PRIMARY KEY, identifier TEXT NOT NULL "
                                            "UNIQUE, domain TEXT NOT NULL, contentType TEXT NOT NULL, title TEXT, "
                                            "description TEXT, keywords TEXT, createdAt REAL, url TEXT, thumbnail TEXT)"))
                        .ok());
        ASSERT_TRUE(old.exec(QStringLiteral("INSERT INTO items(identifier, domain, contentType, thumbnail) "
                                            "VALUES('old', 'clips', 'image', '/some/file.jpg')"))
                        .ok());
    }
    DesktopSearchIndexDatabase db;
    ASSERT_TRUE(db.open(path).ok());
    ASSERT_TRUE(db.item(QStringLiteral("old")));
    // The old path is not mistaken for picture data: the item is there, without a thumbnail.
    EXPECT_FALSE(db.item(QStringLiteral("old"))->thumbnailJPEG);
    SearchableItem item;
    item.identifier = QStringLiteral("new");
    item.contentType = QStringLiteral("image");
    // The length is given because the bytes are data, not text: two for the JPEG start and four
    // letters.
    item.thumbnailJPEG = QByteArray("\xFF\xD8jpeg", 6);
    ASSERT_TRUE(db.write({item}).ok());
    EXPECT_EQ(db.item(QStringLiteral("new"))->thumbnailJPEG, item.thumbnailJPEG);
}

// The desktop may ask before anything was ever indexed, or where no index can be made. Both
// questions are then answered with empty lists.
TEST(DesktopSearchProviders, AMissingIndexFindsNothing)
{
    DesktopSearchResults results(QStringLiteral("/nonexistent/SearchIndex.sqlite"), [](const QString&) {});
    GnomeSearchProvider gnome(results, {});
    EXPECT_TRUE(gnome.resultSet({QStringLiteral("a")}).result().isEmpty());
    EXPECT_TRUE(gnome.resultMetas({QStringLiteral("a")}).result().isEmpty());
}

} // namespace
