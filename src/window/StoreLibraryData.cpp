#include "StoreLibraryData.h"

#include "platform/objectstore/PersistentStore.h"
#include "store/ClipPrefetch.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace kovi::window {

StoreLibraryData::StoreLibraryData(os::Context& mainContext, QString storageRoot, QObject* parent)
    : LibraryData(parent), m_context(mainContext), m_root(std::move(storageRoot))
{
    m_worker.setMaxThreadCount(1);
    connect(&m_context, &os::Context::objectsDidChange, this, &StoreLibraryData::scheduleReload);
    readNewestFirst();
}

StoreLibraryData::~StoreLibraryData()
{
    m_worker.waitForDone();
}

void StoreLibraryData::holdRefreshes(bool held)
{
    m_held = held;
    if (!held && std::exchange(m_readWhenLetGo, false))
        scheduleReload();
}

void StoreLibraryData::scheduleReload()
{
    if (m_held) {
        m_readWhenLetGo = true;
        return;
    }
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        if (m_held)
            m_readWhenLetGo = true;
        else
            reloadInBackground();
    });
}

namespace {

QList<os::SortDescriptor> newestFirst() { return {{QStringLiteral("createdAt"), false}}; }

// Where a tag sorts among a clip's tags: by creation time (absent first),
// then by row, as Clip::tagTitles orders them.
struct TagRow {
    std::optional<QString> title;
    qint64 createdAt = std::numeric_limits<qint64>::min();
    qint64 row = 0;
    bool operator<(const TagRow& o) const { return createdAt != o.createdAt ? createdAt < o.createdAt : row < o.row; }
};

// The values snapshotOf reads, in this order, then the presence of these.
enum ClipColumn { Id, CreatedAt, Kind, FileName, VideoFileName, DocumentFileName, Title, AiTitle, Note, OcrText, SourceURL, HasPreview, HasAsset };

// The snapshots from the saved rows, in one read transaction: one pass over
// the tags, one over each relationship and one over the clips, without an
// object per clip.
class ClipRowPass {
public:
    // Texts a clip has in the list shown (previous) are shared with it rather
    // than held twice: while a read runs after each save, both lists live.
    ClipRowPass(os::RowReader& reader, const os::PersistentStore& storeFile,
                const std::vector<ClipSnapshot>* previous = nullptr)
        : m_reader(reader)
        , m_storeID(storeFile.identifier())
        , m_clip(*storeFile.model().entity(QString::fromLatin1(store::Clip::entityName)))
        , m_tag(*storeFile.model().entity(QString::fromLatin1(store::Tag::entityName)))
        , m_collection(*storeFile.model().entity(QString::fromLatin1(store::ClipCollection::entityName)))
    {
        if (previous) {
            m_previous.reserve(qsizetype(previous->size()));
            for (const ClipSnapshot& clip : *previous)
                m_previous.insert(clip.objectID.rowId(), &clip);
        }
    }

    std::optional<StoreLibraryData::ClipRows> run()
    {
        const os::RowReader::Snapshot oneState(m_reader);
        if (!readTags() || !readTagPairs() || !readCollectionPairs() || !readClips())
            return std::nullopt;
        return StoreLibraryData::ClipRows{std::move(m_clips), std::move(m_tagCounts)};
    }

    // The first limit clips, newest first, without their tags and collections.
    std::optional<std::vector<ClipSnapshot>> newest(int limit)
    {
        if (!readClips(limit))
            return std::nullopt;
        return std::move(m_clips);
    }

private:
    Status readTags()
    {
        return m_reader.forEachRow(m_tag, {QStringLiteral("title"), QStringLiteral("createdAt")}, {}, {}, [&](const os::RowReader::Row& row) {
            const auto created = row.date(1);
            m_tags.insert(row.rowId(), {row.string(0), created ? created->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), row.rowId()});
        });
    }

