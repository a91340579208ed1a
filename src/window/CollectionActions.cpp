/*
 * Turns object URIs from the window into live store objects, runs store operations on them and
 * packs each result into an outcome with a toast. The lookups collection(), clip() and clips() run
 * afresh in each call, so no store pointer outlives one; the context is the state the methods
 * share. Input that no longer resolves mostly gives a default outcome, not ok and without a toast,
 * while a refused store call gives one with text. Where a failed save must leave nothing pending,
 * the context is rolled back before returning.
 */
#include "CollectionActions.h"

#include "CollectionDeletion.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/DeepLink.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace kovi::window {

namespace {

// Accepts null and untitled collections, for which a toast reads "Moved into collection".
QString toastName(const store::ClipCollection* c)
{
    return c && c->title() ? *c->title() : QStringLiteral("collection");
}

ActionOutcome failed(const QString& toast) { return {false, toast, 0}; }
ActionOutcome done(const QString& toast, int count = 0) { return {true, toast, count}; }

} // namespace

store::ClipCollection* CollectionActions::collection(const QString& uri) const
{
    // An empty URI is a normal input meaning no collection, so it is answered without asking the
    // store.
    if (uri.isEmpty())
        return nullptr;
    auto* c = store::collectionForEntityID(uri, m_context);
    // An object marked for deletion stays in the context until the save; filtering it here keeps
    // the edits below from working on it.
    return c && !c->isDeleted() ? c : nullptr;
}

store::Clip* CollectionActions::clip(const QString& uri) const
{
    const auto id = m_context.store().objectIDForURI(uri);
    // The entity name must be checked before the static_cast below, which has no check of its own:
    // a collection's URI would otherwise be used as a clip.
    if (!id || id->entityName() != QLatin1String(store::Clip::entityName))
        return nullptr;
    auto* c = static_cast<store::Clip*>(m_context.existingObject(*id));
    return c && !c->isDeleted() ? c : nullptr;
}

QList<store::Clip*> CollectionActions::clips(const QStringList& uris) const
{
    QList<store::Clip*> out;
    out.reserve(uris.size());
    for (const QString& uri : uris) {
        // Keeps the first occurrence of each clip in the order given, so the list size is a true
        // count for toasts: URIs a, b, a give two clips. The contains() scan makes the cost grow
        // with the square of the list.
        if (store::Clip* c = clip(uri); c && !out.contains(c))
            out << c;
    }
    return out;
}

std::optional<QString> CollectionActions::collectionLink(const QString& uri) const
{
    const store::ClipCollection* c = collection(uri);
    if (!c)
        return std::nullopt;
    // Two cases end in no link: the collection is gone, or no URL can be made for it.
    const auto url = store::DeepLink::collectionURL(*c);
    return url ? std::optional<QString>(url->toString()) : std::nullopt;
}

std::optional<QString> CollectionActions::clipLink(const QString& uri) const
{
    const store::Clip* c = clip(uri);
    if (!c)
        return std::nullopt;
    const auto url = store::DeepLink::clipURL(*c);
    return url ? std::optional<QString>(url->toString()) : std::nullopt;
}

ActionOutcome CollectionActions::moveToTopLevel(const QString& uri)
{
    store::ClipCollection* c = collection(uri);
    if (!c)
        return {};
    // A null anchor means last place, so calling the store for a collection already at the main
    // level would reorder it. It is left where it is and the answer is still a success.
    if (c->parent()) {
        if (Status s = store::moveCollection(c, nullptr, m_context); !s)
            return failed(s.error().description());
    }
    return done(QStringLiteral("Moved to Collections"));
}

ActionOutcome CollectionActions::moveInto(const QString& uri, const QString& targetURI)
{
    store::ClipCollection* c = collection(uri);
    store::ClipCollection* target = collection(targetURI);
    if (!c || !target)
        return {};
    if (Status s = store::nestCollection(c, target, m_context); !s)
        return failed(s.error().description());
    return done(QStringLiteral("Moved into ") + toastName(target));
}

