#include "ClipImageProvider.h"

#include "PicturePacer.h"
#include "media/ImageStore.h"
#include "media/MicroPreview.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/objectstore/RowReader.h"
#include "store/ClipModel.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QQuickTextureFactory>
#include <QQuickWindow>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kovi::window {

namespace {

// The shared part of one request: the response may be deleted on the loader
// thread while the GUI thread still holds the decode.
struct RequestState {
    QMutex mutex;
    QQuickImageResponse* response = nullptr;
    QImage image;
    bool cancelled = false;
    bool done = false;
    QFuture<QImage> future;
};

bool finish(const std::shared_ptr<RequestState>& state, const QImage& image);

class ClipImageResponse final : public QQuickImageResponse {
public:
    ClipImageResponse(std::shared_ptr<RequestState> state, QSize requested, bool blurred)
        : m_state(std::move(state)), m_requested(requested), m_blurred(blurred)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->response = this;
    }
    ~ClipImageResponse() override
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->response = nullptr;
    }
    // Called on the image loader's thread: the scaling costs the GUI thread nothing.
    QQuickTextureFactory* textureFactory() const override
    {
        QImage image;
        {
            QMutexLocker lock(&m_state->mutex);
            image = m_state->image;
        }
        const QImage scaled = scaledToCover(image, m_requested);
        return uploadOnceTextureFactory(m_blurred ? blurredBackdrop(scaled) : inTextureLayout(scaled));
    }
    void cancel() override
    {
        QFuture<QImage> future;
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->cancelled = true;
            future = m_state->future;
        }
        if (future.isValid())
            future.cancel(); // thread-safe; the image store drops the caller
        finish(m_state, QImage());
    }

private:
    std::shared_ptr<RequestState> m_state;
    const QSize m_requested;
    const bool m_blurred;
};

class UploadOnceTextureFactory final : public QQuickTextureFactory {
public:
    explicit UploadOnceTextureFactory(QImage image)
        : m_image(std::move(image)), m_size(m_image.size()), m_bytes(int(m_image.sizeInBytes()))
    {
    }

    // On the render thread, once for each scene graph that draws the picture.
    QSGTexture* createTexture(QQuickWindow* window) const override
    {
        QMutexLocker lock(&m_mutex);
        if (m_image.isNull())
            return nullptr;
        QSGTexture* texture = window->createTextureFromImage(m_image, QQuickWindow::TextureCanUseAtlas);
        if (texture)
            m_image = QImage();
        return texture;
    }
    QSize textureSize() const override { return m_size; }
    int textureByteCount() const override { return m_bytes; }
    QImage image() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_image;
    }

private:
    mutable QMutex m_mutex;
    mutable QImage m_image;
    const QSize m_size;
    const int m_bytes;
};

// True when this call finished the request (not cancelled or finished before).
bool finish(const std::shared_ptr<RequestState>& state, const QImage& image)
{
    QMutexLocker lock(&state->mutex);
    if (state->done)
        return false;
    state->done = true;
    state->image = image;
    if (state->response)
        emit state->response->finished();
    return true;
}

// Card pictures finish through the pacer, charged at the size their texture
// will have; the tiny previews and the detail picture go at once.
void finishPaced(const QPointer<PicturePacer>& pacer, const std::shared_ptr<RequestState>& state, const QImage& image,
                 const QSize& requested)
{
    if (!pacer || image.isNull()) {
        finish(state, image);
        return;
    }
    const QSize size = coverSize(image.size(), requested);
    pacer->submit(qint64(size.width()) * size.height(), [state, image] { return finish(state, image); });
}

} // namespace

QSize coverSize(const QSize& image, const QSize& box)
{
    if (image.isEmpty())
        return image;
    double scale = 0;
    if (box.width() > 0)
        scale = double(box.width()) / image.width();
    if (box.height() > 0)
        scale = std::max(scale, double(box.height()) / image.height());
    if (scale <= 0 || scale >= 1)
        return image;
    return {std::max(1, int(std::lround(image.width() * scale))), std::max(1, int(std::lround(image.height() * scale)))};
}

