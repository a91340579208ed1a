#include "ImageStore.h"

#include "media/ImageSizing.h"
#include "media/Vips.h"
#include "platform/BackgroundPriority.h"
#include "platform/Log.h"
#include "platform/MemoryPressure.h"
#include "platform/SafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <malloc.h>

namespace kovi::media {

namespace {
// Decode buffers are reused from the decode threads' heaps, which keep what
// they freed. When a burst of card decodes ends, and every dozen decodes
// while one goes on (a long fling), the free pages go back to the system, so
// the process holds little beyond the caches' budgets. Runs on a decode thread.
void releaseFreedDecodeMemory(const ThumbnailDecodeQueue& queue, std::atomic<int>& decodesSinceTrim)
{
    constexpr int kDecodesBetweenTrims = 12;
    const int decodes = ++decodesSinceTrim;
    if (decodes < kDecodesBetweenTrims && (queue.running() > 0 || queue.waiting() > 0))
        return;
    decodesSinceTrim = 0;
    malloc_trim(0);
}
} // namespace

ImageStore::ImageStore(const QString& storageRoot, QObject* parent)
    : QObject(parent), m_root(storageRoot), m_queue(std::make_shared<ThumbnailDecodeQueue>(4))
{
    // Card decodes hold at most four threads; micro and detail decodes use the
    // rest. Each decode runs just below the GUI and render threads.
    m_pool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()) + 2);
}

void ImageStore::warmUp()
{
    // The codecs (and libvips' own modules) load on a decode thread, not on
    // the GUI thread; decodes that come first load them on their own.
    m_pool.start([] { ensureVips(); });
}

ImageStore::~ImageStore()
{
    // Quitting: decodes not begun are dropped (no one waits for their
    // pictures any more); those under way end.
    m_pool.clear();
    m_pool.waitForDone();
}

std::optional<DecodeSource> ImageStore::decodeSource(const ClipImageRef& clip) const
{
    if (!clip.fileName)
        return std::nullopt;
    const auto path = joinSafe(m_root, *clip.fileName);
    if (!path) {
        KOVI_LOG_WARN("media") << "refused unsafe clip file name" << log::redact(*clip.fileName);
    } else if (QFileInfo::exists(*path)) {
        return DecodeSource(FileSource{*path});
    }
    if (clip.hasAsset())
        return DecodeSource(AssetSource{clip.thumbnailData, clip.loadThumbnailData});
    return std::nullopt;
}

ImageDecodeBroker::Operation ImageStore::backgroundOperation(std::function<QImage()> work)
{
    QThreadPool* pool = &m_pool;
    return [pool, work = std::move(work)](CancelToken, ImageDecodeBroker::Done done) {
        pool->start([work, done] {
            platform::runThisThreadBelowTheGui();
            done(work());
        });
    };
}

QFuture<QImage> ImageStore::request(const QString& brokerKey, ImageCache& target, const QString& cacheKey,
                                    ImageDecodeBroker::Operation operation)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    QFuture<QImage> future = promise->future();

    CancelSource caller;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::canceled, this, [caller] { caller.cancel(); });
    watcher->setFuture(future);

    QPointer<ImageStore> self(this);
    ImageCache* cache = &target;
    m_broker.image(brokerKey, caller.token(), std::move(operation),
                   [self, promise, caller, watcher, cache, cacheKey](const QImage& image) {
                       auto finish = [promise, caller, watcher, cache, cacheKey, image] {
                           const bool cancelled = caller.isCancelled() || promise->isCanceled();
                           if (!cancelled) {
                               if (!image.isNull())
                                   cache->setObject(cacheKey, image, cacheCost(image));
                               promise->addResult(image);
                           }
                           promise->finish();
                           watcher->deleteLater();
                       };
                       if (self)
                           QMetaObject::invokeMethod(self.data(), finish, Qt::QueuedConnection);
                   });
    return future;
}

