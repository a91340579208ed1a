/*
 * Adds up the sync storage figures in one pass over the clips. The ledger's lists and evicted
 * total are read first; each clip is then checked against those sets, and the tally is joined with
 * the evicted and thumbnail bytes.
 */
#include "CloudStatus.h"

#include "OriginalLedger.h"
#include "OriginalRecord.h"
#include "platform/SafePath.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <array>

namespace kovi::sync::CloudStatus {

namespace {

struct Tally {
    qint64 onDiskBytes = 0;
    int uploaded = 0;
    int total = 0;
};

void countClip(const store::Clip& clip, const std::array<QSet<QString>, 3>& uploaded, const QString& root, Tally& tally)
{
    if (!clip.id())
        return;
    const QString idText = clipIDText(*clip.id());
    const std::pair<OriginalSync::Role, std::optional<QString>> files[] = {
        {OriginalSync::Role::image, clip.fileName()},
        {OriginalSync::Role::video, clip.videoFileName()},
        {OriginalSync::Role::document, clip.documentFileName()},
    };
    for (const auto& [role, name] : files) {
        if (!name || name->isEmpty())
            continue;
        ++tally.total;
        // The lists hold clip ids, not file names, so a clip with an image and a video is looked
        // up once in each role's set.
        if (!uploaded[int(role)].contains(idText))
            continue;
        // Counted before the disk is checked: an evicted original still counts as uploaded, while
        // its bytes come from the ledger's total.
        ++tally.uploaded;
        if (const auto path = joinSafe(root, *name)) {
            const QFileInfo info(*path);
            if (info.isFile())
                tally.onDiskBytes += info.size();
        }
    }
}

} // namespace

Snapshot compute(os::PersistentStore& store, const OriginalLedger& ledger, const QString& storageRoot, qint64 thumbBytes)
{
    std::array<QSet<QString>, 3> uploaded;
    for (const OriginalSync::Role role : kAllRoles)
        uploaded[int(role)] = ledger.uploadedIDs(role);
    const qint64 evicted = ledger.evictedBytesTotal();

    Tally tally;
    // If the context or fetch fails, the tally stays zero and the result still carries the evicted
    // and thumbnail bytes.
    if (auto context = store.openContext()) {
        if (const auto clips = context.value()->fetch<store::Clip>())
            for (const store::Clip* clip : clips.value())
                countClip(*clip, uploaded, storageRoot, tally);
    }
    return Snapshot{tally.onDiskBytes + evicted + thumbBytes, tally.uploaded, tally.total};
}

} // namespace kovi::sync::CloudStatus
