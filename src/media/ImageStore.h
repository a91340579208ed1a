#pragma once
// The only way views obtain a clip's picture: micro, card, uncropped (tall
// clips) and detail images decoded from the clip's file in the storage root,
// or from its stored card thumbnail when the file is not on this device.
// Results are kept in four memory caches; callers asking for the same image
// while it is decoded share one decode; card decodes run four at a time,
// newest clips first. Used on the GUI thread; decoding runs on a pool.
//
// Asynchronous calls return a QFuture that finishes on the GUI thread with
// the image, or with a null image when there is none. Cancelling the future
// (QFuture::cancel) takes the caller out of the shared decode; a cancelled
// caller gets no result and nothing is cached for it.
#include "media/ClipImageRef.h"
#include "media/ImageCache.h"
#include "media/ImageDecodeBroker.h"
#include "media/ImageDecoding.h"
#include "media/ThumbnailDecodeQueue.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <optional>

namespace kovi {
class MemoryPressure;
}

namespace kovi::media {

class ImageStore : public QObject {
    Q_OBJECT
public:
    // storageRoot: the library folder that clip file names are joined to.
    explicit ImageStore(const QString& storageRoot, QObject* parent = nullptr);
    ~ImageStore() override;

    // Starts the image codecs on a decode thread. Called once the window has
    // shown its first frame, so that loading them does not hold it back.
    void warmUp();

    QFuture<QImage> microImage(const ClipImageRef& clip);
    // priority: among card decodes waiting for a slot, the latest date starts
    // first. The grid passes the clip's creation date (distantPast() when it
    // has none); the detail view passes distantFuture().
    QFuture<QImage> gridImage(const ClipImageRef& clip, const QDateTime& priority);
    QFuture<QImage> detailImage(const ClipImageRef& clip);

    // The uncropped image, else the card image; never decodes.
    QImage cachedImage(const QString& objectURI) const;
    // Drops every cached image of the clip. Decodes under way go on and may
    // cache their result again.
    void evict(const QString& objectURI);
    // Empties all caches (memory pressure).
    void removeAllCachedImages();
    // Empties all caches each time the source signals pressure, for as long
    // as both live.
    void followMemoryPressure(MemoryPressure& source);

    // Where the clip's image is read from, decided on the calling thread:
    // the file when something exists at its path, else the stored thumbnail.
    std::optional<DecodeSource> decodeSource(const ClipImageRef& clip) const;

    QString storageRoot() const { return m_root; }
    ImageCache& cache() { return m_cache; }
    ImageCache& microCache() { return m_microCache; }
    ImageCache& uncroppedCache() { return m_uncroppedCache; }
    ImageCache& detailCache() { return m_detailCache; }
    ImageDecodeBroker& decodeBroker() { return m_broker; }
    ThumbnailDecodeQueue& decodeQueue() { return *m_queue; }
    QThreadPool& decodePool() { return m_pool; }

    static QString detailCacheKey(const QString& objectURI) { return objectURI + QStringLiteral(":detail"); }

private:
    QFuture<QImage> request(const QString& brokerKey, ImageCache& target, const QString& cacheKey,
                            ImageDecodeBroker::Operation operation);
    ImageDecodeBroker::Operation backgroundOperation(std::function<QImage()> work);

    QString m_root;
    ImageCache m_cache{450, 268'435'456};
    ImageCache m_microCache{1000, 8'388'608};
    // Uncropped images serve only as a flight's first picture of a tall
    // clip. Up to 1:5 one costs at most two thirds of its card image (360
    // wide against a 700-wide top twice as tall as wide), so three quarters
    // of the card images' budget has room for as many as that budget holds
    // tall cards.
    ImageCache m_uncroppedCache{450, 201'326'592};
    ImageCache m_detailCache{12, 201'326'592};
    ImageDecodeBroker m_broker;
    std::shared_ptr<ThumbnailDecodeQueue> m_queue;
    std::shared_ptr<std::atomic<int>> m_decodesSinceTrim = std::make_shared<std::atomic<int>>(0);
    QThreadPool m_pool;
};

// The file in which the library window keeps the height-to-width ratios of
// clip images: "aspect-ratios.json" in "kovi" in the user's cache folder
// (created when missing; an earlier "macos-brimvale" one is carried over).
QString aspectRatioCachePath();

} // namespace kovi::media
