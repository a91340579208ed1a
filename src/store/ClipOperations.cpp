/*
 * Finds, creates, files and deletes clips through the caller's context. Filing and unfiling keep a
 * smart collection's members and its exclusions in step. Deletion runs in a fixed order: check
 * that the main file can go, copy what cleanup needs into a DeletedClip, save the deletion, then
 * let clipsDeleted remove files and call the hooks. A removed file cannot be brought back by a
 * failed save, which is why files come last.
 */
#include "ClipOperations.h"

#include "Persistence.h"
#include "OutsideRows.h"
#include "StoreHooks.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SafePath.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace kovi::store {

using os::Predicate;

Clip* fetchClip(const QUuid& id, os::Context& context)
{
    auto r = context.fetch<Clip>(Predicate::equals(QStringLiteral("id"), id), {}, 1);
    return r.ok() && !r.value().isEmpty() ? r.value().first() : nullptr;
}

QList<Clip*> fetchClips(const QList<QUuid>& ids, os::Context& context)
{
    // Without ids the store is not asked at all. Ids that match nothing are simply missing from
    // the result, so it cannot be paired with the input by position.
    if (ids.isEmpty())
        return {};
    QVariantList values;
    values.reserve(ids.size());
    for (const QUuid& id : ids)
        values << id;
    auto r = context.fetch<Clip>(Predicate::in(QStringLiteral("id"), values));
    return r.ok() ? r.value() : QList<Clip*>{};
}

void setAssetImageData(Clip* clip, const QByteArray& imageData, os::Context& context)
{
    ClipAsset* asset = clip->asset();
    // An existing asset is reused, so replacing a thumbnail does not leave the old asset behind.
    if (!asset) {
        asset = context.insert<ClipAsset>();
        clip->setAsset(asset);
    }
    asset->setImageData(imageData);
}

Result<Clip*> createNoteClip(os::Context& context)
{
    auto* clip = context.insert<Clip>();
    clip->setId(QUuid::createUuid());
    clip->setKind(ClipKind::Note);
    clip->setCreatedAt(context.store().clock().now());
    if (Status s = context.save(); !s)
        return s.error();
    // The deferred call carries the object id rather than the clip pointer, since the clip may be
    // gone by then. QPointer turns null if the context is destroyed first, and the call then does
    // nothing.
    const os::ObjectID id = clip->objectID();
    QPointer<os::Context> ctx(&context);
    runOnMainThreadLater([id, ctx] {
        if (ctx && hooksOf(*ctx).smartAutoAdd)
            hooksOf(*ctx).smartAutoAdd(id, *ctx);
    });
    return clip;
}

Status addClip(Clip* clip, const QList<ClipCollection*>& collections, os::Context& context)
{
    // Returns before the save, so other changes pending in the context stay pending.
    if (collections.isEmpty())
        return {};
    for (ClipCollection* c : collections) {
        c->addClip(clip);
        if (c->isSmart())
            c->removeExcludedClip(clip);
    }
    return context.save();
}

Status removeClip(Clip* clip, ClipCollection* collection, os::Context& context)
{
    clip->removeFromCollection(collection);
    // The exclusion is the counterpart of the one addClip lifts; both changes go into the same
    // save.
    if (collection->isSmart())
        collection->addExcludedClip(clip);
    return context.save();
}

