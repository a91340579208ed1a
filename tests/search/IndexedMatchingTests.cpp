// The index's start-up build reads the saved rows directly, and the smart
// collections' library-wide scans work from the index: both must see each
// clip exactly as its objects do.
#include "SearchFixture.h"
#include "search/SmartCollections.h"
#include "search/TextTokens.h"

using namespace kovi;
using namespace kovi::search;

namespace {

// Spells a bag out as sorted words, each repeated as often as it is counted. Token ids depend on
// the vocabulary that gave them, so bags from two vocabularies can be compared by their texts but
// not by their ids.
QStringList textsOf(const TokenBag& bag, const TokenVocabulary& vocabulary)
{
    QStringList out;
    vocabulary.forEach([&](TokenId id, const QString& text) {
        for (uint32_t i = 0; i < bag.countOf(id); ++i)
            out << text;
    });
    // Vocabularies may list their words in different orders; sorting takes that difference out.
    out.sort();
    return out;
}

} // namespace

class IndexedMatchingTest : public test::SearchTest {
protected:
    // Clips whose values exercise every fact: kinds from the kind text and
    // file names, a host behind "www.", tags made out of row order and at
    // the same moment, titled and untitled collections, good and bad vectors.
    void makeLibrary()
    {
        auto* late = newTag("Street");
        auto* early = newTag("cats");
        auto* sameMoment = newTag("Paris");
        // "cats" is made after "Street" but dated 60 seconds before it, while "Paris" shares the
        // moment of "Street". Row order and date order therefore disagree, and one tie is left to
        // break.
        early->setCreatedAt(late->createdAt()->addSecs(-60));
        sameMoment->setCreatedAt(late->createdAt());
        auto* board = newCollection("Moodboard");
        auto* untitled = newCollection("x");
        // A collection without a title must add nothing to the clip's collection titles, not even
        // an empty string.
        untitled->setTitle(std::nullopt);

        auto* video = newClip("Cats in the City");
        video->setKind(store::ClipKind::Video);
        video->setOcrText(QStringLiteral("two cars"));
        video->setSummary(QStringLiteral("cities at night"));
        video->setNote(QStringLiteral("remember"));
        video->setSourceURL(QStringLiteral("https://www.Example.com/a"));
        video->addTag(sameMoment);
        video->addTag(late);
        video->addTag(early);
        video->addToCollection(board);
        video->addToCollection(untitled);
        video->setClipEmbedding(test::encodeVector({1, 0, 0, 0}));

        // No title, and a file extension in capitals, which must still count as a GIF.
        auto* files = newClip({}, QStringLiteral("loop.GIF"));
        files->setDocumentFileName(QStringLiteral("plan.pdf"));
        // Text that gives no host, so the clip must have none in the index either.
        files->setSourceURL(QStringLiteral("not a url"));
        files->addTag(early);
        files->setClipEmbedding(QStringLiteral("abc")); // malformed

        auto* note = newClip("car notes");
        note->setKind(store::ClipKind::Note);
        note->setDocumentFileName(QStringLiteral("Drawing.SVG"));
        note->setClipEmbedding(test::encodeVector({0, 1, 0, 0}));
        note->addToCollection(board);

        // A row of nulls: the start-up build must still count it and give it an entry.
        auto* bare = ctx().insert<store::Clip>(); // no values at all
        Q_UNUSED(bare);
        save();
        // The tests address these clips by position, in the order made above: 0 the video, 1 the
        // files, 2 the note, 3 the bare clip.
        clips = ctx().fetch<store::Clip>().value();
        ASSERT_EQ(clips.size(), 4);
    }

    QList<store::Clip*> clips;
};

