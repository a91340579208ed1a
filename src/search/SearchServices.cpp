/*
 * Ties the search index and the smart collections engine to one store. The engine keeps a bare
 * pointer to the index, so the index is made first and destroyed last. The hooks are filled before
 * the index starts and emptied before it stops.
 */
#include "SearchServices.h"

#include "store/StoreHooks.h"

namespace kovi::search {

SearchServices::SearchServices(os::PersistentStore& store, Clock& clock, analysis::ClipModel* clipModel,
                               const LanguageAnalyzer& analyzer)
    : m_clock(clock), m_clipModel(clipModel), m_hooks(store::attachedHooks(store)), m_analyzer(analyzer)
{
    m_index = std::make_unique<SearchIndex>(store, m_analyzer);
    m_smart = std::make_unique<SmartCollections>(store, m_analyzer, clipModel, m_index.get());
    if (m_hooks)
        m_smart->install(*m_hooks);
    m_index->start();
}

SearchServices::~SearchServices()
{
    if (m_hooks) {
        m_hooks->smartAutoAdd = nullptr;
        m_hooks->smartRefillAll = nullptr;
    }
    // A build in progress ends first: the engine's workers may be waiting for it.
    m_index->stop();
    // The engine's destructor waits for its workers, which may still be reading the index.
    m_smart.reset();
    m_index.reset();
}

std::unique_ptr<ContentViewModel> SearchServices::makeContentViewModel(QObject* parent)
{
    return std::make_unique<ContentViewModel>(*m_index, m_clipModel, m_clock, parent);
}

} // namespace kovi::search
