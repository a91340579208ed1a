#pragma once
// The User-Agent values of the link-preview requests.
#include <QByteArray>

namespace kovi::web {

inline QByteArray ownUserAgent() { return QByteArrayLiteral("Mozilla/5.0 (Macintosh) brimvale"); }
inline QByteArray crawlerUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (compatible; Twitterbot/1.0; facebookexternalhit/1.1)");
}
inline QByteArray browserUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                             "Version/17.4 Safari/605.1.15");
}

} // namespace kovi::web
