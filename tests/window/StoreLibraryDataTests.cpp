// The window's clip snapshots read from a real store: the same values as
// snapshotOf gives for each clip read on its own, for clips with and
// without tags, collections, previews and thumbnails, in the first page, at
// the first whole load and after other contexts' saves (read on the worker,
// one landing mid-read).
#include "support/TempRoot.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"
#include "window/ClipSnapshot.h"
#include "window/StoreLibraryData.h"

#include <optional>
#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

namespace {

QString describe(const ClipSnapshot& s)
{
    auto text = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("<none>"); };
    QStringList collections = s.collectionURIs;
    collections.sort();
    return QStringList{s.objectURI, s.id, s.createdAt ? s.createdAt->toString(Qt::ISODateWithMs) : QString(),
                       text(s.kind), text(s.fileName), text(s.videoFileName), text(s.documentFileName), text(s.title),
                       text(s.aiTitle), text(s.note), text(s.ocrText), text(s.sourceURL), s.tagTitles.join('/'),
                       collections.join('/'), QString::number(s.hasPreview), QString::number(s.hasAsset)}
        .join('|');
}

class StoreLibraryDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = os::PersistentStore::open(store::clipModel(), root.file(QStringLiteral("ClipModel.sqlite")),
                                                {clock, *defaults});
        ASSERT_TRUE(opened.ok());
        storeFile = std::move(opened.value());
        os::Context& ctx = storeFile->mainContext();
        QList<store::Tag*> tags;
        for (int t = 0; t < 9; ++t) {
            auto* tag = ctx.insert<store::Tag>();
            tag->setTitle(QStringLiteral("tag %1").arg(t));
            tag->setCreatedAt(base.addSecs(t / 3)); // equal times in threes
            tags << tag;
        }
        QList<store::ClipCollection*> collections;
        for (int c = 0; c < 3; ++c) {
            auto* collection = ctx.insert<store::ClipCollection>();
            collection->setTitle(QStringLiteral("collection %1").arg(c));
            collections << collection;
        }
        for (int i = 0; i < 700; ++i) {
            auto* clip = ctx.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            clip->setCreatedAt(base.addSecs(i * 60));
            clip->setKind(i % 5 == 0 ? store::ClipKind::Note : store::ClipKind::Image);
            clip->setTitle(QStringLiteral("clip %1").arg(i));
            if (i % 2 == 0)
                clip->setFileName(QStringLiteral("%1.jpg").arg(i));
            for (int k = 0; k < i % 4; ++k)
                clip->addTag(tags[(i + k * 4) % tags.size()]);
            if (i % 3 != 0)
                clip->addToCollection(collections[i % collections.size()]);
            if (i % 7 == 0)
                clip->setPreviewData(QByteArray("png"));
            if (i % 6 == 0) {
                auto* asset = ctx.insert<store::ClipAsset>();
                asset->setImageData(QByteArray("jpeg"));
                clip->setAsset(asset);
            }
        }
        ASSERT_TRUE(ctx.save().ok());
    }

    // The snapshots of every clip, each read on its own in a fresh context,
    // newest first as the window lists them.
    QStringList expected() const
    {
        auto context = storeFile->newContext();
        QStringList out;
        for (const store::Clip* clip : context->fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}}).value())
            out << describe(snapshotOf(*clip));
        return out;
    }

    // Tags by title with their clip counts, as each tag counts its own clips.
    QStringList expectedTags() const
    {
        auto context = storeFile->newContext();
        QStringList out;
        for (const store::Tag* t : context->fetch<store::Tag>({}, {{QStringLiteral("title"), true}}).value())
            out << t->title().value_or(QString()) + '=' + QString::number(t->clipCount());
        return out;
    }
    static QStringList describedTags(const LibraryData& data)
    {
        QStringList out;
        for (const TagInfo& t : data.tags())
            out << t.title.value_or(QString()) + '=' + QString::number(t.clipCount);
        return out;
    }

    // Element by element, so that a difference prints as text.
    static void expectSame(const QStringList& shown, const QStringList& saved)
    {
        ASSERT_EQ(shown.size(), saved.size());
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].toStdString(), saved[i].toStdString()) << "clip " << i;
    }

    static QStringList described(const LibraryData& data)
    {
        QStringList out;
        for (const ClipSnapshot& s : data.clips())
            out << describe(s);
        return out;
    }

    test::TempRoot root;
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    ManualClock clock;
    std::unique_ptr<os::PersistentStore> storeFile;
};

