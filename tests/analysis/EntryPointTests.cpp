/*
 * Drives ClipAnalyzer through its public calls: picking untagged clips, resuming after ingest,
 * analysing new clips, reanalysing old ones and backfilling vectors. The work runs asynchronously,
 * so a test starts it, waits with waitUntil while moving a hand-driven clock where timers matter,
 * then reads the stored result back through reread. The counters in progress add up over a whole
 * test, which is why a second run is awaited as finished == 2. Answers in taggers and ocr have to
 * be set before the run that uses them.
 */
#include "AnalyzerFixture.h"
#include "analysis/IngestProgress.h"
#include "store/ClipModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using analysis::ClipAnalyzer;
using analysis::ClipInsights;
using analysis::SystemModelAnswer;

namespace {

class EntryPoints : public test::AnalyzerTest {
protected:
    // Saves before returning, so the note is in the store by the time a test hands its object ID
    // to the analyzer.
    store::Clip* note(const QString& text)
    {
        store::Clip* n = newClip();
        n->setKind(store::ClipKind::Note);
        n->setNote(text);
        save();
        return n;
    }
    // Moves the clock one second at a time until the resume reports.
};

} // namespace

TEST_F(EntryPoints, UntaggedClipsAreFetchedOldestFirstUpToTheLimit)
{
    QList<store::Clip*> clips;
    for (int i = 0; i < 40; ++i)
        clips.append(newClip(QStringLiteral("c%1").arg(i), QStringLiteral("c%1.png").arg(i)));
    newClip(QStringLiteral("no file"));
    newClip(QStringLiteral("empty"), QString());
    clips[0]->setTaggedBy(QStringLiteral("vision"));
    save();
    const auto found = ClipAnalyzer::fetchUntaggedClips(ctx(), 25);
    ASSERT_EQ(found.size(), 25);
    // clips[0] already carries a taggedBy, so the window of 25 moves up by one: it starts at
    // clips[1] and ends at clips[25].
    EXPECT_EQ(found.first(), clips[1]);
    EXPECT_EQ(found.last(), clips[25]);
    // A limit of zero means no clips, not an unlimited fetch.
    EXPECT_TRUE(ClipAnalyzer::fetchUntaggedClips(ctx(), 0).isEmpty());
}

TEST_F(EntryPoints, ResumeWaitsForFiveIdleLooksInARow)
{
    store::Clip* a = imageClip();
    store::Clip* b = imageClip();
    QSignalSpy spy(analyzer.get(), &ClipAnalyzer::resumeFinished);
    progress.setCounts({b->objectID()}, 1); // b is being analysed already
    analyzer->resumeUnfinishedAnalysis(25);
    // The resume sets its first timer asynchronously. Moving the clock before that timer exists
    // would waste a look and throw off the counts below.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() > 0; }));

    // Three looks while b is still active: the resume must stay silent, since ingest has not
    // settled.
    for (int i = 0; i < 3; ++i)
        clock.advance(1000);
    EXPECT_TRUE(spy.isEmpty());
    progress.setCounts({}, 0); // ingest settles: five empty looks from here
    // Four empty looks are still too few; the advance after this loop makes the fifth, and the
    // signal must come exactly then.
    for (int i = 0; i < 4; ++i) {
        clock.advance(1000);
        EXPECT_TRUE(spy.isEmpty()) << "look " << i;
    }
    clock.advance(1000);
    ASSERT_EQ(spy.size(), 1);
    // The count is 2 because b, no longer active but still untagged, is taken up together with a.
    EXPECT_EQ(spy.first().first().toInt(), 2);
    // The signal announces how many clips were taken up, not that they are done, so both analyses
    // are awaited before the tag source is read.
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 2; }));
    EXPECT_EQ(reread(a)->taggedBy(), QStringLiteral("vision"));
}

TEST_F(EntryPoints, ResumeGivesUpWhenIngestNeverSettles)
{
    store::Clip* a = imageClip();
    QSignalSpy spy(analyzer.get(), &ClipAnalyzer::resumeFinished);
    progress.setCounts({a->objectID()}, 1);
    analyzer->resumeUnfinishedAnalysis(25);
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() > 0; }));
    // With looks one second apart, 299 of them bring no report and the 300th ends the wait, five
    // minutes on the test clock. The report then carries 0 and no analysis has begun, although a
    // is still untagged.
    for (int i = 0; i < 299; ++i)
        clock.advance(1000);
    EXPECT_TRUE(spy.isEmpty());
    clock.advance(1000);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().toInt(), 0);
    EXPECT_EQ(progress.begun, 0);
}

