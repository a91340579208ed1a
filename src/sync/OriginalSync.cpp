#include "OriginalSync.h"

#include "SyncTargetSetting.h"
#include "platform/Defaults.h"

#include <QFuture>

namespace kovi::sync {

bool isICloudSyncActive(const Defaults& defaults)
{
    return defaults.boolValue(QStringLiteral("iCloudSyncEnabled"), false) && configuredSyncTarget(defaults).has_value();
}

bool isOptimizingStorage(const Defaults& defaults)
{
    return defaults.stringValue(QStringLiteral("storageMode")) == QLatin1String("optimize");
}

QFuture<void> OriginalSync::upload(Role, const QUuid&, const QString&, const QString&, bool, bool, bool)
{
    return QtFuture::makeReadyFuture();
}

} // namespace kovi::sync
