#pragma once
// Owns the desktop search index of the library in the running application,
// made when launch starts it.
#include "platform/LanguageAnalyzer.h"
#include "roles/SystemIntegrationRole.h"

#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::integration {
class DesktopSearchIndexer;
}
namespace kovi::store {
class PersistenceController;
}

namespace kovi::app {

class DesktopSearchHost final : public SystemIntegrationRole {
public:
    // language: reads the clips' words for the index; it outlives the host.
    DesktopSearchHost(store::PersistenceController& persistence, Defaults& defaults, Clock& clock,
                      const LanguageAnalyzer& language);
    ~DesktopSearchHost() override;

    // Null until started.
    integration::DesktopSearchIndexer* indexer() const { return m_indexer.get(); }

    void startDesktopSearchIndexer() override;

private:
    store::PersistenceController& m_persistence;
    Defaults& m_defaults;
    Clock& m_clock;
    const LanguageAnalyzer& m_language;
    std::unique_ptr<integration::DesktopSearchIndexer> m_indexer;
};

} // namespace kovi::app
