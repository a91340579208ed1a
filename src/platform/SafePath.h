#pragma once
// File names that come from the store, the network or a peer are single path
// components. Every clip-file path is formed by joinSafe() so that such a
// name can never leave the folder it is joined to.
#include <QString>
#include <optional>

namespace kovi {

// True for a non-empty name that is not "." or "..", holds no "/", NUL or
// control character, and fits the 255-byte file-name limit in UTF-8.
bool isSafeFileName(const QString& name);

// True for a name of the shape Kovi gives the media files it stores: a UUID
// in its 36-character text form, then "-" or ".", then the rest of a safe
// name. No name of the store, its companions, a dot file or a folder of the
// storage root has this shape, so a name from outside that has it can only
// ever reach media.
bool isMediaFileName(const QString& name);

// folder + "/" + name when the name is safe, else nothing.
std::optional<QString> joinSafe(const QString& folder, const QString& name);

} // namespace kovi
