/*
 * Changes collections, their order, nesting and clip membership in an object context, where edits
 * stay in memory until the context is saved. Refusals, such as a taken title, are decided before
 * anything is changed. Toggling, removing, moving and nesting then record the old state, edit,
 * save, and put the old values back if the save fails, so memory does not drift from the store.
 * Finding or creating a collection leaves the save to the caller. Because a save covers the whole
 * context, other pending edits go with it.
 */
#include "CollectionOperations.h"

#include "StoreHooks.h"
#include "platform/Clock.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/objectstore/Fold.h"

#include <QHash>

namespace kovi::store {

using os::Predicate;
using os::SortDescriptor;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kParent = QStringLiteral("parent");

// Ascending by sortIndex, with createdAt deciding between collections that share an index.
const QList<SortDescriptor>& collectionOrder()
{
    static const QList<SortDescriptor> order{{QStringLiteral("sortIndex"), true}, {QStringLiteral("createdAt"), true}};
    return order;
}

// A missing title compares as an empty one, so two untitled collections count as having the same
// title.
bool sameTitle(const ClipCollection* a, const ClipCollection* b)
{
    return os::fold(a->title().value_or(QString()), os::FoldCase) == os::fold(b->title().value_or(QString()), os::FoldCase);
}

// The null test must come first. A collection of another context is refused because its objects
// cannot be mixed with this context's.
bool usable(ClipCollection* c, os::Context& context) { return c && c->context() == &context && !c->isDeleted(); }

} // namespace

Error collectionError(CollectionError code)
{
    switch (code) {
    case CollectionError::NoLongerAvailable:
        return {CollectionError::NoLongerAvailable, QStringLiteral("This collection is no longer available.")};
    case CollectionError::BadDropTarget:
        return {CollectionError::BadDropTarget, QStringLiteral("Drop onto the Collections heading or a main collection.")};
    case CollectionError::MainTitleTaken:
        return {CollectionError::MainTitleTaken, QStringLiteral("A main collection with this name already exists. Rename this subcollection first.")};
    case CollectionError::BadParent:
        return {CollectionError::BadParent, QStringLiteral("Choose another normal main collection.")};
    case CollectionError::HasSubcollections:
        return {CollectionError::HasSubcollections, QStringLiteral("Move this collection's subcollections out first.")};
    case CollectionError::SubTitleTaken:
        return {CollectionError::SubTitleTaken, QStringLiteral("A subcollection with this name already exists here. Rename this collection first.")};
    }
    // Reached only by a value outside the enumeration; the error then carries a code and no
    // message.
    return {code};
}

qint64 nextCollectionSortIndex(os::Context& context)
{
    // Descending order with a limit of one makes the first row the highest index. A failed fetch
    // is treated like an empty store and also gives 1.
    auto r = context.fetch<ClipCollection>({}, {SortDescriptor{QStringLiteral("sortIndex"), false}}, 1);
    if (!r.ok() || r.value().isEmpty())
        return 1;
    return r.value().first()->sortIndex() + 1;
}

Result<ClipCollection*> findOrCreateCollection(const QString& name, ClipCollection* parent, os::Context& context)
{
    const QString title = name.trimmed();
    // Collections nest one level deep and never under a smart collection:
    // the parent a new collection would get is also the one searched.
    ClipCollection* effectiveParent = nullptr;
    if (parent) {
        // A subcollection given as parent is replaced by its own main collection, so the new one
        // becomes a sibling instead of a second level.
        effectiveParent = parent->parent() ? parent->parent() : parent;
        // Under a smart collection nothing may nest, so both the search and the new collection
        // fall back to the main level.
        if (effectiveParent->isSmart())
            effectiveParent = nullptr;
    }
    auto found = context.fetch<ClipCollection>(Predicate::equals(kTitle, title, os::FoldCase) && Predicate::relatedTo(kParent, effectiveParent), {}, 1);
    if (!found.ok())
        return found.error();
    if (!found.value().isEmpty())
        return found.value().first();

    // The new object exists only in the context until the caller saves. It gets a default color,
    // an icon if the hook is set, and the next free sort index.
    auto* c = context.insert<ClipCollection>();
    c->setTitle(title);
    c->setColorHex(QStringLiteral("#0A84FF"));
    if (const auto& defaultIconName = hooksOf(context).defaultIconName)
        c->setIconName(defaultIconName(title));
    c->setCreatedAt(context.store().clock().now());
    c->setSortIndex(nextCollectionSortIndex(context));
    c->setParent(effectiveParent);
    return c;
}

