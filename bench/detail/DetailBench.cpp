// Figures for the clip detail:
// - Same Look: the six nearest of 20,000 clips with 512-float embeddings
//   (EmbeddingTable, warm), against a plain dot-product loop over the same
//   vectors; and the cold build of the table from Base64 text.
// - Opening a 24 MP image: the first frame's image (the cached card image)
//   and the full-resolution detail image from the image store, with its
//   decode pool at 8 and at 2 threads.
//   kovi_bench_detail [clips] [rounds]
#include "detail/EmbeddingTable.h"
#include "media/ClipImageRef.h"
#include "media/ImageStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace kovi;

namespace {

// Needs at least one value. For an even count it takes the upper of the middle two: element 2 of
// 4, element 7 of 15.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void sameLook(int clips, int rounds)
{
    const int dim = 512;
    // The fixed seed gives the same vectors on each run, so that figures from different runs can
    // be compared.
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    std::vector<float> all(size_t(clips) * dim);
    for (float& f : all)
        f = normal(random);
    QStringList texts;
    texts.reserve(clips);
    for (int i = 0; i < clips; ++i) {
        // A clip's text is the raw bytes of its floats in the machine's byte order: 512 * 4 = 2048
        // bytes, which become 2732 Base64 characters. The texts are made before the timer starts,
        // so the build time covers only the table's own work.
        QByteArray bytes(dim * 4, '\0');
        std::memcpy(bytes.data(), all.data() + size_t(i) * dim, size_t(dim) * 4);
        texts << QString::fromLatin1(bytes.toBase64());
    }

    QElapsedTimer timer;
    timer.start();
    detail::EmbeddingTable table;
    for (int i = 0; i < clips; ++i)
        table.add(QStringLiteral("x-coredata://bench/Clip/p%1").arg(i + 1), texts[i]);
    const double buildMs = timer.nsecsElapsed() / 1e6;

    // The target is row 0, and ids count from 1, so its clip is p1. The vector and the id passed
    // to nearest() must belong to the same clip.
    const std::vector<float> target(all.begin(), all.begin() + dim);
    const QString self = QStringLiteral("x-coredata://bench/Clip/p1");
    std::vector<double> nearestMs, dotMs;
    // Both results end up in this volatile, so the compiler can't drop the measured work as
    // unused.
    volatile float sink = 0;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        const QStringList found = table.nearest(target, self, 6);
        nearestMs.push_back(timer.nsecsElapsed() / 1e6);
        sink = sink + float(found.size());

        timer.restart();
        // Starts far below the products these vectors can give. The loop keeps only the best score
        // and no ids, which makes it less work than finding six neighbours; row 0 itself is
        // included.
        float best = -1e30F;
        for (int i = 0; i < clips; ++i) {
            const float* row = all.data() + size_t(i) * dim;
            float dot = 0;
            for (int k = 0; k < dim; ++k)
                dot += target[size_t(k)] * row[k];
            best = std::max(best, dot);
        }
        dotMs.push_back(timer.nsecsElapsed() / 1e6);
        sink = sink + best;
    }
    std::printf("Same Look, %d clips x %d floats: table build (Base64 decode) %.1f ms\n", clips, dim, buildMs);
    std::printf("  six nearest, warm: median %.2f ms; plain dot-product loop: median %.2f ms; ratio %.2fx\n",
                median(nearestMs), median(dotMs), median(nearestMs) / median(dotMs));
}

// Returns the bare name and not the path, because the image store is opened on the folder and the
// clip's reference holds only the file name. 6000 x 4000 pixels are the 24 MP, and the scattered
// rectangles add edges to the gradient.
QString makeJpeg(const QString& folder)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect(QRect((i * 97) % 6000, (i * 61) % 4000, 120, 80), QColor::fromHsv((i * 13) % 360, 160, 220));
    // Painting has to end before the image is saved, as the painter is still active on it until
    // then.
    painter.end();
    const QString name = QStringLiteral("big.jpg");
    image.save(folder + QLatin1Char('/') + name, "JPEG", 90);
    return name;
}

void openImage(int threads, const QString& root, const QString& file, int rounds)
{
    std::vector<double> firstMs, fullMs;
    for (int r = 0; r < rounds; ++r) {
        // A new store and a new object id in each round, so an image held in memory by the last
        // round's store can't serve this one.
        media::ImageStore images(root);
        images.decodePool().setMaxThreadCount(threads);
        media::ClipImageRef ref;
        ref.objectURI = QStringLiteral("x-coredata://bench/Clip/p%1").arg(r + 1);
        ref.fileName = file;
        // The grid has shown the card: its image is cached.
        auto card = images.gridImage(ref, QDateTime::currentDateTime());
        // Polls while running the event loop, so that work handed to this thread can still be
        // done. A blocking wait would hold it up.
        while (!card.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

        QElapsedTimer timer;
        timer.start();
        // The first frame draws the cached card image.
        const QImage first = images.cachedImage(ref.objectURI);
        firstMs.push_back(timer.nsecsElapsed() / 1e6);
        if (first.isNull())
            std::printf("  (card image not cached)\n");
        auto full = images.detailImage(ref);
        while (!full.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The timer isn't restarted after the card lookup, so this figure runs from the moment of
        // opening and includes it.
        fullMs.push_back(timer.nsecsElapsed() / 1e6);
        if (r == 0)
            std::printf("  detail image %dx%d\n", full.result().width(), full.result().height());
    }
    std::printf("Open a 24 MP image, %d decode threads: first frame's image %.3f ms, full image %.0f ms (medians)\n",
                threads, median(firstMs), median(fullMs));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // At least one clip is needed, as the first row is the target of the search.
    const int clips = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    sameLook(clips, rounds);

    // Removed with its contents when main returns.
    QTemporaryDir dir;
    const QString file = makeJpeg(dir.path());
    // Opening takes much longer than a search, so it gets a fifth of the rounds but no fewer than
    // 3: 15 gives 3, 30 gives 6.
    for (int threads : {8, 2})
        openImage(threads, dir.path(), file, std::max(3, rounds / 5));
    return 0;
}
