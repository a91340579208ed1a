// The AI-client tools on generated libraries in a temporary folder:
//  1. get_collection over a collection of 10,000 clips (5 % with 10 kB of
//     recognised text), limit 100, following the cursor to the end: p50/p95
//     per page, the first page after a membership change, and the longest
//     GUI-thread stall (each page runs on the GUI thread in one step);
//  2. search_clips over 50,000 clips through the library's search: p50/p95;
//  3. get_clip_frames on a 60 s 4K H.264 clip, 16 frames at 1024 px: wall
//     time, peak RSS and the frames' total bytes against the 600,000 budget.
// Usage: kovi_bench_mcp [collection|search|frames]...
#include "app/McpLibrarySearch.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "search/LibrarySearch.h"
#include "search/SearchIndex.h"
#include "servers/CaptureSink.h"
#include "servers/McpTools.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace kovi;
using Json = nlohmann::json;

namespace {

class NoSink final : public servers::CaptureSink {
public:
    Result<QString> validateImage(const QByteArray&) override { return Error{}; }
    Result<QString> writeImageFile(const QByteArray&, const QString&) override { return Error{}; }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl&, const QUuid&, servers::SaveDone) override {}
    void saveImage(const servers::ImageCapture&, servers::SaveDone) override {}
    void saveVideo(const servers::VideoCapture&, servers::SaveDone) override {}
};

class NoSearch final : public servers::ClipSearch {
public:
    void searchClips(const QString&, int, const std::optional<os::ObjectID>&, bool,
                     std::function<void(Result<QList<Hit>>)> done) override
    {
        done(QList<Hit>{});
    }
};

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))], ms.back()};
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

const QStringList kWords{"sea", "shore", "poster", "dark", "moody", "interface", "grid", "type", "blue", "warm",
                         "forest", "city", "night", "neon", "paper", "collage", "motion", "logo", "print", "film"};

QString words(QRandomGenerator& random, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << kWords[int(random.bounded(kWords.size()))];
    return out.join(QLatin1Char(' '));
}

// Clips in batches of 2,000 saves; the first `members` join the collection.
void fillLibrary(os::Context& context, int clips, int members, store::ClipCollection* collection)
{
    QRandomGenerator random(7);
    const QString ocr = QString(10'000, QLatin1Char('o'));
    for (int i = 0; i < clips; ++i) {
        auto* clip = context.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setKind(store::ClipKind::Image);
        clip->setTitle(words(random, 3));
        clip->setSummary(words(random, 12));
        clip->setCreatedAt(QDateTime::fromSecsSinceEpoch(1600000000 + i * 60, Qt::UTC));
        if (i < members && collection) {
            clip->addToCollection(collection);
            if (i % 20 == 0)
                clip->setOcrText(ocr);
        }
        if (i % 2000 == 1999 && !context.save().ok())
            std::printf("save failed\n");
    }
    if (!context.save().ok())
        std::printf("save failed\n");
}

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<store::PersistenceController> controller;
    bool open()
    {
        auto created = store::PersistenceController::create({dir.path(), {}, {}}, *defaults);
        if (!created.ok())
            return false;
        controller = std::move(created.value());
        return true;
    }
    os::Context& context() { return controller->mainContext(); }
};