ActionOutcome CollectionActions::moveToMain(const QString& uri, const std::optional<QString>& anchorURI, bool announce)
{
    store::ClipCollection* c = collection(uri);
    if (!c)
        return {};
    // An anchor that no longer resolves becomes null and so means last place. dropCollection
    // checks its target beforehand, so a drop on a vanished row does nothing instead.
    store::ClipCollection* anchor = anchorURI ? collection(*anchorURI) : nullptr;
    if (Status s = store::moveCollection(c, anchor, m_context); !s)
        return failed(s.error().description());
    // Only the success toast depends on announce; a failure above carries its text either way.
    return {true, announce ? std::optional<QString>(QStringLiteral("Moved in Collections")) : std::nullopt, 0};
}

ActionOutcome CollectionActions::dropCollection(const QByteArray& reference, const std::optional<QString>& targetURI,
                                                bool nest)
{
    // Drag data comes from outside the method, so its size is bounded before any decoding; 1024
    // bytes still pass, 1025 do not.
    if (reference.isEmpty() || reference.size() > 1024)
        return {};
    const QString text = QString::fromUtf8(reference);
    // Decoding replaces malformed UTF-8 with U+FFFD, so encoding again shows whether the bytes
    // were valid: a lone 0xFF comes back as three bytes and the drop is ignored.
    if (text.toUtf8() != reference)
        return {};
    store::ClipCollection* dropped = store::DeepLink::collection(text, m_context);
    if (!dropped)
        return {};
    if (targetURI) {
        store::ClipCollection* target = collection(*targetURI);
        // A collection can be neither nested in itself nor placed before itself, so this drop ends
        // without a toast.
        if (!target || target == dropped)
            return {};
        if (nest)
            return moveInto(dropped->objectID().uriString(), *targetURI);
        return moveToMain(dropped->objectID().uriString(), targetURI, true);
    }
    // Without a target the drop was on the heading, which puts the collection last at the main
    // level.
    return moveToMain(dropped->objectID().uriString(), std::nullopt, true);
}

ActionOutcome CollectionActions::addClips(const QStringList& clipURIs, const QString& collectionURI)
{
    store::ClipCollection* target = collection(collectionURI);
    const QList<store::Clip*> list = clips(clipURIs);
    // Nothing to file (the collection or the clips went meanwhile) is a
    // failure the person hears of, as a save that fails is.
    if (!target || list.isEmpty())
        return failed(QStringLiteral("Couldn't add to collection"));
    if (Status s = store::addClips(list, {target}, m_context); !s) {
        // Nothing of it stays pending: the window would show the cards
        // filed, and the next unrelated save would file them after all.
        m_context.rollback();
        return failed(QStringLiteral("Couldn't add to collection"));
    }
    const QString name = toastName(target);
    if (list.size() == 1)
        return done(QStringLiteral("Added to ") + name, 1);
    // The name is filled in last, so a percent sign followed by a digit in a title is not taken
    // for a placeholder.
    return done(QStringLiteral("Added %1 items to %2").arg(list.size()).arg(name), int(list.size()));
}

bool CollectionActions::canAddClips(const QStringList& clipURIs, const QString& collectionURI) const
{
    if (!collection(collectionURI))
        return false;
    // One live clip is enough, because addClips leaves out those that no longer resolve.
    return std::any_of(clipURIs.begin(), clipURIs.end(), [this](const QString& uri) { return clip(uri) != nullptr; });
}

ActionOutcome CollectionActions::toggleMembership(const QStringList& clipURIs, const QString& collectionURI)
{
    store::ClipCollection* target = collection(collectionURI);
    const QList<store::Clip*> list = clips(clipURIs);
    if (!target || list.isEmpty())
        return {};
    // Must be read before the toggle changes the membership, since it chooses the toast. With 2 of
    // 3 clips inside, 2 differs from 3 and the toast says "Added to"; with 3 of 3 it says "Removed
    // from".
    const bool allIn = store::memberCount(list, target) == list.size();
    if (Status s = store::toggleClips(list, target, m_context); !s)
        return failed(QStringLiteral("Couldn't update collection"));
    return done((allIn ? QStringLiteral("Removed from ") : QStringLiteral("Added to ")) + toastName(target));
}

