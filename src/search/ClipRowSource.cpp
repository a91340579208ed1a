/*
 * Loads saved clips in bulk and hands them on as batches of plain rows. Tags and collection titles
 * go into hashes first, then the relationship pairs are joined to them by row id, and only then
 * are the clips walked, each row picking its tags and collections out of those hashes. A failing
 * step ends the read with its status. The steps share one reader and one snapshot, so row ids from
 * an earlier pass still fit the later ones.
 */
#include "ClipRowSource.h"

#include "platform/SearchWords.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <algorithm>

namespace kovi::search {

namespace {

// The clip columns read, in this order.
enum Column { Title, OcrText, Summary, Note, SourceURL, CreatedAt, Kind, FileName, DocumentFileName, Embedding };

// The Column values index this list and rowOf() reads by them: Title is 0, Embedding is 9. A
// column inserted or moved here needs the same change in the enum, or fields are read from the
// wrong column.
const QStringList& clipColumns()
{
    static const QStringList names{QStringLiteral("title"),     QStringLiteral("ocrText"),   QStringLiteral("summary"),
                                   QStringLiteral("note"),      QStringLiteral("sourceURL"), QStringLiteral("createdAt"),
                                   QStringLiteral("kind"),      QStringLiteral("fileName"),  QStringLiteral("documentFileName"),
                                   QStringLiteral("clipEmbedding")};
    return names;
}

const os::EntityDescription& entity(const os::PersistentStore& store, const char* name)
{
    return *store.model().entity(QString::fromLatin1(name));
}

} // namespace

ClipRowSource::ClipRowSource(const os::PersistentStore& store) : m_store(store) {}

ClipRowSource::~ClipRowSource() = default;

Status ClipRowSource::read(int batchSize, const std::function<void(std::vector<ClipRow>&&)>& onBatch,
                           const std::atomic<bool>& stop, const std::function<void(qint64)>& total)
{
    auto opened = os::RowReader::open(m_store);
    if (!opened.ok())
        return opened.error();
    m_reader = std::move(opened.value());
    // Named so that it lives until read() returns and covers the count and all passes.
    const os::RowReader::Snapshot oneState(*m_reader);
    if (Status s = readTags(); !s)
        return s;
    if (Status s = readCollections(); !s)
        return s;
    if (Status s = readPairs(); !s)
        return s;
    // A count that fails is passed on as 0 and the read goes on, so rows may still follow a total
    // of 0.
    if (total) {
        auto n = m_reader->count(entity(m_store, store::Clip::entityName));
        total(n.ok() ? n.value() : 0);
    }
    return readClips(batchSize, onBatch, stop);
}

Status ClipRowSource::readTags()
{
    return m_reader->forEachRow(entity(m_store, store::Tag::entityName), {QStringLiteral("title"), QStringLiteral("createdAt")},
                                {}, {}, [&](const os::RowReader::Row& row) {
                                    // A tag without a date gets the smallest qint64, which puts it
                                    // before the dated tags in rowOf().
                                    const auto created = row.date(1);
                                    m_tags.insert(row.rowId(), {row.string(0),
                                                                created ? created->toMSecsSinceEpoch()
                                                                        : std::numeric_limits<qint64>::min(),
                                                                row.rowId()});
                                });
}

Status ClipRowSource::readCollections()
{
    return m_reader->forEachRow(entity(m_store, store::ClipCollection::entityName), {QStringLiteral("title")}, {}, {},
                                [&](const os::RowReader::Row& row) {
                                    // Untitled collections are left out here, so readPairs() finds
                                    // no entry for them and skips them.
                                    if (auto title = row.string(0))
                                        m_collectionTitles.insert(row.rowId(), *title);
                                });
}

Status ClipRowSource::readPairs()
{
    const os::EntityDescription& clip = entity(m_store, store::Clip::entityName);
    // m_tagsOf keeps pointers into m_tags, so m_tags must be complete by now and stay unchanged
    // until the last clip is read: an insert could move its entries.
    Status s = m_reader->forEachPair(*clip.relationship(QStringLiteral("tags")), [&](qint64 clipRow, qint64 tag) {
        // A member without a row has no title: a clip's tag titles skip it.
        if (auto it = m_tags.constFind(tag); it != m_tags.constEnd())
            m_tagsOf[clipRow].push_back(&*it);
    });
    if (!s)
        return s;
    return m_reader->forEachPair(*clip.relationship(QStringLiteral("clipCollections")), [&](qint64 clipRow, qint64 c) {
        if (auto it = m_collectionTitles.constFind(c); it != m_collectionTitles.constEnd())
            m_collectionsOf[clipRow] << *it;
    });
}

Status ClipRowSource::readClips(int batchSize, const std::function<void(std::vector<ClipRow>&&)>& onBatch,
                                const std::atomic<bool>& stop)
{
    std::vector<ClipRow> batch;
    batch.reserve(size_t(batchSize));
    Status s = m_reader->forEachRow(entity(m_store, store::Clip::entityName), clipColumns(), {}, {},
                                    [&](const os::RowReader::Row& row) {
                                        // The callback cannot end the pass: after a stop the
                                        // remaining rows are skipped one by one, and the status
                                        // can still be a success.
                                        if (stop)
                                            return;
                                        batch.push_back(rowOf(row));
                                        if (int(batch.size()) >= batchSize) {
                                            // With a batchSize of 100 and 250 clips, two batches
                                            // of 100 leave here and the last 50 after the pass.
                                            // The moved-from vector has unspecified content, so a
                                            // new one replaces it.
                                            onBatch(std::move(batch));
                                            batch = {};
                                            batch.reserve(size_t(batchSize));
                                        }
                                    });
    // A failed pass withholds this last partial batch, though full batches before it have already
    // gone out.
    if (s && !batch.empty() && !stop)
        onBatch(std::move(batch));
    return s;
}

ClipRow ClipRowSource::rowOf(const os::RowReader::Row& row) const
{
    ClipRow out;
    out.id = os::ObjectID(&entity(m_store, store::Clip::entityName), m_store.identifier(), row.rowId());
    out.text.title = row.string(Title);
    out.text.ocrText = row.string(OcrText);
    out.text.summary = row.string(Summary);
    out.text.note = row.string(Note);
    out.text.sourceURL = row.string(SourceURL);
    if (auto own = m_tagsOf.constFind(row.rowId()); own != m_tagsOf.constEnd()) {
        // A copy, since this method is const and the sort reorders it. Tags of rows 5 and 3, both
        // created at 1000, and an undated tag of row 7 come out as 7, 3, 5.
        std::vector<const TagRow*> tags = *own;
        // As a clip orders its tags: by creation time (absent first), then by row.
        std::stable_sort(tags.begin(), tags.end(), [](const TagRow* a, const TagRow* b) {
            return a->createdAt != b->createdAt ? a->createdAt < b->createdAt : a->row < b->row;
        });
        for (const TagRow* t : tags)
            if (t->title)
                out.text.tagTitles << *t->title;
    }
    out.collectionTitles = m_collectionsOf.value(row.rowId());
    out.facts.kinds = ClipFacts::kindMask(row.string(Kind), row.string(FileName), row.string(DocumentFileName));
    out.facts.sourceHost = normalizedHost(sourceHostOf(out.text.sourceURL));
    out.facts.tagTitles = out.text.tagTitles;
    out.facts.createdAt = row.date(CreatedAt);
    out.facts.titleLower = foldedForSearch(out.text.title.value_or(QString()));
    for (const QString& t : out.collectionTitles)
        out.facts.collectionTitlesLower << foldedForSearch(t);
    out.embedding = row.string(Embedding);
    return out;
}

} // namespace kovi::search
