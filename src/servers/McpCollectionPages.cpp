/*
 * Answers which clips belong to a collection, in a fixed order, from a cache or by a read on a
 * single worker thread. membership() passes object IDs to read(), which fetches, sorts, removes
 * duplicates and fingerprints; the continuation then caches the result and hands it to the caller.
 * forgetChanged() drops entries that a change may have made wrong. It also advances the
 * generation, by which membership() notices that a change arrived during its read.
 */
#include "McpCollectionPages.h"

#include "platform/objectstore/Context.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <QCryptographicHash>
#include <QFuture>
#include <QPointer>

namespace kovi::servers::mcp {

namespace {

enum class CollectionPageError { unreadable = 1, gone };
constexpr const char* errorDomain(CollectionPageError) { return "Kovi.MCP"; }

struct Entry {
    store::Clip* clip;
    qint64 date; // ms since the epoch; undated clips sort last
    QString uri;
};

} // namespace

CollectionPages::CollectionPages(os::Context& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("mcp-collection-pages"));
    connect(&m_context, &os::Context::objectsDidChange, this, &CollectionPages::forgetChanged);
}

// Blocks until running and queued reads have ended, so no task outlives the pool.
CollectionPages::~CollectionPages() { m_worker.waitForDone(); }

// Hashes the URIs in order, so a changed order gives a new value just as an added or removed clip
// does. Titles, notes and dates are not part of it: editing a note leaves a paging cursor valid.
// An empty list also yields a full digest.
QString CollectionPages::fingerprintOf(const QStringList& orderedURIs)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(orderedURIs.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

void CollectionPages::membership(store::ClipCollection& collection, bool includeSubcollections,
                                 std::function<void(Result<Shared>)> done)
{
    // The flag is part of the key, so one collection can have two entries, with and without its
    // subcollections.
    const auto key = qMakePair(collection.objectID(), includeSubcollections);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return done(*it);
    // Only IDs go to the worker, which looks the objects up again in its own context.
    QList<os::ObjectID> scope{collection.objectID()};
    if (includeSubcollections)
        for (store::ClipCollection* child : collection.children())
            scope << child->objectID();
    // Shared by the task that fills it and the continuation that reads it. It stays empty if the
    // task never ran, which is reported as unreadable.
    auto outcome = std::make_shared<std::optional<Result<Membership>>>();
    const quint64 generation = m_generation;
    QPointer<CollectionPages> self(this);
    m_context.store()
        .performBackgroundTask(m_worker, [scope, outcome](os::Context& context) { *outcome = read(context, scope); })
        .then(this, [self, key, generation, outcome, done] {
            if (!*outcome)
                return done(Error{CollectionPageError::unreadable, QStringLiteral("The collection could not be read.")});
            if (!(*outcome)->ok())
                return done((*outcome)->error());
            auto membership = std::make_shared<const Membership>(std::move((*outcome)->value()));
            // A save landed while it was read: answer with it, but read again next time.
            if (self && generation == self->m_generation)
                self->m_cache.insert(key, membership);
            done(Shared(membership));
        });
}

Result<Membership> CollectionPages::read(os::Context& context, const QList<os::ObjectID>& scopeIDs)
{
    // IDs that no longer exist are passed over, so a subcollection deleted meanwhile does not fail
    // the read; only a wholly vanished scope does.
    QList<os::Object*> scope;
    for (const os::ObjectID& id : scopeIDs)
        if (os::Object* c = context.existingObject(id))
            scope << c;
    if (scope.isEmpty())
        return Error{CollectionPageError::gone, QStringLiteral("The collection is gone.")};
    const auto fetched = context.fetch<store::Clip>(os::Predicate::anyIn(QStringLiteral("clipCollections"), scope));
    if (!fetched.ok())
        return fetched.error();
    std::vector<Entry> entries;
    entries.reserve(size_t(fetched.value().size()));
    for (store::Clip* clip : fetched.value()) {
        const auto created = clip->createdAt();
        // The smallest qint64 puts undated clips behind even those dated before 1970, whose values
        // are negative.
        entries.push_back({clip, created ? created->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                           clip->objectID().uriString()});
    }
    // The URI decides between equal dates. Without it their order could differ from read to read,
    // and the fingerprint with it, which would invalidate cursors for no reason.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.uri < b.uri;
    });
    Membership m;
    m.scope = QSet<os::ObjectID>(scopeIDs.begin(), scopeIDs.end());
    QStringList uris;
    uris.reserve(qsizetype(entries.size()));
    m.clips.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries) {
        const os::ObjectID id = e.clip->objectID();
        // A clip returned more than once, say for two collections of the scope, keeps one place,
        // so totals and offsets count it once.
        if (m.lookup.contains(id))
            continue;
        m.lookup.insert(id);
        m.clips << id;
        uris << e.uri;
    }
    m.fingerprint = fingerprintOf(uris);
    return m;
}

void CollectionPages::forgetChanged(const os::ChangeSet& changes)
{
    // Must come before the early return: the cache may be empty precisely because the first read
    // is still running, and that read has to see the new number.
    ++m_generation;
    if (m_cache.isEmpty())
        return;
    const QLatin1String collectionEntity(store::ClipCollection::entityName);
    const QLatin1String clipEntity(store::Clip::entityName);
    auto touchesMemberships = [&](const QList<os::ObjectID>& ids, bool anyClip) {
        for (const os::ObjectID& id : ids) {
            const QString entity = id.entityName();
            if (entity == collectionEntity || (anyClip && entity == clipEntity))
                return true;
        }
        return false;
    };
    // Inserted or deleted clips and any change to a collection empty the whole cache. Updated
    // clips pass false here and are handled one by one below.
    if (touchesMemberships(changes.inserted, true) || touchesMemberships(changes.deleted, true) ||
        touchesMemberships(changes.updated, false)) {
        m_cache.clear();
        return;
    }
    // An updated clip may have joined or left a collection, or changed its date.
    QSet<os::ObjectID> joined;
    for (const os::ObjectID& id : changes.updated)
        if (auto* clip = dynamic_cast<store::Clip*>(m_context.existingObject(id)))
            for (store::ClipCollection* c : clip->clipCollections())
                joined.insert(c->objectID());
    // Two tests are needed: joined holds the collections a clip is in now and so finds arrivals,
    // while lookup finds clips that were members before and may have left. An update to any member
    // drops the entry, even if only its title changed.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        const Membership& m = **it;
        const bool stale = m.scope.intersects(joined) ||
                           std::any_of(changes.updated.begin(), changes.updated.end(),
                                       [&](const os::ObjectID& id) { return m.lookup.contains(id); });
        it = stale ? m_cache.erase(it) : std::next(it);
    }
}

} // namespace kovi::servers::mcp