// A new analysis replaces what an analysis gave the clip (tags, summary, AI
// title) and keeps the tags a person gave, byte for byte: the fallback tagger
// never splits them into words of their own.
TEST_F(EntryPoints, ReanalysisReplacesOnlyTheAnalysissResultsAndOnlyWhenTheRunWritesThem)
{
    store::Clip* clip = imageClip();
    clip->addTag(newTag(QStringLiteral("Mine-own")));
    clip->addTag(newTag(QStringLiteral("handmade")));
    clip->addTag(newTag(QStringLiteral("sunset")));
    // Marking sunset as suggested is what hands it to the analysis. The other two tags stay
    // unmarked and so count as given by a person.
    clip->markTagsSuggested({QStringLiteral("sunset")});
    clip->setSummary(QStringLiteral("Old summary."));
    clip->setAiTitle(QStringLiteral("Old title"));
    clip->setTaggedBy(QStringLiteral("vision"));
    save();
    const QStringList personal{QStringLiteral("Mine-own"), QStringLiteral("handmade")};
    // Reads the clip afresh at each call and drops whatever the analysis added. The sort makes the
    // comparison independent of storage order; it is case-sensitive, so Mine-own comes before
    // handmade.
    auto personalTags = [&] {
        QStringList out;
        for (const QString& t : reread(clip)->tagTitles())
            if (personal.contains(t))
                out.append(t);
        out.sort();
        return out;
    };

    // The original is missing: nothing is lost, and the clip leaves the
    // progress it entered at once.
    const QString path = root.file(*clip->fileName());
    QFile::rename(path, path + QStringLiteral(".away"));
    analyzer->reanalyzeClip(clip->objectID());
    // Checked without waiting: the clip has to enter progress inside the call itself, before the
    // missing file is noticed.
    EXPECT_EQ(progress.begun, 1);
    // A failed run counts as finished too, so the successful run further down is awaited as 2.
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    EXPECT_TRUE(progress.activeIDs().isEmpty());
    EXPECT_EQ(reread(clip)->tagTitles().size(), 3);
    EXPECT_EQ(reread(clip)->summary(), QStringLiteral("Old summary."));

    QFile::rename(path + QStringLiteral(".away"), path);
    taggers.system = SystemModelAnswer{{QStringLiteral("New"), QStringLiteral("New summary."), {QStringLiteral("fresh")}}, false};
    analyzer->reanalyzeClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 2; }));
    clip = reread(clip);
    EXPECT_EQ(personalTags(), (QStringList{QStringLiteral("Mine-own"), QStringLiteral("handmade")}));
    EXPECT_FALSE(clip->tagTitles().contains(QStringLiteral("sunset"))) << "the earlier suggestion went";
    EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("fresh")));
    // The new tag must be recorded as a suggestion, or a later reanalysis would take it for a
    // personal tag and keep it.
    EXPECT_TRUE(clip->suggestedTagTitles().contains(QStringLiteral("fresh")));
    EXPECT_FALSE(clip->suggestedTagTitles().contains(QStringLiteral("handmade")));
    EXPECT_EQ(clip->summary(), QStringLiteral("New summary."));
    EXPECT_EQ(clip->aiTitle(), QStringLiteral("New"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("apple-fm"));

    // The fallback tagger: its words come from the clip's text, never from its tags.
    taggers.system.reset();
    // With no system answer left, the tags have to come from this recognised text.
    ocr.lines = QStringList{QStringLiteral("Fresh lemons from the market")};
    analyzer->reanalyzeClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 3; }));
    clip = reread(clip);
    const QStringList tags = clip->tagTitles();
    EXPECT_EQ(personalTags(), (QStringList{QStringLiteral("Mine-own"), QStringLiteral("handmade")}));
    // The words mine and own would appear if the personal tag were split. The word fresh was the
    // previous run's tag and also stands in the text, yet must be neither kept nor picked again.
    // The plural lemons must be reduced to lemon.
    for (const char* word : {"mine", "own", "fresh", "lemons"})
        EXPECT_FALSE(tags.contains(QLatin1String(word))) << word << " in " << tags.join(',').toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("lemon"))) << tags.join(',').toStdString();
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
}

TEST_F(EntryPoints, AClipWithoutFileIsLeftAloneByReanalysis)
{
    store::Clip* clip = newClip(QStringLiteral("link"));
    clip->addTag(newTag(QStringLiteral("keep")));
    save();
    analyzer->reanalyzeClip(clip->objectID());
    // Nothing is expected to happen, so there is no condition to wait for. Handling the queued
    // events gives a wrongly started run the chance to show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.begun, 0);
    EXPECT_EQ(reread(clip)->tagTitles(), QStringList{QStringLiteral("keep")});
}