    Status readTagPairs()
    {
        return m_reader.forEachPair(*m_clip.relationship(QStringLiteral("tags")), [&](qint64 clip, qint64 tag) {
            ++m_tagCounts[tag];
            // A member without a row has no title: a clip's tag titles skip it.
            if (auto it = m_tags.constFind(tag); it != m_tags.constEnd())
                m_tagsOf[clip].push_back(&*it);
        });
    }

    Status readCollectionPairs()
    {
        QHash<qint64, QString> uris;
        return m_reader.forEachPair(*m_clip.relationship(QStringLiteral("clipCollections")), [&](qint64 clip, qint64 collection) {
            auto uri = uris.find(collection);
            if (uri == uris.end())
                uri = uris.insert(collection, os::ObjectID(&m_collection, m_storeID, collection).uriString());
            m_collectionsOf[clip] << *uri;
        });
    }

    Status readClips(int limit = -1)
    {
        if (limit >= 0)
            m_clips.reserve(size_t(limit));
        else if (auto n = m_reader.count(m_clip); n.ok())
            m_clips.reserve(size_t(n.value()));
        const QStringList values{QStringLiteral("id"), QStringLiteral("createdAt"), QStringLiteral("kind"), QStringLiteral("fileName"),
                                 QStringLiteral("videoFileName"), QStringLiteral("documentFileName"), QStringLiteral("title"),
                                 QStringLiteral("aiTitle"), QStringLiteral("note"), QStringLiteral("ocrText"), QStringLiteral("sourceURL")};
        const QStringList presence{QStringLiteral("previewData"), QStringLiteral("asset")};
        return m_reader.forEachRow(
            m_clip, values, presence, newestFirst(), [&](const os::RowReader::Row& row) { m_clips.push_back(snapshot(row)); },
            limit);
    }

    ClipSnapshot snapshot(const os::RowReader::Row& row)
    {
        ClipSnapshot s;
        s.objectID = os::ObjectID(&m_clip, m_storeID, row.rowId());
        s.setObjectURI(s.objectID.uriString());
        if (const auto id = row.uuid(Id))
            s.id = id->toString(QUuid::WithoutBraces).toUpper();
        s.createdAt = row.date(CreatedAt);
        s.kind = row.string(Kind);
        s.fileName = row.string(FileName);
        s.videoFileName = row.string(VideoFileName);
        s.documentFileName = row.string(DocumentFileName);
        s.title = row.string(Title);
        s.aiTitle = row.string(AiTitle);
        s.note = row.string(Note);
        s.ocrText = row.string(OcrText);
        s.sourceURL = row.string(SourceURL);
        if (auto own = m_tagsOf.find(row.rowId()); own != m_tagsOf.end()) {
            std::stable_sort(own->begin(), own->end(), [](const TagRow* a, const TagRow* b) { return *a < *b; });
            for (const TagRow* t : *own)
                if (t->title)
                    s.tagTitles << *t->title;
        }
        s.collectionURIs = m_collectionsOf.value(row.rowId());
        s.hasPreview = row.present(HasPreview);
        s.hasAsset = row.present(HasAsset);
        if (const ClipSnapshot* before = m_previous.value(row.rowId()); before && before->objectID == s.objectID)
            shareUnchangedTexts(s, *before);
        return s;
    }

    static void shareUnchangedTexts(ClipSnapshot& now, const ClipSnapshot& before)
    {
        auto share = [](auto& text, const auto& was) {
            if (text == was)
                text = was;
        };
        if (now.objectURI == before.objectURI) {
            now.objectURI = before.objectURI;
            now.objectURIHash = before.objectURIHash;
        }
        share(now.id, before.id);
        share(now.kind, before.kind);
        share(now.fileName, before.fileName);
        share(now.videoFileName, before.videoFileName);
        share(now.documentFileName, before.documentFileName);
        share(now.title, before.title);
        share(now.aiTitle, before.aiTitle);
        share(now.note, before.note);
        share(now.ocrText, before.ocrText);
        share(now.sourceURL, before.sourceURL);
        share(now.tagTitles, before.tagTitles);
        share(now.collectionURIs, before.collectionURIs);
    }

