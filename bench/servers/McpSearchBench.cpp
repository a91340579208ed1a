// search_clips over 50,000 generated clips through the library's search
// (the adapter the application installs), keywords only: p50/p95 per call
// and the longest GUI-thread stall while a call runs. Fails when a call fails
// or no call finds anything.
// Usage: kovi_bench_mcp_search [clips]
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

// Times forty search_clips calls, one after another, against a generated library in a temporary
// folder. The library is filled before the index starts, so index building has its own figure and
// is kept out of the call times. Each call yields a wall time and a stall, which are summed up as
// percentiles once the loop ends. A failed call, or a run where nothing is found, reaches main as
// false and becomes exit code 1.
bool benchSearch(int clips)
{
    Library library;
    if (!library.open())
        return false;
    QElapsedTimer phase;
    phase.start();
    fillLibrary(library.context(), clips, 0, nullptr);
    std::printf("(library of %d clips made in %.1f s)\n", clips, msSince(phase) / 1000);
    // Piped output is buffered in blocks, so without the flush this line would not show until much
    // later.
    std::fflush(stdout);
    phase.restart();
    WordNetAnalyzer analyzer;
    search::SearchIndex index(library.controller->container(), analyzer);
    // The index reports each finished batch; the loop ends at the first.
    QEventLoop built;
    QObject::connect(&index, &search::SearchIndex::updated, &built, &QEventLoop::quit);
    index.start();
    // quit() does nothing on a loop that is not running yet, so an index already ready after
    // start() must skip exec().
    if (!index.isReady())
        built.exec();
    std::printf("(search index ready in %.1f s)\n", msSince(phase) / 1000);
    std::fflush(stdout);
    search::LibrarySearch librarySearch(index, nullptr);
    app::McpLibrarySearch adapter(&librarySearch);
    ManualClock clock;
    NoSink sink;
    servers::McpTools tools({library.context(), library.dir.path(), adapter, sink, clock, {}});

    // The fixed seed repeats the same queries in every run.
    QRandomGenerator random(11);
    std::vector<double> ms, stalls;
    bool ok = true;
    int found = 0;
    for (int i = 0; i < 40; ++i) {
        // The word argument cycles 1, 2, 3, so the forty calls split 14, 13 and 13.
        const std::string query = words(random, 1 + i % 3).toStdString();
        QElapsedTimer t;
        t.start();
        double stall = 0;
        const Json result = waitFor(tools, QStringLiteral("search_clips"), {{"query", query}, {"limit", 20}}, &stall);
        ms.push_back(msSince(t));
        stalls.push_back(stall);
        if (result.contains("isError")) {
            std::printf("search failed: %s\n", result.dump().c_str());
            ok = false;
        } else if (result.dump().find("score") != std::string::npos) {
            // Counts calls, not clips: a reply with several scored clips adds one.
            ++found;
        }
    }
    const Percentiles p = percentiles(ms);
    const Percentiles s = percentiles(stalls);
    std::printf("search_clips over %d clips (keywords; no CLIP encoder): p50 %.1f ms, p95 %.1f ms; GUI-thread stall "
                "p50 %.1f ms, longest %.1f ms; %d of %zu calls found clips\n",
                clips, p.p50, p.p95, s.p50, *std::max_element(stalls.begin(), stalls.end()), found, ms.size());
    if (found == 0) {
        std::printf("FAILED: no call found a clip\n");
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 50'000;
    // toInt() gives 0 for text that is no number, so "abc" and "-5" both fall back to 50,000.
    return benchSearch(clips > 0 ? clips : 50'000) ? 0 : 1;
}
