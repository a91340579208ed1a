/*
 * Passes uploads on to the transfer, holding to one per role and clip and to m_capacity in flight;
 * whatever does not fit is refused, not stored.
 */
#include "UploadQueue.h"

namespace kovi::sync {

UploadQueue::UploadQueue(OriginalTransfer& transfer, int capacity, QObject* parent)
    : QObject(parent), m_transfer(transfer), m_capacity(capacity)
{
}

QString UploadQueue::keyOf(const UploadRequest& request)
{
    return QString::number(int(request.role)) + QLatin1Char(':') + request.clipID.toString(QUuid::WithoutBraces);
}

bool UploadQueue::offer(const UploadRequest& request)
{
    const QString key = keyOf(request);
    if (m_inFlight.contains(key) || m_inFlight.size() >= m_capacity)
        return false;
    // Recorded first, since the upload may already have finished when then() is attached.
    m_inFlight.insert(key);
    m_transfer.upload(request).then(this, [this, key] { m_inFlight.remove(key); });
    return true;
}

} // namespace kovi::sync
