#pragma once
// The store-free half of the app's reference links: clips are named by
// "kovi://clip?id=<UUID>" (or the bare UUID), collections by
// "kovi://collection?id=<object URI>" (or the bare object URI). Links of the
// earlier scheme "brimvale" are accepted on input. Parsing is strict; any
// failed condition gives nothing.
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace kovi::store {

// "kovi" and "brimvale", compared with the lower-cased received scheme.
const QSet<QString>& acceptedLinkSchemes();

// The clip id a reference names: a bare UUID text (either letter case) or a
// clip link of at most 128 UTF-8 bytes with exactly one query item "id".
std::optional<QUuid> clipIDFromReference(const QString& reference);

// The collection object URI text a reference names, checked only for form
// (at most 1024 UTF-8 bytes; a bare "x-coredata://" URI or a collection link;
// the URI's second path component is "ClipCollection"). Resolving it to a
// collection is left to the caller's context.
std::optional<QString> collectionObjectURIFromReference(const QString& reference);

// "kovi://clip?id=" + the UUID in canonical upper-case form.
QUrl clipLink(const QUuid& id);
// "kovi://collection?id=" + the object URI, encoded as a query value.
QUrl collectionLink(const QString& objectURI);

} // namespace kovi::store