QFuture<QImage> ImageStore::microImage(const ClipImageRef& clip)
{
    const QString uri = clip.objectURI;
    if (QImage hit = m_microCache.object(uri); !hit.isNull())
        return QtFuture::makeReadyFuture(hit);
    auto source = decodeSource(clip);
    if (!source)
        return QtFuture::makeReadyFuture(QImage());
    return request(QStringLiteral("micro:") + uri, m_microCache, uri,
                   backgroundOperation([source = *source] { return decodeMicro(source); }));
}

QFuture<QImage> ImageStore::gridImage(const ClipImageRef& clip, const QDateTime& priority)
{
    const QString uri = clip.objectURI;
    if (QImage hit = m_cache.object(uri); !hit.isNull())
        return QtFuture::makeReadyFuture(hit);
    auto source = decodeSource(clip);
    if (!source)
        return QtFuture::makeReadyFuture(QImage());

    std::shared_ptr<ThumbnailDecodeQueue> queue = m_queue;
    QThreadPool* pool = &m_pool;
    ImageCache* uncropped = &m_uncroppedCache;
    std::shared_ptr<std::atomic<int>> decodes = m_decodesSinceTrim;
    auto operation = [queue, pool, uncropped, decodes, uri, priority, source = *source](CancelToken cancel,
                                                                                ImageDecodeBroker::Done done) {
        if (cancel.isCancelled()) {
            done({});
            return;
        }
        queue->acquire(priority, cancel, [queue, pool, uncropped, decodes, uri, source, done](bool granted) {
            if (!granted) {
                done({});
                return;
            }
            // Once it holds a slot the decode runs to the end, cancelled or not.
            pool->start([queue, uncropped, decodes, uri, source, done] {
                platform::runThisThreadBelowTheGui();
                const auto result = decodeGrid(source);
                queue->release();
                releaseFreedDecodeMemory(*queue, *decodes);
                if (!result) {
                    done({});
                    return;
                }
                if (!result->uncropped.isNull())
                    uncropped->setObject(uri, result->uncropped, cacheCost(result->uncropped));
                done(result->card);
            });
        });
    };
    return request(QStringLiteral("thumbnail:") + uri, m_cache, uri, std::move(operation));
}

QFuture<QImage> ImageStore::detailImage(const ClipImageRef& clip)
{
    const QString key = detailCacheKey(clip.objectURI);
    if (QImage hit = m_detailCache.object(key); !hit.isNull())
        return QtFuture::makeReadyFuture(hit);
    auto source = decodeSource(clip);
    if (!source)
        return QtFuture::makeReadyFuture(QImage());
    return request(QStringLiteral("detail:") + key, m_detailCache, key,
                   backgroundOperation([source = *source] { return decodeDetail(source); }));
}

QImage ImageStore::cachedImage(const QString& objectURI) const
{
    auto* self = const_cast<ImageStore*>(this);
    if (QImage img = self->m_uncroppedCache.object(objectURI); !img.isNull())
        return img;
    return self->m_cache.object(objectURI);
}

void ImageStore::evict(const QString& objectURI)
{
    m_cache.removeObject(objectURI);
    m_microCache.removeObject(objectURI);
    m_uncroppedCache.removeObject(objectURI);
    m_detailCache.removeObject(detailCacheKey(objectURI));
}

void ImageStore::removeAllCachedImages()
{
    m_cache.removeAll();
    m_microCache.removeAll();
    m_uncroppedCache.removeAll();
    m_detailCache.removeAll();
}

void ImageStore::followMemoryPressure(MemoryPressure& source)
{
    connect(&source, &MemoryPressure::pressure, this, &ImageStore::removeAllCachedImages);
}

QString aspectRatioCachePath()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = QDir(caches).filePath(QStringLiteral("kovi"));
    QDir().mkpath(folder); // a failure shows later when the file is written
    const QString path = QDir(folder).filePath(QStringLiteral("aspect-ratios.json"));
    // Earlier builds kept it in "macos-brimvale": its ratios spare measuring
    // every card again.
    const QString earlier = QDir(caches).filePath(QStringLiteral("macos-brimvale/aspect-ratios.json"));
    if (!QFileInfo::exists(path) && QFileInfo::exists(earlier))
        QFile::copy(earlier, path);
    return path;
}

} // namespace kovi::media
