#pragma once
// Card pictures for QML: "image://kovi-clip/<size>/<object URI>" with size
// "grid" (the card image, newest clips decoded first), "micro" (the tiny
// preview shown blurred while the card decodes), "detail" (the large image) or
// "backdrop" (the card image blurred, behind the detail).
// A requested size (the Image's sourceSize: the card's size in device
// pixels) scales the picture down to just cover it, on the image loader's
// thread, so textures are uploaded at the size they are drawn.
// The clip's few facts are read on the image loader's thread; the request then
// goes to the image store on the GUI thread, where nothing is decoded. A
// request whose image item goes away is cancelled, so decodes of cards
// scrolled away stop. Card pictures are handed on paced (PicturePacer), so a
// burst of them is uploaded over several frames instead of in one.
#include <QDateTime>
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QPointer>
#include <functional>
#include <optional>

#include "media/ClipImageRef.h"

namespace kovi::media { class ImageStore; }
namespace kovi::os { class PersistentStore; }

class QQuickTextureFactory;

namespace kovi::window {

class PicturePacer;

// The image scaled down (smoothly, keeping its shape) until one side meets the
// box and the other covers it; never enlarged. A box side of 0 or less is free.
QImage scaledToCover(const QImage& image, const QSize& box);
// A picture made small and blurred, as the backdrop behind the detail shows
// it: drawn as an image, so the frame that shows it runs no blur.
QImage blurredBackdrop(const QImage& image);
// The size scaledToCover gives an image of this size.
QSize coverSize(const QSize& image, const QSize& box);
// The image in the 4-byte RGBA layout textures are made from (premultiplied
// when it has alpha), so the scene graph uploads it without converting it on
// the thread that draws; an opaque image stays opaque and is drawn unblended.
QImage inTextureLayout(const QImage& image);
// A texture factory that holds its picture only until the texture is made:
// from then on the texture holds the pixels, and every card alive in the grid
// otherwise kept a second copy of its picture in memory for as long as it
// showed. Its size stays known after the picture went.
QQuickTextureFactory* uploadOnceTextureFactory(const QImage& image);

// The source of a clip's picture for QML Images: size "grid", "micro" or "detail".
QString clipImageSource(const QString& objectURI, QStringView size);

class ClipImageProvider final : public QQuickAsyncImageProvider {
public:
    struct ClipFacts {
        media::ClipImageRef ref;
        QDateTime createdAt;
        // The clip's stored preview, read when asked (on a worker); null when it has none.
        std::function<std::optional<QByteArray>()> loadPreviewData;
    };
    // Looks a clip up on the image loader's thread (never the GUI thread):
    // it must be safe to call from any one thread at a time and from
    // several threads at once.
    using Lookup = std::function<std::optional<ClipFacts>(const QString& objectURI)>;

    ClipImageProvider(media::ImageStore& images, Lookup lookup, QObject* guiContext);
    ~ClipImageProvider() override;

    // Card pictures become textures at most this many pixels a frame (about
    // seven cards of a four-column grid, two at twice the pixel density: more
    // than a fling at the top speed brings); the rest follow in the next frames.
    static constexpr qint64 kPacedPixelsPerFrame = 1024 * 1024;
    static constexpr int kPacingIntervalMs = 16;

    // A lookup reading the saved row of the clip (its file name, creation
    // time and whether it has a stored thumbnail) on a connection of its own.
    static Lookup storeLookup(os::PersistentStore& store);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    media::ImageStore& m_images;
    Lookup m_lookup;
    QPointer<QObject> m_gui;
    QPointer<PicturePacer> m_pacer;
};

} // namespace kovi::window
