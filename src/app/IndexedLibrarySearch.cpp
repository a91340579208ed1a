/*
 * Ranks the window's clips through a ContentViewModel and falls back to the inherited word match
 * while no current ranking exists. A new query or a changed clip list marks the ranking stale;
 * rankedClipsChanged marks it current and emits resultsChanged, so the window can ask again.
 */
#include "IndexedLibrarySearch.h"

#include "platform/objectstore/PersistentStore.h"
#include "search/ContentViewModel.h"
#include "search/SearchServices.h"

namespace kovi::app {

IndexedLibrarySearch::IndexedLibrarySearch(search::SearchServices& search, os::PersistentStore& store, QObject* parent)
    : PlaceholderSearch(parent), m_store(store), m_model(search.makeContentViewModel())
{
    connect(this, &LibrarySearch::appliedQueryChanged, this, &IndexedLibrarySearch::applyQuery);
    connect(m_model.get(), &search::ContentViewModel::rankedClipsChanged, this, [this] {
        m_rankingCurrent = true;
        emit resultsChanged();
    });
}

IndexedLibrarySearch::~IndexedLibrarySearch() = default;

void IndexedLibrarySearch::applyQuery()
{
    // Cleared before the model is touched, so a ranking announced from within these calls still
    // counts as current.
    m_rankingCurrent = false;
    m_model->setSearchText(appliedQuery());
    m_model->applySearchText();
}

std::vector<int> IndexedLibrarySearch::rankedClips(const std::vector<window::ClipSnapshot>& clips)
{
    if (appliedQuery().trimmed().isEmpty())
        return PlaceholderSearch::rankedClips(clips);

    QList<os::ObjectID> fetched;
    fetched.reserve(qsizetype(clips.size()));
    QHash<os::ObjectID, int> position;
    for (int i = 0; i < int(clips.size()); ++i) {
        const QString& uri = clips[size_t(i)].objectURI;
        auto known = m_ids.constFind(uri);
        if (known == m_ids.constEnd()) {
            // A URI that the store can't resolve is left out of the ranking and is looked up again
            // next time, since only successes are cached.
            const auto id = m_store.objectIDForURI(uri);
            if (!id)
                continue;
            known = m_ids.insert(uri, *id);
        }
        fetched.append(*known);
        position.insert(*known, i);
    }
    // The comparison includes order, so a mere re-sort of the clips also asks for a new ranking.
    if (fetched != m_fetched) {
        m_fetched = fetched;
        m_rankingCurrent = false;
        m_model->setFetchedClips(m_fetched);
    }
    if (!m_rankingCurrent)
        return PlaceholderSearch::rankedClips(clips);

    // Translates ranked IDs back to indexes into clips: for clips A, B, C ranked C, A the result
    // is 2, 0.
    std::vector<int> out;
    for (const os::ObjectID& id : m_model->rankedClips())
        if (const auto at = position.constFind(id); at != position.constEnd())
            out.push_back(*at);
    return out;
}

} // namespace kovi::app
