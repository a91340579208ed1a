#pragma once
// The scan of a sync sweep: reads the whole library in a context of its own
// (off the GUI thread) and lists what the apply repairs — duplicate tags and
// collections, clip files missing here, synced clips tagged without the
// downloaded model. It changes nothing and saves nothing.
#include "SweepPlan.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace kovi::os {
class Context;
class Object;
} // namespace kovi::os

namespace kovi::sync {

struct SweepScanInput {
    QString storageRoot;
    // "storageMode" is "optimize": missing files are left in the cloud.
    bool optimizing = false;
    // "retagPendingClipIDs" as the previous apply stored it.
    QSet<QString> pending;
    // "originalSyncUploadedImageIDs": images this machine uploaded itself.
    QSet<QString> uploadedImageIDs;
    // `taggedBy` values of the taggers other than the downloaded model.
    QSet<QString> fallbackTaggers;
};

SweepPlan buildSweepPlan(os::Context& context, const SweepScanInput& input);

// The title compared for duplicates: trimmed of whitespace and line breaks,
// then lower-cased; nothing else is folded. Absent counts as empty.
QString normalizedTitle(const std::optional<QString>& title);

// Groups of two or more objects with the same key, in the objects' order;
// objects without a key are never grouped.
using DuplicateKey = std::function<std::optional<QString>(const os::Object&)>;
QList<QList<os::ObjectID>> duplicateGroups(const QList<os::Object*>& objects, const DuplicateKey& key);

// The keys: U+0001 + title for tags; the parent's object URI (empty at the
// top level) + U+0001 + title for collections. No key for an empty title.
std::optional<QString> tagKey(const os::Object& tag);
std::optional<QString> collectionKey(const os::Object& collection);

} // namespace kovi::sync
