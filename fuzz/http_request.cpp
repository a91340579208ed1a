// The capture server's request head and body framing, as the transport reads
// it: the head judged once its terminator has arrived, the request complete
// once the declared body is there, on every prefix a slow client could send.
#include "FuzzSupport.h"
#include "servers/HttpRequest.h"

using namespace kovi::servers;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto head = HttpRequest::parseHead(bytes);
    const auto request = HttpRequest::parse(bytes);
    if (request) {
        KOVI_FUZZ_CHECK(head.has_value());
        KOVI_FUZZ_CHECK(request->contentLength >= 0 && request->contentLength <= kMaxContentLength);
        KOVI_FUZZ_CHECK(request->body.size() == request->contentLength);
        KOVI_FUZZ_CHECK(request->method == head->method && request->path == head->path);
        KOVI_FUZZ_CHECK(!request->method.isEmpty() && !request->path.isEmpty());
    }
    if (head)
        KOVI_FUZZ_CHECK(headerTerminator(bytes) >= 0);
    // A request split where the network may split it: a complete prefix is
    // the same request (extra bytes after the body are never read).
    if (size > 0) {
        const qsizetype cut = qsizetype(data[0]) * bytes.size() / 256;
        const auto early = HttpRequest::parse(bytes.left(cut));
        if (early) {
            KOVI_FUZZ_CHECK(request.has_value());
            KOVI_FUZZ_CHECK(early->body == request->body && early->headers == request->headers);
        }
    }
    (void)parseContentLength(QString::fromUtf8(bytes.left(64)));
    return 0;
}
