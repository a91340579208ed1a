// The AI-client tools on generated libraries in a temporary folder:
//  1. get_collection over a collection of 10,000 clips (5 % with 10 kB of
//     recognised text), limit 100, following the cursor to the end: p50/p95
//     per page, the first page after a membership change, and the longest
//     GUI-thread stall (the membership is read on a worker, the page on the
//     GUI thread);
//  2. get_clip_frames on a 60 s 4K H.264 clip, 16 frames at 1024 px: wall
//     time, peak RSS and the frames' total bytes against the 600,000 budget.
// Usage: kovi_bench_mcp [collection|frames]...
// (search_clips over 50,000 clips is kovi_bench_mcp_search.)
#include "McpBenchSupport.h"
#include "platform/Clock.h"

#include <QProcess>

using namespace kovi;
using namespace kovi::bench;

namespace {

void benchCollection(bench::MeteredApplication<QCoreApplication>& app)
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
    double stall = 0;
    double callCpu = 0;
    app.resetMeters();
    for (int run = 0; run < 3; ++run) {
        // A membership change before each run: the first page reads the membership again.
        collection->setColorHex(QStringLiteral("#00000%1").arg(run));
        if (!library.context().save().ok())
            return;
        Json arguments{{"collection_id", id}, {"limit", 100}};
        for (int page = 0;; ++page) {
            QElapsedTimer t;
            t.start();
            double pageStall = 0;
            double pageCpu = 0;
            const Json result = waitFor(tools, QStringLiteral("get_collection"), arguments, &pageStall, &pageCpu);
            const double ms = msSince(t);
            stall = std::max(stall, pageStall);
            callCpu = std::max(callCpu, pageCpu);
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
                "first page after a change (membership read on a worker) worst %.1f ms wall; longest GUI-thread stall "
                "%.1f ms; longest GUI-thread step by CPU time: call %.1f ms, event %.1f ms\n",
                pages.size(), p.p50, p.p95, p.max, firstPage, stall, callCpu, app.longestEventCpuMs());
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
    bench::MeteredApplication<QCoreApplication> app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("collection"), QStringLiteral("frames")};
    for (const QString& part : parts) {
        if (part != QLatin1String("collection") && part != QLatin1String("frames")) {
            // A part this benchmark does not have would otherwise run nothing and succeed.
            std::fprintf(stderr, "unknown part \"%s\"; usage: kovi_bench_mcp [collection|frames]... "
                                 "(search_clips: kovi_bench_mcp_search)\n", qPrintable(part));
            return 2;
        }
    }
    for (const QString& part : parts) {
        if (part == QLatin1String("collection"))
            benchCollection(app);
        else if (part == QLatin1String("frames"))
            benchFrames();
    }
    return 0;
}