namespace {

// Removes a clip file by its stored name; names that are not a single safe
// path component are never joined to the storage root.
bool removeStoredFile(const std::optional<QString>& name, const os::Context& context, QString* error)
{
    // True means there is nothing left to report, not that a file was removed; false is kept for a
    // removal that failed.
    if (!name || name->isEmpty())
        return true;
    const auto path = fileInStorageRoot(*name, context);
    if (!path) {
        KOVI_LOG_ERROR("store") << "Refusing unsafe file name" << log::redact(*name);
        return true;
    }
    const QFileInfo info(*path);
    // exists() follows links and is false for a dangling one, so the link test lets such a link be
    // removed as well.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile f(*path);
    if (!f.remove()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Whether the main file, if present, can be removed: a directory in its place
// or a folder without write access would make the removal fail.
bool mainFileRemovable(const std::optional<QString>& name, const os::Context& context)
{
    if (!name || name->isEmpty())
        return true;
    const auto path = fileInStorageRoot(*name, context);
    // A refused name does not block the deletion, because removeStoredFile will leave that path
    // alone too.
    if (!path)
        return true;
    const QFileInfo info(*path);
    if (!info.exists())
        return true;
    // A link to a directory passes, since removal takes the link and not its target.
    if (info.isDir() && !info.isSymLink())
        return false;
    return QFileInfo(info.absolutePath()).isWritable();
}

// Whether a clip still names the file (a file belongs to one clip, but a
// row from elsewhere may have named it too).
bool fileStillNamed(const QString& name, os::Context& context)
{
    const QStringList& attributes = clipFileAttributes();
    Predicate any = Predicate::equals(attributes.first(), name);
    for (qsizetype i = 1; i < attributes.size(); ++i)
        any = any || Predicate::equals(attributes[i], name);
    // One match settles the question, hence the limit of 1.
    auto count = context.count({QStringLiteral("Clip"), any, {}, 1});
    // A failed count is treated as a match: the file is kept, since a leftover file does less harm
    // than a lost one.
    return !count.ok() || count.value() > 0;
}

} // namespace

// Call only once the deletions are saved; before that, fileStillNamed could count the deleted
// clips themselves and keep their files.
void clipsDeleted(const QList<DeletedClip>& deleted, os::Context& context)
{
    const StoreHooks& hooks = hooksOf(context);
    for (const DeletedClip& d : deleted) {
        for (const std::optional<QString>& name : {d.fileName, d.videoFileName, d.documentFileName}) {
            if (!name || name->isEmpty())
                continue;
            if (fileStillNamed(*name, context)) {
                KOVI_LOG_WARN("store") << "A deleted clip's file is kept: another clip names it" << log::redact(*name);
                continue;
            }
            QString error;
            // The row is already gone, so a failure is logged and the remaining files and clips
            // are still handled.
            if (!removeStoredFile(name, context, &error))
                KOVI_LOG_ERROR("store") << "Could not remove a deleted clip's file:" << log::redact(error);
        }
        if (hooks.originalsDeleted)
            hooks.originalsDeleted(d.id);
        if (hooks.forgetEvictedBytes)
            hooks.forgetEvictedBytes({d.fileName, d.videoFileName, d.documentFileName});
        if (hooks.evictImages)
            hooks.evictImages(d.objectID);
        if (hooks.discardProgress)
            hooks.discardProgress(d.objectID);
    }
}

Status deleteClip(Clip* clip, os::Context& context)
{
    // A false result implies a non-empty name, so the message can dereference fileName().
    if (!mainFileRemovable(clip->fileName(), context))
        return Error{StoreError::fileNotRemoved, QStringLiteral("The file “%1” couldn’t be removed.").arg(*clip->fileName())};
    // Copied before deleteObject, while the clip's values can still be read.
    const DeletedClip deleted{clip->fileName(), clip->videoFileName(), clip->documentFileName(), clip->id(), clip->objectID()};
    context.deleteObject(clip);
    if (Status s = context.save(); !s)
        return s;
    clipsDeleted({deleted}, context);
    return {};
}

// Null entries and clips whose main file cannot go are skipped without an error. For three clips,
// one with a directory in place of its file, the result is 2. A failed save returns before any
// file is touched.
Result<int> deleteClips(const QList<Clip*>& clips, os::Context& context)
{
    QList<DeletedClip> removed;
    for (Clip* clip : clips) {
        if (!clip || !mainFileRemovable(clip->fileName(), context))
            continue;
        removed.append({clip->fileName(), clip->videoFileName(), clip->documentFileName(), clip->id(), clip->objectID()});
        context.deleteObject(clip);
    }
    if (removed.isEmpty())
        return 0;
    if (Status s = context.save(); !s)
        return s.error();
    clipsDeleted(removed, context);
    return int(removed.size());
}

Status addClips(const QList<Clip*>& clips, const QList<ClipCollection*>& collections, os::Context& context)
{
    if (collections.isEmpty() || clips.isEmpty())
        return {};
    // Ten clips filed into three collections make thirty additions but one save.
    for (ClipCollection* c : collections) {
        const bool smart = c->isSmart();
        for (Clip* clip : clips) {
            c->addClip(clip);
            if (smart)
                c->removeExcludedClip(clip);
        }
    }
    return context.save();
}

} // namespace kovi::store