TEST_F(EntryPoints, ShortNotesAreOnlyOfferedToSmartCollections)
{
    store::Clip* n = note(QStringLiteral("buy more milk"));
    analyzer->analyzeNewClip(n->objectID());
    // Being offered is the sign of completion here, because a short note does not enter progress
    // at all.
    ASSERT_TRUE(test::waitUntil([&] { return !offered.isEmpty(); }));
    EXPECT_EQ(progress.begun, 0);
    EXPECT_FALSE(reread(n)->taggedBy().has_value());
}

TEST_F(EntryPoints, NotesGetModelInsightsOrTheirOwnNouns)
{
    // An analyzer built with false tags the note from its own words; the one built with true
    // further down uses the answer in taggers.note.
    makeAnalyzer(false);
    store::Clip* n = note(QStringLiteral("Ideas for the garden: tomatoes, basil, fence, shed, pond, bench and roses"));
    analyzer->analyzeNote(n->objectID(), false);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    n = reread(n);
    EXPECT_EQ(n->taggedBy(), QStringLiteral("keywords"));
    // The text holds more nouns than this, among them garden, tomatoes, basil, fence, shed, pond,
    // bench and roses, so the number of tags is capped at six.
    EXPECT_EQ(n->tagTitles().size(), 6);
    EXPECT_TRUE(n->tagTitles().contains(QStringLiteral("garden")));

    makeAnalyzer(true);
    taggers.note = ClipInsights{QStringLiteral("ignored"), QStringLiteral("Garden plans."), {QStringLiteral("gardening")}};
    analyzer->reanalyzeClip(n->objectID());
    // The progress object outlives the swap of analyzers, so the count goes on from the first run.
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 2; }));
    n = reread(n);
    EXPECT_EQ(n->taggedBy(), QStringLiteral("apple-fm"));
    EXPECT_EQ(n->summary(), QStringLiteral("Garden plans."));
    EXPECT_EQ(n->tagTitles(), QStringList{QStringLiteral("gardening")}) << "a forced run replaces the tags";
    // The model's title is dropped for a note, while its summary and tags are stored.
    EXPECT_NE(n->title(), QStringLiteral("ignored"));
}

TEST_F(EntryPoints, NewClipsFromIngestAreAnalysedFromTheirFile)
{
    store::Clip* clip = imageClip();
    // Unlike a short note, an image clip goes through progress and ends up with a tag source.
    analyzer->analyzeNewClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    EXPECT_EQ(reread(clip)->taggedBy(), QStringLiteral("vision"));
}

namespace {

class VectorBackfill : public EntryPoints {
protected:
    void SetUp() override
    {
        EntryPoints::SetUp();
        // "cat" is the image's label; every other label is far from it.
        clipModel.texts.insert(QStringLiteral("a photo of cat"), {1, 0, 0, 0});
    }
    // Runs the backfill until it reports, moving the clock for its later looks.
    bool backfill()
    {
        bool finished = false;
        analyzer->embedMissingVectors([&] { finished = true; });
        // The condition also does the driving: each poll moves the clock by one look interval, so
        // a backfill that waits for a busy clip gets its next look.
        return test::waitUntil([&] {
            clock.advance(ClipAnalyzer::kBackfillActiveLookMs);
            return finished;
        });
    }
};

} // namespace

TEST_F(VectorBackfill, ClipsWithoutAVectorAreFoundOldestFirst)
{
    store::Clip* older = newClip(QStringLiteral("older"), QStringLiteral("a.png"));
    store::Clip* withVector = newClip(QStringLiteral("done"), QStringLiteral("b.png"));
    withVector->setClipEmbedding(QStringLiteral("AACAPw=="));
    newClip(QStringLiteral("note without file"));
    newClip(QStringLiteral("empty file name"), QString());
    store::Clip* newer = newClip(QStringLiteral("newer"), QStringLiteral("c.png"));
    save();
    // Three of the five clips drop out: one has a vector, one has no file and one has an empty
    // file name. The other two come back in order of creation.
    EXPECT_EQ(ClipAnalyzer::fetchClipsWithoutVector(ctx()), (QList<os::ObjectID>{older->objectID(), newer->objectID()}));
}

