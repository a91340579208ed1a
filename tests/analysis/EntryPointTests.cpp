#include "AnalyzerFixture.h"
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
    EXPECT_EQ(found.first(), clips[1]);
    EXPECT_EQ(found.last(), clips[25]);
    EXPECT_TRUE(ClipAnalyzer::fetchUntaggedClips(ctx(), 0).isEmpty());
}

TEST_F(EntryPoints, ResumeWaitsForFiveIdleLooksInARow)
{
    store::Clip* a = imageClip();
    store::Clip* b = imageClip();
    QSignalSpy spy(analyzer.get(), &ClipAnalyzer::resumeFinished);
    progress.setCounts({b->objectID()}, 1); // b is being analysed already
    analyzer->resumeUnfinishedAnalysis(25);
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() > 0; }));

    for (int i = 0; i < 3; ++i)
        clock.advance(1000);
    EXPECT_TRUE(spy.isEmpty());
    progress.setCounts({}, 0); // ingest settles: five empty looks from here
    for (int i = 0; i < 4; ++i) {
        clock.advance(1000);
        EXPECT_TRUE(spy.isEmpty()) << "look " << i;
    }
    clock.advance(1000);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().toInt(), 2);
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
    for (int i = 0; i < 299; ++i)
        clock.advance(1000);
    EXPECT_TRUE(spy.isEmpty());
    clock.advance(1000);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().toInt(), 0);
    EXPECT_EQ(progress.begun, 0);
}

TEST_F(EntryPoints, ReanalysisReplacesResultsOnlyWhenTheRunWritesThem)
{
    store::Clip* clip = imageClip();
    clip->addTag(newTag(QStringLiteral("handmade")));
    clip->setSummary(QStringLiteral("Old summary."));
    clip->setAiTitle(QStringLiteral("Old title"));
    clip->setTaggedBy(QStringLiteral("vision"));
    save();

    // The original is missing: nothing is lost.
    const QString path = root.file(*clip->fileName());
    QFile::rename(path, path + QStringLiteral(".away"));
    analyzer->reanalyzeClip(clip->objectID());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.begun, 0);
    EXPECT_EQ(reread(clip)->tagTitles(), QStringList{QStringLiteral("handmade")});
    EXPECT_EQ(reread(clip)->summary(), QStringLiteral("Old summary."));

    QFile::rename(path + QStringLiteral(".away"), path);
    taggers.system = SystemModelAnswer{{QStringLiteral("New"), QStringLiteral("New summary."), {QStringLiteral("fresh")}}, false};
    analyzer->reanalyzeClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    clip = reread(clip);
    EXPECT_FALSE(clip->tagTitles().contains(QStringLiteral("handmade")));
    EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("fresh")));
    EXPECT_EQ(clip->summary(), QStringLiteral("New summary."));
    EXPECT_EQ(clip->aiTitle(), QStringLiteral("New"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("apple-fm"));
}

TEST_F(EntryPoints, AClipWithoutFileIsLeftAloneByReanalysis)
{
    store::Clip* clip = newClip(QStringLiteral("link"));
    clip->addTag(newTag(QStringLiteral("keep")));
    save();
    analyzer->reanalyzeClip(clip->objectID());
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.begun, 0);
    EXPECT_EQ(reread(clip)->tagTitles(), QStringList{QStringLiteral("keep")});
}

TEST_F(EntryPoints, ShortNotesAreOnlyOfferedToSmartCollections)
{
    store::Clip* n = note(QStringLiteral("buy more milk"));
    analyzer->analyzeNewClip(n->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return !offered.isEmpty(); }));
    EXPECT_EQ(progress.begun, 0);
    EXPECT_FALSE(reread(n)->taggedBy().has_value());
}

TEST_F(EntryPoints, NotesGetModelInsightsOrTheirOwnNouns)
{
    makeAnalyzer(false);
    store::Clip* n = note(QStringLiteral("Ideas for the garden: tomatoes, basil, fence, shed, pond, bench and roses"));
    analyzer->analyzeNote(n->objectID(), false);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    n = reread(n);
    EXPECT_EQ(n->taggedBy(), QStringLiteral("keywords"));
    EXPECT_EQ(n->tagTitles().size(), 6);
    EXPECT_TRUE(n->tagTitles().contains(QStringLiteral("garden")));

    makeAnalyzer(true);
    taggers.note = ClipInsights{QStringLiteral("ignored"), QStringLiteral("Garden plans."), {QStringLiteral("gardening")}};
    analyzer->reanalyzeClip(n->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 2; }));
    n = reread(n);
    EXPECT_EQ(n->taggedBy(), QStringLiteral("apple-fm"));
    EXPECT_EQ(n->summary(), QStringLiteral("Garden plans."));
    EXPECT_EQ(n->tagTitles(), QStringList{QStringLiteral("gardening")}) << "a forced run replaces the tags";
    EXPECT_NE(n->title(), QStringLiteral("ignored"));
}

TEST_F(EntryPoints, NewClipsFromIngestAreAnalysedFromTheirFile)
{
    store::Clip* clip = imageClip();
    analyzer->analyzeNewClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    EXPECT_EQ(reread(clip)->taggedBy(), QStringLiteral("vision"));
}
