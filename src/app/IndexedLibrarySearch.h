#pragma once
// The library window's search over the search index: the applied query is
// ranked by the index's hybrid ranking (keywords and, when the CLIP encoders
// are installed, meaning) on its own worker; tokens and phrase suggestions
// use the window's own rules. Until a ranking for the current clips has
// arrived, the clips that contain every word of the query are shown.
#include "window/PlaceholderSearch.h"

#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <memory>

namespace kovi::os {
class PersistentStore;
}
namespace kovi::search {
class ContentViewModel;
class SearchServices;
} // namespace kovi::search

namespace kovi::app {

class IndexedLibrarySearch final : public window::PlaceholderSearch {
    Q_OBJECT
public:
    IndexedLibrarySearch(search::SearchServices& search, os::PersistentStore& store, QObject* parent = nullptr);
    ~IndexedLibrarySearch() override;

    std::vector<int> rankedClips(const std::vector<window::ClipSnapshot>& clips) override;

private:
    void applyQuery();

    os::PersistentStore& m_store;
    std::unique_ptr<search::ContentViewModel> m_model;
    QList<os::ObjectID> m_fetched;
    QHash<QString, os::ObjectID> m_ids; // object URI → ID, filled as clips are seen
    bool m_rankingCurrent = false;       // the model's ranking is of m_fetched and the applied query
};

} // namespace kovi::app
