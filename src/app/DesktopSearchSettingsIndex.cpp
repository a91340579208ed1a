/*
 * Passes the switch and the rebuild request to the running indexer, looked up on each call, and
 * otherwise completes them at once.
 */
#include "DesktopSearchSettingsIndex.h"

#include "DesktopSearchHost.h"
#include "integration/DesktopSearchIndexer.h"
#include "platform/Defaults.h"

namespace kovi::app {

void DesktopSearchSettingsIndex::setEnabled(bool enabled, std::function<void()> done)
{
    if (auto* indexer = m_host.indexer())
        return indexer->setEnabled(enabled, std::move(done));
    m_defaults.setValue(SettingsKey::DesktopSearchEnabled, enabled);
    if (done)
        done();
}

void DesktopSearchSettingsIndex::rebuild(std::function<void()> done)
{
    // Without an indexer nothing is rebuilt, but done still runs, so the caller isn't left
    // waiting.
    if (auto* indexer = m_host.indexer())
        return indexer->rebuild(std::move(done));
    if (done)
        done();
}

} // namespace kovi::app
