#pragma once
// The scheme-and-host rules for addresses the application talks to, one
// function for each, so that every caller asks the same question. web's
// isWebAddress adds the length limit of the doors to the first.
class QString;
class QUrl;

namespace kovi::platform {

// A valid http or https address with a host.
bool isHttpOrHttpsAddress(const QUrl& url);
// A valid https address with a host.
bool isHttpsAddress(const QUrl& url);
// A valid https address with a host, or an http one to this computer (a local
// test server); never plain http over a network.
bool isHttpsOrLoopbackAddress(const QUrl& url);

// "localhost" in any case, or a loopback IP address.
bool isLoopbackHost(const QString& host);

} // namespace kovi::platform
