#pragma once
// A fetch environment for tests: made-up host names resolve to public-looking
// addresses through a StaticResolver, and every connection the proxy makes
// goes to the loopback server instead.
#include "LoopbackHttpServer.h"
#include "web/BoundedDownload.h"
#include "web/HostResolver.h"
#include "web/ImageCheck.h"
#include "web/PinnedHostProxy.h"

#include <QBuffer>
#include <QImage>
#include <memory>

namespace kovi::test {

struct WebTestEnv {
    explicit WebTestEnv(web::PinnedHostProxy::Options options = {})
        : proxy(resolver, options), env{&resolver, &proxy, [](const QByteArray& b) { return web::isAcceptableNetworkImage(b); }}
    {
    }

    // host resolves to address; port 80 on that address reaches the server.
    void serve(const QString& host, const QString& address)
    {
        resolver.add(host, {QHostAddress(address)});
        resolver.route(QHostAddress(address), 80, server.port());
    }

    LoopbackHttpServer server;
    web::StaticResolver resolver;
    web::PinnedHostProxy proxy;
    web::FetchEnvironment env;
};

inline HttpAnswer html(const QByteArray& body, int status = 200)
{
    return HttpAnswer{status, {{"Content-Type", "text/html"}}, body};
}

inline QByteArray pngBytes(int width = 8, int height = 8, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A favicon as sites serve it: an icon file holding a 16×16 bitmap (32-bit
// pixels and the AND mask) and a 32×32 PNG.
inline QByteArray icoBytes()
{
    auto le16 = [](QByteArray& out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& out, quint32 v) { le16(out, quint16(v & 0xffff)); le16(out, quint16(v >> 16)); };
    QByteArray bitmap;
    le32(bitmap, 40);      // header size
    le32(bitmap, 16);      // width
    le32(bitmap, 32);      // height of colour and mask together
    le16(bitmap, 1);       // planes
    le16(bitmap, 32);      // bits per pixel
    for (int i = 0; i < 6; ++i)
        le32(bitmap, 0);   // no compression, sizes, resolutions, palette
    for (int i = 0; i < 16 * 16; ++i)
        bitmap.append("\x20\x40\xe0\xff", 4); // opaque red, BGRA
    bitmap.append(QByteArray(16 * 4, '\0'));  // mask rows padded to 4 bytes
    const QByteArray png = pngBytes(32, 32, Qt::blue);

    QByteArray out;
    le16(out, 0);
    le16(out, 1); // icon
    le16(out, 2); // images
    const quint32 first = 6 + 2 * 16;
    const QList<std::tuple<int, QByteArray, quint16>> entries = {{16, bitmap, 32}, {32, png, 32}};
    quint32 offset = first;
    for (const auto& [side, data, bits] : entries) {
        out.append(char(side)).append(char(side)).append('\0').append('\0');
        le16(out, 1);
        le16(out, bits);
        le32(out, quint32(data.size()));
        le32(out, offset);
        offset += quint32(data.size());
    }
    return out + bitmap + png;
}

} // namespace kovi::test
