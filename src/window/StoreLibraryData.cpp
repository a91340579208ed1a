#include "StoreLibraryData.h"

#include "platform/objectstore/PersistentStore.h"

#include <QTimer>

namespace kovi::window {

StoreLibraryData::StoreLibraryData(os::Context& mainContext, QString storageRoot, QObject* parent)
    : LibraryData(parent), m_context(mainContext), m_root(std::move(storageRoot))
{
    connect(&m_context, &os::Context::objectsDidChange, this, &StoreLibraryData::scheduleReload);
    reload();
}

void StoreLibraryData::scheduleReload()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        reload();
    });
}

void StoreLibraryData::reload()
{
    std::vector<ClipSnapshot> clips;
    if (auto r = m_context.fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}}); r.ok()) {
        clips.reserve(size_t(r.value().size()));
        for (const store::Clip* c : r.value())
            clips.push_back(snapshotOf(*c));
    }
    std::vector<CollectionInfo> collections;
    if (auto r = m_context.fetch<store::ClipCollection>(
            {}, {{QStringLiteral("sortIndex"), true}, {QStringLiteral("createdAt"), true}});
        r.ok()) {
        for (const store::ClipCollection* c : r.value()) {
            const store::ClipCollection* parent = c->parent();
            collections.push_back({c->objectID().uriString(), c->title(), c->colorHex(), c->iconName(),
                                   parent ? parent->objectID().uriString() : QString(), c->isSmart()});
        }
    }
    std::vector<TagInfo> tags;
    if (auto r = m_context.fetch<store::Tag>({}, {{QStringLiteral("title"), true}}); r.ok()) {
        for (const store::Tag* t : r.value())
            tags.push_back({t->objectID().uriString(), t->title(), int(t->clipCount())});
    }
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