TEST_F(IndexedMatchingTest, StartUpBuildHoldsWhatTheClipObjectsGive)
{
    // The library is saved before the index starts, so its entries come from the start-up build
    // and not from later updates.
    makeLibrary();
    startIndex();
    // A vocabulary apart from the index's, filled as the clips are analysed below.
    TokenVocabulary own;
    index->read([&](const SearchIndex::Data& d) {
        EXPECT_EQ(d.stats.docCount, clips.size());
        for (store::Clip* clip : clips) {
            SCOPED_TRACE(clip->title().value_or(QStringLiteral("<untitled>")).toStdString());
            const SearchIndex::Entry* e = d.entry(clip->objectID());
            ASSERT_NE(e, nullptr);
            const ClipFacts expected = ClipFacts::of(*clip);
            EXPECT_EQ(e->facts.kinds, expected.kinds);
            EXPECT_EQ(e->facts.sourceHost, expected.sourceHost);
            EXPECT_EQ(e->facts.tagTitles, expected.tagTitles);
            EXPECT_EQ(e->facts.createdAt, expected.createdAt);
            EXPECT_EQ(e->facts.titleLower, expected.titleLower);
            EXPECT_EQ(e->facts.collectionTitlesLower, expected.collectionTitlesLower);
            // The index keeps the collection titles twice, among the facts and in the scored
            // document, and the two must agree.
            EXPECT_EQ(e->doc.collectionTitlesLower, expected.collectionTitlesLower);

            const MatchTokens tokens = clipMatchTokens(analyzer, *clip, own);
            EXPECT_EQ(textsOf(e->own(), d.vocabulary), textsOf(tokens.own, own));
            EXPECT_EQ(textsOf(e->doc.tokens, d.vocabulary), textsOf(tokens.broad, own));

            const auto stored = clip->clipEmbedding();
            // A clip with no stored vector and one whose vector cannot be decoded both end as
            // nullopt, so the slots of the bare clip and of the files clip must be empty.
            const auto vector = stored ? decodeEmbeddingVector(*stored) : std::nullopt;
            const uint32_t slot = d.slotOf.value(clip->objectID());
            EXPECT_EQ(d.vectors.hasVector(slot), vector.has_value());
        }
    });
    // The facts themselves, for the clip that has them all.
    const ClipFacts video = ClipFacts::of(*clips[0]);
    // Ordered by date, with "cats" first. "Street" and "Paris" tie and keep the order they were
    // made in: sorting by name, or the order in which they were added to the clip, would put
    // "Paris" first.
    EXPECT_EQ(video.tagTitles, (QStringList{"cats", "Street", "Paris"}));
    EXPECT_EQ(video.sourceHost, QStringLiteral("example.com"));
    EXPECT_EQ(video.collectionTitlesLower, QStringList{"moodboard"});
    const ClipFacts files = ClipFacts::of(*clips[1]);
    // Kinds are a bit set with one bit for each KindFilter value. Here "loop.GIF" gives both Image
    // and Gif, and "plan.pdf" adds Pdf.
    EXPECT_EQ(files.kinds, (1u << unsigned(store::KindFilter::Image)) | (1u << unsigned(store::KindFilter::Pdf))
                               | (1u << unsigned(store::KindFilter::Gif)));
    EXPECT_EQ(ClipFacts::of(*clips[2]).kinds,
              (1u << unsigned(store::KindFilter::Note)) | (1u << unsigned(store::KindFilter::Svg)));
}

TEST_F(IndexedMatchingTest, CandidatesFromTheIndexEqualThoseFromTheClips)
{
    makeLibrary();
    startIndex();
    test::FakeClipModel clipModel;
    // "cat" scores 0.9 against the video. "car" scores 0.25 against the note, which lies between
    // the display floor of 0.22 and the 0.28 that auto-add asks of a token match, so the two lists
    // can differ.
    clipModel.texts = {{"cat", {0.9f, 0.1f, 0, 0}}, {"car", {0, 0.25f, 0, 0}}};
    SmartCollections indexed(controller->container(), analyzer, &clipModel, index.get());
    // Without an index the engine works from the clip objects, which gives the answers to compare
    // with.
    SmartCollections fromClips(controller->container(), analyzer, &clipModel, nullptr);
    auto run = [&](SmartCollections& engine, const StoredSearchQuery& q) {
        std::optional<SmartCollections::Candidates> out;
        engine.candidates(q, {clips[2]->objectID()}, true, [&](SmartCollections::Candidates c) { out = c; });
        // The answer comes through a callback, possibly after candidates returns. If none comes in
        // ten seconds the check fails and the run goes on with empty lists.
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(SmartCollections::Candidates{});
    };
    auto query = [](QString text) {
        StoredSearchQuery q;
        q.text = std::move(text);
        return q;
    };
    std::vector<StoredSearchQuery> table = {query("cat"), query("car"), query("city"), query("moodboard"),
                                            query("cats in the"), query("nothing")};
    auto withKinds = query({});
    withKinds.kinds = {"pdf", "gif"};
    auto withSource = query("car");
    withSource.sources = {"example.com"};
    auto withTag = query({});
    // Written in other letter case than the tag "Street", which it must still match.
    withTag.tags = {"STREET"};
    auto withDates = query({});
    withDates.dateStart = clips[1]->createdAt();
    withDates.dateEnd = clips[2]->createdAt(); // half-open: the note is out
    table.insert(table.end(), {withKinds, withSource, withTag, withDates});

    for (const StoredSearchQuery& q : table) {
        SCOPED_TRACE(q.toJson().toStdString());
        const auto a = run(indexed, q);
        const auto b = run(fromClips, q);
        // List equality also compares order, so both ways must return the clips in the same
        // sequence.
        EXPECT_EQ(a.display, b.display);
        EXPECT_EQ(a.autoAdd, b.autoAdd);
    }
    // The table is not vacuous: some queries show clips and some file them.
    EXPECT_EQ(run(indexed, query("cat")).autoAdd, (QList<os::ObjectID>{clips[0]->objectID(), clips[1]->objectID()}));
    // The range starts exactly at the files clip, which is in, and ends exactly at the note, which
    // is out; the video is older and the bare clip newer.
    EXPECT_EQ(run(indexed, withDates).display, QList<os::ObjectID>{clips[1]->objectID()});
}
