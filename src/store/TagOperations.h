#pragma once
// Edit operations on tags. Every tag attached to a clip goes through
// findOrCreateTag, so that tags from every source converge on one vocabulary:
// exact titles, spelling variants, remembered aliases and duplicate keys are
// tried before a new tag is made.
#include "ClipModel.h"
#include "platform/Result.h"
#include "platform/objectstore/Context.h"

#include <variant>

namespace kovi::store {

// The most tags one request from outside (an AI tool, `kovi add-tags`) may
// name, and the longest title it may give, in UTF-8 bytes.
inline constexpr int kMaxRequestedTags = 50;
inline constexpr int kMaxRequestedTagBytes = 100;
enum class TagRequestProblem { noTags, tooMany, tooLong };
// The trimmed, non-empty titles of such a request, or why it is refused.
std::variant<QStringList, TagRequestProblem> requestedTagTitles(const QStringList& titles);

// The spellings under which a title may already exist, the title first.
QStringList tagTitleVariants(const QString& title);
// The tag with this title (trimmed, letter case ignored), or nullptr.
Result<Tag*> fetchTag(const QString& title, os::Context& context);
// The most used tag with the same duplicate key, or nullptr.
Result<Tag*> nearDuplicateTag(const QString& title, os::Context& context);
Result<Tag*> findOrCreateTag(const QString& title, os::Context& context);
// Adds tags by title, as a person's own (never removes any); saves when a tag
// was added or became the person's.
Status addTags(const QStringList& titles, Clip* clip, os::Context& context, bool autoFile);
Status removeTag(Tag* tag, Clip* clip, os::Context& context);
Result<QList<Tag*>> fetchAllTags(os::Context& context);
// Points smart queries that name one of the old titles at the new title. No save.
void rewriteSmartQueries(const QStringList& oldTitles, const QString& newTitle, os::Context& context);
Status mergeTags(const QList<Tag*>& sources, Tag* target, bool recordAliases, bool refillSmartCollections, os::Context& context);
Status renameTag(Tag* tag, const QString& newTitle, os::Context& context);
Result<Tag*> applyTagMerge(const QList<Tag*>& tags, const QString& title, os::Context& context);
Result<int> deleteUnusedTags(os::Context& context);

} // namespace kovi::store