// Without tags and collections, as the first page of a large library shows them.
QString withoutRelations(QString described)
{
    QStringList fields = described.split('|');
    fields[12].clear();
    fields[13].clear();
    return fields.join('|');
}

TEST_F(StoreLibraryDataTest, SnapshotsMatchClipsReadOneByOne)
{
    StoreLibraryData data(storeFile->mainContext(), root.path());
    // The newest clips at once, the rest of the 700 from the worker.
    ASSERT_TRUE(data.isLoading());
    ASSERT_EQ(data.clips().size(), size_t(StoreLibraryData::kFirstPageSize));
    EXPECT_TRUE(data.tags().empty());
    const QStringList all = expected();
    for (int i = 0; i < StoreLibraryData::kFirstPageSize; ++i)
        EXPECT_EQ(describe(data.clips()[size_t(i)]).toStdString(), withoutRelations(all[i]).toStdString()) << i;
    int changes = 0;
    QObject::connect(&data, &LibraryData::clipsChanged, [&] { ++changes; });
    data.waitForBackgroundReads();
    EXPECT_FALSE(data.isLoading());
    EXPECT_EQ(changes, 1);
    const QStringList first = described(data);
    ASSERT_EQ(first.size(), 700);
    expectSame(first, expected());
    EXPECT_EQ(describedTags(data).join(' ').toStdString(), expectedTags().join(' ').toStdString());

    // Another context retags, moves and deletes clips; the window reloads.
    {
        auto other = storeFile->newContext();
        const QList<store::Clip*> clips = other->fetch<store::Clip>({}, {{QStringLiteral("createdAt"), true}}).value();
        const QList<store::Tag*> tags = other->fetch<store::Tag>().value();
        clips[1]->removeAllTags();
        clips[2]->addTag(tags.last());
        clips[4]->clipCollections().first()->removeClip(clips[4]);
        other->deleteObject(clips[5]);
        other->deleteObject(tags.first());
        ASSERT_TRUE(other->save().ok());
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // the read starts on the worker
    {
        // A second save while it reads: read again once it lands.
        auto other = storeFile->newContext();
        const QList<store::Clip*> clips = other->fetch<store::Clip>({}, {{QStringLiteral("createdAt"), true}}).value();
        clips[6]->setTitle(QStringLiteral("renamed while reading"));
        ASSERT_TRUE(other->save().ok());
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    data.waitForBackgroundReads();
    const QStringList second = described(data);
    EXPECT_TRUE(second.join(' ').contains(QLatin1String("renamed while reading")));
    EXPECT_EQ(second.size(), 699);
    expectSame(second, expected());
    EXPECT_EQ(describedTags(data).join(' ').toStdString(), expectedTags().join(' ').toStdString());
    EXPECT_NE(second, first.mid(0, 699));
}

TEST_F(StoreLibraryDataTest, UnsavedChangesOfTheContextAreShown)
{
    StoreLibraryData data(storeFile->mainContext(), root.path());
    os::Context& ctx = storeFile->mainContext();
    auto* clip = ctx.fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}}).value().at(3);
    clip->setTitle(QStringLiteral("unsaved title"));
    clip->removeAllTags();
    data.reload();
    const QStringList shown = described(data);
    const QStringList saved = expected();
    ASSERT_EQ(shown.size(), saved.size());
    for (int i = 0; i < shown.size(); ++i) {
        if (i == 3)
            EXPECT_TRUE(shown[i].contains(QLatin1String("|unsaved title|")) && shown[i] != saved[i]) << shown[i].toStdString();
        else
            EXPECT_EQ(shown[i], saved[i]) << i;
    }
}

} // namespace

