#pragma once
// What a row that comes from outside this library (a sync peer, a backup,
// another machine's records) may hold before it is taken in. Every door that
// takes such rows asks here, so the rule is the same for all of them.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace kovi::store {

// The Clip attributes that name a file in the storage root.
const QStringList& clipFileAttributes();

// Why a row of the named entity cannot be taken in; nothing when it can.
// A file name must be one Kovi gives its media (isMediaFileName): never the
// store, its companions, a dot file or anything else in the storage root.
std::optional<QString> outsideRowRefusal(const QString& entity, const QVariantMap& row);

// Brings a row taken in to what this library's own setters would have
// stored: a clip's titles on one line (singleLineTitle).
void foldOutsideRow(const QString& entity, QVariantMap& row);

} // namespace kovi::store
