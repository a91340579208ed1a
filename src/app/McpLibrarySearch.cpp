#include "McpLibrarySearch.h"

#include "search/LibrarySearch.h"
#include "search/StoredQueryRules.h"
#include "web/BoundedDownload.h"

namespace kovi::app {

namespace {
enum class SearchError { unavailable = 1 };
constexpr const char* errorDomain(SearchError) { return "Kovi.Search"; }
} // namespace

McpLibrarySearch::McpLibrarySearch(search::LibrarySearch* search)
    : m_search(search)
{
}

void McpLibrarySearch::searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                                   bool includeSubcollections, std::function<void(Result<QList<Hit>>)> done)
{
    if (!m_search) {
        done(Error{SearchError::unavailable, QStringLiteral("Search is not available.")});
        return;
    }
    m_search->searchClips(query, limit, collection, includeSubcollections,
                          [done](Result<QList<search::LibrarySearch::Row>> rows) {
        if (!rows.ok())
            return done(rows.error());
        QList<Hit> hits;
        hits.reserve(rows.value().size());
        for (const auto& row : rows.value())
            hits.append({row.clip, row.score});
        done(hits);
    });
}

servers::McpToolHooks mcpToolHooks(const web::FetchEnvironment& fetch,
                                   std::function<void(const os::ObjectID&)> analyzeNote)
{
    servers::McpToolHooks hooks;
    hooks.analyzeNote = std::move(analyzeNote);
    hooks.downloadImage = [env = &fetch](const QUrl& url) -> std::optional<servers::DownloadedImageBytes> {
        auto image = web::downloadImage(url, *env);
        if (!image)
            return std::nullopt;
        return servers::DownloadedImageBytes{std::move(image->data), image->ext};
    };
    hooks.querySummary = [](const store::StoredSearchQuery& query) { return search::summary(query); };
    return hooks;
}

} // namespace kovi::app
