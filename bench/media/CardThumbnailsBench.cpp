// Card thumbnails of 200 large mixed images (JPEG, PNG, WebP, HEIC, 12–24 MP)
// through the image store with its four card slots, against as many
// vipsthumbnail processes as it has slots, each with a share of the same
// files at the same size (700 × 700 box). Fails when a card or a lane fails.
//
//   kovi_bench_media_cards [--dir DIR] [--count N] [--rounds R]
//
// Fixtures are made on the first run (in a child process, so they do not
// count towards this process's peak memory) and reused afterwards.
#include "BenchSupport.h"

#include "media/ImageDecoding.h"
#include "media/ImageStore.h"
#include "media/Vips.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>
#include <vips/vips8>

using namespace kovi;
using vips::VImage;

namespace {

struct Spec {
    QString name;
    int w, h;
    QString format;
    int orientation;
};

QList<Spec> specs(int count)
{
    static const QSize sizes[] = {{4000, 3000}, {3000, 4000}, {4896, 3264}, {6000, 4000}, {4032, 3024}, {5184, 3456}};
    // Of every ten images: four JPEG, two each of PNG, WebP and HEIC.
    static const char* formats[] = {"jpg", "png", "jpg", "webp", "heic", "jpg", "png", "webp", "heic", "jpg"};
    QList<Spec> out;
    for (int i = 0; i < count; ++i) {
        const QSize s = sizes[i % 6];
        const QString fmt = QString::fromLatin1(formats[i % 10]);
        const int orientation = (fmt == "jpg" && i % 7 == 0) ? 6 : 1;
        out.push_back({QString("img-%1.%2").arg(i, 3, 10, QChar('0')).arg(fmt), s.width(), s.height(), fmt, orientation});
    }
    return out;
}

// A smooth colour field with photographic-looking grain.
void makeImage(const QString& dir, const Spec& s, int seed)
{
    VImage xy = VImage::xyz(s.w, s.h);
    VImage x = VImage(xy[0]) * (255.0 / s.w);
    VImage y = VImage(xy[1]) * (255.0 / s.h);
    VImage noise = VImage::gaussnoise(s.w, s.h, VImage::option()->set("sigma", 10.0)->set("mean", 0.0)->set("seed", seed));
    VImage r = x + noise;
    VImage g = y + noise * 0.8;
    VImage b = (x * 0.5 + y * 0.5 + (seed % 64)) + noise * 0.6;
    VImage img = VImage::bandjoin({r, g, b}).cast(VIPS_FORMAT_UCHAR);
    img = img.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (s.orientation != 1)
        img.set("orientation", s.orientation);
    const QByteArray path = QDir(dir).filePath(s.name).toUtf8();
    if (s.format == "jpg")
        img.jpegsave(path.constData(), VImage::option()->set("Q", 90));
    else if (s.format == "png")
        img.pngsave(path.constData(), VImage::option()->set("compression", 6));
    else if (s.format == "webp")
        img.webpsave(path.constData(), VImage::option()->set("Q", 85));
    else
        img.heifsave(path.constData(), VImage::option()->set("Q", 50)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
}

int makeFixtures(const QString& dir, int count)
{
    media::ensureVips();
    QDir().mkpath(dir);
    QList<Spec> todo;
    for (const Spec& s : specs(count))
        if (!QFileInfo::exists(QDir(dir).filePath(s.name)))
            todo.push_back(s);
    std::fprintf(stderr, "making %lld images in %s\n", qlonglong(todo.size()), qPrintable(dir));
    QtConcurrent::blockingMap(todo, [&](const Spec& s) {
        try {
            makeImage(dir, s, int(qHash(s.name) & 0xffff));
        } catch (const vips::VError& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(s.name), e.what());
        }
    });
    return 0;
}

double runStore(const QString& dir, const QList<Spec>& list, int round, QSize* firstSize, bool* ok)
{
    media::ImageStore store(dir);
    QElapsedTimer timer;
    timer.start();
    QList<QFuture<QImage>> futures;
    futures.reserve(list.size());
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < list.size(); ++i) {
        media::ClipImageRef ref;
        ref.objectURI = QString("x-coredata://BENCH/Clip/p%1-%2").arg(i).arg(round);
        ref.fileName = list[i].name;
        futures.push_back(store.gridImage(ref, base.addSecs(i)));
    }
    // Results are looked at and let go as they arrive, as a grid does with
    // cards that scroll away; the store's cache keeps what it keeps. Each
    // result comes to this thread as an event, so it sleeps in between
    // instead of taking a processor from the decodes.
    int done = 0, failed = 0;
    std::vector<bool> seen(size_t(futures.size()), false);
    while (done < futures.size()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int i = 0; i < futures.size(); ++i) {
            if (seen[size_t(i)] || !futures[i].isFinished())
                continue;
            seen[size_t(i)] = true;
            ++done;
            const bool ok = futures[i].resultCount() > 0 && !futures[i].result().isNull();
            failed += !ok;
            if (i == 0 && ok && firstSize)
                *firstSize = futures[i].result().size();
            futures[i] = QFuture<QImage>();
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed) {
        std::fprintf(stderr, "  %d cards failed\n", failed);
        *ok = false;
    }
    return seconds;
}

