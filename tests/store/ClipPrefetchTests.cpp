// Batched reads of clip relationships: after prefetchClipRelations every clip
// answers exactly what it answers when each reads its own relationships,
// including clips without any, clips deleted in the store or in the context,
// unsaved relationship edits, and more clips than one chunk of row ids.
#include "StoreFixture.h"

#include "platform/objectstore/PersistentStore.h"
#include "store/ClipPrefetch.h"

using namespace kovi;
using namespace kovi::store;

namespace {

constexpr int kClips = 1100; // more than two chunks of row ids

class ClipPrefetchTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        buildLibrary();
    }

    // Tags share creation times in pairs, so their order within a clip also
    // depends on how the members were loaded.
    void buildLibrary()
    {
        QList<Tag*> tags;
        for (int t = 0; t < 40; ++t) {
            Tag* tag = newTag(QStringLiteral("tag %1").arg(t));
            tag->setCreatedAt(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + (t / 2) * 1000, Qt::UTC));
            tags << tag;
        }
        QList<ClipCollection*> collections;
        for (int c = 0; c < 6; ++c)
            collections << newCollection(QStringLiteral("collection %1").arg(c), c == 5 ? collections.first() : nullptr);
        for (int i = 0; i < kClips; ++i) {
            Clip* clip = newClip(QStringLiteral("clip %1").arg(i));
            for (int k = 0; k < i % 7; ++k)
                clip->addTag(tags[(i * 3 + k * 11) % tags.size()]);
            if (i % 4 != 0)
                clip->addToCollection(collections[i % collections.size()]);
            if (i % 9 == 0)
                clip->addToCollection(collections[(i + 1) % collections.size()]);
            if (i % 13 == 0)
                collections[i % collections.size()]->addExcludedClip(clip);
            if (i % 3 == 0) {
                auto* asset = ctx().insert<ClipAsset>();
                asset->setImageData(QByteArray("jpeg"));
                clip->setAsset(asset);
            }
        }
        save();
    }

    std::unique_ptr<os::Context> newContext() { return controller->container().newContext(); }

    static QList<Clip*> allClips(os::Context& context)
    {
        auto fetched = context.fetch<Clip>({}, {{QStringLiteral("createdAt"), true}});
        EXPECT_TRUE(fetched.ok());
        return fetched.ok() ? fetched.value() : QList<Clip*>{};
    }

    static Clip* clipAt(os::Context& context, const QList<Clip*>& clips, int i)
    {
        return static_cast<Clip*>(context.objectWithID(clips[i]->objectID()));
    }

    // What a reader sees of a clip's relationships, in the order it sees it.
    static QString describe(const Clip* clip)
    {
        if (clip->isDeleted())
            return QStringLiteral("deleted");
        auto titles = [](const QList<ClipCollection*>& collections) {
            QStringList out;
            for (const ClipCollection* c : collections)
                out << c->title().value_or(QStringLiteral("?"));
            out.sort();
            return out.join(',');
        };
        return QStringLiteral("tags[%1] in[%2] out[%3] asset %4")
            .arg(clip->tagTitles().join(','), titles(clip->clipCollections()), titles(clip->excludedFromCollections()))
            .arg(clip->asset() != nullptr);
    }

    // The same unsaved edits and deletions, made through a context.
    static void editAndDelete(os::Context& context, const QList<Clip*>& clips)
    {
        Clip* edited = clipAt(context, clips, 15);
        const QList<Tag*> had = edited->sortedTags();
        edited->removeTag(had.first());
        auto* fresh = context.insert<Tag>();
        fresh->setTitle(QStringLiteral("unsaved tag"));
        edited->addTag(fresh);
        context.deleteObject(clipAt(context, clips, 26));
        context.deleteObject(clipAt(context, clips, 27)->sortedTags().first());
    }

};