TEST_F(VectorBackfill, EachClipGetsItsVectorOnceAndFallbackTaggedClipsTheirLabelTags)
{
    store::Clip* fallback = imageClip(QStringLiteral("fallback"));
    fallback->setTaggedBy(QStringLiteral("vision"));
    store::Clip* modelTagged = imageClip(QStringLiteral("model"));
    modelTagged->setTaggedBy(QStringLiteral("qwen2.5-vl"));
    store::Clip* keeps = imageClip(QStringLiteral("keeps"));
    // Differs from the vector the backfill would compute, so an overwrite would show in the check
    // below.
    keeps->setClipEmbedding(QStringLiteral("AACAPw=="));
    // Has a file name but no file behind it, so it is a candidate that cannot be encoded. The
    // backfill must still reach its end.
    store::Clip* gone = newClip(QStringLiteral("file gone"), QStringLiteral("gone.png"));
    store::Clip* busy = imageClip(QStringLiteral("in analysis"));
    save();
    // Marks busy as being analysed elsewhere, so the backfill has to come back for it on a later
    // look.
    progress.setCounts({busy->objectID()}, 1);
    QObject::connect(&progress, &analysis::AnalysisProgress::changed, [&] {
        // The analysis of `busy` ends while the first pass runs.
        if (progress.finished == 2 && progress.activeIDs().contains(busy->objectID()))
            progress.finish(busy->objectID());
    });

    ASSERT_TRUE(backfill());
    const QString expected = QStringLiteral("AACAPwAAAAAAAAAAAAAAAA=="); // {1, 0, 0, 0}
    for (store::Clip* clip : {fallback, modelTagged, busy}) {
        SCOPED_TRACE(clip->title()->toStdString());
        EXPECT_EQ(reread(clip)->clipEmbedding(), expected);
        EXPECT_EQ(reread(clip)->embeddingData(), expected) << "the feature print is the same vector";
        EXPECT_TRUE(offered.contains(clip->objectID())) << "smart collections look at it again";
    }
    EXPECT_EQ(reread(keeps)->clipEmbedding(), QStringLiteral("AACAPw=="));
    EXPECT_FALSE(reread(gone)->clipEmbedding().has_value());
    EXPECT_TRUE(reread(fallback)->tagTitles().contains(QStringLiteral("cat")));
    EXPECT_FALSE(reread(modelTagged)->tagTitles().contains(QStringLiteral("cat"))) << "a model's tags stay its own";
    EXPECT_TRUE(progress.activeIDs().isEmpty());

    // A clip is tried once per run: the missing file is not looked for again.
    const int encodes = clipModel.decodedCalls;
    ASSERT_TRUE(backfill());
    EXPECT_EQ(clipModel.decodedCalls, encodes);
}

// The pill counts the backfill's whole queue from its start: its total does
// not grow as the clips begin one per permit, and goes once all have ended.
TEST_F(VectorBackfill, ThePillsTotalIsTheWholeQueueFromTheStart)
{
    // Takes the place of the fixture's progress and lives on this test's stack. The analyzer
    // belongs to the fixture and would outlive it, hence the reset at the end.
    analysis::IngestProgress pill;
    makeAnalyzer(true, true, &pill);
    for (int i = 0; i < 10; ++i)
        imageClip(QStringLiteral("c%1").arg(i));
    // Collects the distinct totals seen while clips are active. A total that grew with each begun
    // clip would leave 1, 2, 3 and so on in the set instead of the single 10.
    QSet<int> totals;
    QObject::connect(&pill, &analysis::AnalysisProgress::changed, [&] {
        if (pill.activeCount() > 0)
            totals.insert(pill.batchTotal());
    });
    bool finished = false;
    analyzer->embedMissingVectors([&] { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(ClipAnalyzer::kBackfillActiveLookMs);
        return finished;
    }));
    EXPECT_EQ(totals, QSet<int>{10});
    EXPECT_EQ(pill.batchTotal(), 0);
    EXPECT_EQ(ClipAnalyzer::fetchClipsWithoutVector(ctx()).size(), 0);
    analyzer.reset(); // before the pill goes
}

TEST_F(VectorBackfill, TheSkipOfThePillGivesUpTheClipsNotBegunYet)
{
    for (int i = 0; i < 8; ++i)
        imageClip(QStringLiteral("c%1").arg(i));
    // Pausing has to come before the backfill, so that the first clips begin and then stop in the
    // hold before any image is decoded.
    analyzer->taggingControl().togglePause(false);
    bool finished = false;
    analyzer->embedMissingVectors([&] { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] { return progress.begun == ClipAnalyzer::kAnalysisPermits; }))
        << "one clip per permit waits in the hold; the rest stay queued";
    analyzer->taggingControl().cancelAll();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(1000);
        return finished;
    }));
    // The cancel must release the held clips and drop the queued ones without beginning them, so
    // the count stays at one per permit.
    EXPECT_EQ(progress.begun, ClipAnalyzer::kAnalysisPermits);
    EXPECT_EQ(clipModel.decodedCalls, 0);
    // Giving up leaves no mark on the clips: the eight still lack a vector, so a later fetch finds
    // them again.
    EXPECT_EQ(ClipAnalyzer::fetchClipsWithoutVector(ctx()).size(), 8);
}
