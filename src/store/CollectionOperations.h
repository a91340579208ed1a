#pragma once
// Edit operations on collections: find or create by title, order, nesting
// (one level deep; smart collections are never nested nor parents),
// membership of many clips at once, smart queries, merging and deletion.
#include "ClipModel.h"
#include "StoredSearchQuery.h"
#include "platform/Result.h"
#include "platform/objectstore/Context.h"

namespace kovi::store {

// Codes of the domain "Kovi.Collections".
enum class CollectionError {
    NoLongerAvailable = 1,
    BadDropTarget = 2,
    MainTitleTaken = 3,
    BadParent = 4,
    HasSubcollections = 5,
    SubTitleTaken = 6,
};
constexpr const char* errorDomain(CollectionError) { return "Kovi.Collections"; }
Error collectionError(CollectionError code);

// The highest sortIndex of any collection plus 1; 1 when there is none.
qint64 nextCollectionSortIndex(os::Context& context);
// The collection of this title (trimmed, letter case ignored) under the
// parent a new one would get, or a new unsaved collection there.
Result<ClipCollection*> findOrCreateCollection(const QString& name, ClipCollection* parent, os::Context& context);
// A collection of this title at any level (main ones first), else a new main one.
Result<ClipCollection*> resolveCollection(const QString& name, os::Context& context);
Status toggleClips(const QList<Clip*>& clips, ClipCollection* collection, os::Context& context);
int memberCount(const QList<Clip*>& clips, ClipCollection* collection);
Status removeClips(const QList<Clip*>& clips, const QList<ClipCollection*>& collections, os::Context& context);
Status renumberCollections(const QList<ClipCollection*>& collections, os::Context& context);
// Moves a collection to the main level, before the anchor (or last).
Status moveCollection(ClipCollection* collection, ClipCollection* anchor, os::Context& context);
Status nestCollection(ClipCollection* collection, ClipCollection* newParent, os::Context& context);
void clearExclusions(ClipCollection* collection);
Status clearExclusionsAndSave(ClipCollection* collection, os::Context& context);
Status saveSmartQuery(const std::optional<StoredSearchQuery>& query, ClipCollection* collection, os::Context& context);
// The duplicate disappears into the kept collection.
Status mergeCollection(ClipCollection* duplicate, ClipCollection* kept, os::Context& context);
Status deleteCollection(ClipCollection* collection, os::Context& context);

} // namespace kovi::store