TEST_F(ClipPrefetchTest, ClipsAnswerAsTheyDoWhenReadOneByOne)
{
    // Clip 40 is deleted by another context after both contexts fetched it.
    auto batched = newContext();
    auto single = newContext();
    const QList<Clip*> batchedClips = allClips(*batched);
    const QList<Clip*> singleClips = allClips(*single);
    ASSERT_EQ(batchedClips.size(), kClips);
    {
        auto other = newContext();
        other->deleteObject(other->existingObject(batchedClips[40]->objectID()));
        ASSERT_TRUE(other->save().ok());
    }
    editAndDelete(*batched, batchedClips);
    editAndDelete(*single, singleClips);

    prefetchClipRelations(*batched, batchedClips, ClipRelation::Tags | ClipRelation::Collections | ClipRelation::ExcludedFrom);

    int withoutTags = 0;
    for (int i = 0; i < kClips; ++i) {
        const QString expected = describe(singleClips[i]);
        EXPECT_EQ(describe(batchedClips[i]), expected) << "clip " << i;
        withoutTags += expected.startsWith(QLatin1String("tags[]"));
    }
    EXPECT_GT(withoutTags, kClips / 10);
    EXPECT_TRUE(describe(batchedClips[40]).startsWith(QLatin1String("tags[] in[] out[]")));
    EXPECT_TRUE(describe(batchedClips[15]).contains(QLatin1String("unsaved tag")));
    EXPECT_EQ(describe(batchedClips[26]), QStringLiteral("deleted"));
}

TEST_F(ClipPrefetchTest, PrefetchedRelationshipsAskTheStoreNothingMore)
{
    auto batched = newContext();
    auto single = newContext();
    const QList<Clip*> batchedClips = allClips(*batched);
    const QList<Clip*> singleClips = allClips(*single);
    prefetchClipRelations(*batched, batchedClips, ClipRelation::Tags | ClipRelation::Collections);
    QStringList before;
    for (const Clip* clip : batchedClips)
        before << clip->tagTitles().join(',') + '|' + QString::number(clip->clipCollections().size());

    // Join rows and tag titles change behind both contexts' backs: only the
    // clips read one by one see it.
    sql(QStringLiteral("DELETE FROM \"Clip_tags_Tag_clips\""));
    sql(QStringLiteral("DELETE FROM \"Clip_clipCollections_ClipCollection_clips\""));
    {
        auto other = newContext();
        for (Tag* tag : other->fetch<Tag>().value())
            tag->setTitle(QStringLiteral("renamed"));
        ASSERT_TRUE(other->save().ok());
    }
    for (int i = 0; i < kClips; ++i) {
        const Clip* clip = batchedClips[i];
        EXPECT_EQ(clip->tagTitles().join(',') + '|' + QString::number(clip->clipCollections().size()), before[i]);
        EXPECT_TRUE(singleClips[i]->tags().isEmpty());
    }
}

TEST_F(ClipPrefetchTest, FaultsAreFilledAndMissingRowsReportedAsOnFirstUse)
{
    auto batched = newContext();
    auto single = newContext();
    QList<os::ObjectID> ids;
    for (const Clip* clip : allClips(ctx()))
        ids << clip->objectID();
    sql(QStringLiteral("DELETE FROM \"Clip\" WHERE rowid = %1").arg(ids[7].rowId()));

    // Faults only: nothing was fetched in these contexts.
    QList<Clip*> faults;
    for (const os::ObjectID& id : ids)
        faults << static_cast<Clip*>(batched->objectWithID(id));
    prefetchClipRelations(*batched, faults, ClipRelation::Tags);
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_FALSE(faults[i]->isFault()) << i;
        const bool exists = single->existingObject(ids[i]) != nullptr;
        EXPECT_EQ(batched->existingObject(ids[i]) != nullptr, exists) << i;
        if (exists) {
            EXPECT_EQ(describe(faults[i]), describe(static_cast<Clip*>(single->existingObject(ids[i])))) << i;
        }
    }
    EXPECT_EQ(batched->existingObject(ids[7]), nullptr);
}

} // namespace
