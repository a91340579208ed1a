// The pinned proxy's two readers of outside bytes: the host and port of a
// request target ("CONNECT host:port", "http://host:port/…"), and the
// framing of the answers that web servers send back (head, Content-Length,
// chunks), read in pieces as they arrive.
#include "FuzzSupport.h"
#include "web/PinnedHostProxy.h"
#include "web/ResponseFraming.h"

using namespace kovi::web;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

namespace {

void checkTarget(const QString& target)
{
    for (const std::optional<quint16> defaultPort : {std::optional<quint16>(), std::optional<quint16>(80)}) {
        const auto hp = PinnedHostProxy::parseHostPort(target, defaultPort);
        if (!hp)
            continue;
        KOVI_FUZZ_CHECK(!hp->host.isEmpty());
        KOVI_FUZZ_CHECK(hp->port != 0);
        KOVI_FUZZ_CHECK(hp->host == hp->host.toLower());
    }
}

void readResponse(kovi::fuzz::Input& input)
{
    const quint8 flags = input.byte();
    const quint8 step = input.byte();
    const QByteArray head = input.part();
    const QByteArray body = input.rest();
    const auto parsed = ResponseFraming::parseHead(head, flags & 1, flags & 2);
    if (!parsed)
        return;
    KOVI_FUZZ_CHECK(parsed->rewritten.endsWith("\r\n\r\n"));
    if (parsed->kind == ResponseFraming::Kind::length)
        KOVI_FUZZ_CHECK(parsed->length >= 0);
    ResponseFraming framing;
    framing.start(parsed->kind, parsed->length);
    // The body in pieces of a fuzzed size, skipping what need not be looked at.
    const qsizetype piece = qsizetype(step % 64) + 1;
    qsizetype at = 0;
    while (at < body.size() && !framing.done() && !framing.failed()) {
        const qint64 opaque = framing.opaqueBytes();
        KOVI_FUZZ_CHECK(opaque >= 0);
        if (opaque > 0 && (flags & 4)) {
            const qint64 n = std::min<qint64>(opaque, body.size() - at);
            framing.skip(n);
            at += n;
            continue;
        }
        const qsizetype n = std::min(piece, body.size() - at);
        const qsizetype used = framing.consume(body.constData() + at, n);
        KOVI_FUZZ_CHECK(used >= 0 && used <= n);
        if (used < n) {
            KOVI_FUZZ_CHECK(framing.done() || framing.failed());
            break;
        }
        at += used;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kovi::fuzz::Input input(data, size);
    checkTarget(input.text());
    readResponse(input);
    return 0;
}
