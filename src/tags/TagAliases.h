#pragma once
// Tag aliases remember merges: a title that was merged away (by its alias
// key) leads to the title that was kept, so later tagging files clips under
// the kept tag instead of re-creating the merged one. The map lives in the
// user defaults under "tagAliases" (alias key -> target title); an empty map
// is never stored. Every call reads the defaults afresh; record() and
// retarget() are one read-modify-write each under the defaults' lock.
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::tags::TagAliases {

using Map = QMap<QString, QString>;

// Lower-cased (Unicode, locale-free, diacritics kept), "-" and "_" turned into
// blanks, split at Unicode White_Space, joined with single blanks. The result
// is in NFC so that equal keys compare equal as strings. May be empty.
QString key(const QString& title);

// The stored map; empty when absent or not a dictionary of strings.
Map load(const Defaults& defaults);

// Writes the map, or removes the key when the map is empty.
void save(const Map& map, Defaults& defaults);

// The title that title stands for, or nothing.
std::optional<QString> resolve(const QString& title, const Defaults& defaults);

// After merging `merged` into `kept`: every merged title's key leads to kept,
// kept's own key leads nowhere, and aliases that led to a merged title now
// lead to kept. Writes only when the map changed.
void record(const QStringList& merged, const QString& kept, Defaults& defaults);

// After a tag was retitled from oldTitle to newTitle: newTitle's key leads
// nowhere and aliases that led to oldTitle lead to newTitle.
void retarget(const QString& oldTitle, const QString& newTitle, Defaults& defaults);

} // namespace kovi::tags::TagAliases
