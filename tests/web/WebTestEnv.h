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

} // namespace kovi::test
