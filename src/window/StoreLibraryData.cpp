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
    reload();
}

StoreLibraryData::~StoreLibraryData()
{
    m_worker.waitForDone();
}

void StoreLibraryData::scheduleReload()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        reloadInBackground();
    });
}

namespace {

const QList<os::SortDescriptor>& newestFirst()
{
    static const QList<os::SortDescriptor> sort{{QStringLiteral("createdAt"), false}};
    return sort;
}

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

// The snapshots from the saved rows: one pass over the clips, one over each
// relationship and one over the tags, without an object per clip.
std::optional<StoreLibraryData::ClipRows> readClipRows(os::RowReader& reader, const os::PersistentStore& storeFile)
{
    const os::Model& model = storeFile.model();
    const os::EntityDescription& clipEntity = *model.entity(QString::fromLatin1(store::Clip::entityName));
    const os::EntityDescription& tagEntity = *model.entity(QString::fromLatin1(store::Tag::entityName));
    const os::EntityDescription& collectionEntity = *model.entity(QString::fromLatin1(store::ClipCollection::entityName));
    const QString& storeID = storeFile.identifier();
    os::RowReader::Snapshot oneState(reader);
    QHash<qint64, int> tagCounts;

    QHash<qint64, TagRow> tags;
    Status read = reader.forEachRow(tagEntity, {QStringLiteral("title"), QStringLiteral("createdAt")}, {}, {},
                                       [&](const os::RowReader::Row& row) {
                                           const auto created = row.date(1);
                                           tags.insert(row.rowId(), {row.string(0), created ? created->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), row.rowId()});
                                       });
    QHash<qint64, std::vector<const TagRow*>> tagsOf;
    if (read) {
        read = reader.forEachPair(*clipEntity.relationship(QStringLiteral("tags")), [&](qint64 clip, qint64 tag) {
            ++tagCounts[tag];
            // A member without a row has no title: a clip's tag titles skip it.
            if (auto it = tags.constFind(tag); it != tags.constEnd())
                tagsOf[clip].push_back(&*it);
        });
    }
    QHash<qint64, QString> collectionURIs;
    QHash<qint64, QStringList> collectionsOf;
    if (read) {
        read = reader.forEachPair(*clipEntity.relationship(QStringLiteral("clipCollections")), [&](qint64 clip, qint64 collection) {
            auto uri = collectionURIs.find(collection);
            if (uri == collectionURIs.end())
                uri = collectionURIs.insert(collection, os::ObjectID(&collectionEntity, storeID, collection).uriString());
            collectionsOf[clip] << *uri;
        });
    }
    std::vector<ClipSnapshot> clips;
    if (auto n = read ? reader.count(clipEntity) : Result<qint64>(qint64(0)); n.ok())
        clips.reserve(size_t(n.value()));
    if (read) {
        const QStringList values{QStringLiteral("id"), QStringLiteral("createdAt"), QStringLiteral("kind"), QStringLiteral("fileName"),
                                 QStringLiteral("videoFileName"), QStringLiteral("documentFileName"), QStringLiteral("title"),
                                 QStringLiteral("aiTitle"), QStringLiteral("note"), QStringLiteral("ocrText"), QStringLiteral("sourceURL")};
        const QStringList presence{QStringLiteral("previewData"), QStringLiteral("asset")};
        read = reader.forEachRow(clipEntity, values, presence, newestFirst(), [&](const os::RowReader::Row& row) {
            ClipSnapshot s;
            s.setObjectURI(os::ObjectID(&clipEntity, storeID, row.rowId()).uriString());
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
            if (auto own = tagsOf.find(row.rowId()); own != tagsOf.end()) {
                std::stable_sort(own->begin(), own->end(), [](const TagRow* a, const TagRow* b) { return *a < *b; });
                for (const TagRow* t : *own)
                    if (t->title)
                        s.tagTitles << *t->title;
            }
            s.collectionURIs = collectionsOf.value(row.rowId());
            s.hasPreview = row.present(HasPreview);
            s.hasAsset = row.present(HasAsset);
            clips.push_back(std::move(s));
        });
    }
    if (!read)
        return std::nullopt;
    return StoreLibraryData::ClipRows{std::move(clips), std::move(tagCounts)};
}

} // namespace

std::vector<ClipSnapshot> StoreLibraryData::readClips(std::optional<QHash<qint64, int>>& tagCounts)
{
    if (!m_context.hasChanges()) {
        if (!m_reader) {
            if (auto opened = os::RowReader::open(m_context.store()); opened.ok())
                m_reader = std::move(opened.value());
        }
        if (auto rows = m_reader ? readClipRows(*m_reader, m_context.store()) : std::nullopt) {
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
    m_worker.start([this, generation, storeFile] {
        std::optional<ClipRows> rows;
        if (auto reader = os::RowReader::open(*storeFile); reader.ok())
            rows = readClipRows(*reader.value(), *storeFile);
        QMetaObject::invokeMethod(
            this, [this, generation, rows = std::move(rows)]() mutable { finishBackgroundRead(generation, std::move(rows)); },
            Qt::QueuedConnection);
    });
}

void StoreLibraryData::finishBackgroundRead(quint64 generation, std::optional<ClipRows> rows)
{
    m_reading = false;
    if (generation == m_generation) {
        if (rows && !m_context.hasChanges())
            apply(std::move(rows->clips), rows->tagCounts);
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

void StoreLibraryData::apply(std::vector<ClipSnapshot> clips, const std::optional<QHash<qint64, int>>& tagCounts)
{
    std::vector<CollectionInfo> collections;
    if (auto r = m_context.fetch<store::ClipCollection>(
            {}, {{QStringLiteral("sortIndex"), true}, {QStringLiteral("createdAt"), true}});
        r.ok()) {
        for (const store::ClipCollection* c : r.value()) {
            const store::ClipCollection* parent = c->parent();
            collections.push_back({c->objectID().uriString(), c->title(), c->colorHex(), c->iconName(),
                                   parent ? parent->objectID().uriString() : QString()});
        }
    }
    std::vector<TagInfo> tags = readTags(tagCounts);
    const bool clipsDiffer = clips.size() != m_clips.size()
        || !std::equal(clips.begin(), clips.end(), m_clips.begin(), [](const auto& a, const auto& b) {
               return a.objectURI == b.objectURI && a.title == b.title && a.note == b.note
                   && a.tagTitles == b.tagTitles && a.fileName == b.fileName && a.kind == b.kind
                   && a.collectionURIs == b.collectionURIs && a.hasAsset == b.hasAsset;
           });
    m_clips = std::move(clips);
    m_collections = std::move(collections);
    m_tags = std::move(tags);
    if (clipsDiffer)
        emit clipsChanged();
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
        tags.push_back({t->objectID().uriString(), t->title(), count});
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
    for (const auto& c : m_clips) {
        if (c.id == text)
            return c.objectURI;
    }
    return std::nullopt;
}

bool StoreLibraryData::resolves(const QString& objectURI) const
{
    return m_context.store().objectIDForURI(objectURI).has_value();
}

} // namespace kovi::window
