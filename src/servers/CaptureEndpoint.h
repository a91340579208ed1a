#pragma once
// POST "/capture": checks a link, image or video capture on a pool of its
// own (decoding and checking a large capture must not hold up the server
// thread), keeps its favicon, writes an image file before answering, and
// queues the clip's save on the GUI thread. The extension hears "saved …"
// once the capture is accepted for saving.
#include "CaptureSink.h"
#include "Router.h"

#include <QPointer>
#include <QThreadPool>
#include <nlohmann/json.hpp>

namespace kovi::servers {

class CaptureEndpoint final : public CaptureHandler {
public:
    // gui: an object on the GUI thread; saves are posted to it.
    CaptureEndpoint(CaptureSink& sink, QObject* gui);
    ~CaptureEndpoint() override;

    void handleCapture(QByteArray body, const ReplyChannel& channel) override;
    // The reply to one capture body, checked on the calling thread (what
    // handleCapture runs on its pool).
    HttpReply answer(const QByteArray& body);
    // Waits for the captures being checked; their replies may be dropped.
    void drain();

    // The bytes of a data URL or bare Base64 text (after the first
    // "base64,"), characters outside the alphabet skipped.
    static QByteArray decodePayload(QByteArrayView text);
    // Whether each optional text member is within its byte limit.
    static bool fieldsValid(const nlohmann::json& capture);

    static constexpr size_t kImageTextLimit = 36'700'160;
    static constexpr size_t kVideoTextLimit = 130'023'424;

    // A media member cut out of a capture body: its text (a view into the
    // body) and the body without it.
    struct Lifted {
        const char* name = nullptr;
        QByteArrayView text;
        QByteArray rest;
    };
    static Lifted liftPayload(const QByteArray& body);

private:
    HttpReply answer(nlohmann::json& capture, const Lifted& lifted);
    // The decoded media of the member, from the lifted text when it was cut
    // out; nothing when missing, not a string or over the limit.
    static std::optional<QByteArray> payload(nlohmann::json& capture, const Lifted& lifted, const char* name,
                                             size_t limit);
    HttpReply captureLink(const nlohmann::json& capture, const std::optional<QUuid>& clipID);
    HttpReply captureImage(nlohmann::json& capture, const Lifted& lifted, const std::optional<QUuid>& clipID);
    HttpReply captureVideo(nlohmann::json& capture, const Lifted& lifted, const std::optional<QUuid>& clipID);
    void storeFavicon(const nlohmann::json& capture, const std::optional<QString>& pageAddress);
    void onGui(std::function<void()> fn);

    CaptureSink& m_sink;
    QPointer<QObject> m_gui;
    QThreadPool m_pool;
};

} // namespace kovi::servers
