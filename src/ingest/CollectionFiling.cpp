// Duplicate links and filing into collections named by title.
#include "CollectionFiling.h"
#include "PipelineSupport.h"
#include "store/ClipModel.h"
#include "store/CollectionOperations.h"

namespace kovi::ingest {

using os::Predicate;
using store::Clip;
using store::ClipCollection;

namespace {

// Blank text is treated like a missing title, and the rest is trimmed, so " Recipes " and
// "Recipes" name the same collection.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The collection a clip is filed into, found or created; nothing when there
// is no title or the lookup failed (logged).
ClipCollection* targetCollection(const std::optional<QString>& collection, const std::optional<QString>& parent,
                                 os::Context& context)
{
    const auto title = nonBlank(collection);
    if (!title)
        return nullptr;
    ClipCollection* parentCollection = nullptr;
    // A parent titled like the collection itself, ignoring case, is dropped: "Travel" under
    // "travel" is looked up as a top-level collection instead of one nested in its namesake.
    if (const auto parentTitle = nonBlank(parent);
        parentTitle && parentTitle->compare(*title, Qt::CaseInsensitive) != 0) {
        auto found = store::findOrCreateCollection(*parentTitle, nullptr, context);
        if (found.ok())
            parentCollection = found.value();
        else
            detail::logError("Parent collection lookup failed; filing top-level instead: %1",
                             found.error().description());
    }
    auto target = store::findOrCreateCollection(*title, parentCollection, context);
    if (!target.ok()) {
        detail::logError("Collection lookup failed; the clip joins none: %1", target.error().description());
        return nullptr;
    }
    return target.value();
}

} // namespace

bool clipExistsWithSourceURL(const QString& sourceURL, os::Context& context)
{
    auto n = context.count(os::FetchRequest{QString::fromLatin1(Clip::entityName),
                                            Predicate::equals(QStringLiteral("sourceURL"), sourceURL), {}, 1});
    // A failed count reads as no such clip.
    return n.ok() && n.value() > 0;
}

// Changes the context without saving it; the save is left to the caller.
void fileIntoCollection(const std::optional<QString>& collection, const std::optional<QString>& parentCollection,
                        Clip* clip, os::Context& context)
{
    if (ClipCollection* target = targetCollection(collection, parentCollection, context))
        target->addClip(clip);
}

void linkExistingClip(const QString& sourceURL, const std::optional<QString>& collection,
                      const std::optional<QString>& parentCollection, os::Context& context)
{
    if (!nonBlank(collection))
        return;
    auto clips = context.fetch<Clip>(Predicate::equals(QStringLiteral("sourceURL"), sourceURL),
                                     {os::SortDescriptor{QStringLiteral("createdAt"), true}});
    if (!clips.ok())
        return;
    // Made before the first filing, because it notes which collections are unsaved now. Made
    // later, it would take newly created ones for older edits, and undo would keep them.
    detail::FilingUndo undo(context);
    // Several clips may share the address, and each of them is filed.
    for (Clip* clip : clips.value())
        undo.file(collection, parentCollection, clip);
    if (!context.hasChanges())
        return;
    if (Status s = context.save(); !s) {
        detail::logError("Linking an existing clip into a collection failed: %1", s.error().description());
        // Takes back just this filing, so that a later save of the same context does not carry it
        // along.
        undo.undo();
    }
}

namespace detail {

FilingUndo::FilingUndo(os::Context& context) : m_context(context)
{
    // Collections that were already unsaved belong to other edits.
    auto all = context.fetch<ClipCollection>();
    // A temporary object ID marks a collection that has not been saved yet.
    if (all.ok())
        for (ClipCollection* c : all.value())
            if (c->objectID().isTemporary())
                m_unsavedBefore.insert(c);
}

void FilingUndo::file(const std::optional<QString>& collection, const std::optional<QString>& parent, Clip* clip)
{
    ClipCollection* target = targetCollection(collection, parent, m_context);
    // An existing membership is not recorded, otherwise undo would remove a clip that was in the
    // collection beforehand.
    if (!target || target->contains(clip))
        return;
    target->addClip(clip);
    m_added.append({target, clip});
}

void FilingUndo::undo()
{
    // Newest first, passing over pairs in which either object has been deleted in the meantime.
    for (auto it = m_added.crbegin(); it != m_added.crend(); ++it)
        if (!it->first->isDeleted() && !it->second->isDeleted())
            it->first->removeClip(it->second);
    auto all = m_context.fetch<ClipCollection>();
    if (!all.ok())
        return;
    // Collections that are unsaved now but were not noted at construction are deleted; ones
    // already saved stay, even if they had gained a clip.
    for (ClipCollection* c : all.value())
        if (c->objectID().isTemporary() && !m_unsavedBefore.contains(c))
            m_context.deleteObject(c);
    // Emptied so that a second call does not remove clips filed again since.
    m_added.clear();
}

} // namespace detail
} // namespace kovi::ingest
