// add_to_collection and set_tags.
#include "McpRecords.h"
#include "McpTools.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/TagOperations.h"

namespace kovi::servers {

using namespace mcp;

namespace {

const QString kNoTags = QStringLiteral("Provide at least one tag");

// The trimmed, non-empty tag titles, or the error message.
std::variant<QStringList, QString> tagList(const Json* value)
{
    // A missing value, one that is not an array and an empty array share one message.
    if (!value || !value->is_array() || value->empty())
        return kNoTags;
    const QString tooMany = QStringLiteral("Provide at most %1 text tags").arg(store::kMaxRequestedTags);
    // Counts the entries as sent, before requestedTagTitles() sees them, so blank entries use up
    // the limit too. An entry that is not text gets the same message, which mentions both
    // conditions.
    if (value->size() > size_t(store::kMaxRequestedTags)
        || std::any_of(value->begin(), value->end(), [](const Json& t) { return !t.is_string(); }))
        return tooMany;
    QStringList given;
    for (const Json& t : *value)
        given << QString::fromStdString(t.get<std::string>());
    const auto titles = store::requestedTagTitles(given);
    if (const auto* problem = std::get_if<store::TagRequestProblem>(&titles)) {
        switch (*problem) {
        case store::TagRequestProblem::noTags: return kNoTags;
        case store::TagRequestProblem::tooMany: return tooMany;
        case store::TagRequestProblem::tooLong:
            return QStringLiteral("Each tag must be at most %1 UTF-8 bytes").arg(store::kMaxRequestedTagBytes);
        }
    }
    return std::get<QStringList>(titles);
}

} // namespace

McpTools::Json McpTools::addToCollection(const Json& arguments)
{
    store::Clip* clip = clipFromArgument(member(arguments, "id"), m_parts.context);
    if (!clip)
        return errorResult(kNoClipMessage);
    // A returned value is the refusal to pass on; an empty one means the clip was filed. The
    // record is built afterwards, so it describes the clip as it then stands.
    if (auto refused = fileIntoRequestedCollection(clip, arguments, QStringLiteral("Missing collection name")))
        return std::move(*refused);
    return textResult(Json{{"clip", clipRecord(*clip)}});
}

McpTools::Json McpTools::setTags(const Json& arguments)
{
    os::Context& context = m_parts.context;
    store::Clip* clip = clipFromArgument(member(arguments, "id"), context);
    if (!clip)
        return errorResult(kNoClipMessage);
    // Tags and mode are both checked before the clip is touched, so a refused request leaves no
    // pending change in the context.
    const auto titles = tagList(member(arguments, "tags"));
    if (const auto* message = std::get_if<QString>(&titles))
        return errorResult(*message);
    // The comparison is case-sensitive: "Replace" is refused, while a call without a mode adds.
    const QString mode = text(member(arguments, "mode")).value_or(QStringLiteral("add"));
    if (mode != QLatin1String("add") && mode != QLatin1String("replace"))
        return errorResult(QStringLiteral("mode must be add or replace"));
    // A replacement is one save with the additions: a failure keeps the old tags.
    if (mode == QLatin1String("replace"))
        clip->removeAllTags();
    Status updated = store::addTags(std::get<QStringList>(titles), clip, context, true);
    // Saves only if something changed, so adding tags the clip already has need not cause a save.
    if (updated.ok() && context.hasChanges())
        updated = context.save();
    if (!updated.ok()) {
        // Undoes the pending removal along with the additions. Without it the clip would stay
        // stripped of its tags in memory, and a later save would make that permanent. The rollback
        // covers the whole context, not only this clip.
        context.rollback();
        return errorResult(QStringLiteral("Couldn't update tags"));
    }
    return textResult(Json{{"clip", clipRecord(*clip)}});
}

} // namespace kovi::servers
