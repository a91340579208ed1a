/*
 * Turns clips and collections into links and resolves references back to objects in a context. The
 * form of a reference is checked by the parsing functions first, and only what passes is looked
 * up, so malformed text gives nothing without a fetch.
 */
#include "DeepLink.h"

#include "ClipOperations.h"
#include "platform/objectstore/PersistentStore.h"

namespace kovi::store {

ClipCollection* collectionForEntityID(const QString& uri, os::Context& context)
{
    const auto id = context.store().objectIDForURI(uri);
    // The entity name is what makes the static_cast below valid; an ID of another entity gives
    // nullptr.
    if (!id || id->entityName() != QLatin1String(ClipCollection::entityName))
        return nullptr;
    return static_cast<ClipCollection*>(context.existingObject(*id));
}

namespace DeepLink {

std::optional<QUrl> clipURL(const Clip& clip)
{
    if (clip.isDeleted())
        return std::nullopt;
    const auto id = clip.id();
    if (!id)
        return std::nullopt;
    return clipLink(*id);
}

std::optional<QUrl> collectionURL(const ClipCollection& collection)
{
    // An unsaved collection has only a temporary object ID, which cannot serve as a lasting link.
    if (collection.isDeleted() || collection.isInserted())
        return std::nullopt;
    const os::ObjectID id = collection.objectID();
    if (id.isTemporary())
        return std::nullopt;
    return collectionLink(id.uriString());
}

std::optional<QUuid> clipID(const QString& reference) { return clipIDFromReference(reference); }

Clip* clip(const QString& reference, os::Context& context)
{
    const auto id = clipIDFromReference(reference);
    return id ? fetchClip(*id, context) : nullptr;
}

ClipCollection* collection(const QString& reference, os::Context& context)
{
    const auto uri = collectionObjectURIFromReference(reference);
    return uri ? collectionForEntityID(*uri, context) : nullptr;
}

QString collectionPath(const ClipCollection& collection)
{
    QStringList parts;
    // Absent titles are left out, so no stray separator appears.
    if (const ClipCollection* parent = collection.parent())
        if (const auto t = parent->title())
            parts << *t;
    if (const auto t = collection.title())
        parts << *t;
    return parts.join(QStringLiteral(" / "));
}

} // namespace DeepLink
} // namespace kovi::store
