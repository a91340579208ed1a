/*
 * Turns a link file's bytes into a URL through checks on size, UTF-8, strict parsing and web
 * address, each of which can end in nullopt.
 */
#include "LinkFile.h"

#include "web/AddressRules.h"

#include <QStringDecoder>

namespace kovi::ingest {

std::optional<QUrl> linkOf(const QByteArray& bytes)
{
    if (bytes.size() > kMaxLinkFileBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(decoder(bytes)).trimmed();
    // The decoder runs lazily, when the QString above is built, so its error state means something
    // only from here on.
    if (decoder.hasError())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return std::nullopt;
    return url;
}

} // namespace kovi::ingest
