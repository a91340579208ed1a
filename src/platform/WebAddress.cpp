/*
 * Decides which URLs are acceptable by scheme and host alone, without any network access; the
 * public checks build on the two small helpers and on isLoopbackHost.
 */
#include "WebAddress.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace kovi::platform {

namespace {
bool hasHost(const QUrl& url) { return url.isValid() && !url.host().isEmpty(); }
bool isScheme(const QUrl& url, QLatin1String scheme) { return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0; }
} // namespace

bool isHttpOrHttpsAddress(const QUrl& url)
{
    return hasHost(url) && (isScheme(url, QLatin1String("https")) || isScheme(url, QLatin1String("http")));
}

bool isHttpsAddress(const QUrl& url) { return hasHost(url) && isScheme(url, QLatin1String("https")); }

bool isHttpsOrLoopbackAddress(const QUrl& url)
{
    return isHttpsAddress(url) || (hasHost(url) && isScheme(url, QLatin1String("http")) && isLoopbackHost(url.host()));
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace kovi::platform