Result<ClipCollection*> resolveCollection(const QString& name, os::Context& context)
{
    const QString title = name.trimmed();
    auto found = context.fetch<ClipCollection>(Predicate::equals(kTitle, title, os::FoldCase));
    if (!found.ok())
        return found.error();
    // The fetch spans both levels, so main collections are picked out first; a subcollection is
    // accepted only when no main one has the title.
    for (ClipCollection* c : found.value())
        if (!c->parent())
            return c;
    if (!found.value().isEmpty())
        return found.value().first();
    return findOrCreateCollection(title, nullptr, context);
}

// Works on the clips as a group: they are removed only if every one is already a member, otherwise
// all are added. With three clips of which two are members, the third joins and the two stay; a
// second call then removes all three.
Status toggleClips(const QList<Clip*>& clips, ClipCollection* collection, os::Context& context)
{
    if (clips.isEmpty())
        return {};
    // Copies taken before any edit. They decide the direction of the toggle and are also what a
    // failed save is undone from.
    const QSet<Clip*> members = collection->clipSet();
    const QSet<Clip*> excluded = collection->excludedClipSet();
    const bool smart = collection->isSmart();
    bool allIn = !members.isEmpty();
    for (Clip* c : clips)
        allIn = allIn && members.contains(c);
    for (Clip* c : clips) {
        if (allIn) {
            collection->removeClip(c);
            // Removal from a smart collection is also recorded as an exclusion, and adding the
            // clip by hand lifts that exclusion again.
            if (smart)
                collection->addExcludedClip(c);
        } else {
            collection->addClip(c);
            if (smart)
                collection->removeExcludedClip(c);
        }
    }
    Status saved = context.save();
    // Membership and exclusion are restored separately for each clip, since a clip may have had
    // either before the toggle.
    if (!saved) {
        for (Clip* c : clips) {
            if (members.contains(c))
                collection->addClip(c);
            else
                collection->removeClip(c);
            if (excluded.contains(c))
                collection->addExcludedClip(c);
            else
                collection->removeExcludedClip(c);
        }
    }
    return saved;
}

// Counts list entries, so a clip listed twice counts twice.
int memberCount(const QList<Clip*>& clips, ClipCollection* collection)
{
    int n = 0;
    for (Clip* c : clips)
        n += collection->contains(c) ? 1 : 0;
    return n;
}

Status removeClips(const QList<Clip*>& clips, const QList<ClipCollection*>& collections, os::Context& context)
{
    if (clips.isEmpty() || collections.isEmpty())
        return {};
    // Both sets are recorded for every collection before the first edit, because one save covers
    // them all and a failure has to undo them all.
    QHash<ClipCollection*, QPair<QSet<Clip*>, QSet<Clip*>>> snapshot;
    for (ClipCollection* col : collections)
        snapshot.insert(col, {col->clipSet(), col->excludedClipSet()});
    for (ClipCollection* col : collections) {
        const auto& members = snapshot[col].first;
        for (Clip* c : clips) {
            // Clips that were not members are skipped, so a smart collection gains no exclusion
            // for a clip it did not hold.
            if (!members.contains(c))
                continue;
            col->removeClip(c);
            if (col->isSmart())
                col->addExcludedClip(c);
        }
    }
    Status saved = context.save();
    if (!saved) {
        for (ClipCollection* col : collections) {
            const auto& [members, excluded] = snapshot[col];
            for (Clip* c : clips) {
                if (members.contains(c))
                    col->addClip(c);
                // The edit above only ever adds exclusions, so undoing it means dropping those
                // that were not there before.
                if (!excluded.contains(c))
                    col->removeExcludedClip(c);
            }
        }
    }
    return saved;
}

// Gives each collection its position in the list, counted from 0. Indexes 0, 2, 5 become 0, 1, 2
// with two writes; an index that already fits is not set again.
Status renumberCollections(const QList<ClipCollection*>& collections, os::Context& context)
{
    for (qsizetype i = 0; i < collections.size(); ++i)
        if (collections[i]->sortIndex() != i)
            collections[i]->setSortIndex(i);
    // Looks at the whole context, not just the indexes. moveCollection relies on this: its change
    // of parent is saved even when no index had to change.
    if (context.hasChanges())
        return context.save();
    return {};
}