// As many vipsthumbnail processes as the image store has card slots, each
// with an equal share of the files: the same parallelism on both sides.
double runVipsthumbnail(const QStringList& files, const QString& outDir, int lanes, bool* ok)
{
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    std::vector<std::unique_ptr<QProcess>> running;
    QElapsedTimer timer;
    timer.start();
    for (int lane = 0; lane < lanes; ++lane) {
        QStringList args{"-s", "700x700", "-o", outDir + "/%s.jpg"};
        for (int i = lane; i < files.size(); i += lanes)
            args << files[i];
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start("vipsthumbnail", args);
        running.push_back(std::move(p));
    }
    for (auto& p : running) {
        const bool finished = p->waitForFinished(-1);
        if (!finished || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            std::fprintf(stderr, "vipsthumbnail failed: %s\n", qPrintable(QString::fromLocal8Bit(p->readAll()).left(500)));
            *ok = false;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"dir", "fixture folder", "dir", QDir::tempPath() + "/kovi-bench-media/cards"});
    parser.addOption({"count", "number of images", "n", "200"});
    parser.addOption({"rounds", "rounds of each contender", "r", "3"});
    parser.addOption({"make-fixtures", "only make the fixtures"});
    parser.addOption({"decode-one", "measure one card decode", "file"});
    parser.process(app);
    const QString dir = parser.value("dir");
    const int count = parser.value("count").toInt();

    if (parser.isSet("make-fixtures"))
        return makeFixtures(dir, count);
    if (parser.isSet("decode-one")) {
        // Peak memory of one card decode, measured in a fresh process.
        media::ensureVips();
        const qint64 before = bench::currentRssKiB();
        bench::resetPeakRss();
        const auto card = media::decodeGrid(media::FileSource{parser.value("decode-one")});
        std::printf("%lld\n", qlonglong(bench::peakRssKiB() - before));
        return card ? 0 : 1;
    }
    // Fixtures are made in a child so their memory is not ours.
    if (!bench::run(QCoreApplication::applicationFilePath(),
                    {"--make-fixtures", "--dir", dir, "--count", QString::number(count)})) {
        std::fprintf(stderr, "could not make fixtures\n");
        return 1;
    }

    const QList<Spec> list = specs(count);
    QStringList files;
    qint64 bytes = 0;
    QMap<QString, int> perFormat;
    for (const Spec& s : list) {
        files << QDir(dir).filePath(s.name);
        bytes += QFileInfo(files.last()).size();
        perFormat[s.format] += 1;
    }
    std::printf("card thumbnails: %d images (", count);
    for (auto it = perFormat.cbegin(); it != perFormat.cend(); ++it)
        std::printf("%s%d %s", it == perFormat.cbegin() ? "" : ", ", it.value(), qPrintable(it.key()));
    std::printf("), %.0f MB, 12-24 MP, %d cores\n", bytes / 1e6, QThread::idealThreadCount());
    bench::warmUp(files);

    media::ensureVips();
    const int lanes = media::ImageStore(dir).decodeQueue().maxConcurrent();
    bool ok = true;
    const int rounds = std::max(1, parser.value("rounds").toInt());
    QList<double> ours, theirs, oursCpu, theirsCpu;
    QSize first;
    qint64 baseRss = 0, peak = 0;
    for (int r = 0; r < rounds; ++r) {
        const double childrenBefore = bench::childrenCpuSeconds();
        theirs << runVipsthumbnail(files, QDir::tempPath() + "/kovi-bench-media/cards-out", lanes, &ok);
        theirsCpu << bench::childrenCpuSeconds() - childrenBefore;
        // Memory is measured over the first pass, while this process is fresh.
        if (r == 0) {
            baseRss = bench::currentRssKiB();
            bench::resetPeakRss();
        }
        const double before = bench::cpuSeconds();
        ours << runStore(dir, list, r, &first, &ok);
        oursCpu << bench::cpuSeconds() - before;
        if (r == 0)
            peak = bench::peakRssKiB();
        std::printf("  round %d: image store %.3f s (cpu %.1f s), vipsthumbnail %.3f s (cpu %.1f s)\n", r + 1,
                    ours.last(), oursCpu.last(), theirs.last(), theirsCpu.last());
        std::fflush(stdout);
    }

    // What one decode in flight costs, per format, each in a fresh process.
    qint64 worstDecode = 0;
    QStringList perDecode;
    for (const QString& format : perFormat.keys()) {
        qint64 worst = 0;
        const Spec* largest = nullptr;
        for (const Spec& s : list)
            if (s.format == format && (!largest || s.w * s.h > largest->w * largest->h))
                largest = &s;
        QString output;
        if (largest
            && bench::run(QCoreApplication::applicationFilePath(), {"--decode-one", QDir(dir).filePath(largest->name)},
                          &output))
            worst = output.trimmed().split('\n').last().toLongLong();
        worstDecode = std::max(worstDecode, worst);
        perDecode << QString("%1 %2 MiB").arg(format).arg(worst / 1024.0, 0, 'f', 0);
    }
    double o = 0, t = 0, oc = 0, tc = 0;
    bench::median(ours, &o);
    bench::median(theirs, &t);
    bench::median(oursCpu, &oc);
    bench::median(theirsCpu, &tc);
    std::printf("median: image store %.3f s (%.1f ms per card, %d card slots), %d lanes of vipsthumbnail %.3f s; "
                "ratio %.2f (goal <= 1.0)\n",
                o, o * 1000 / count, lanes, lanes, t, o / t);
    std::printf("cpu: image store %.1f s, vipsthumbnail %.1f s; cpu ratio %.2f\n", oc, tc, oc / tc);
    std::printf("first card %dx%d\n", first.width(), first.height());
    std::printf("one card decode of the largest image of each format: %s\n", qPrintable(perDecode.join(", ")));
    const double budget = 256.0 + 4 * worstDecode / 1024.0;
    std::printf("memory of the first pass: %.0f MiB before, peak %.0f MiB (+%.0f MiB); budget: card cache 256 MiB + 4 decodes in "
                "flight x %.0f MiB = %.0f MiB -> %s\n",
                baseRss / 1024.0, peak / 1024.0, (peak - baseRss) / 1024.0, worstDecode / 1024.0, budget,
                (peak - baseRss) / 1024.0 <= budget ? "within" : "OVER");
    return ok ? 0 : 1;
}