// Saves by another context, read on the worker: clipsChanged only when the
// grid shows the difference, and the list always carries the saved values.
// A reload on this thread while the read runs makes the read's list compare
// with the reloaded one, not with the list of the moment the read began.
TEST_F(StoreLibraryDataTest, BackgroundReadsAnnounceOnlyWhatTheGridShows)
{
    struct Case {
        const char* name;
        std::function<void(store::Clip&)> change;
        bool reloadWhileReading;
        int announcements;
        // New lists that show nothing new. After a reload meanwhile, a read
        // that began after it (a loaded machine starts it late) finds the
        // reloaded list again: one refresh or none are both right.
        std::optional<int> refreshes;
    };
    const Case cases[] = {
        {"recognised text", [](store::Clip& c) { c.setOcrText(QStringLiteral("recognised")); }, false, 0, 1},
        {"title", [](store::Clip& c) { c.setTitle(QStringLiteral("retitled")); }, false, 1, 0},
        {"title, reloaded meanwhile", [](store::Clip& c) { c.setTitle(QStringLiteral("retitled again")); }, true, 1, std::nullopt},
    };
    for (const Case& k : cases) { // each case changes the store further
        SCOPED_TRACE(k.name);
        StoreLibraryData data(storeFile->mainContext(), root.path());
        data.waitForBackgroundReads();
        int announcements = 0;
        QObject::connect(&data, &LibraryData::clipsChanged, [&] { ++announcements; });
        int refreshes = 0;
        QObject::connect(&data, &LibraryData::clipsRefreshed, [&] { ++refreshes; });
        const auto before = data.sharedClips();
        {
            auto other = storeFile->newContext();
            k.change(*other->fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}}).value().at(2));
            ASSERT_TRUE(other->save().ok());
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the read starts on the worker
        if (k.reloadWhileReading)
            data.reload();
        data.waitForBackgroundReads();
        EXPECT_EQ(announcements, k.announcements);
        if (k.refreshes)
            EXPECT_EQ(refreshes, *k.refreshes);
        else
            EXPECT_LE(refreshes, 1);
        expectSame(described(data), expected());
        // The new list holds the texts that did not change once, with the list it replaced.
        const auto& now = data.clips();
        ASSERT_EQ(now.size(), before->size());
        int shared = 0;
        for (size_t i = 0; i < now.size(); ++i)
            shared += now[i].objectURI.isSharedWith((*before)[i].objectURI) && now[i].id.isSharedWith((*before)[i].id)
                && now[i].title->isSharedWith(*(*before)[i].title);
        EXPECT_EQ(shared, int(now.size()) - (k.announcements > 0 ? 1 : 0));
    }
}

// Changes saved while the lists are held (a flight under way) are not read
// into them, not even by a read that began before the hold; once let go the
// lists show every change, in one announcement.
TEST_F(StoreLibraryDataTest, ChangesSavedWhileHeldAreShownOnceLetGo)
{
    const struct {
        const char* name;
        bool readUnderWay; // a read of an earlier change had begun when the hold came
    } cases[] = {{"held at rest", false}, {"held with a read under way", true}};
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StoreLibraryData data(storeFile->mainContext(), root.path());
        data.waitForBackgroundReads();
        int announcements = 0;
        QObject::connect(&data, &LibraryData::clipsChanged, [&] { ++announcements; });
        auto retitle = [&](int which) {
            auto other = storeFile->newContext();
            other->fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}})
                .value()
                .at(which)
                ->setTitle(QStringLiteral("retitled %1 %2").arg(round).arg(which));
            ASSERT_TRUE(other->save().ok());
        };
        if (k.readUnderWay) {
            retitle(1);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents(); // the read starts on the worker
        }
        // What the lists showed when the hold came: on a busy machine the read
        // under way may have ended and been shown by then.
        const QStringList atHold = described(data);
        announcements = 0;
        data.holdRefreshes(true);
        retitle(3);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        data.waitForBackgroundReads();
        EXPECT_EQ(described(data), atHold) << "read while held";
        EXPECT_EQ(announcements, 0);

        data.holdRefreshes(false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        data.waitForBackgroundReads();
        expectSame(described(data), expected());
        EXPECT_EQ(announcements, 1);
        ++round;
    }
}
