#include "SettingsLibrarySync.h"

#include "PendingServices.h"
#include "store/Persistence.h"
#include "sync/SyncImportProcessor.h"
#include "sync/SyncTargetSetting.h"

namespace kovi::app {

SettingsLibrarySync::SettingsLibrarySync(PendingServices& services, Defaults& defaults)
    : m_services(services), m_defaults(defaults)
{
}

bool SettingsLibrarySync::capable() { return sync::configuredSyncTarget(m_defaults).has_value(); }

bool SettingsLibrarySync::activeAtLaunch() { return store::PersistenceController::shared().cloudKitActive(); }

bool SettingsLibrarySync::attemptFailed() { return store::PersistenceController::shared().cloudKitAttemptFailed(); }

settings::CloudSnapshot SettingsLibrarySync::computeCloudStatus(qint64 thumbBytes)
{
    if (cloudStatus)
        return cloudStatus(thumbBytes);
    return settings::CloudSnapshot{thumbBytes, 0, 0};
}

void SettingsLibrarySync::evictIfOptimizing()
{
    if (evict)
        evict();
}

void SettingsLibrarySync::scheduleSweep()
{
    if (auto* processor = m_services.syncImportProcessor())
        processor->scheduleSweep();
}

} // namespace kovi::app
