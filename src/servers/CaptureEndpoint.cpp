#include "CaptureEndpoint.h"

#include "VideoProbe.h"

#include <QFileInfo>

namespace kovi::servers {

namespace {

// The member as a string when it is one, else nothing.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<QString> textMember(const nlohmann::json& object, const char* name)
{
    const auto text = stringMember(object, name);
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

std::optional<QString> trimmedMember(const nlohmann::json& object, const char* name)
{
    auto text = textMember(object, name);
    if (text)
        *text = text->trimmed();
    return text;
}

std::optional<QUuid> clipIDOf(const nlohmann::json& capture)
{
    const auto text = textMember(capture, "clipID");
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull() || text->size() != 36)
        return std::nullopt;
    return id;
}

// The member's string, moved out of the object to spare a copy of a large
// payload; nothing when it is missing, not a string or over the limit.
std::optional<std::string> takePayload(nlohmann::json& capture, const char* name, size_t limit)
{
    const auto it = capture.find(name);
    if (it == capture.end() || !it->is_string() || it->get_ref<const std::string&>().size() > limit)
        return std::nullopt;
    std::string text = std::move(it->get_ref<std::string&>());
    capture.erase(it);
    return text;
}

} // namespace

CaptureEndpoint::CaptureEndpoint(CaptureSink& sink, QObject* gui) : m_sink(sink), m_gui(gui) {}

QByteArray CaptureEndpoint::decodePayload(const std::string& text)
{
    const size_t marker = text.find("base64,");
    const size_t start = marker == std::string::npos ? 0 : marker + 7;
    return QByteArray::fromBase64(QByteArray::fromRawData(text.data() + start, qsizetype(text.size() - start)));
}

bool CaptureEndpoint::fieldsValid(const nlohmann::json& capture)
{
    static constexpr std::pair<const char*, size_t> limits[] = {
        {"ext", 16}, {"title", 500}, {"note", 100'000}, {"collection", 200}, {"parentCollection", 200}, {"sourceURL", 4096},
    };
    for (const auto& [name, limit] : limits) {
        const auto text = stringMember(capture, name);
        if (text && text->size() > limit)
            return false;
    }
    return true;
}

void CaptureEndpoint::handleCapture(QByteArray body, const ReplyChannel& channel)
{
    auto capture = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    body = QByteArray(); // the parsed copy is all that is needed from here
    const auto type = capture.is_object() ? stringMember(capture, "type") : std::nullopt;
    if (!type || type->size() > 16) {
        channel.send(HttpReply::result(false, "bad json"));
        return;
    }
    const auto clipID = clipIDOf(capture);
    if (*type == "link")
        channel.send(captureLink(capture, clipID));
    else if (*type == "image")
        channel.send(captureImage(capture, clipID));
    else if (*type == "video")
        channel.send(captureVideo(capture, clipID));
    else
        channel.send(HttpReply::result(false, "unknown type"));
}

HttpReply CaptureEndpoint::captureLink(const nlohmann::json& capture, const std::optional<QUuid>& clipID)
{
    const auto text = stringMember(capture, "url");
    if (!text || text->size() > 4096)
        return HttpReply::result(false, "bad url");
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return HttpReply::result(false, "bad url");
    storeFavicon(capture, QString::fromStdString(*text));
    const QUuid id = clipID.value_or(QUuid::createUuid());
    onGui([this, url, id] { m_sink.saveLink(url, id, {}); });
    return HttpReply::result(true, "saved link");
}

HttpReply CaptureEndpoint::captureImage(nlohmann::json& capture, const std::optional<QUuid>& clipID)
{
    QByteArray bytes;
    {
        const auto text = takePayload(capture, "imageData", kImageTextLimit);
        if (!text)
            return HttpReply::result(false, "bad image");
        bytes = decodePayload(*text);
    }
    const auto extension = m_sink.validateImage(bytes);
    if (!extension.ok() || !fieldsValid(capture))
        return HttpReply::result(false, "bad image");
    storeFavicon(capture, textMember(capture, "sourceURL"));
    // The file is on disk before the extension hears "saved image"; only the
    // clip's save may finish later.
    const auto path = m_sink.writeImageFile(bytes, extension.value());
    if (!path.ok())
        return HttpReply::message(status::internalError, false, "save failed");
    ImageCapture image;
    image.filePath = path.value();
    image.fileName = QFileInfo(path.value()).fileName();
    image.clipID = clipID;
    image.title = trimmedMember(capture, "title");
    image.note = trimmedMember(capture, "note");
    image.sourceURL = trimmedMember(capture, "sourceURL");
    image.collection = textMember(capture, "collection");
    image.parentCollection = textMember(capture, "parentCollection");
    onGui([this, image] { m_sink.saveImage(image, {}); });
    return HttpReply::result(true, "saved image");
}

HttpReply CaptureEndpoint::captureVideo(nlohmann::json& capture, const std::optional<QUuid>& clipID)
{
    VideoCapture video;
    {
        const auto text = takePayload(capture, "videoData", kVideoTextLimit);
        if (!text)
            return HttpReply::result(false, "bad video");
        video.bytes = decodePayload(*text);
    }
    const auto extension = probeVideoExtension(video.bytes);
    if (!extension || !fieldsValid(capture))
        return HttpReply::result(false, "bad video");
    storeFavicon(capture, textMember(capture, "sourceURL"));
    video.extension = *extension;
    video.clipID = clipID;
    video.note = textMember(capture, "note");
    video.sourceURL = textMember(capture, "sourceURL");
    video.collection = textMember(capture, "collection");
    video.parentCollection = textMember(capture, "parentCollection");
    onGui([this, video = std::move(video)] { m_sink.saveVideo(video, {}); });
    return HttpReply::result(true, "saved video");
}

void CaptureEndpoint::storeFavicon(const nlohmann::json& capture, const std::optional<QString>& pageAddress)
{
    const auto text = stringMember(capture, "favicon");
    if (!text || text->size() > 1'400'000)
        return;
    const QByteArray bytes = decodePayload(*text);
    if (bytes.isEmpty() || bytes.size() > 1'000'000)
        return;
    m_sink.storeFavicon(bytes, pageAddress.value_or(QString()));
}

void CaptureEndpoint::onGui(std::function<void()> fn)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, std::move(fn), Qt::QueuedConnection);
}

} // namespace kovi::servers