ActionOutcome CollectionActions::removeFromCollections(const QStringList& clipURIs, const QStringList& collectionURIs,
                                                       const std::optional<QString>& title)
{
    QList<store::ClipCollection*> targets;
    for (const QString& uri : collectionURIs) {
        if (auto* c = collection(uri))
            targets << c;
    }
    const QList<store::Clip*> list = clips(clipURIs);
    if (targets.isEmpty() || list.isEmpty())
        return {};
    if (Status s = store::removeClips(list, targets, m_context); !s)
        return failed(QStringLiteral("Couldn't update collection"));
    // The toast uses the caller's title because there may be several targets, with no single name
    // to show.
    return done(QStringLiteral("Removed from ") + title.value_or(QStringLiteral("collection")));
}

std::pair<int, int> CollectionActions::deletionCounts(const QString& uri) const
{
    const store::ClipCollection* c = collection(uri);
    if (!c)
        return {0, 0};
    return {int(c->children().size()), int(c->allClips().size())};
}

ActionOutcome CollectionActions::deleteCollection(const QString& uri, bool deletingItems)
{
    store::ClipCollection* c = collection(uri);
    if (!c)
        return {};
    // Copied now because the toast needs the title after the collection has been deleted.
    const std::optional<QString> title = c->title();
    int deleted = 0;
    if (deletingItems) {
        const QSet<store::Clip*> all = c->allClips();
        const QList<store::Clip*> list(all.begin(), all.end());
        auto r = store::deleteClips(list, m_context);
        if (!r.ok())
            return failed(QStringLiteral("Couldn't delete the collection"));
        deleted = r.value();
        // A partial deletion stops here and keeps the collection, so the remaining clips stay
        // filed in it. With 3 of 5 deleted the outcome is not ok, with count 3.
        if (deleted < list.size())
            return {false, QStringLiteral("Couldn't delete the collection"), deleted};
    }
    for (store::ClipCollection* child : c->children())
        m_context.deleteObject(child); // sub-collections go with their parent, in the same save
    if (Status s = store::deleteCollection(c, m_context); !s) {
        // Takes back the pending deletions of the sub-collections as well, which would otherwise
        // go out with the next save. The count still reports the clips deleted by the earlier
        // call.
        m_context.rollback();
        return {false, QStringLiteral("Couldn't delete the collection"), deleted};
    }
    // The count is passed only when clips were to go, so an empty collection deleted with its
    // items reads "and 0 items".
    return done(deletionToast(title, deletingItems ? std::optional<int>(deleted) : std::nullopt), deleted);
}

ActionOutcome CollectionActions::deleteClips(const QStringList& clipURIs)
{
    const QList<store::Clip*> list = clips(clipURIs);
    if (list.isEmpty())
        return done(QString(), 0);
    auto r = store::deleteClips(list, m_context);
    if (!r.ok()) {
        m_context.rollback();
        return failed(QStringLiteral("Couldn't delete some cards"));
    }
    // Success means that every resolved clip went: 3 of 4 gives not ok, the problem text and count
    // 3.
    const bool all = r.value() == list.size();
    return {all, all ? QString() : QStringLiteral("Couldn't delete some cards"), r.value()};
}

namespace {

// A stored file name joined to the storage root when it is one path component.
QString storedFile(const std::optional<QString>& name, const QString& root)
{
    // A separator or a dot name could lead out of the storage root. With root "/lib", "a.png"
    // gives "/lib/a.png" and "../a.png" gives an empty string, which the caller skips.
    if (!name || name->isEmpty() || name->contains(QLatin1Char('/')) || name->contains(QLatin1Char('\\'))
        || *name == QLatin1String(".") || *name == QLatin1String(".."))
        return {};
    return root + QLatin1Char('/') + *name;
}

} // namespace

QList<ZipSource> CollectionActions::selectionZipSources(const QStringList& clipURIs, const QString& storageRoot) const
{
    QList<ZipSource> out;
    for (const store::Clip* c : clips(clipURIs)) {
        // The first name whose file exists wins, video before document before image, so a clip
        // gives at most one entry. A clip with no file on disk gives none, and the result can be
        // shorter than the selection.
        for (const auto& name : {c->videoFileName(), c->documentFileName(), c->fileName()}) {
            const QString path = storedFile(name, storageRoot);
            if (!path.isEmpty() && QFileInfo::exists(path)) {
                out.append({QString(), c->title().value_or(QString()), path});
                break;
            }
        }
    }
    return out;
}

} // namespace kovi::window
