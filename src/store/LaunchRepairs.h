#pragma once
// Repairs run at every launch on the main context, in this order, to bring a
// library written by older versions (or changed by sync) back to the current
// rules. None of them reports an error: each does what it can.
#include "platform/objectstore/Context.h"

namespace kovi::store {

// Legacy "… inspo" titles become "Saved from …"; collections without an icon
// get the icon of their title.
void migrateSourceCollectionNames(os::Context& context);
// One level of nesting; smart collections neither nested nor parents; no cycles.
void repairCollectionHierarchy(os::Context& context);
// Gives every clip without an id a new one; the number of clips changed.
int backfillClipIDs(os::Context& context);

} // namespace kovi::store
