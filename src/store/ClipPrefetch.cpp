/*
 * Loads the rows of a list of clips, and of the related objects chosen by flags, in batches, so
 * that later reads need not fetch them one by one.
 */
#include "ClipPrefetch.h"

#include "platform/objectstore/Context.h"

namespace kovi::store {

namespace {

void prefetchMembers(os::Context& context, const QList<os::Object*>& clips, const char* relationship)
{
    // The lookups are dereferenced unchecked, so the name must be a relationship the model
    // declares for Clip.
    const os::RelationshipDescription* r = context.model().entity(QString::fromLatin1(Clip::entityName))
                                               ->relationship(QString::fromLatin1(relationship));
    context.prefetchRows(context.relatedObjects(clips, *r));
}

} // namespace

void prefetchClipRelations(os::Context& context, const QList<Clip*>& clips, ClipRelations relations)
{
    // The context takes base-class pointers, and a QList of Clip pointers does not convert by
    // itself.
    const QList<os::Object*> objects(clips.cbegin(), clips.cend());
    context.prefetchRows(objects);
    if (relations.testFlag(ClipRelation::Tags))
        prefetchMembers(context, objects, "tags");
    if (relations.testFlag(ClipRelation::Collections))
        prefetchMembers(context, objects, "clipCollections");
    if (relations.testFlag(ClipRelation::ExcludedFrom))
        prefetchMembers(context, objects, "excludedFromCollections");
}

} // namespace kovi::store