QImage scaledToCover(const QImage& image, const QSize& box)
{
    if (image.isNull())
        return image;
    const QSize size = coverSize(image.size(), box);
    if (size == image.size())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage inTextureLayout(const QImage& image)
{
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

QImage blurredBackdrop(const QImage& image)
{
    if (image.isNull())
        return image;
    // At most 128 pixels a side: drawn large and smoothed, a backdrop shows no detail.
    QImage out = (image.width() > 128 || image.height() > 128
                      ? image.scaled(QSize(128, 128), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      : image)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = out.width(), h = out.height();
    const int radius = std::max(1, std::max(w, h) / 24);
    // Three box blurs, across and down, come close to a Gaussian; the edges repeat.
    std::vector<int> sums(size_t(std::max(w, h)) * 4);
    auto pass = [&](int count, int length, auto at) {
        for (int line = 0; line < count; ++line) {
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = -radius; k <= radius; ++k)
                        sum += reinterpret_cast<const uchar*>(at(line, std::clamp(i + k, 0, length - 1)))[c];
                    sums[size_t(i) * 4 + size_t(c)] = sum / (2 * radius + 1);
                }
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 4; ++c)
                    reinterpret_cast<uchar*>(at(line, i))[c] = uchar(sums[size_t(i) * 4 + size_t(c)]);
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb*>(out.scanLine(y)) + x; });
        pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb*>(out.scanLine(y)) + x; });
    }
    return out;
}

QQuickTextureFactory* uploadOnceTextureFactory(const QImage& image)
{
    // A null picture gives no factory, as for Qt's own: the Image shows nothing.
    return image.isNull() ? nullptr : new UploadOnceTextureFactory(image);
}

QString clipImageSource(const QString& objectURI, QStringView size)
{
    return QStringLiteral("image://kovi-clip/") + size.toString() + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(objectURI));
}

ClipImageProvider::ClipImageProvider(media::ImageStore& images, Lookup lookup, QObject* guiContext)
    : m_images(images), m_lookup(std::move(lookup)), m_gui(guiContext),
      m_pacer(new PicturePacer(kPacedPixelsPerFrame, kPacingIntervalMs))
{
    if (guiContext)
        m_pacer->moveToThread(guiContext->thread());
}

ClipImageProvider::~ClipImageProvider()
{
    // The engine may let its provider go on the image loader's thread; the
    // pacer is the GUI thread's to delete.
    if (m_pacer)
        m_pacer->deleteLater();
}

namespace {

// Reads the facts of saved clips on one connection of its own, opened at the
// first look-up; look-ups from several threads take turns.
class ClipRowLookup {
public:
    explicit ClipRowLookup(os::PersistentStore& store)
        : m_store(store), m_clip(*store.model().entity(QString::fromLatin1(store::Clip::entityName)))
    {
    }

    std::optional<ClipImageProvider::ClipFacts> lookup(const QString& uri)
    {
        const auto id = m_store.objectIDForURI(uri);
        if (!id || id->entity() != &m_clip)
            return std::nullopt;
        QMutexLocker lock(&m_mutex);
        if (!m_reader) {
            auto opened = os::RowReader::open(m_store);
            if (!opened.ok())
                return std::nullopt;
            m_reader = std::move(opened.value());
        }
        std::optional<ClipImageProvider::ClipFacts> facts;
        const auto read = m_reader->forRow(m_clip, id->rowId(), {QStringLiteral("fileName"), QStringLiteral("createdAt")},
                                           {QStringLiteral("asset"), QStringLiteral("previewData")},
                                           [&](const os::RowReader::Row& row) {
                                               facts.emplace();
                                               facts->ref.objectURI = uri;
                                               facts->ref.fileName = row.string(0);
                                               facts->createdAt = row.date(1).value_or(QDateTime());
                                               if (row.present(2)) // after the two values
                                                   facts->ref.loadThumbnailData = thumbnailLoader(uri);
                                               if (row.present(3))
                                                   facts->loadPreviewData = previewLoader(uri);
                                           });
        return read.ok() ? facts : std::nullopt;
    }

private:
    // The stored preview bytes, read on a worker when a micro preview cannot be decoded.
    std::function<std::optional<QByteArray>()> previewLoader(const QString& uri) const
    {
        os::PersistentStore* store = &m_store;
        return [store, uri]() -> std::optional<QByteArray> {
            const auto id = store->objectIDForURI(uri);
            auto context = store->newContext();
            auto* c = id ? dynamic_cast<store::Clip*>(context->existingObject(*id)) : nullptr;
            return c ? c->previewData() : std::nullopt;
        };
    }

