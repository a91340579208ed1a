#include "OriginalSync.h"

#include <QFuture>

namespace kovi::sync {

bool isICloudSyncActive()
{
    // Callers without the transport cannot tell; they never upload.
    return false;
}

} // namespace kovi::sync
