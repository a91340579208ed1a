/*
 * Answers the Data tab's questions about sync by combining the transfer of originals, the stored
 * settings and the two optional functions in Parts. Whether sync is active is worked out once in
 * the constructor and kept, while the other answers are computed afresh at each call.
 */
#include "SettingsLibrarySync.h"

#include "sync/CloudStatus.h"
#include "sync/OriginalLedger.h"
#include "sync/OriginalTransfer.h"
#include "sync/SyncTargetSetting.h"

namespace kovi::app {

// attemptFailed() reads m_parts, so m_parts must stay declared before m_activeAtLaunch. The
// transfer's own capable() is asked here, because this class's version also accepts a target that
// takes effect only after a restart.
SettingsLibrarySync::SettingsLibrarySync(sync::OriginalTransfer& originals, os::PersistentStore& store,
                                         Defaults& defaults, QString storageRoot, Parts parts)
    : m_originals(originals),
      m_store(store),
      m_defaults(defaults),
      m_root(std::move(storageRoot)),
      m_parts(std::move(parts)),
      m_activeAtLaunch(originals.capable() && originals.syncActive() && !attemptFailed())
{
}

// A target chosen in the Data tab makes sync possible at once; it runs from
// the next start.
bool SettingsLibrarySync::capable()
{
    return m_originals.capable() || sync::configuredSyncTarget(m_defaults).has_value();
}

bool SettingsLibrarySync::attemptFailed() { return m_parts.attemptFailed && m_parts.attemptFailed(); }

settings::CloudSnapshot SettingsLibrarySync::computeCloudStatus(qint64 thumbBytes)
{
    const sync::OriginalLedger ledger(m_defaults);
    const auto s = sync::CloudStatus::compute(m_store, ledger, m_root, thumbBytes);
    return {s.cloudBytes, s.uploadedFiles, s.totalFiles};
}

void SettingsLibrarySync::evictIfOptimizing() { m_originals.evictIfOptimizing(); }

void SettingsLibrarySync::scheduleSweep()
{
    if (m_parts.scheduleSweep)
        m_parts.scheduleSweep();
}

} // namespace kovi::app
