/*
 * Applies single edits to a clip and makes each one all or nothing. Title and note edits change
 * the clip in memory and go through saveOrRollback(); tag and collection edits call a store
 * operation and roll back here when its result is not ok. An empty return therefore means either
 * success or that there was nothing to change. The rollback drops every unsaved change in the
 * context, so unrelated pending changes should not be left in it when calling these functions.
 */
#include "DetailEdits.h"

#include "platform/objectstore/Context.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "store/NoteBlock.h"
#include "store/TagOperations.h"

namespace kovi::detail {

bool saveOrRollback(os::Context& context)
{
    if (context.save().ok())
        return true;
    context.rollback();
    return false;
}

QString commitTitle(store::Clip& clip, const QString& edited, os::Context& context)
{
    const QString title = edited.trimmed();
    // An emptied field keeps the old title, and " Cat " over a stored "Cat" writes nothing, so
    // neither causes a save.
    if (title.isEmpty() || title == clip.title().value_or(QString()))
        return {};
    clip.setTitle(title);
    return saveOrRollback(context) ? QString() : QStringLiteral("Couldn't save title");
}

QString acceptAITitle(store::Clip& clip, const QString& suggestion, os::Context& context)
{
    // Written as given, without the checks of commitTitle(); the text aiTitleOffer() returns is
    // already trimmed, not blank and different from the title.
    clip.setTitle(suggestion);
    return saveOrRollback(context) ? QString() : QStringLiteral("Couldn't save title");
}

std::optional<std::optional<QString>> noteCommitValue(const QString& draft, const QString& loaded,
                                                      const std::optional<QString>& stored)
{
    // Compared untrimmed and before the stored note is looked at: with loaded "a", draft "a" and
    // stored "b", the newer "b" stays.
    if (draft == loaded)
        return std::nullopt;
    const QString text = draft.trimmed();
    if (text == stored.value_or(QString()))
        return std::nullopt;
    // The outer optional says whether to write, the inner one what. This returns a filled outer
    // value holding an absent note, which clears it; std::nullopt here would mean "write nothing"
    // and the old note would stay.
    if (text.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(text);
}

QString commitNote(store::Clip& clip, const QString& draft, const QString& loaded, os::Context& context,
                   const std::function<void()>& analyze)
{
    if (clip.isDeleted())
        return {};
    const auto value = noteCommitValue(draft, loaded, clip.note());
    if (!value)
        return {};
    // Must be read before setNote(), as the structure comparison below needs the old text.
    const auto before = clip.note();
    clip.setNote(*value);
    if (!saveOrRollback(context))
        return QStringLiteral("Couldn't save note");
    // Reached only after a successful save, so analysis is never started for a note that was
    // rolled back.
    if (analyze && store::NoteBlock::structure(before) != store::NoteBlock::structure(*value))
        analyze();
    return {};
}

QString toggleTask(store::Clip& clip, int line, os::Context& context, QString* toggled)
{
    if (clip.isDeleted())
        return {};
    const QString current = clip.note().value_or(QString());
    const QString next = store::NoteBlock::toggleTask(line, current);
    // Unchanged text means that the line had nothing to tick, so no save is made.
    if (next == current)
        return {};
    clip.setNote(next);
    if (toggled)
        *toggled = next;
    return saveOrRollback(context) ? QString() : QStringLiteral("Couldn't save note");
}

QString addTag(store::Clip& clip, const QString& title, os::Context& context)
{
    if (!store::addTags({title}, &clip, context, true).ok()) {
        context.rollback();
        return QStringLiteral("Couldn't add tag");
    }
    return {};
}

QString removeTagTitled(store::Clip& clip, const QString& title, os::Context& context)
{
    // The first (oldest) tag of that title, as listed in the row.
    for (store::Tag* tag : clip.nonColorTags()) {
        // The match is exact, including case. The function returns right after the first match, so
        // the loop never continues over a list whose tag was just removed, and a second tag of the
        // same title stays. A title that is not found counts as done.
        if (tag->title() != title)
            continue;
        if (store::removeTag(tag, &clip, context).ok())
            return {};
        context.rollback();
        return QStringLiteral("Couldn't remove tag");
    }
    return {};
}

QString removeFromCollection(store::Clip& clip, store::ClipCollection& collection, os::Context& context)
{
    if (store::removeClip(&clip, &collection, context).ok())
        return {};
    context.rollback();
    return QStringLiteral("Couldn't remove from collection");
}

QString addToCollection(store::Clip& clip, store::ClipCollection* collection, const QString& newName,
                        os::Context& context)
{
    // A given collection wins and newName is then ignored; the name matters only when there is
    // none.
    if (!collection) {
        const QString name = newName.trimmed();
        if (name.isEmpty())
            return {};
        auto made = store::findOrCreateCollection(name, nullptr, context);
        if (!made.ok()) {
            context.rollback();
            return QStringLiteral("Couldn't add to collection");
        }
        collection = made.value();
    }
    if (store::addClip(&clip, {collection}, context).ok())
        return {};
    context.rollback();
    return QStringLiteral("Couldn't add to collection");
}

} // namespace kovi::detail
