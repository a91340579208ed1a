#pragma once
// What a sync sweep's scan hands to its apply: plain values and object IDs
// only, so that it can cross from the scan's worker to the GUI thread.
#include "OriginalSync.h"
#include "platform/objectstore/ObjectID.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace kovi::sync {

struct MissingDownload {
    QUuid id;
    QString fileName;
    OriginalSync::Role role = OriginalSync::Role::image;
};

struct SweepPlan {
    // Upper-case UUID strings of synced clips still waiting for a re-tag; the
    // apply stores them as the new pending list.
    QSet<QString> retagPending;
    // The clips to re-tag now, in fetch order.
    QList<QUuid> retagCandidates;
    // One entry per clip file named on a clip but absent from the storage root.
    QList<MissingDownload> missingDownloads;
    // Each inner list holds two or more duplicate tags, or collections.
    QList<QList<os::ObjectID>> tagMergeGroups;
    QList<QList<os::ObjectID>> collectionMergeGroups;
};

} // namespace kovi::sync
