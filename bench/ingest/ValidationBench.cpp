// Validation of a 25 MB JPEG, 1,000 times from a file and 1,000 times from
// bytes in memory. Goal: under 1 ms each. A smaller side makes a smaller
// picture (the smoke run's).
//   kovi_bench_ingest_validation [count] [side]
#include "media/ImageValidation.h"
#include "media/Vips.h"

#include <vips/vips8>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kovi;

namespace {

// A noisy JPEG just under the network limit of 25 MiB.
QByteArray makeJpeg(int largestSide)
{
    // Must come before the first vips call in the loop below.
    kovi::media::ensureVips();
    // Noise compresses badly, so the files stay large for their pixel count. The side shrinks by
    // 200 until the JPEG fits the limit: 8000 gives 8000, 7800 and so on down to 3000. A start
    // below 3000, such as 64, is its own lower bound and gets one try.
    for (int side = largestSide; side >= std::min(largestSide, 3000); side -= 200) {
        vips::VImage noise = vips::VImage::bandjoin({vips::VImage::gaussnoise(side, side * 3 / 4, vips::VImage::option()->set("sigma", 60.0)),
                                                     vips::VImage::gaussnoise(side, side * 3 / 4),
                                                     vips::VImage::gaussnoise(side, side * 3 / 4)})
                                 .cast(VIPS_FORMAT_UCHAR);
        VipsBlob* blob = noise.jpegsave_buffer(vips::VImage::option()->set("Q", 95));
        size_t len = 0;
        const void* data = vips_blob_get(blob, &len);
        // Copies the encoded bytes, so the blob can be released on the next line.
        QByteArray bytes(static_cast<const char*>(data), qsizetype(len));
        vips_area_unref(VIPS_AREA(blob));
        if (bytes.size() <= media::ImageValidation::network.maxEncodedBytes)
            return bytes;
    }
    // Empty means that no size fitted; main checks for it.
    return {};
}

struct Stats {
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

// Takes a copy to sort, so the caller keeps its order. Needs at least one value, which main
// ensures by raising the count to 1 or more.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    for (double x : v)
        s.mean += x;
    s.mean /= double(v.size());
    s.p50 = v[v.size() / 2];
    // With 1,000 values this is index 990, and the median above is index 500.
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.max = v.back();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    const QByteArray jpeg = makeJpeg(argc > 2 ? std::max(64, atoi(argv[2])) : 8000);
    if (jpeg.isEmpty()) {
        std::fprintf(stderr, "could not make the picture\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    {
        // The inner scope closes the file, and so flushes it, before validateFile reads it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(jpeg);
    }
    std::printf("fixture: %.1f MB JPEG\n", jpeg.size() / 1e6);

    for (const bool fromFile : {true, false}) {
        std::vector<double> ms;
        ms.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            QElapsedTimer t;
            t.start();
            const auto r = fromFile ? media::ImageValidation::validateFile(path, media::ImageValidation::network)
                                    : media::ImageValidation::validate(jpeg, media::ImageValidation::network);
            // The clock is read before the result is checked, so reporting is not part of the
            // time.
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!r.ok()) {
                std::fprintf(stderr, "validation failed: %s\n", qPrintable(r.error().description()));
                return 1;
            }
        }
        const Stats s = stats(ms);
        std::printf("%s: %d validations, mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms (goal < 1 ms)\n",
                    fromFile ? "file " : "bytes", count, s.mean, s.p50, s.p99, s.max);
    }
    return 0;
}
