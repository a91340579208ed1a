// The capture JSON a browser extension posts to "/capture": the payload cut
// out of the body, the rest parsed, its members checked, its media decoded
// and probed, on this thread (no pool, no event loop). Saves are not carried
// out (no GUI object is given).
#include "FuzzSupport.h"
#include "servers/CaptureEndpoint.h"
#include "servers/ReplyChannel.h"

using namespace kovi;
using namespace kovi::servers;

namespace {

class AcceptingSink final : public CaptureSink {
public:
    Result<QString> validateImage(const QByteArray& bytes) override
    {
        if (bytes.isEmpty())
            return Error{QStringLiteral("Fuzz"), 1, QStringLiteral("empty")};
        return QStringLiteral("png");
    }
    Result<QString> writeImageFile(const QByteArray&, const QString& extension) override
    {
        return QStringLiteral("/nonexistent/CAPTURE-web.") + extension;
    }
    void storeFavicon(const QByteArray&, const QString&) override {}
    void saveLink(const QUrl&, const QUuid&, SaveDone) override {}
    void saveImage(const ImageCapture&, SaveDone) override {}
    void saveVideo(const VideoCapture&, SaveDone) override {}
};

struct Endpoint {
    AcceptingSink sink;
    CaptureEndpoint endpoint{sink, nullptr};
};

Endpoint* endpoint = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    endpoint = new Endpoint;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // The lifted payload is a view into the body: it must lie inside it, and
    // the body without it must be exactly the rest.
    const auto lifted = CaptureEndpoint::liftPayload(body);
    if (lifted.name) {
        KOVI_FUZZ_CHECK(lifted.text.data() >= body.constData());
        KOVI_FUZZ_CHECK(lifted.text.data() + lifted.text.size() <= body.constData() + body.size());
        KOVI_FUZZ_CHECK(lifted.rest.size() + lifted.text.size() == body.size());
    }
    const HttpReply reply = endpoint->endpoint.answer(body);
    KOVI_FUZZ_CHECK(!reply.status.isEmpty());
    return 0;
}
