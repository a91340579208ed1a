/*
 * Helpers that the tag screens build on: reading a tag's title and count with null allowed,
 * finding tags, comparing text without regard to case, and cleaning up after a failed edit.
 */
#include "TagEditing.h"

#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/TagOperations.h"
#include "tags/TagAliases.h"

namespace kovi::settings {

QString TagEditing::failed(const QString& prefix, const Error& error) const
{
    context.rollback();
    return prefix + error.description();
}

QString displayTitle(const store::Tag* tag) { return tag ? tag->title().value_or(QString()) : QString(); }

int itemCount(const store::Tag* tag) { return tag ? int(tag->clipCount()) : 0; }

QList<store::Tag*> allTags(os::Context& context)
{
    auto r = store::fetchAllTags(context);
    return r.ok() ? r.value() : QList<store::Tag*>{};
}

store::Tag* liveTag(const os::ObjectID& id, os::Context& context)
{
    // The static_cast below relies on this check of the entity name: an ID of another kind of
    // object must not get that far.
    if (!id.isValid() || id.entityName() != QLatin1String(store::Tag::entityName))
        return nullptr;
    os::Object* object = context.existingObject(id);
    // An object marked as deleted counts as gone even though the context still returns it.
    if (!object || object->isDeleted())
        return nullptr;
    return static_cast<store::Tag*>(object);
}

bool containsIgnoringCase(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

bool equalsIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

int rememberedMergeCount(const Defaults& defaults) { return int(tags::TagAliases::load(defaults).size()); }

} // namespace kovi::settings