    os::RowReader& m_reader;
    const QString m_storeID;
    const os::EntityDescription& m_clip;
    const os::EntityDescription& m_tag;
    const os::EntityDescription& m_collection;
    QHash<qint64, TagRow> m_tags;
    QHash<qint64, std::vector<const TagRow*>> m_tagsOf;
    QHash<qint64, QStringList> m_collectionsOf;
    QHash<qint64, int> m_tagCounts;
    std::vector<ClipSnapshot> m_clips;
    QHash<qint64, const ClipSnapshot*> m_previous; // by row
};

} // namespace

void StoreLibraryData::readNewestFirst()
{
    if (!m_context.hasChanges() && !m_reader) {
        if (auto opened = os::RowReader::open(m_context.store()); opened.ok())
            m_reader = std::move(opened.value());
    }
    std::optional<std::vector<ClipSnapshot>> page;
    if (!m_context.hasChanges() && m_reader)
        page = ClipRowPass(*m_reader, m_context.store()).newest(kFirstPageSize + 1);
    if (!page || page->size() <= size_t(kFirstPageSize)) {
        reload(); // a small library (or unsaved changes): all of it now
        return;
    }
    page->pop_back();
    apply(std::move(*page), std::nullopt, true);
    reloadInBackground();
}

std::vector<ClipSnapshot> StoreLibraryData::readClips(std::optional<QHash<qint64, int>>& tagCounts)
{
    if (!m_context.hasChanges()) {
        if (!m_reader) {
            if (auto opened = os::RowReader::open(m_context.store()); opened.ok())
                m_reader = std::move(opened.value());
        }
        if (auto rows = m_reader ? ClipRowPass(*m_reader, m_context.store(), m_clips.get()).run() : std::nullopt) {
            tagCounts = std::move(rows->tagCounts);
            return std::move(rows->clips);
        }
    }
    return clipsFromObjects();
}

std::vector<ClipSnapshot> StoreLibraryData::clipsFromObjects()
{
    std::vector<ClipSnapshot> clips;
    if (auto r = m_context.fetch<store::Clip>({}, newestFirst()); r.ok()) {
        clips.reserve(size_t(r.value().size()));
        // Every clip's tags and collections in a few queries, not a few per clip.
        store::prefetchClipRelations(m_context, r.value(), store::ClipRelation::Tags | store::ClipRelation::Collections);
        for (const store::Clip* c : r.value())
            clips.push_back(snapshotOf(*c));
    }
    return clips;
}

void StoreLibraryData::reloadInBackground()
{
    if (m_context.hasChanges()) {
        reload(); // unsaved changes live only in the context's objects
        return;
    }
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const quint64 generation = ++m_generation;
    os::PersistentStore* storeFile = &m_context.store();
    // The comparison with the list shown runs on the worker too: for a large
    // library it takes milliseconds. The list is never changed in place, and
    // is still the one shown when the read lands as the latest (every other
    // read of the list bumps the generation).
    m_worker.start([this, generation, storeFile, previous = m_clips]() mutable {
        std::optional<ClipRows> rows;
        if (auto reader = os::RowReader::open(*storeFile); reader.ok())
            rows = ClipRowPass(*reader.value(), *storeFile, previous.get()).run();
        const bool differs = rows && clipsDifferForWindow(rows->clips, *previous);
        previous.reset(); // its last reference may be this one: let go of it here
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows = std::move(rows), differs]() mutable {
                finishBackgroundRead(generation, std::move(rows), differs);
            },
            Qt::QueuedConnection);
    });
}

void StoreLibraryData::finishBackgroundRead(quint64 generation, std::optional<ClipRows> rows, bool differs)
{
    m_reading = false;
    if (m_held) {
        // Read again once let go: what it read may be older by then.
        m_readWhenLetGo = true;
        m_readAgain = false;
        return;
    }
    if (generation == m_generation) {
        if (rows && !m_context.hasChanges())
            apply(std::move(rows->clips), rows->tagCounts, false, differs);
        else
            reload();
    }
    if (std::exchange(m_readAgain, false))
        reloadInBackground();
}

