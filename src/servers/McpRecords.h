#pragma once
// The JSON records by which the AI-client tools describe clips and
// collections, the references they accept back, and the check of the
// collection arguments that runs before a tool files a clip.
#include "McpJson.h"

#include <functional>

namespace kovi::os {
class Context;
}
namespace kovi::store {
class Clip;
class ClipCollection;
struct StoredSearchQuery;
} // namespace kovi::store

namespace kovi::servers::mcp {

using QuerySummary = std::function<QString(const store::StoredSearchQuery&)>;

inline constexpr qsizetype kSummaryCharacters = 4000;

Json clipRecord(const store::Clip& clip);
Json collectionRecord(const store::ClipCollection& collection, const QuerySummary& summary);

// The clip named by a UUID or clip link of at most 128 bytes, or nullptr.
store::Clip* clipFromArgument(const Json* value, os::Context& context);
// The collection named by an object URI or collection link of at most 1024
// bytes, or nullptr.
store::ClipCollection* collectionFromArgument(const Json* value, os::Context& context);

inline const QString kNoClipMessage = QStringLiteral("No clip with that id");
inline const QString kNoCollectionMessage =
    QStringLiteral("No collection with that reference on this device. Use list_collections to find it.");
inline const QString kSubcollectionsNotBoolean = QStringLiteral("include_subcollections must be a boolean");

// "collection_id" must resolve; else a "collection" name must be text of at
// most 200 bytes that no two collections share. An error result, or nothing.
std::optional<Json> checkSaveCollectionArguments(const Json& arguments, os::Context& context);

} // namespace kovi::servers::mcp
