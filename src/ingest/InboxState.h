#pragma once
// The inbox's table of the files a pass has seen: waiting to settle, or
// importing. Owned by the pipeline; guarded by its mutex.
#include "RejectionRecords.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <memory>

namespace kovi::ingest {

struct InboxEntry {
    std::shared_ptr<QPromise<void>> promise;
    QFuture<void> future;
    bool started = false;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    QDateTime seenAt;
};

struct InboxState {
    explicit InboxState(const QString& rejectedFolder) : rejections(rejectedFolder) {}
    QMutex mutex;
    QHash<QString, InboxEntry> entries;
    bool repassScheduled = false; // a pass is waiting on the clock
    RejectionRecords rejections;  // thread-safe on its own
};

} // namespace kovi::ingest