void StoreLibraryData::waitForBackgroundReads()
{
    while (m_reading) {
        m_worker.waitForDone();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void StoreLibraryData::reload()
{
    ++m_generation; // a background read still running is older than this
    std::optional<QHash<qint64, int>> tagCounts;
    std::vector<ClipSnapshot> clips = readClips(tagCounts);
    apply(std::move(clips), tagCounts);
}

void StoreLibraryData::apply(std::vector<ClipSnapshot> clips, const std::optional<QHash<qint64, int>>& tagCounts,
                             bool loading, std::optional<bool> differs)
{
    std::vector<CollectionInfo> collections;
    if (auto r = m_context.fetch<store::ClipCollection>(
            {}, {{QStringLiteral("sortIndex"), true}, {QStringLiteral("createdAt"), true}});
        r.ok()) {
        for (const store::ClipCollection* c : r.value()) {
            const store::ClipCollection* parent = c->parent();
            collections.push_back({c->objectID().uriString(), c->title(), c->colorHex(), c->iconName(),
                                   parent ? parent->objectID().uriString() : QString(), c->isSmart(), c->objectID()});
        }
    }
    // While loading, counting every tag's clips through the context would
    // cost what the background read saves.
    std::vector<TagInfo> tags = loading ? std::vector<TagInfo>() : readTags(tagCounts);
    const bool clipsDiffer = loading != m_loading || (differs ? *differs : clipsDifferForWindow(clips, *m_clips));
    m_loading = loading;
    // The list it replaces is let go of on the worker (where it is freed
    // unless the window still holds it).
    releaseOn(m_worker, std::exchange(m_clips, std::make_shared<const std::vector<ClipSnapshot>>(std::move(clips))));
    m_collections = std::move(collections);
    m_tags = std::move(tags);
    if (clipsDiffer)
        emit clipsChanged();
    else
        emit clipsRefreshed();
    emit collectionsChanged();
    emit tagsChanged();
}

// Tags by title with their clip counts: counted from the rows when the clips
// were read from them, else from each tag's loaded clips.
std::vector<TagInfo> StoreLibraryData::readTags(const std::optional<QHash<qint64, int>>& tagCounts)
{
    std::vector<TagInfo> tags;
    auto r = m_context.fetch<store::Tag>({}, {{QStringLiteral("title"), true}});
    if (!r.ok())
        return tags;
    const QList<os::Object*> fetched(r.value().cbegin(), r.value().cend());
    if (!tagCounts && !fetched.isEmpty())
        m_context.prefetchRelationship(fetched, fetched.first()->relationship("clips"));
    for (const store::Tag* t : r.value()) {
        const int count = tagCounts ? tagCounts->value(t->objectID().rowId()) : int(t->clipCount());
        tags.push_back({t->objectID().uriString(), t->title(), count, t->objectID()});
    }
    return tags;
}

QSet<QString> StoreLibraryData::clipURIsInCollection(const QString& collectionURI) const
{
    const auto id = m_context.store().objectIDForURI(collectionURI);
    if (!id)
        return {};
    auto* collection = dynamic_cast<store::ClipCollection*>(m_context.existingObject(*id));
    if (!collection)
        return {};
    QSet<QString> out;
    for (const store::Clip* c : collection->allClips())
        out.insert(c->objectID().uriString());
    return out;
}

std::optional<QString> StoreLibraryData::clipWithID(const QUuid& id) const
{
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    for (const auto& c : *m_clips) {
        if (c.id == text)
            return c.objectURI;
    }
    return std::nullopt;
}

search::TokenFilter StoreLibraryData::tokenFilter(const QList<search::SearchToken>& tokens,
                                                  const search::TokenFilter::WordHolders& holders) const
{
    return search::TokenFilter::make(tokens, m_context, holders);
}

bool StoreLibraryData::resolves(const QString& objectURI) const
{
    return m_context.store().objectIDForURI(objectURI).has_value();
}

} // namespace kovi::window
