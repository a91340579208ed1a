#pragma once
// Duplicate links and filing into collections named by title. On the
// context's thread.
#include <QString>
#include <optional>

namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
}

namespace kovi::ingest {

// Whether any clip has exactly this source URL; a failed count is false.
bool clipExistsWithSourceURL(const QString& sourceURL, os::Context& context);
// Files the clip into the collection of that title (found or created,
// optionally under a parent of the other title). Saves nothing.
void fileIntoCollection(const std::optional<QString>& collection, const std::optional<QString>& parentCollection,
                        store::Clip* clip, os::Context& context);
// Files every clip with this source URL into the collection and saves. A
// failed save undoes exactly the changes this call made.
void linkExistingClip(const QString& sourceURL, const std::optional<QString>& collection,
                      const std::optional<QString>& parentCollection, os::Context& context);

} // namespace kovi::ingest
