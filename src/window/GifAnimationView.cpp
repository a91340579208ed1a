/*
 * Plays an animated image by decoding all its frames ahead of time, shrunk to fit a memory budget.
 * A changed property leads to configure, which drops the old frames and queues a decode on a
 * single worker thread. The result is posted back to the application's thread, where the frames
 * are stored and showFrame starts the loop. From then on each shown frame arms the timer for the
 * next one, as long as the view is on screen. A shared flag and the stored request keep outdated
 * decodes from being displayed.
 */
#include "GifAnimationView.h"

#include "OnScreen.h"

#include <QUrl>

#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace kovi::window {

namespace gif {

// Memory grows with the square of the side, hence the square root. For 100 frames of 1000 by 500,
// maxPixel 400 and a budget of 8,000,000 bytes, the estimate at 400 is 32,000,000, so the factor
// is 0.5 and the result 200. The result never drops below 64, even if that exceeds the budget.
int decodeLongSide(int frames, double width, double height, int maxPixel, qint64 budget)
{
    const double target = maxPixel > 0 ? maxPixel : 1;
    const double longSide = std::max(width, height);
    const double g = std::min(target, longSide);
    const double estimate = frames * (width * height * (g / longSide) * (g / longSide)) * 4;
    const double factor = estimate > double(budget) ? std::sqrt(double(budget) / estimate) : 1.0;
    const int p = int(std::floor(g * factor));
    return p >= 65 ? p : 64;
}

std::optional<Decoded> decode(const QString& path, int maxPixel, qint64 budget, const std::atomic<bool>& cancelled)
{
    QImageReader reader(path);
    // A still image, or a format that reports no frame count, is not treated as an animation.
    if (!reader.canRead() || reader.imageCount() < 2)
        return std::nullopt;
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    const int frames = reader.imageCount();
    const int p = decodeLongSide(frames, size.width(), size.height(), maxPixel, budget);
    // Capped at 1 so that a picture smaller than the 64 minimum is not enlarged.
    const double scale = std::min(1.0, double(p) / std::max(size.width(), size.height()));
    const QSize scaled(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
    Decoded out;
    qint64 total = 0;
    for (int i = 0; i < frames; ++i) {
        if (cancelled.load())
            return std::nullopt;
        QImage frame = reader.read();
        if (frame.isNull()) {
            if (!reader.jumpToNextImage())
                break;
            continue;
        }
        if (frame.size() != scaled)
            frame = frame.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        total += frame.sizeInBytes();
        // The earlier figure was an estimate; this counts the real bytes and gives up on the whole
        // animation rather than keep part of it.
        if (total > budget)
            return std::nullopt;
        out.frames.push_back(frame);
        // Milliseconds become seconds, with a floor of 0.02 so that a zero delay cannot spin the
        // timer.
        out.delays.push_back(std::max(0.02, reader.nextImageDelay() / 1000.0));
    }
    if (out.frames.size() < 2)
        return std::nullopt;
    return out;
}

// Gives each frame's start as a fraction of the whole duration: delays 0.1 and 0.3 yield 0 and
// 0.25. The floor on the duration avoids dividing by zero when all delays are zero.
std::vector<double> keyTimes(const std::vector<double>& delays)
{
    double total = 0;
    for (double d : delays)
        total += d;
    const double duration = std::max(0.02, total);
    std::vector<double> out;
    double at = 0;
    for (double d : delays) {
        out.push_back(at / duration);
        at += d;
    }
    return out;
}

} // namespace gif

GifAnimationView::GifAnimationView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    m_pool.setMaxThreadCount(1);
    // Single shot because delays differ per frame; showFrame arms it anew each time.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { showFrame((m_current + 1) % m_frames.size()); });
}

GifAnimationView::~GifAnimationView()
{
    // Cancelling first makes a running decode stop at its next frame, which shortens the wait for
    // the pool.
    cancel();
    m_pool.waitForDone();
}

void GifAnimationView::setSource(const QString& source)
{
    // A file URL (the detail's media URL) names the same file as its path.
    const QString s = source.startsWith(QLatin1String("file:")) ? QUrl(source).toLocalFile() : source;
    if (s == m_source)
        return;
    m_source = s;
    emit changed();
    configure();
}

void GifAnimationView::setFill(bool f)
{
    if (f == m_fill)
        return;
    m_fill = f;
    emit changed();
    configure();
}

void GifAnimationView::setMaxPixel(int m)
{
    if (m == m_maxPixel)
        return;
    m_maxPixel = m;
    emit changed();
    configure();
}

void GifAnimationView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Frames turn only while the view is on screen; shown again, it goes on where it was.
    connect(OnScreen::of(this), &OnScreen::shownChanged, this, [this] {
        if (OnScreen::of(this)->shown())
            showFrame(m_current);
        else
            m_timer.stop();
    });
    configure();
}

void GifAnimationView::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    m_request.reset();
}

void GifAnimationView::configure()
{
    // Properties set while QML is still building the item start nothing; componentComplete calls
    // this again once they are all in place.
    if (!isComponentComplete())
        return;
    const Request request{m_source, m_maxPixel, m_fill ? gif::kCoverBudget : gif::kFitBudget};
    if (m_request == request)
        return;
    // cancel also clears m_request, so the new request has to be stored after it.
    cancel();
    m_request = request;
    // The timer must stop before the frames go, since its handler takes a remainder by their
    // count.
    m_timer.stop();
    m_frames.clear();
    m_delays.clear();
    update();
    emit playingChanged();
    if (request.source.isEmpty())
        return;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    m_cancel = flag;
    QPointer<GifAnimationView> self(this);
    m_pool.start([self, flag, request] {
        auto decoded = gif::decode(request.source, request.maxPixel, request.budget, *flag);
        if (!decoded || flag->load())
            return;
        // Posted to the application object because the view may be gone by now; the worker only
        // carries the pointer, and it is first checked on the receiving thread.
        QMetaObject::invokeMethod(qApp, [self, flag, request, decoded = std::move(*decoded)]() mutable {
            if (!self || flag->load() || self->m_request != request)
                return;
            self->m_frames = std::move(decoded.frames);
            self->m_delays = std::move(decoded.delays);
            self->showFrame(0);
            emit self->playingChanged();
        }, Qt::QueuedConnection);
    });
}

void GifAnimationView::showFrame(size_t index)
{
    if (m_frames.empty())
        return;
    m_current = index;
    update();
    // Off screen the timer stays unarmed, so playback rests at m_current until the view is shown
    // again.
    if (OnScreen::of(this)->shown())
        m_timer.start(int(std::lround(m_delays[index] * 1000)));
}

void GifAnimationView::paint(QPainter* painter)
{
    if (m_frames.empty())
        return;
    const QImage& frame = m_frames[m_current];
    const QSizeF box = size();
    // A 200 by 100 frame in a 100 by 100 box stays 200 by 100 at x -50 when filling, with the
    // sides clipped; otherwise it becomes 100 by 50 at y 25.
    QSizeF target = frame.size().scaled(box.toSize(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF rect(QPointF((box.width() - target.width()) / 2, (box.height() - target.height()) / 2), target);
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, frame);
}

} // namespace kovi::window
