// search_clips over 50,000 generated clips through the library's search
// (the adapter the application installs), keywords only: p50/p95 per call.
// Usage: kovi_bench_mcp_search
#include "McpBenchSupport.h"
#include "app/McpLibrarySearch.h"
#include "platform/Clock.h"
#include "platform/WordNetAnalyzer.h"
#include "search/LibrarySearch.h"
#include "search/SearchIndex.h"

#include <QEventLoop>

using namespace kovi;
using namespace kovi::bench;

namespace {

void benchSearch()
{
    Library library;
    if (!library.open())
        return;
    QElapsedTimer phase;
    phase.start();
    fillLibrary(library.context(), 50'000, 0, nullptr);
    std::printf("(library of 50,000 clips made in %.1f s)\n", msSince(phase) / 1000);
    std::fflush(stdout);
    phase.restart();
    WordNetAnalyzer analyzer;
    search::SearchIndex index(library.controller->container(), analyzer);
    // The index reports each finished batch; the loop ends at the first.
    QEventLoop built;
    QObject::connect(&index, &search::SearchIndex::updated, &built, &QEventLoop::quit);
    index.start();
    if (!index.isReady())
        built.exec();
    std::printf("(search index ready in %.1f s)\n", msSince(phase) / 1000);
    std::fflush(stdout);
    search::LibrarySearch librarySearch(index, nullptr);
    app::McpLibrarySearch adapter(&librarySearch, library.context());
    ManualClock clock;
    NoSink sink;
    servers::McpTools tools({library.context(), library.dir.path(), adapter, sink, clock, {}});

    QRandomGenerator random(11);
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        const std::string query = words(random, 1 + i % 3).toStdString();
        QElapsedTimer t;
        t.start();
        const Json result = waitFor(tools, QStringLiteral("search_clips"), {{"query", query}, {"limit", 20}});
        ms.push_back(msSince(t));
        if (result.contains("isError"))
            std::printf("search failed: %s\n", result.dump().c_str());
    }
    ms.erase(ms.begin()); // the first builds the documents
    const Percentiles p = percentiles(ms);
    std::printf("search_clips over 50,000 clips (keywords; no CLIP encoder): p50 %.1f ms, p95 %.1f ms\n", p.p50, p.p95);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchSearch();
    return 0;
}