Status moveCollection(ClipCollection* collection, ClipCollection* anchor, os::Context& context)
{
    if (!usable(collection, context))
        return collectionError(CollectionError::NoLongerAvailable);
    ClipCollection* oldParent = collection->parent();
    auto mains = context.fetch<ClipCollection>(Predicate::isNil(kParent), collectionOrder());
    if (!mains.ok())
        return mains.error();
    QList<ClipCollection*> list = mains.value();
    list.removeAll(collection);
    // Must precede the next test: the collection has just been taken out of the list, so as its
    // own anchor it would be reported as a bad drop target.
    if (anchor == collection)
        return {};
    if (anchor && !list.contains(anchor))
        return collectionError(CollectionError::BadDropTarget);
    // Titles are kept distinct at the main level, letter case ignored. The collection itself is no
    // longer in the list and cannot clash with itself.
    for (ClipCollection* c : list)
        if (sameTitle(c, collection))
            return collectionError(CollectionError::MainTitleTaken);

    // Renumbering may touch any main collection, so all their indexes are kept for the undo, along
    // with the moved one's.
    QHash<ClipCollection*, std::optional<qint64>> indexes;
    for (ClipCollection* c : list)
        indexes.insert(c, c->sortIndex());
    indexes.insert(collection, collection->sortIndex());

    // With mains A, B, C, moving C before A gives C, A, B and the indexes 0, 1, 2.
    list.insert(anchor ? list.indexOf(anchor) : list.size(), collection);
    collection->setParent(nullptr);
    Status saved = renumberCollections(list, context);
    if (!saved) {
        collection->setParent(oldParent);
        for (auto it = indexes.cbegin(); it != indexes.cend(); ++it)
            it.key()->setSortIndex(it.value().value_or(0));
    }
    return saved;
}

Status nestCollection(ClipCollection* collection, ClipCollection* newParent, os::Context& context)
{
    // The new parent must itself be a main collection, which together with the test for children
    // below keeps nesting to one level.
    if (!usable(collection, context) || !usable(newParent, context) || collection == newParent || collection->isSmart()
        || newParent->isSmart() || newParent->parent())
        return collectionError(CollectionError::BadParent);
    if (!collection->children().isEmpty())
        return collectionError(CollectionError::HasSubcollections);
    if (collection->parent() == newParent)
        return {};
    for (ClipCollection* child : newParent->children())
        if (child != collection && sameTitle(child, collection))
            return collectionError(CollectionError::SubTitleTaken);

    ClipCollection* oldParent = collection->parent();
    const qint64 oldIndex = collection->sortIndex();
    // One above the highest index of any collection, so it sorts after its new siblings.
    collection->setSortIndex(nextCollectionSortIndex(context));
    collection->setParent(newParent);
    Status saved = context.save();
    if (!saved) {
        collection->setParent(oldParent);
        collection->setSortIndex(oldIndex);
    }
    return saved;
}

void clearExclusions(ClipCollection* collection)
{
    for (Clip* c : collection->excludedClips())
        collection->removeExcludedClip(c);
}

Status clearExclusionsAndSave(ClipCollection* collection, os::Context& context)
{
    clearExclusions(collection);
    if (context.hasChanges())
        return context.save();
    return {};
}

// Dropping the query also drops the exclusions, which are recorded only while a collection is
// smart.
Status saveSmartQuery(const std::optional<StoredSearchQuery>& query, ClipCollection* collection, os::Context& context)
{
    if (query) {
        collection->setSmartQuery(query->toJson());
    } else {
        collection->setSmartQuery(std::nullopt);
        clearExclusions(collection);
    }
    return context.save();
}

// Folds the duplicate's clips, exclusions, children and missing settings into the kept collection,
// then deletes it. K is the kept clips, E and D the exclusions of each side, U their union. With K
// = {1}, E = {2}, D = {1, 3} and duplicate clips {2, 4}, the result holds clips 1 and 4 and
// excludes 2 and 3.
Status mergeCollection(ClipCollection* duplicate, ClipCollection* kept, os::Context& context)
{
    if (duplicate == kept)
        return {};
    const QSet<Clip*> K = kept->clipSet();
    const QSet<Clip*> E = kept->excludedClipSet();
    const QSet<Clip*> D = duplicate->excludedClipSet();
    const QSet<Clip*> U = E + D;
    // A clip the kept collection already holds stays a member, even if the duplicate excluded it.
    for (Clip* c : U)
        if (!K.contains(c))
            kept->addExcludedClip(c);
    for (Clip* c : K)
        if (E.contains(c))
            kept->removeExcludedClip(c);
    for (Clip* c : duplicate->clips())
        if (!U.contains(c))
            c->addToCollection(kept);
    if (!kept->iconName())
        kept->setIconName(duplicate->iconName());
    if (!kept->smartQuery())
        kept->setSmartQuery(duplicate->smartQuery());
    // A kept collection nested in the duplicate is lifted out first, so that it does not hang
    // below an object about to be deleted.
    if (kept->parent() == duplicate)
        kept->setParent(nullptr);
    for (ClipCollection* child : duplicate->sortedChildren())
        if (child != kept)
            child->setParent(kept);
    // A kept main collection takes the duplicate's place below its parent, unless that parent is
    // the kept collection itself.
    if (!kept->parent() && duplicate->parent() && duplicate->parent() != kept)
        kept->setParent(duplicate->parent());
    // Deletion comes last because the steps above still read from the duplicate.
    context.deleteObject(duplicate);
    return context.save();
}

Status deleteCollection(ClipCollection* collection, os::Context& context)
{
    context.deleteObject(collection);
    return context.save();
}

} // namespace kovi::store