    // The stored thumbnail, read when the image store needs it (on its worker).
    std::function<std::optional<QByteArray>()> thumbnailLoader(const QString& uri) const
    {
        os::PersistentStore* store = &m_store;
        return [store, uri]() -> std::optional<QByteArray> {
            const auto id = store->objectIDForURI(uri);
            auto context = store->newContext();
            auto* c = id ? dynamic_cast<store::Clip*>(context->existingObject(*id)) : nullptr;
            return c && c->asset() ? c->asset()->imageData() : std::nullopt;
        };
    }

    os::PersistentStore& m_store;
    const os::EntityDescription& m_clip;
    QMutex m_mutex;
    std::unique_ptr<os::RowReader> m_reader;
};

// A micro preview that cannot be decoded (the clip's file is not here and it
// keeps no thumbnail) is the clip's stored preview, decoded on a worker.
QFuture<QImage> withStoredPreview(QFuture<QImage> micro, std::function<std::optional<QByteArray>()> loadPreview)
{
    if (!loadPreview)
        return micro;
    return micro.then(QtFuture::Launch::Async, [loadPreview](const QImage& image) {
        if (!image.isNull())
            return image;
        const auto bytes = loadPreview();
        return bytes ? media::microFromPreview(QImage::fromData(*bytes)) : QImage();
    });
}

} // namespace

ClipImageProvider::Lookup ClipImageProvider::storeLookup(os::PersistentStore& store)
{
    auto rows = std::make_shared<ClipRowLookup>(store);
    return [rows](const QString& uri) { return rows->lookup(uri); };
}

QQuickImageResponse* ClipImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    auto state = std::make_shared<RequestState>();
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    // A backdrop is the card image, blurred.
    const bool backdrop = id.left(slash) == QLatin1String("backdrop");
    const QString size = backdrop ? QStringLiteral("grid") : id.left(slash);
    auto* response = new ClipImageResponse(state, requestedSize, backdrop);
    // "<size>/<encoded URI>", optionally followed by "/<version>", which only
    // makes a new source for a picture that changed (an original arrived).
    const QString uri = QUrl::fromPercentEncoding(id.mid(slash + 1).section(QLatin1Char('/'), 0, 0).toLatin1());
    if (slash < 0 || !m_gui) {
        finish(state, QImage());
        return response;
    }
    // Read here, on the loader's thread: only the image store's calls need the GUI thread.
    std::optional<ClipFacts> facts = m_lookup(uri);
    media::ImageStore* images = &m_images;
    QObject* gui = m_gui;
    const QPointer<PicturePacer> pacer = size == QLatin1String("grid") ? m_pacer : QPointer<PicturePacer>();
    QMetaObject::invokeMethod(gui, [state, images, facts = std::move(facts), uri, size, gui, pacer, requestedSize] {
        {
            QMutexLocker lock(&state->mutex);
            if (state->cancelled)
                return;
        }
        // Cached pictures are answered at once.
        const bool micro = size == QLatin1String("micro");
        const bool detail = size == QLatin1String("detail");
        const QImage cached = micro ? images->microCache().object(uri)
            : detail ? images->detailCache().object(media::ImageStore::detailCacheKey(uri))
                     : images->cache().object(uri);
        if (!cached.isNull()) {
            finishPaced(pacer, state, cached, requestedSize);
            return;
        }
        if (!facts) {
            finish(state, QImage());
            return;
        }
        QFuture<QImage> future = micro ? withStoredPreview(images->microImage(facts->ref), facts->loadPreviewData)
            : detail ? images->detailImage(facts->ref)
                     : images->gridImage(facts->ref, facts->createdAt.isValid() ? facts->createdAt
                                                                                 : QDateTime::fromSecsSinceEpoch(0));
        {
            QMutexLocker lock(&state->mutex);
            state->future = future;
            if (state->cancelled) {
                future.cancel();
                return;
            }
        }
        auto* watcher = new QFutureWatcher<QImage>(gui);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [state, watcher, pacer, requestedSize] {
            const QFuture<QImage> f = watcher->future();
            finishPaced(pacer, state, !f.isCanceled() && f.resultCount() > 0 ? f.result() : QImage(), requestedSize);
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    }, Qt::QueuedConnection);
    return response;
}

} // namespace kovi::window
