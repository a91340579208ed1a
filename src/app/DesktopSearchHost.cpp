/*
 * Creates and starts the desktop search indexer on demand, from references kept since
 * construction. Until then indexer() returns null, which callers must check.
 */
#include "DesktopSearchHost.h"

#include "integration/DesktopSearchIndexer.h"
#include "store/Persistence.h"

namespace kovi::app {

DesktopSearchHost::DesktopSearchHost(store::PersistenceController& persistence, Defaults& defaults, Clock& clock,
                                     const LanguageAnalyzer& language)
    : m_persistence(persistence), m_defaults(defaults), m_clock(clock), m_language(language)
{
}

// Defined here because the unique_ptr needs the complete indexer type to delete it.
DesktopSearchHost::~DesktopSearchHost() = default;

void DesktopSearchHost::startDesktopSearchIndexer()
{
    // A repeated call keeps the indexer already made.
    if (m_indexer)
        return;
    m_indexer = std::make_unique<integration::DesktopSearchIndexer>(m_persistence.container(), m_defaults, m_clock,
                                                                    m_persistence.root(), &m_language);
    m_indexer->start();
}

} // namespace kovi::app
