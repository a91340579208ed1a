#pragma once
// The picture a card is showing, from memory only, for the flight into the
// detail and back: "image://kovi-memory/<encoded object URI>" answers the
// clip's uncropped or card image, else its tiny preview, else one clear
// pixel (so that the Image shows what is under it, without a warning). It
// never decodes and answers on the calling thread, so an Image that is not
// asynchronous has it on the frame its source is set.
#include <QQuickImageProvider>

namespace kovi::media { class ImageStore; }

namespace kovi::window {

class ClipMemoryProvider final : public QQuickImageProvider {
public:
    explicit ClipMemoryProvider(media::ImageStore& images);

    // The id the provider is added to an engine under.
    static QString providerId() { return QStringLiteral("kovi-memory"); }
    // The source of the clip's picture in memory.
    static QString source(const QString& objectURI);
    // An opaque picture of the size (at most 2048 a side), drawn ahead of the
    // first flight so that the driver has compiled how opaque pictures are
    // drawn, whatever the cards had in memory then: small ones go into the
    // scene graph's atlas, wide ones (as the detail's) have a texture of
    // their own.
    static QString warmingSource(int width, int height);
    // What the provider answers for the clip (null when nothing is in memory).
    static QImage inMemory(media::ImageStore& images, const QString& objectURI);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    media::ImageStore& m_images;
};

} // namespace kovi::window
