/*
 * Builds a SweepPlan from one pass over the library and the storage root. buildSweepPlan fetches
 * the clips once and gives the same list to findRetags and findMissingFiles, then groups tags and
 * collections by a text key through duplicateGroups. The plan carries IDs and text rather than
 * object pointers, because the objects belong to the scanning context. A fetch of tags or
 * collections that fails counts as an empty list and yields no groups.
 */
#include "SweepScan.h"

#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QHash>

namespace kovi::sync {

namespace {

// Stands between the parent's URI and the title, so that the end of one cannot be read as the
// start of the other.
const QChar kKeySeparator(0x0001);

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Also false for a name joinSafe rejects. It is therefore not the opposite of missingHere, which
// is false for such a name too.
bool existsInRoot(const QString& root, const QString& name)
{
    const auto path = joinSafe(root, name);
    return path && QFileInfo::exists(*path);
}

// A missing file that can be fetched: a safe name that is not in the storage root.
bool missingHere(const QString& root, const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return false;
    const auto path = joinSafe(root, *name);
    return path && !QFileInfo::exists(*path);
}

// Returns the objects as base pointers, the form duplicateGroups takes; the context still owns
// them.
template <typename T>
QList<os::Object*> fetchAll(os::Context& context)
{
    QList<os::Object*> out;
    auto fetched = context.fetch<T>();
    if (fetched.ok())
        for (T* o : fetched.value())
            out.append(o);
    return out;
}

// A clip is pending if it was so before or its image has to come from elsewhere, and it stays so
// only while a fallback tagger's result is on it. With A and B pending before, and B and C now
// carrying fallback tags, C's file absent and not uploaded here, pending grows to A, B, C and the
// intersection leaves B and C.
void findRetags(const QList<store::Clip*>& clips, const SweepScanInput& input, SweepPlan& plan)
{
    QSet<QString> candidates;
    QSet<QString> pending = input.pending;
    for (store::Clip* clip : clips) {
        const auto taggedBy = clip->taggedBy();
        const auto id = clip->id();
        const auto fileName = clip->fileName();
        if (!taggedBy || !input.fallbackTaggers.contains(*taggedBy) || !id || !fileName || fileName->isEmpty())
            continue;
        const QString text = uuidText(*id);
        candidates.insert(text);
        // Only adds. Once the file has arrived this test no longer holds, and the clip stays
        // pending through the list from the previous apply.
        if (!existsInRoot(input.storageRoot, *fileName) && !input.uploadedImageIDs.contains(text))
            pending.insert(text);
    }
    plan.retagPending = candidates & pending;
    // A second pass over the clips, because the set has no order and the candidates are to follow
    // the fetch.
    for (store::Clip* clip : clips) {
        if (const auto id = clip->id(); id && plan.retagPending.contains(uuidText(*id)))
            plan.retagCandidates.append(*id);
    }
}

// One clip can add up to three entries, one for each role whose file is absent. A clip without an
// id is passed over, since a download is asked for by id.
void findMissingFiles(const QList<store::Clip*>& clips, const QString& root, SweepPlan& plan)
{
    for (store::Clip* clip : clips) {
        const auto id = clip->id();
        if (!id)
            continue;
        const std::pair<OriginalSync::Role, std::optional<QString>> files[] = {
            {OriginalSync::Role::image, clip->fileName()},
            {OriginalSync::Role::video, clip->videoFileName()},
            {OriginalSync::Role::document, clip->documentFileName()},
        };
        for (const auto& [role, name] : files) {
            if (missingHere(root, name))
                plan.missingDownloads.append({*id, *name, role});
        }
    }
}

} // namespace

QString normalizedTitle(const std::optional<QString>& title) { return title.value_or(QString()).trimmed().toLower(); }

std::optional<QString> tagKey(const os::Object& tag)
{
    const QString title = normalizedTitle(static_cast<const store::Tag&>(tag).title());
    if (title.isEmpty())
        return std::nullopt;
    return kKeySeparator + title;
}

// Case and outer spaces do not count, but the parent does: "Work " and "work" under one parent
// share a key, while "Work" under two different parents gives two keys.
std::optional<QString> collectionKey(const os::Object& collection)
{
    const auto& c = static_cast<const store::ClipCollection&>(collection);
    const QString title = normalizedTitle(c.title());
    if (title.isEmpty())
        return std::nullopt;
    const store::ClipCollection* parent = c.parent();
    return (parent ? parent->objectID().uriString() : QString()) + kKeySeparator + title;
}

// Gathers IDs by key in order of first appearance, with the hash giving each key's place in byKey.
// For the keys a, b, a, c the lists are {1, 3}, {2} and {4}, and only the first is returned.
QList<QList<os::ObjectID>> duplicateGroups(const QList<os::Object*>& objects, const DuplicateKey& key)
{
    QList<QList<os::ObjectID>> groups;
    if (objects.size() < 2)
        return groups;
    QHash<QString, qsizetype> groupOfKey;
    QList<QList<os::ObjectID>> byKey;
    for (os::Object* object : objects) {
        const auto k = key(*object);
        if (!k)
            continue;
        qsizetype index = groupOfKey.value(*k, -1);
        if (index < 0) {
            index = byKey.size();
            groupOfKey.insert(*k, index);
            byKey.append(QList<os::ObjectID>());
        }
        byKey[index].append(object->objectID());
    }
    for (auto& group : byKey) {
        if (group.size() >= 2)
            groups.append(std::move(group));
    }
    return groups;
}

SweepPlan buildSweepPlan(os::Context& context, const SweepScanInput& input)
{
    SweepPlan plan;
    // Held until the function returns, so it spans every fetch below and the reading of the
    // objects they return.
    os::Context::ReadSnapshot snapshot(context);
    QList<store::Clip*> clips;
    if (auto fetched = context.fetch<store::Clip>(os::Predicate::notNil(QStringLiteral("fileName"))); fetched.ok())
        clips = fetched.value();
    findRetags(clips, input, plan);
    // Leaving files in the cloud stops the downloads only; re-tags and duplicates are still looked
    // for.
    if (!input.optimizing)
        findMissingFiles(clips, input.storageRoot, plan);
    plan.tagMergeGroups = duplicateGroups(fetchAll<store::Tag>(context), tagKey);
    plan.collectionMergeGroups = duplicateGroups(fetchAll<store::ClipCollection>(context), collectionKey);
    return plan;
}

} // namespace kovi::sync
