#pragma once
// A library with a store, files in its storage root and helpers that wait for
// the repairs while moving the manual clock.
#include "store/StoreFixture.h"
#include "sync/OriginalTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>

namespace kovi::sync::test {

// A transport for tests: sync on or off, downloads that copy from a folder
// standing for the cloud, uploads that end when the test says so.
class FakeTransfer final : public OriginalTransfer {
public:
    bool active = false;
    bool optimizing = false;
    QString cloudFolder;
    QList<UploadRequest> uploads;
    QList<std::shared_ptr<QPromise<void>>> pending;
    // Called first by download(), on the caller's thread.
    std::function<void(const QString& fileName)> downloading;

    bool capable() const override { return true; }
    bool syncActive() const override { return active; }
    bool optimizingStorage() const override { return optimizing; }
    Result<QString> download(OriginalSync::Role, const QUuid&, const QString& fileName) override
    {
        if (downloading)
            downloading(fileName);
        const QString source = cloudFolder + QLatin1Char('/') + fileName;
        if (cloudFolder.isEmpty() || !QFile::exists(source))
            return Error{QStringLiteral("Fake"), 1, QStringLiteral("not in the cloud")};
        const QString target = root + QLatin1Char('/') + fileName;
        QFile::copy(source, target);
        return target;
    }
    QFuture<void> upload(const UploadRequest& request) override
    {
        uploads << request;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending << promise;
        return promise->future();
    }
    QString root;
};

class SyncStoreTest : public kovi::test::StoreTest {
protected:
    // Pumps events and moves the clock until the future is done, then
    // delivers what was posted by then (the main context's merge of a
    // worker's save can still be queued when a loop of 5 ms runs out).
    template <typename T>
    T await(QFuture<T> future)
    {
        QElapsedTimer timer;
        timer.start();
        while (!future.isFinished() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.advance(50);
        }
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() && future.resultCount() > 0 ? future.result() : T{};
    }
    template <typename F>
    bool waitUntil(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.advance(50);
        }
        return done();
    }

    QString image(const QString& name, int w, int h, bool translucentPixel = false)
    {
        QImage img(w, h, translucentPixel ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        if (translucentPixel)
            img.setPixelColor(0, 0, QColor(40, 120, 200, 100));
        const QString path = root.file(name);
        img.save(path);
        return path;
    }
    static QByteArray encoded(const QImage& img, const char* format)
    {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, format);
        return out;
    }
    static QImage noise(int w, int h, bool alpha)
    {
        QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        auto* rng = QRandomGenerator::global();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgba(rng->bounded(256), rng->bounded(256), rng->bounded(256), 255));
        return img;
    }
    store::Clip* clipWithAsset(const QString& fileName, const QByteArray& thumbnail)
    {
        store::Clip* clip = newClip(QStringLiteral("c"), fileName);
        auto* asset = ctx().insert<store::ClipAsset>();
        asset->setImageData(thumbnail);
        clip->setAsset(asset);
        return clip;
    }
    QByteArray thumbnailOf(store::Clip* clip)
    {
        ctx().refresh(clip, false);
        return clip->asset() ? clip->asset()->imageData().value_or(QByteArray()) : QByteArray();
    }
};

} // namespace kovi::sync::test
