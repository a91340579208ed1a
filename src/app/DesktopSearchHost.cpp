#include "DesktopSearchHost.h"

#include "integration/DesktopSearchIndexer.h"
#include "store/Persistence.h"

namespace kovi::app {

DesktopSearchHost::DesktopSearchHost(store::PersistenceController& persistence, Defaults& defaults, Clock& clock)
    : m_persistence(persistence), m_defaults(defaults), m_clock(clock)
{
}

DesktopSearchHost::~DesktopSearchHost() = default;

void DesktopSearchHost::startDesktopSearchIndexer()
{
    if (m_indexer)
        return;
    m_indexer = std::make_unique<integration::DesktopSearchIndexer>(m_persistence.container(), m_defaults, m_clock,
                                                                    m_persistence.root());
    m_indexer->start();
}

} // namespace kovi::app