Json waitFor(servers::McpTools& tools, const QString& name, const Json& arguments)
{
    std::optional<Json> out;
    tools.dispatch(name, arguments, [&](Json r) { out = std::move(r); });
    while (!out)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *out;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void benchCollection()
{
    Library library;
    if (!library.open())
        return;
    auto* collection = library.context().insert<store::ClipCollection>();
    collection->setTitle(QStringLiteral("Board"));
    fillLibrary(library.context(), 10'000, 10'000, collection);
    const std::string id = collection->objectID().uriString().toStdString();
    ManualClock clock;
    NoSink sink;
    NoSearch search;
    servers::McpTools tools({library.context(), library.dir.path(), search, sink, clock, {}});

    std::vector<double> pages;
    double firstPage = 0;
    for (int run = 0; run < 3; ++run) {
        // A membership change before each run: the first page reads the membership again.
        collection->setColorHex(QStringLiteral("#00000%1").arg(run));
        if (!library.context().save().ok())
            return;
        Json arguments{{"collection_id", id}, {"limit", 100}};
        for (int page = 0;; ++page) {
            QElapsedTimer t;
            t.start();
            const Json result = waitFor(tools, QStringLiteral("get_collection"), arguments);
            const double ms = msSince(t);
            if (result.contains("isError")) {
                std::printf("get_collection failed: %s\n", result.dump().c_str());
                return;
            }
            (page == 0 ? firstPage : pages.emplace_back()) = std::max(page == 0 ? firstPage : 0.0, ms);
            const Json record = Json::parse(result["content"][0]["text"].get<std::string>());
            if (!record["has_more"].get<bool>())
                break;
            arguments["cursor"] = record["next_cursor"];
        }
    }
    const Percentiles p = percentiles(pages);
    std::printf("get_collection, 10,000 members, limit 100: %zu follow-up pages p50 %.1f ms, p95 %.1f ms, max %.1f ms; "
                "first page after a change (reads the membership) worst %.1f ms; longest GUI-thread stall %.1f ms\n",
                pages.size(), p.p50, p.p95, p.max, firstPage, std::max(p.max, firstPage));
}

void benchSearch()
{
    Library library;
    if (!library.open())
        return;
    fillLibrary(library.context(), 50'000, 0, nullptr);
    WordNetAnalyzer analyzer;
    search::SearchIndex index(library.controller->container(), analyzer);
    index.start();
    while (!index.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

void benchFrames()
{
    Library library;
    if (!library.open())
        return;
    const QString video = library.dir.filePath(QStringLiteral("video.mp4"));
    QElapsedTimer made;
    made.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=60",
                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "60", video});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::printf("ffmpeg could not make the 4K video\n");
        return;
    }
    std::printf("(4K video made in %.0f s)\n", msSince(made) / 1000);
    auto* clip = library.context().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setKind(store::ClipKind::Video);
    clip->setVideoFileName(QStringLiteral("video.mp4"));
    if (!library.context().save().ok())
        return;
    ManualClock clock;
    NoSink sink;
    NoSearch search;
    servers::McpTools tools({library.context(), library.dir.path(), search, sink, clock, {}});
    const double rssBefore = peakRssMb();
    QElapsedTimer t;
    t.start();
    const Json result = waitFor(tools, QStringLiteral("get_clip_frames"),
                                {{"id", clip->id()->toString(QUuid::WithoutBraces).toStdString()}, {"count", 16}, {"max_pixel", 1024}});
    const double ms = msSince(t);
    if (result.contains("isError")) {
        std::printf("get_clip_frames failed: %s\n", result.dump().c_str());
        return;
    }
    qint64 bytes = 0;
    for (size_t i = 2; i < result["content"].size(); i += 2)
        bytes += QByteArray::fromBase64(QByteArray::fromStdString(result["content"][i]["data"].get<std::string>())).size();
    const Json summary = Json::parse(result["content"][0]["text"].get<std::string>());
    std::printf("get_clip_frames, 60 s 4K H.264, 16 frames at 1024 px: %.0f ms wall, peak RSS %.0f MB (%.0f MB before), "
                "%lld JPEG bytes in %d frames at %d px (budget 600,000)\n",
                ms, peakRssMb(), rssBefore, (long long)bytes, summary["frameCount"].get<int>(),
                summary["framePixel"].get<int>());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("collection"), QStringLiteral("search"), QStringLiteral("frames")};
    for (const QString& part : parts) {
        if (part == QLatin1String("collection"))
            benchCollection();
        else if (part == QLatin1String("search"))
            benchSearch();
        else if (part == QLatin1String("frames"))
            benchFrames();
    }
    return 0;
}
