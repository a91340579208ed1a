/*
 * Decides which web addresses may be fetched, in two stages. The text stage, cheap and without
 * lookups, tests scheme, length, credentials and host name; the network stage resolves the host
 * and tests the bytes of each IP address found. Both stages strip the outer dots from the host
 * first, so they judge the same name. The functions share no state, and wrong lengths, failed
 * lookups and unknown protocols all count as not public.
 */
#include "AddressRules.h"

#include "HostResolver.h"
#include "platform/WebAddress.h"

namespace kovi::web {

QString trimHostDots(const QString& host)
{
    // Inner dots stay: "..a.b." gives "a.b". For "..." the first loop runs to the end, the second
    // does nothing, and the result is empty.
    qsizetype start = 0;
    qsizetype end = host.size();
    while (start < end && host.at(start) == QLatin1Char('.'))
        ++start;
    while (end > start && host.at(end - 1) == QLatin1Char('.'))
        --end;
    return host.mid(start, end - start);
}

bool fitsWebAddressLimit(const QString& text)
{
    // A UTF-16 unit takes at least one UTF-8 byte and at most three.
    if (text.size() > kMaxWebAddressBytes)
        return false;
    // The UTF-8 copy is made only when the size alone cannot decide: 1365 units are at most 4095
    // bytes and pass at once, while 1366 to 4096 units are measured.
    return text.size() * 3 <= kMaxWebAddressBytes || text.toUtf8().size() <= kMaxWebAddressBytes;
}

QString webAddressTooLongMessage()
{
    return QStringLiteral("The link is longer than %1 bytes, the longest Kovi saves.").arg(kMaxWebAddressBytes);
}

bool isWebAddress(const QUrl& url) { return platform::isHttpOrHttpsAddress(url) && fitsWebAddressLimit(url.toString()); }

bool isFetchableURL(const QUrl& url)
{
    if (!isWebAddress(url))
        return false;
    // Any user or password component at all, even an empty one after "@".
    if (!url.userInfo(QUrl::FullyEncoded).isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return false;
    // Without the trim, "localhost." would slip past the comparisons below.
    const QString trimmed = trimHostDots(host);
    const qsizetype bytes = trimmed.toUtf8().size();
    if (bytes < 1 || bytes > 253)
        return false;
    // The suffixes start with a dot, so "a.localhost" is refused but "notlocalhost" is not.
    if (trimmed == QLatin1String("localhost") || trimmed.endsWith(QLatin1String(".localhost"))
        || trimmed.endsWith(QLatin1String(".local")))
        return false;
    return true;
}

bool isPublicIPv4(const QByteArray& bytes)
{
    if (bytes.size() != 4)
        return false;
    // char may be signed; without the cast a byte of 192 could read as -64 and match no case.
    const auto a = quint8(bytes[0]), b = quint8(bytes[1]), c = quint8(bytes[2]);
    switch (a) {
    case 0:
    case 10:
    case 127:
        return false;
    case 100:
        return !(b >= 64 && b <= 127);
    case 169:
        return b != 254;
    case 172:
        return !(b >= 16 && b <= 31);
    case 192:
        if (b == 0 && (c == 0 || c == 2))
            return false;
        if (b == 88 && c == 99)
            return false;
        return b != 168;
    case 198:
        if (b == 18 || b == 19)
            return false;
        return !(b == 51 && c == 100);
    case 203:
        return !(b == 0 && c == 113);
    default:
        // From 224 up lie multicast, reserved and broadcast addresses.
        return a < 224;
    }
}

bool isPublicIPv6(const QByteArray& bytes)
{
    if (bytes.size() != 16)
        return false;
    auto u = [&](int i) { return quint8(bytes[i]); };
    auto allZero = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (u(i) != 0)
                return false;
        return true;
    };
    // IPv4-mapped ::ffff:0:0/96 and NAT64 64:ff9b::/96 carry an IPv4 address.
    if (u(0) == 0 && allZero(1, 9) && u(10) == 0xFF && u(11) == 0xFF)
        return isPublicIPv4(bytes.mid(12, 4));
    if (u(0) == 0x00 && u(1) == 0x64 && u(2) == 0xFF && u(3) == 0x9B && allZero(4, 11))
        return isPublicIPv4(bytes.mid(12, 4));
    // Must follow the two embedded IPv4 tests, which also start with a zero byte. It refuses what
    // is left there, such as :: and ::1.
    if (u(0) == 0)
        return false;
    // Keeps first bytes 0x20 to 0x3F, whose top three bits are 001. Link-local fe80:: fails, since
    // 0xFE & 0xE0 is 0xE0.
    if ((u(0) & 0xE0) != 0x20)
        return false;
    if (u(0) == 0x3F && u(1) >= 0xF0)
        return false;
    if (u(0) == 0x20 && u(1) == 0x02)
        return false;
    // Covers 2001:0:: up to 2001:1ff::, so 2001:200:: passes.
    if (u(0) == 0x20 && u(1) == 0x01 && u(2) <= 0x01)
        return false;
    if (u(0) == 0x20 && u(1) == 0x01 && u(2) == 0x0D && u(3) == 0xB8)
        return false;
    return true;
}

bool isPublicAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v = address.toIPv4Address();
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return isPublicIPv4(QByteArray(b, 4));
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v = address.toIPv6Address();
        return isPublicIPv6(QByteArray(reinterpret_cast<const char*>(v.c), 16));
    }
    return false;
}

std::optional<std::vector<QHostAddress>> resolvePublicAddresses(const QString& host, const HostResolver& resolver)
{
    const QString trimmed = trimHostDots(host);
    const qsizetype bytes = trimmed.toUtf8().size();
    if (bytes < 1 || bytes > 253)
        return std::nullopt;
    auto found = resolver.lookup(trimmed);
    if (!found || found->empty())
        return std::nullopt;
    std::vector<QHostAddress> out;
    for (const QHostAddress& address : *found) {
        const auto protocol = address.protocol();
        if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
            continue;
        if (!isPublicAddress(address))
            return std::nullopt; // one non-public address refuses the whole host
        out.push_back(address);
    }
    // Reached with an empty list when every entry was skipped as neither IPv4 nor IPv6.
    if (out.empty())
        return std::nullopt;
    return out;
}

bool isPublicHost(const QString& host, const HostResolver& resolver)
{
    return resolvePublicAddresses(host, resolver).has_value();
}

} // namespace kovi::web
