// Which addresses may be fetched: URL texts from pages, captures and AI
// clients through the scheme, credential and host-name rules; literal hosts
// through the public-address rules; raw address bytes through both address
// tests (an IPv4 address mapped into IPv6 must be judged as itself).
#include "FuzzSupport.h"
#include "web/AddressRules.h"
#include "web/HostResolver.h"

using namespace kovi::web;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kovi::fuzz::Input input(data, size);
    const QByteArray raw = input.part();

    if (raw.size() >= 4) {
        const QByteArray v4 = raw.left(4);
        QByteArray mapped(10, '\0');
        mapped += QByteArray(2, '\xff');
        mapped += v4;
        KOVI_FUZZ_CHECK(isPublicIPv6(mapped) == isPublicIPv4(v4));
        const quint32 value = (quint32(quint8(v4[0])) << 24) | (quint32(quint8(v4[1])) << 16)
                              | (quint32(quint8(v4[2])) << 8) | quint8(v4[3]);
        KOVI_FUZZ_CHECK(isPublicAddress(QHostAddress(value)) == isPublicIPv4(v4));
    }
    if (raw.size() >= 16) {
        Q_IPV6ADDR v6;
        memcpy(v6.c, raw.constData(), 16);
        KOVI_FUZZ_CHECK(isPublicAddress(QHostAddress(v6)) == isPublicIPv6(raw.left(16)));
    }

    const QString text = QString::fromUtf8(raw);
    const QUrl url(text);
    if (isFetchableURL(url)) {
        const QString scheme = url.scheme().toLower();
        KOVI_FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        KOVI_FUZZ_CHECK(!url.host().isEmpty());
        KOVI_FUZZ_CHECK(url.userName().isEmpty() && url.password().isEmpty());
    }
    (void)isFetchableURL(QUrl(text, QUrl::StrictMode));

    // Literal hosts resolve to themselves: a host the rules let through has
    // only public addresses.
    static const StaticResolver resolver;
    const QString host = url.host().isEmpty() ? trimHostDots(text) : url.host();
    if (const auto addresses = resolvePublicAddresses(host, resolver))
        for (const QHostAddress& a : *addresses)
            KOVI_FUZZ_CHECK(isPublicAddress(a));
    return 0;
}
