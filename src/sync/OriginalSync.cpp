/*
 * Compares the stored mode exactly, case included, so "Optimize" does not switch optimizing on.
 */
#include "OriginalSync.h"

#include "SyncTargetSetting.h"
#include "platform/Defaults.h"

#include <QFuture>

namespace kovi::sync {

bool isOptimizingStorage(const Defaults& defaults)
{
    return defaults.stringValue(SettingsKey::StorageMode) == QLatin1String("optimize");
}

} // namespace kovi::sync
