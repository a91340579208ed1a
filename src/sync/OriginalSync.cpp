#include "OriginalSync.h"

#include <QFuture>

namespace kovi::sync {

bool isICloudSyncActive()
{
    // No sync transport in this build.
    return false;
}

QFuture<void> OriginalSync::upload(Role, const QUuid&, const QString&, const QString&, bool, bool, bool)
{
    return QtFuture::makeReadyFuture();
}

} // namespace kovi::sync
