// The grid's layout work: visible clips plus masonry placement for 10,000
// and 100,000 clips at 4 and 8 columns (goal: ≤ 8 ms at 10,000, linear
// growth), the suggestion rebuild with 5,000 tags and 500 collections (goal:
// ≤ 2 ms), and 10 keys typed 100 ms apart (applied once).
//   kovi_bench_window_layout [rounds]
#include "window/MasonryLayout.h"
#include "window/ReflowAnimationGate.h"
#include "window/SearchFieldModel.h"
#include "window/VisibleClips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace kovi;
using namespace kovi::window;

namespace {

// Stands in for a stored library in the suggestion part: main fills the tags and collections by
// hand and hands this object to SearchFieldModel. The layout part bypasses it and passes its clips
// straight to the layout functions, so clipList stays empty. The remaining overrides give fixed
// answers.
class BenchData final : public LibraryData {
public:
    std::vector<ClipSnapshot> clipList;
    std::vector<CollectionInfo> collectionList;
    std::vector<TagInfo> tagList;
    const std::vector<ClipSnapshot>& clips() const override { return clipList; }
    const std::vector<CollectionInfo>& collections() const override { return collectionList; }
    const std::vector<TagInfo>& tags() const override { return tagList; }
    QSet<QString> clipURIsInCollection(const QString&) const override { return {}; }
    std::optional<QString> clipWithID(const QUuid&) const override { return std::nullopt; }
    bool resolves(const QString&) const override { return true; }
    QString storageRoot() const override { return {}; }
};

// The fixed seed gives the same clips and ratios on each run, so timings can be compared. The
// ratios go into the caller's map, keyed by object URI.
std::vector<ClipSnapshot> makeClips(int n, RatioMap& ratios)
{
    QRandomGenerator rng(1);
    std::vector<ClipSnapshot> clips(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ClipSnapshot& c = clips[size_t(i)];
        c.setObjectURI(QStringLiteral("x-coredata://B/Clip/p%1").arg(i + 1));
        c.kind = i % 23 == 0 ? QStringLiteral("note") : QStringLiteral("image");
        c.fileName = QStringLiteral("%1.jpg").arg(i);
        // Each clip is one second older than the one before it, so the vector is already newest
        // first.
        c.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i);
        c.note = QStringLiteral("a note of some length");
        // Every tenth clip gets no ratio (1,000 of 10,000), so the layout also meets clips missing
        // from the map. The others lie from 0.4 up to just under 2.0.
        if (i % 10 != 0)
            ratios.insert(c.objectURI, 0.4 + rng.bounded(1.6));
    }
    return clips;
}

// Takes a copy because it sorts. With an even count it returns the upper middle value: of four
// times, the third smallest. The list must not be empty, which main's minimum of one round
// ensures.
double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and the lower bound turns that into one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    std::printf("layout: visible clips + masonry placement (median of %d)\n", rounds);
    for (int n : {10'000, 100'000}) {
        RatioMap ratios;
        // Built outside the timer and shared by both column counts, so only filtering and
        // placement are measured.
        const auto clips = makeClips(n, ratios);
        for (int columns : {4, 8}) {
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                QElapsedTimer t;
                t.start();
                const auto visible = visibleClips({&clips, nullptr, std::nullopt, nullptr, std::nullopt});
                const double width = masonry::columnWidth(1400, columns);
                const GridLayout layout = placeMasonry(
                    clips, masonry::masonryColumnsWithHeights(clips, visible, columns, ratios, width), 1400, columns);
                times.push_back(t.nsecsElapsed() / 1e6);
                // Checked after the time is taken. A layout without height means nothing was
                // placed, and its time would mean nothing.
                if (layout.contentHeight <= 0)
                    return 1;
            }
            std::printf("  %7d clips, %d columns: %8.2f ms\n", n, columns, medianMs(times));
        }
    }

    BenchData data;
    // Every title holds "art", while "tag 1" begins 1,111 of them (1, 10 to 19, 100 to 199, 1000
    // to 1999), so the two searches below differ in breadth.
    for (int i = 0; i < 5000; ++i)
        data.tagList.push_back({QStringLiteral("x-coredata://B/Tag/p%1").arg(i), QStringLiteral("tag %1 art").arg(i), i % 40});
    for (int i = 0; i < 500; ++i)
        data.collectionList.push_back({QStringLiteral("x-coredata://B/ClipCollection/p%1").arg(i), QStringLiteral("Collection %1").arg(i)});
    // Time passes here only through advance(), so the typing test needs no real waiting.
    ManualClock clock;
    search::ContentViewModel search(clock);
    ReflowAnimationGate gate(clock);
    auto defaults = Defaults::inMemory();
    int applied = 0;
    SearchFieldModel field(search, data, clock, gate, *defaults, {});
    QObject::connect(&search, &search::ContentViewModel::appliedQueryChanged, [&] { ++applied; });
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        // The text alternates so that no round repeats the search before it, and it is set before
        // the timer starts.
        search.setSearchText(r % 2 ? QStringLiteral("art") : QStringLiteral("tag 1"));
        QElapsedTimer t;
        t.start();
        const auto rows = field.suggestionRows();
        times.push_back(t.nsecsElapsed() / 1e6);
        if (rows.empty())
            return 1;
    }
    std::printf("suggestions: 5,000 tags, 500 collections: %.3f ms (median)\n", medianMs(times));

    search.setSearchText(QString());
    // Lets anything the timed searches left pending run out before the counter is reset, so that
    // only the typing is counted.
    clock.advance(1000);
    applied = 0;
    const QString word = QStringLiteral("landscapes");
    for (int k = 1; k <= 10; ++k) {
        search.setSearchText(word.left(k));
        clock.advance(100);
    }
    // The last key was already followed by 100 ms, so the query has 400 ms in all to settle. The
    // count is printed but does not affect the exit code.
    clock.advance(300);
    std::printf("typing: 10 keys 100 ms apart applied the query %d time(s): \"%s\"\n", applied,
                qPrintable(search.appliedQuery()));
    return 0;
}
