#pragma once
// Reading the relationships of many clips at once. Used before a pass that
// reads every clip's tags or collections (the window's snapshots, search
// documents, smart-collection candidates): one query per relationship for a
// chunk of clips and one per related entity's rows, instead of the queries
// first use makes clip by clip. The clips then answer exactly as before.
#include "ClipModel.h"

#include <QFlags>

namespace kovi::store {

enum class ClipRelation {
    Tags = 0x1,            // tags, with each tag's row (title, createdAt)
    Collections = 0x2,     // clipCollections, with each collection's row
    ExcludedFrom = 0x4,    // excludedFromCollections, with each collection's row
};
Q_DECLARE_FLAGS(ClipRelations, ClipRelation)
Q_DECLARE_OPERATORS_FOR_FLAGS(ClipRelations)

// The clips' own rows are read too when they are still faults. Clips of
// another context, or gone from this one, are passed over.
void prefetchClipRelations(os::Context& context, const QList<Clip*>& clips, ClipRelations relations);

} // namespace kovi::store
