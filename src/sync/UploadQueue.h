#pragma once
// Uploads of originals started by the media backfill: an upload already in
// flight for the same clip and role is not started again, and at most
// `capacity` run at once; what does not fit is left for the next backfill run
// (the clip stays off its uploaded list).
#include "OriginalTransfer.h"

#include <QObject>
#include <QSet>

namespace kovi::sync {

class UploadQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultCapacity = 8;

    explicit UploadQueue(OriginalTransfer& transfer, int capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Whether the upload was started.
    bool offer(const UploadRequest& request);
    int inFlight() const { return int(m_inFlight.size()); }

private:
    static QString keyOf(const UploadRequest& request);

    OriginalTransfer& m_transfer;
    const int m_capacity;
    QSet<QString> m_inFlight;
};

} // namespace kovi::sync
