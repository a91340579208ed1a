#pragma once
// Which web addresses the application may fetch for the user: http and https
// only, no credentials in the address, no local names, and a host whose every
// address is a public unicast address.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace kovi::web {

class HostResolver;

// The host with its leading and trailing dots removed.
QString trimHostDots(const QString& host);

// The longest web link any door takes, in UTF-8 bytes of its text.
inline constexpr qsizetype kMaxWebAddressBytes = 4096;
bool fitsWebAddressLimit(const QString& text);
// What a door says of a longer one.
QString webAddressTooLongMessage();

// An http or https address with a host (platform::isHttpOrHttpsAddress),
// within the length limit: what every door takes as a web link. Whether it
// may be fetched is isFetchableURL's question. The stricter variants are
// platform::isHttpsAddress and platform::isHttpsOrLoopbackAddress.
bool isWebAddress(const QUrl& url);

// Scheme, credentials and host name test; cheap and without lookups.
bool isFetchableURL(const QUrl& url);

// Address tests on network-order bytes (4 for IPv4, 16 for IPv6; any other
// length is not public).
bool isPublicIPv4(const QByteArray& bytes);
bool isPublicIPv6(const QByteArray& bytes);
bool isPublicAddress(const QHostAddress& address);

// The addresses of the host when every one of them is public; nothing when
// the lookup fails, yields nothing, or yields any non-public address. Blocking.
std::optional<std::vector<QHostAddress>> resolvePublicAddresses(const QString& host, const HostResolver& resolver);

// Whether the host resolves to public addresses only. Blocking.
bool isPublicHost(const QString& host, const HostResolver& resolver);

} // namespace kovi::web
