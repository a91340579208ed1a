#pragma once
// The AI-client search tool's way into the library's hybrid search, and the
// other application services its tools use (note analysis, safe image
// downloads, smart-query summaries).
#include "servers/McpServices.h"

#include <QPointer>

namespace kovi::search {
class LibrarySearch;
}

namespace kovi::web {
struct FetchEnvironment;
}

namespace kovi::app {

class McpLibrarySearch final : public servers::ClipSearch {
public:
    // search lives on the GUI thread; once it is gone searches fail.
    explicit McpLibrarySearch(search::LibrarySearch* search);

    void searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                     bool includeSubcollections, std::function<void(Result<QList<Hit>>)> done) override;

private:
    QPointer<search::LibrarySearch> m_search;
};

// Safe image downloads (through fetch, which outlives the hooks) and
// smart-query summaries; the note analysis is the caller's (it lives in the
// analysis services).
servers::McpToolHooks mcpToolHooks(const web::FetchEnvironment& fetch,
                                   std::function<void(const os::ObjectID&)> analyzeNote);

} // namespace kovi::app
