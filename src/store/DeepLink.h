#pragma once
// Links to clips and collections ("kovi://clip?id=…", "kovi://collection?id=…")
// and the references the app accepts back, resolved in a context.
#include "ClipModel.h"
#include "DeepLinkParsing.h"
#include "platform/objectstore/Context.h"

#include <QUrl>
#include <optional>

namespace kovi::store::DeepLink {

// Absent for a deleted clip or one without an id.
std::optional<QUrl> clipURL(const Clip& clip);
// Absent for a collection that was never saved or has been deleted.
std::optional<QUrl> collectionURL(const ClipCollection& collection);
std::optional<QUuid> clipID(const QString& reference);
Clip* clip(const QString& reference, os::Context& context);
ClipCollection* collection(const QString& reference, os::Context& context);
// "Parent / Title", or the title alone for a main collection.
QString collectionPath(const ClipCollection& collection);

} // namespace kovi::store::DeepLink

namespace kovi::store {
// The live collection named by an object URI of the context's store, or nullptr.
ClipCollection* collectionForEntityID(const QString& uri, os::Context& context);
}
