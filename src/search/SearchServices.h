#pragma once
// Search and smart collections as the application owns them, over the
// application's language analyzer (WordNet, read on first use): the search index that
// follows the store, and the smart collections engine installed in the
// store's hooks. Made once at start-up after the store opened, destroyed
// before it; the library window makes its ContentViewModel from here.
#include "ContentViewModel.h"
#include "SearchIndex.h"
#include "SmartCollections.h"
#include "platform/LanguageAnalyzer.h"

#include <memory>

namespace kovi::search {

class SearchServices {
public:
    // clipModel may be null until the CLIP encoders are available.
    SearchServices(os::PersistentStore& store, Clock& clock, analysis::ClipModel* clipModel,
                   const LanguageAnalyzer& analyzer);
    ~SearchServices();

    SearchIndex& index() { return *m_index; }
    SmartCollections& smartCollections() { return *m_smart; }
    const LanguageAnalyzer& analyzer() const { return m_analyzer; }

    // The window's search model; the window owns it.
    std::unique_ptr<ContentViewModel> makeContentViewModel(QObject* parent = nullptr);

private:
    Clock& m_clock;
    analysis::ClipModel* m_clipModel;
    store::StoreHooks* m_hooks; // the store's, when it has any
    const LanguageAnalyzer& m_analyzer;
    std::unique_ptr<SearchIndex> m_index;
    std::unique_ptr<SmartCollections> m_smart;
};

} // namespace kovi::search
