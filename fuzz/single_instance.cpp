// Messages to the running Kovi over the single-instance channel, as any
// process of this user may send them: the frame read from the socket, then
// the request read as a forwarded command line; the answer's reader too.
#include "FuzzSupport.h"
#include "app/ForwardRequest.h"
#include "platform/SingleInstanceChannel.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

using namespace kovi;

namespace {

struct Primary {
    QTemporaryDir folder;
    SingleInstanceChannel channel{folder.path()};
    bool handled = false;
};

Primary* primary = nullptr;

void settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    primary = new Primary;
    if (!primary->folder.isValid() || primary->channel.claim() != SingleInstanceChannel::Role::primary)
        abort();
    const bool listening = primary->channel.listen([](const QByteArray& request) -> std::optional<QByteArray> {
        primary->handled = true;
        const auto forwarded = app::ForwardRequest::fromJson(request);
        if (!forwarded)
            return std::nullopt;
        KOVI_FUZZ_CHECK(app::ForwardRequest::fromJson(forwarded->toJson()) == forwarded);
        return app::ForwardAnswer{forwarded->links + forwarded->files}.toJson();
    });
    if (!listening)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // What a secondary reads back from the primary.
    if (const auto answer = app::ForwardAnswer::fromJson(bytes))
        KOVI_FUZZ_CHECK(app::ForwardAnswer::fromJson(answer->toJson()) == answer);

    // The same bytes sent raw, and sent as one well-formed frame.
    QByteArray framed(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(bytes.size()), framed.data());
    framed += bytes;
    for (const QByteArray& wire : {bytes, framed}) {
        primary->handled = false;
        QLocalSocket client;
        client.connectToServer(primary->channel.socketPath());
        if (!client.waitForConnected(1000))
            abort();
        client.write(wire);
        client.waitForBytesWritten(1000);
        for (int i = 0; i < 50 && !primary->handled && client.state() == QLocalSocket::ConnectedState; ++i)
            settle(1);
        client.abort();
        settle(2);
    }
    return 0;
}
