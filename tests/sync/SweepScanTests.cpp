// The sweep's scan: which synced clips wait for a re-tag, which files are
// missing, and which titles count as duplicates.
#include "SyncFixture.h"
#include "sync/SweepApplier.h"
#include "sync/SweepScan.h"

namespace kovi::sync::test {
namespace {

// The form in which the scan's id sets are written; an id in lower case or with braces would not
// match as a string.
QString text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

class SweepScanTest : public SyncStoreTest {
protected:
    SweepScanInput input()
    {
        SweepScanInput in;
        in.storageRoot = root.path();
        // Only clips tagged by one of these count as waiting for a better tagger; the vlm clip
        // below is outside the list.
        in.fallbackTaggers = {QStringLiteral("apple-fm"), QStringLiteral("apple-fm-vision"), QStringLiteral("vision")};
        return in;
    }
    // Saves first and then scans in a new context, so the plan rests on what is in the store and
    // not on unsaved objects of the test.
    SweepPlan scan(const SweepScanInput& in)
    {
        save();
        auto context = controller->container().newContext();
        return buildSweepPlan(*context, in);
    }
    // The title is just the tagger's name and plays no part; what matters is who tagged the clip
    // and whether its image lies under the storage root.
    store::Clip* tagged(const QString& taggedBy, const QString& fileName, bool fileHere)
    {
        store::Clip* clip = newClip(taggedBy, fileName);
        clip->setTaggedBy(taggedBy);
        if (fileHere)
            image(fileName, 4, 4);
        return clip;
    }
};

TEST_F(SweepScanTest, SyncedClipsWaitForARetagWhileTheirFileIsMissingHere)
{
    store::Clip* arrived = tagged(QStringLiteral("vision"), QStringLiteral("a.png"), false);
    store::Clip* local = tagged(QStringLiteral("apple-fm"), QStringLiteral("b.png"), true);
    store::Clip* evicted = tagged(QStringLiteral("apple-fm"), QStringLiteral("c.png"), false);
    store::Clip* stillPending = tagged(QStringLiteral("apple-fm-vision"), QStringLiteral("d.png"), true);
    store::Clip* retagged = tagged(QStringLiteral("vlm"), QStringLiteral("e.png"), false);
    store::Clip* emptyName = tagged(QStringLiteral("vision"), QString(), false);

    SweepScanInput in = input();
    // The evicted clip's file is missing like that of the arrived one, but its id is on the
    // uploaded list: the original was once here, so the clip did not come in by sync.
    in.uploadedImageIDs = {text(*evicted->id())};
    // Three pending ids with different fates: the first is still tagged by a fallback and stays,
    // the second now has another tagger and drops out, and the third belongs to no clip.
    in.pending = {text(*stillPending->id()), text(*retagged->id()), text(QUuid::createUuid())};
    const SweepPlan plan = scan(in);

    // The arrived clip is added because its file is missing, and the pending one stays although
    // its file is here. The local clip was never pending and the one without a file name has
    // nothing to fetch, so neither is taken.
    EXPECT_EQ(plan.retagPending, (QSet<QString>{text(*arrived->id()), text(*stillPending->id())}));
    EXPECT_EQ(plan.retagCandidates, (QList<QUuid>{*arrived->id(), *stillPending->id()}));
    Q_UNUSED(local);
    Q_UNUSED(emptyName);
}

TEST_F(SweepScanTest, MissingFilesAreListedByRoleUnlessStorageIsOptimized)
{
    store::Clip* clip = newClip(QStringLiteral("all missing"), QStringLiteral("a.png"));
    clip->setVideoFileName(QStringLiteral("a.mp4"));
    clip->setDocumentFileName(QStringLiteral("a.pdf"));
    // A name that leads out of the storage root is not offered for download, although no such file
    // is here.
    newClip(QStringLiteral("unsafe"), QStringLiteral("../outside.png"));
    store::Clip* noImage = newClip(QStringLiteral("no image"));
    noImage->setVideoFileName(QStringLiteral("b.mp4")); // without fileName the clip is not scanned
    newClip(QStringLiteral("here"), QStringLiteral("c.png"));
    image(QStringLiteral("c.png"), 4, 4);

    const SweepPlan plan = scan(input());
    // All three come from the first clip, in the order image, video, document. The assertion has
    // to stop the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(plan.missingDownloads.size(), 3);
    EXPECT_EQ(plan.missingDownloads[0].role, OriginalSync::Role::image);
    EXPECT_EQ(plan.missingDownloads[1].role, OriginalSync::Role::video);
    EXPECT_EQ(plan.missingDownloads[2].role, OriginalSync::Role::document);
    EXPECT_EQ(plan.missingDownloads[2].fileName, QStringLiteral("a.pdf"));

    SweepScanInput optimizing = input();
    // The same clips are still missing their files; only this flag makes the list empty.
    optimizing.optimizing = true;
    EXPECT_TRUE(scan(optimizing).missingDownloads.isEmpty());
}

TEST_F(SweepScanTest, OnlyTheSameTitleUnderTheSameParentIsADuplicate)
{
    // White space at the ends and letter case are ignored, accented capitals included. Accents
    // themselves and spaces inside a title do count, as the two inequalities below show.
    const std::pair<QString, QString> titles[] = {
        {QStringLiteral("Moodboard"), QStringLiteral(" moodboard\n")},
        {QStringLiteral("Café"), QStringLiteral("CAFÉ")},
    };
    for (const auto& [a, b] : titles) {
        EXPECT_EQ(normalizedTitle(a), normalizedTitle(b)) << a.toStdString();
    }
    EXPECT_NE(normalizedTitle(QStringLiteral("Cafe")), normalizedTitle(QStringLiteral("Café")));
    EXPECT_NE(normalizedTitle(QStringLiteral("mood board")), normalizedTitle(QStringLiteral("moodboard")));

    newTag(QStringLiteral("only one"));
    store::ClipCollection* a = newCollection(QStringLiteral("A"));
    store::ClipCollection* b = newCollection(QStringLiteral("B"));
    // The same title under A and under B: equal once normalized, but with different parents, so
    // these two form no group.
    newCollection(QStringLiteral("Ideas"), a);
    newCollection(QStringLiteral("ideas"), b);
    newCollection(QStringLiteral("Ideas"));
    newCollection(QStringLiteral(" IDEAS"));
    const SweepPlan plan = scan(input());
    EXPECT_TRUE(plan.tagMergeGroups.isEmpty());
    // Only the two at the top level, "Ideas" and " IDEAS", belong together. A title that occurs
    // once, like the single tag above, yields no group at all.
    ASSERT_EQ(plan.collectionMergeGroups.size(), 1);
    EXPECT_EQ(plan.collectionMergeGroups[0].size(), 2);
}

} // namespace
} // namespace kovi::sync::test
