// A timed command for the CLIP encoders and the model file verification:
//  1. image encoding throughput over mixed photos (decode + resize + encode)
//     against the decode + resize alone, in the same run;
//  2. text encoding latency of one query (p50, p90);
//  3. the ".complete" fast path of verifyInstallation, and a full SHA-256 of
//     a large file against `openssl dgst -sha256` (the processor's SHA
//     instructions) on the same file.
// Without --weights the encoders run on a random-weight checkpoint of the
// real shapes (same cost as the published weights).
#include "analysis/clip/ClipImagePreprocess.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/FileDigest.h"
#include "analysis/clip/ClipTorchModule.h"
#include "analysis/clip/ModelFolder.h"
#include "analysis/clip/TorchClipModel.h"
#include "media/Vips.h"
#include "support/ClipModelFixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <cstdio>
#include <vips/vips8>
#include <zlib.h>

using namespace kovi::analysis;
using vips::VImage;

namespace {

// w and h are the stored pixels, before any turn, and orientation is the EXIF value: 1 is upright,
// 6 and 8 are quarter turns. So 4000 x 3000 with orientation 6 is shown as 3000 x 4000.
struct PhotoSpec {
    int w, h;
    const char* format;
    int orientation;
};

// Phone and camera photos of several sizes and formats, some rotated.
PhotoSpec specFor(int i)
{
    // The index wraps with i % 8, so the 8 must change along with the number of rows. Photo 10,
    // for example, takes row 2, the first rotated one.
    static const PhotoSpec kinds[] = {
        {4032, 3024, "jpg", 1}, {3024, 4032, "jpg", 1}, {4000, 3000, "jpg", 6}, {2048, 1536, "jpg", 1},
        {6000, 4000, "jpg", 1}, {1920, 1080, "png", 1}, {1600, 1200, "webp", 1}, {3264, 2448, "jpg", 8},
    };
    return kinds[i % 8];
}

// The same spec and seed give the same picture, so a photo that is deleted and made again matches
// the old one. libvips works lazily: the steps up to the save call only describe the image, and
// saving it computes the pixels.
void makePhoto(const QString& path, const PhotoSpec& s, int seed)
{
    // Each pixel of xyz holds its own coordinates, band 0 the column and band 1 the row. Scaled by
    // 255 / size they become two ramps over the 8-bit range, across and down.
    VImage xy = VImage::xyz(s.w, s.h);
    VImage x = VImage(xy[0]) * (255.0 / s.w);
    VImage y = VImage(xy[1]) * (255.0 / s.h);
    VImage noise = VImage::gaussnoise(s.w, s.h, VImage::option()->set("sigma", 10.0)->set("seed", seed));
    // The sums are floats that can pass 255, and the cast clips them to 0..255 instead of wrapping
    // around, which would leave hard edges in the ramps. The noise gives the codecs detail to work
    // on, as a bare gradient would compress to very little.
    VImage img = VImage::bandjoin({x + noise, y + noise * 0.8, (x * 0.5 + y * 0.5 + (seed % 64)) + noise * 0.6})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // This only writes a tag and leaves the pixels as they are, so turning the picture is left to
    // whoever decodes it.
    if (s.orientation != 1)
        img.set("orientation", s.orientation);
    const QByteArray p = QFile::encodeName(path);
    if (QByteArray(s.format) == "jpg")
        img.jpegsave(p.constData(), VImage::option()->set("Q", 90));
    else if (QByteArray(s.format) == "png")
        img.pngsave(p.constData(), VImage::option()->set("compression", 6));
    else
        img.webpsave(p.constData(), VImage::option()->set("Q", 85));
}

// Photos stay in the folder between runs and only absent ones are made. The check goes by name
// alone, so after a change to specFor or makePhoto the folder has to be emptied, or the old
// pictures are measured. The paths come back in index order: 0 is photo-000.jpg, 5 is
// photo-005.png.
QStringList makePhotos(const QString& dir, int count)
{
    QDir().mkpath(dir);
    QStringList paths;
    // Holds indexes and not paths, because the spec and the seed both follow from the index.
    QList<int> todo;
    for (int i = 0; i < count; ++i) {
        paths << QDir(dir).filePath(QStringLiteral("photo-%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(QLatin1String(specFor(i).format)));
        if (!QFile::exists(paths.last()))
            todo << i;
    }
    if (!todo.isEmpty())
        std::fprintf(stderr, "making %lld photos in %s\n", qlonglong(todo.size()), qPrintable(dir));
    QtConcurrent::blockingMap(todo, [&](int i) { makePhoto(paths[i], specFor(i), i + 1); });
    return paths;
}

// Reads every file once so that both runs start from a warm page cache.
void warmUp(const QStringList& files)
{
    // The bytes are thrown away, as reading them is enough to bring them into the page cache. An
    // empty read ends the loop, at the end of the file or on an error, and a file that can't be
    // opened is skipped.
    for (const QString& f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

// CPU seconds of the whole process so far (every thread, user and system):
// on a shared machine a steadier figure than the wall clock.
double processCpuSeconds()
{
    // RUSAGE_SELF leaves out child processes. The figure only grows, so callers take the
    // difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// v is a copy, so the caller's order is kept. The index is rounded down and nothing is
// interpolated: for 50 values q = 0.9 gives 0.9 * 49 = 44.1, so element 44, and the median is
// element 24, the lower of the middle two. An empty list gives 0.
double median(std::vector<double> v, double q = 0.5)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1))];
}

// Times the decode alone first, on a pool as wide as the thread count, and then the whole encode
// through the model. Both passes cover the same photos, so their ratio shows what encoding adds.
// The rates divide by the number of photos given, and the decoded and encoded counts show whether
// some failed.
void imageThroughput(TorchClipModel& model, const QStringList& photos, int threads, int batch)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    warmUp(photos);
    QElapsedTimer t;
    t.start();
    double cpu = processCpuSeconds();
    int decoded = 0;
    for (const auto& p : QtConcurrent::blockingMapped(&pool, photos, [](const QString& f) { return clipImagePixels(f); }))
        decoded += p.has_value();
    const double floorS = t.nsecsElapsed() / 1e9;
    const double floorCpu = processCpuSeconds() - cpu;

    model.encodeImages(photos.mid(0, 2)); // loads the model outside the timing
    // Warmed again so that the second pass starts from the same state as the first.
    warmUp(photos);
    t.restart();
    cpu = processCpuSeconds();
    int encoded = 0;
    // The loop steps by batch, which must therefore be above zero. mid() shortens the last slice:
    // 200 photos in batches of 16 make 13 calls, the last with 8.
    for (qsizetype i = 0; i < photos.size(); i += batch)
        for (const auto& v : model.encodeImages(photos.mid(i, batch)))
            encoded += v.has_value();
    const double fullS = t.nsecsElapsed() / 1e9;
    const double fullCpu = processCpuSeconds() - cpu;
    const double n = double(photos.size());

    std::printf("images: %lld photos, %d threads, batches of %d\n", qlonglong(photos.size()), threads, batch);
    std::printf("  decode + resize only (libvips):   %6.2f s  %7.1f images/s  (%d decoded)\n", floorS,
                photos.size() / floorS, decoded);
    std::printf("  decode + resize + encode (Kovi):  %6.2f s  %7.1f images/s  (%d encoded)  goal >= 50 images/s\n",
                fullS, photos.size() / fullS, encoded);
    std::printf("  ratio to the decode floor:        %6.2fx\n", fullS / floorS);
    // The encode cost isn't measured by itself but is the difference of the two passes. The
    // projected rate divides the CPU seconds of `threads` cores by the cost of an image: 200
    // photos at 32 CPU seconds are 160 ms each, so 8 free cores give 8 * 200 / 32 = 50 images/s.
    std::printf("  CPU per image: decode + resize %.0f ms, decode + resize + encode %.0f ms (encode %.0f ms); "
                "at that CPU cost %d free cores give %.1f images/s\n",
                floorCpu / n * 1e3, fullCpu / n * 1e3, (fullCpu - floorCpu) / n * 1e3, threads, threads * n / fullCpu);
}

// Encoding alone, on images decoded beforehand, in the two ways the model
// can spread work over threads: one batch with every thread on each layer,
// or one image per thread (what TorchClipModel does for several images).
void encodeModes(const QString& weights, const QStringList& photos, int threads, int batch)
{
    QString error;
    const auto module = ClipTorchModule::open(ClipTorchModule::defaultPath(), &error);
    // Loads the weights file directly through the module's backend, not through TorchClipModel, so
    // that the two encode calls below can be chosen by hand. A failure at either step ends in the
    // message below and skips this part only.
    const auto encoders = module ? module->backend().load(weights, {true, threads}, &error) : nullptr;
    if (!encoders) {
        std::printf("encode modes: %s\n", qPrintable(error));
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::vector<std::vector<float>> images;
    // Decoding happens before any timer starts. Photos that fail to decode are dropped, so the
    // figures below divide by images.size() and not by the number of photos.
    for (const auto& p : QtConcurrent::blockingMapped(&pool, photos, [](const QString& f) { return clipImagePixels(f); }))
        if (p)
            images.push_back(*p);
    const size_t perImage = images.empty() ? 0 : images.front().size();
    // Both modes go through this one wrapper, so wall and CPU time are taken in the same way for
    // each.
    auto run = [&](const char* name, const std::function<void()>& work) {
        QElapsedTimer t;
        t.start();
        const double cpu = processCpuSeconds();
        work();
        const double wall = t.nsecsElapsed() / 1e9, used = processCpuSeconds() - cpu;
        std::printf("  %-34s %6.2f s  %7.1f images/s  CPU %.0f ms per image\n", name, wall, images.size() / wall,
                    used / images.size() * 1e3);
    };
    std::printf("encode only, %zu decoded images, %d threads:\n", images.size(), threads);
    run("one batch of all threads:", [&] {
        // A batch is one flat buffer with the images' floats end to end, and n tells the encoder
        // how many there are. The last batch may be shorter. Filling the buffer is inside the
        // timing, as part of the cost of this mode.
        for (size_t i = 0; i < images.size(); i += size_t(batch)) {
            const size_t n = std::min(images.size() - i, size_t(batch));
            std::vector<float> pixels;
            pixels.reserve(n * perImage);
            for (size_t k = i; k < i + n; ++k)
                pixels.insert(pixels.end(), images[k].begin(), images[k].end());
            encoders->encodeImages(pixels, int(n));
        }
    });
    run("one image per thread:", [&] {
        QtConcurrent::blockingMap(&pool, images, [&](const std::vector<float>& p) { encoders->encodeImageOnThisThread(p); });
    });
}

void textLatency(TorchClipModel& model, int queries)
{
    const QStringList texts = {QStringLiteral("a photo of a cat"), QStringLiteral("red car at night"),
                               QStringLiteral("minimal poster typography"), QStringLiteral("the dog"),
                               QStringLiteral("mountains in fog, wide angle photo")};
    model.encodeText(texts.first()); // load outside the timing
    std::vector<double> ms;
    const double cpu = processCpuSeconds();
    for (int i = 0; i < queries; ++i) {
        QElapsedTimer t;
        t.start();
        // The number makes each query a new text, so a result kept for an earlier text can't
        // answer it: queries 0 and 5 share a phrase but end in 0 and 5.
        model.encodeText(texts[i % texts.size()] + QString::number(i));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("text: %d queries one at a time: p50 %.1f ms, p90 %.1f ms, CPU %.1f ms per query  goal p50 <= 30 ms\n",
                queries, median(ms), median(ms, 0.9), (processCpuSeconds() - cpu) / queries * 1e3);
}

// The order matters: the file must exist before its digest can go into the manifest, and the
// marker must hold the manifest's revision before the fast path is timed.
void verification(const QString& dir, qint64 megabytes)
{
    // The fast path: a marker that holds the revision.
    const QString models = QDir(dir).filePath(QStringLiteral("verify-models"));
    ModelManifest manifest{QStringLiteral("big"), ModelHost::Hub, QStringLiteral("o/n"),
                           QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
                           {ModelFileEntry{QStringLiteral("model.safetensors"), megabytes * 1'000'000, {}, {}}}};
    auto folder = ModelFolder::open(models, manifest.id);
    const QString big = models + QStringLiteral("/big/model.safetensors");
    if (!folder.ok())
        return;
    // A file of the right size from an earlier run is kept, which saves writing gigabytes again. A
    // missing file has size 0 and so is written. MB means 1,000,000 bytes here, in the size, the
    // chunks and the MB/s figures.
    if (QFileInfo(big).size() != megabytes * 1'000'000) {
        std::fprintf(stderr, "writing a %lld MB file\n", megabytes);
        QFile f(big);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray chunk(1'000'000, Qt::Uninitialized);
        auto* rng = QRandomGenerator::global();
        for (qint64 i = 0; i < megabytes; ++i) {
            rng->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    // The content is random, so the expected digest can only come from the file itself.
    manifest.files[0].sha256 = fileDigest(big, DigestKind::Sha256).valueOr(QString());
    (void)folder.value().writeMarker(manifest.revision);
    QElapsedTimer t;
    t.start();
    const int rounds = 1000;
    for (int i = 0; i < rounds; ++i)
        (void)verifyInstallation(manifest, models);
    std::printf("verify: installed model with a matching .complete marker: %.1f us per check (files not read)\n",
                t.nsecsElapsed() / 1e3 / rounds);

    warmUp({big});
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        const QString digest = fileDigest(big, DigestKind::Sha256).valueOr(QString());
        ours.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        QProcess p;
        // With -r openssl prints the digest first and the file name after it, which is what the
        // startsWith check below relies on. Its time includes starting the process.
        p.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), big});
        // -1 lifts the default limit of 30 seconds, which a large file on a slow machine could
        // pass.
        p.waitForFinished(-1);
        theirs.push_back(t.nsecsElapsed() / 1e9);
        if (!p.readAllStandardOutput().startsWith(digest.toLatin1()))
            std::printf("  digests differ!\n");
    }
    const double a = median(ours), b = median(theirs);
    std::printf("verify: full SHA-256 of %lld MB (warm cache, median of 3): Kovi %.2f s (%.0f MB/s), openssl dgst -sha256 %.2f s "
                "(%.0f MB/s), ratio %.2fx  goal <= 1.1x\n",
                megabytes, a, megabytes / a, b, megabytes / b, a / b);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"dir", "fixture folder", "dir", QDir::tempPath() + "/kovi-bench-clip"});
    parser.addOption({"images", "number of photos", "n", "200"});
    parser.addOption({"threads", "encoder and decode threads", "n", "8"});
    parser.addOption({"batch", "images per encode call", "n", "16"});
    parser.addOption({"queries", "text queries", "n", "50"});
    parser.addOption({"verify-mb", "size of the verified file in MB", "mb", "3000"});
    parser.addOption({"weights", "a real mobileclip_s0.pt instead of random weights", "file"});
    parser.addOption({"skip", "parts to skip: images,modes,text,verify", "list"});
    parser.process(app);
    const QString dir = parser.value("dir");
    // Names are matched exactly, so the list takes no spaces after the commas. Without the option
    // it holds one empty string, which matches no part.
    const QStringList skip = parser.value("skip").split(QLatin1Char(','));
    QDir().mkpath(dir);
    kovi::media::ensureVips();

    QString weights = parser.value("weights");
    if (weights.isEmpty()) {
        weights = kovi::bench::randomClipCheckpoint(dir);
        if (weights.isEmpty())
            return 1;
    }
    const QString storage = QDir(dir).filePath(QStringLiteral("storage"));
    // Starts from an empty storage folder, so the model files of an earlier run can't stand in for
    // the weights chosen now. The photos and the verify file lie beside it and survive.
    QDir(storage).removeRecursively();
    QDir().mkpath(storage);
    if (!kovi::bench::installClipModel(storage, weights)) {
        std::fprintf(stderr, "could not install the model files\n");
        return 1;
    }
    const int threads = parser.value("threads").toInt();
    TorchClipModel model({modelsDirectory(storage), threads, {}, {}});
    QElapsedTimer load;
    load.start();
    model.preload();
    // The load time runs until this first text comes back, so it includes one encode, and an empty
    // result shows that the model isn't usable.
    if (!model.encodeText(QStringLiteral("warm up")).has_value()) {
        std::fprintf(stderr, "the model did not load from %s\n", qPrintable(weights));
        return 1;
    }
    std::printf("load: checkpoint read, folded and ready in %.2f s (%s weights)\n", load.nsecsElapsed() / 1e9,
                parser.isSet("weights") ? "published" : "random");

    if (!skip.contains(QStringLiteral("images")))
        imageThroughput(model, makePhotos(QDir(dir).filePath(QStringLiteral("photos")), parser.value("images").toInt()),
                        threads, parser.value("batch").toInt());
    // With the images part already run, makePhotos finds its files and only returns the paths. 48
    // photos are enough here: three batches of 16.
    if (!skip.contains(QStringLiteral("modes")))
        encodeModes(weights, makePhotos(QDir(dir).filePath(QStringLiteral("photos")), parser.value("images").toInt()).mid(0, 48),
                    threads, parser.value("batch").toInt());
    if (!skip.contains(QStringLiteral("text")))
        textLatency(model, parser.value("queries").toInt());
    if (!skip.contains(QStringLiteral("verify")))
        verification(dir, parser.value("verify-mb").toLongLong());
    return 0;
}
