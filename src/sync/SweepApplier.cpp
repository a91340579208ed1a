/*
 * Carries out a SweepPlan in two strands. apply stores the pending list, gives the re-tag look-ups
 * and the download list to m_pool, and queues nextStep on this object's own thread, where each
 * turn merges one group until the hierarchy repair ends the run. Pool tasks work on values copied
 * beforehand and post their results back, so the main context and m_dispatched are used on this
 * object's thread. The two strands do not wait for each other: applied() can come before or after
 * filesMaterialized(). Group members are resolved again just before merging, because an earlier
 * step or the user may have deleted some.
 */
#include "SweepApplier.h"

#include "OriginalTransfer.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/CollectionOperations.h"
#include "store/LaunchRepairs.h"
#include "store/Persistence.h"
#include "store/TagOperations.h"

#include <QFileInfo>

namespace kovi::sync {

namespace {


// Reads the creation date of a tag or a collection. Anything that is not a Tag is cast to
// ClipCollection without a check, so no other entity may be passed in.
std::optional<QDateTime> createdAt(const os::Object& object)
{
    if (object.objectID().entityName() == QLatin1String(store::Tag::entityName))
        return static_cast<const store::Tag&>(object).createdAt();
    return static_cast<const store::ClipCollection&>(object).createdAt();
}

} // namespace

// One apply's remaining merge steps, taken one per event-loop turn.
struct SweepApplier::Run {
    // May be empty; nextStep tests it before the call.
    std::function<void()> done;
    QList<QList<os::ObjectID>> tagGroups;
    QList<QList<os::ObjectID>> collectionGroups;
};

SweepApplier::SweepApplier(os::Context& mainContext, Defaults& defaults, OriginalTransfer& originals, Hooks hooks,
                           QObject* parent)
    : QObject(parent), m_context(mainContext), m_defaults(defaults), m_originals(originals), m_hooks(std::move(hooks))
{
    // The download list runs on one thread, one file after another; re-tag
    // look-ups do not wait behind it.
    m_pool.setMaxThreadCount(2);
}

// Pool tasks use this object and m_originals, so the wait must end before any member is destroyed.
// A download list already under way is worked through first.
SweepApplier::~SweepApplier() { m_pool.waitForDone(); }

void SweepApplier::apply(const SweepPlan& plan, std::function<void()> done)
{
    // A QSet has no fixed order; sorting makes equal sets store as equal lists.
    QStringList pending(plan.retagPending.begin(), plan.retagPending.end());
    pending.sort();
    m_defaults.setValue(SettingsKey::RetagPendingClipIDs, pending);
    if (m_hooks.retagModelInstalled && m_hooks.retagModelInstalled() && !plan.retagCandidates.isEmpty())
        startRetags(plan.retagCandidates);
    if (!plan.missingDownloads.isEmpty())
        startDownloads(plan.missingDownloads);
    // Each queued step holds a reference to the run, which keeps it alive between turns. The steps
    // are queued with this object as their receiver, so if it is destroyed first, the remaining
    // steps and done do not run.
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    run->tagGroups = plan.tagMergeGroups;
    run->collectionGroups = plan.collectionMergeGroups;
    QMetaObject::invokeMethod(this, [this, run] { nextStep(run); }, Qt::QueuedConnection);
}

// Takes one group per call and queues itself again, so other events get their turn between merges.
// Tags go first, then collections, then the repair. With two tag groups and one collection group
// there are four turns: tag, tag, collection, repair.
void SweepApplier::nextStep(const std::shared_ptr<Run>& run)
{
    if (!run->tagGroups.isEmpty()) {
        mergeTagGroup(run->tagGroups.takeFirst());
    } else if (!run->collectionGroups.isEmpty()) {
        mergeCollectionGroup(run->collectionGroups.takeFirst());
    } else {
        // Runs after the last merge, when no later step of this run can change the hierarchy
        // again. It also runs for a plan with no groups at all.
        store::repairCollectionHierarchy(m_context);
        if (run->done)
            run->done();
        emit applied();
        return;
    }
    QMetaObject::invokeMethod(this, [this, run] { nextStep(run); }, Qt::QueuedConnection);
}

// Re-tags --------------------------------------------------------------------

void SweepApplier::startRetags(const QList<QUuid>& candidates)
{
    // Counts the clips really started, not those looked at, so skipped candidates do not use up
    // the limit. With six candidates, the first two of them dispatched earlier, the other four all
    // start.
    int started = 0;
    for (const QUuid& id : candidates) {
        if (started >= kMaxRetagsPerSweep)
            break;
        // The plan carries UUIDs only, and the clip may have been deleted since the scan, so it is
        // fetched anew; a failed or empty fetch just moves on to the next candidate.
        auto fetched = m_context.fetch<store::Clip>(os::Predicate::equals(QStringLiteral("id"), id), {}, 1);
        if (!fetched.ok() || fetched.value().isEmpty())
            continue;
        store::Clip* clip = fetched.value().first();
        const os::ObjectID objectID = clip->objectID();
        if (m_dispatched.contains(objectID) || (m_hooks.isAnalysing && m_hooks.isAnalysing(objectID)))
            continue;
        // Entered before the worker starts, so a sweep that comes while the look-up is still
        // running does not start the same clip again. The entry stays after a successful look-up
        // and is taken out only when no local image could be had.
        m_dispatched.insert(objectID);
        retag(clip);
        ++started;
    }
    if (started > 0)
        KOVI_LOG_INFO("sync") << "re-tagging" << started << "synced clip(s) with the VLM";
}

void SweepApplier::retag(store::Clip* clip)
{
    // The clip belongs to the main context, so all the worker needs is copied out of it here; the
    // worker gets the object ID, never the pointer.
    const os::ObjectID objectID = clip->objectID();
    const auto id = clip->id();
    const auto fileName = clip->fileName();
    const QString root = store::storageRootOf(m_context);
    OriginalTransfer* originals = &m_originals;
    // The destructor waits for the pool, so the worker may post to this.
    platform::startHandedOff(m_pool, [this, originals, objectID, id, fileName, root] {
        // The clip's image, downloaded first when only the target has it.
        bool local = false;
        // Without an id or a file name, local stays false and the clip ends up like one whose
        // download failed.
        if (id && fileName && !fileName->isEmpty()) {
            const auto path = joinSafe(root, *fileName);
            // Evaluated left to right: a name joinSafe rejects ends it, a file already in place
            // needs no download, and only then is the image fetched.
            local = path && (QFileInfo::exists(*path) || originals->download(OriginalSync::Role::image, *id, *fileName).ok());
        }
        platform::postHandedOff(this, [this, objectID, local] {
            if (!local) {
                // A later sweep may start it again.
                m_dispatched.remove(objectID);
                return;
            }
            if (m_hooks.reanalyze)
                m_hooks.reanalyze(objectID);
        });
    });
}

// Downloads --------------------------------------------------------------------

void SweepApplier::startDownloads(const QList<MissingDownload>& downloads)
{
    OriginalTransfer* originals = &m_originals;
    // The whole list is one pool task, so it takes one of the two threads however long it is. An
    // entry that fails is not counted and does not stop the ones after it.
    platform::startHandedOff(m_pool, [this, originals, downloads] {
        int downloaded = 0;
        for (const MissingDownload& entry : downloads) {
            if (originals->download(entry.role, entry.id, entry.fileName).ok())
                ++downloaded;
        }
        // With nothing new on disk there is nothing to announce; otherwise one signal covers the
        // whole list.
        if (downloaded == 0)
            return;
        platform::postHandedOff(this, [this, downloaded] {
            KOVI_LOG_INFO("sync") << "downloaded" << downloaded << "missing original(s)";
            emit filesMaterialized();
        });
    });
}

// Merges -------------------------------------------------------------------------

QList<os::Object*> SweepApplier::resolve(const QList<os::ObjectID>& group, const char* entityName) const
{
    // Keeps the group's order and drops objects that no longer exist. Dropping IDs of another
    // entity is what makes the static_casts in the two merge methods valid.
    QList<os::Object*> objects;
    for (const os::ObjectID& id : group) {
        if (id.entityName() != QLatin1String(entityName))
            continue;
        if (os::Object* object = m_context.existingObject(id))
            objects.append(object);
    }
    return objects;
}

QString SweepApplier::tieKey(const os::Object& object) const
{
    const os::ObjectID id = object.objectID();
    if (m_hooks.recordName) {
        if (const auto name = m_hooks.recordName(id); name && !name->isEmpty())
            return *name;
    }
    return id.uriString();
}

// One pass that keeps the best so far, null for an empty group. With the dates none, 5 May and 3
// May, the second replaces the first and the third replaces the second. Equal dates, or two
// missing ones, are decided by tieKey, so with distinct keys the result does not depend on the
// order of the group.
os::Object* SweepApplier::pickSurvivor(const QList<os::Object*>& group) const
{
    os::Object* best = nullptr;
    for (os::Object* object : group) {
        if (!best) {
            best = object;
            continue;
        }
        const auto date = createdAt(*object);
        const auto bestDate = createdAt(*best);
        if (date != bestDate) {
            // No date counts as the distant future.
            if (date && (!bestDate || *date < *bestDate))
                best = object;
        } else if (tieKey(*object) < tieKey(*best)) {
            best = object;
        }
    }
    return best;
}

void SweepApplier::mergeTagGroup(const QList<os::ObjectID>& group)
{
    const QList<os::Object*> tags = resolve(group, store::Tag::entityName);
    // The scan found at least two, but fewer may be left by now; a single one has nothing to merge
    // with.
    if (tags.size() < 2)
        return;
    auto* survivor = static_cast<store::Tag*>(pickSurvivor(tags));
    int merged = 0;
    // Merges the others into the survivor one by one. A failure is logged and the loop goes on, so
    // a group of three with one failure still merges one tag.
    for (os::Object* tag : tags) {
        if (tag == survivor)
            continue;
        const Status status = store::mergeTags({static_cast<store::Tag*>(tag)}, survivor, false, false, m_context);
        if (status.ok())
            ++merged;
        else
            KOVI_LOG_ERROR("sync") << "tag dedupe failed:" << status.error().description();
    }
    KOVI_LOG_INFO("sync") << "merged" << merged << "duplicate tag(s)";
}

// Works as mergeTagGroup does. An earlier collection merge may have removed a member of this
// group; resolve leaves it out, and the survivor is chosen among those still there.
void SweepApplier::mergeCollectionGroup(const QList<os::ObjectID>& group)
{
    const QList<os::Object*> collections = resolve(group, store::ClipCollection::entityName);
    if (collections.size() < 2)
        return;
    auto* survivor = static_cast<store::ClipCollection*>(pickSurvivor(collections));
    int merged = 0;
    for (os::Object* collection : collections) {
        if (collection == survivor)
            continue;
        const Status status =
            store::mergeCollection(static_cast<store::ClipCollection*>(collection), survivor, m_context);
        if (status.ok())
            ++merged;
        else
            KOVI_LOG_ERROR("sync") << "collection dedupe failed:" << status.error().description();
    }
    KOVI_LOG_INFO("sync") << "merged" << merged << "duplicate collection(s)";
}

} // namespace kovi::sync
