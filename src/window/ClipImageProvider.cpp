#include "ClipImageProvider.h"

#include "media/ImageStore.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QQuickTextureFactory>
#include <QUrl>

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

void finish(const std::shared_ptr<RequestState>& state, const QImage& image);

class ClipImageResponse final : public QQuickImageResponse {
public:
    explicit ClipImageResponse(std::shared_ptr<RequestState> state) : m_state(std::move(state))
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->response = this;
    }
    ~ClipImageResponse() override
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->response = nullptr;
    }
    QQuickTextureFactory* textureFactory() const override
    {
        QMutexLocker lock(&m_state->mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_state->image);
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
};

void finish(const std::shared_ptr<RequestState>& state, const QImage& image)
{
    QMutexLocker lock(&state->mutex);
    if (state->done)
        return;
    state->done = true;
    state->image = image;
    if (state->response)
        emit state->response->finished();
}

} // namespace

ClipImageProvider::ClipImageProvider(media::ImageStore& images, Lookup lookup, QObject* guiContext)
    : m_images(images), m_lookup(std::move(lookup)), m_gui(guiContext)
{
}

ClipImageProvider::Lookup ClipImageProvider::storeLookup(os::PersistentStore& store)
{
    return [&store](const QString& uri) -> std::optional<ClipFacts> {
        const auto id = store.objectIDForURI(uri);
        if (!id)
            return std::nullopt;
        auto* clip = dynamic_cast<store::Clip*>(store.mainContext().existingObject(*id));
        if (!clip)
            return std::nullopt;
        ClipFacts facts;
        facts.ref.objectURI = uri;
        facts.ref.fileName = clip->fileName();
        if (clip->asset()) {
            facts.ref.loadThumbnailData = [&store, uri]() -> std::optional<QByteArray> {
                const auto id = store.objectIDForURI(uri);
                auto context = store.newContext();
                auto* c = id ? dynamic_cast<store::Clip*>(context->existingObject(*id)) : nullptr;
                return c && c->asset() ? c->asset()->imageData() : std::nullopt;
            };
        }
        facts.createdAt = clip->createdAt().value_or(QDateTime());
        return facts;
    };
}

QQuickImageResponse* ClipImageProvider::requestImageResponse(const QString& id, const QSize&)
{
    auto state = std::make_shared<RequestState>();
    auto* response = new ClipImageResponse(state);
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString size = id.left(slash);
    // "<size>/<encoded URI>", optionally followed by "/<version>", which only
    // makes a new source for a picture that changed (an original arrived).
    const QString uri = QUrl::fromPercentEncoding(id.mid(slash + 1).section(QLatin1Char('/'), 0, 0).toLatin1());
    if (slash < 0 || !m_gui) {
        finish(state, QImage());
        return response;
    }
    media::ImageStore* images = &m_images;
    Lookup lookup = m_lookup;
    QObject* gui = m_gui;
    QMetaObject::invokeMethod(gui, [state, images, lookup, uri, size, gui] {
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
            finish(state, cached);
            return;
        }
        const auto facts = lookup(uri);
        if (!facts) {
            finish(state, QImage());
            return;
        }
        QFuture<QImage> future = micro ? images->microImage(facts->ref)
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
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [state, watcher] {
            const QFuture<QImage> f = watcher->future();
            finish(state, !f.isCanceled() && f.resultCount() > 0 ? f.result() : QImage());
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    }, Qt::QueuedConnection);
    return response;
}

} // namespace kovi::window
