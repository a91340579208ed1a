/*
 * Passes the on/off switch and rebuild requests to the search indexer when the services have one;
 * without one the switch is still saved in the settings, and `done` runs at once so that callers
 * can carry on.
 */
#include "SpotlightSettingsIndex.h"

#include "PendingServices.h"
#include "integration/SpotlightIndexer.h"
#include "platform/Defaults.h"

namespace kovi::app {

void SpotlightSettingsIndex::setEnabled(bool enabled, std::function<void()> done)
{
    if (auto* indexer = m_services.spotlightIndexer())
        return indexer->setEnabled(enabled, std::move(done));
    m_defaults.setValue(integration::SpotlightIndexer::kEnabledKey, enabled);
    if (done)
        done();
}

void SpotlightSettingsIndex::rebuild(std::function<void()> done)
{
    if (auto* indexer = m_services.spotlightIndexer())
        return indexer->rebuild(std::move(done));
    if (done)
        done();
}

} // namespace kovi::app
