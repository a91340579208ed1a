#pragma once
// The User-Agent values of the link-preview requests. Kovi's own names the
// platform as desktop browsers on Linux do, so that sites serve the pages
// they serve those browsers.
#include <QByteArray>

namespace kovi::web {

inline QByteArray ownUserAgent() { return QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64) brimvale"); }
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
