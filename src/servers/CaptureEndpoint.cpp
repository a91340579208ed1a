/*
 * Answers capture requests by cutting the large media text out of the body, parsing the small
 * remainder as JSON and branching on the capture's type. handleCapture moves the work to the pool,
 * where answer runs liftPayload, the parser and then one of the capture methods. These check their
 * input before handing anything to the sink, and post the final save through onGui, so a reply
 * doesn't wait for that save. The lifted text is a view into the request body, which therefore has
 * to stay alive and unchanged until answer returns.
 */
#include "CaptureEndpoint.h"

#include "VideoProbe.h"
#include "platform/BoundedJson.h"
#include "store/ClipKinds.h"
#include "web/AddressRules.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <cstring>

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

// The length test admits just the bare 36-character form; QUuid would also parse the 38-character
// one in braces. A malformed or null ID counts as absent and does not fail the capture.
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
    // The limit is inclusive and counts the encoded text in bytes. It is checked before the move,
    // so an oversized member stays in the object.
    const auto it = capture.find(name);
    if (it == capture.end() || !it->is_string() || it->get_ref<const std::string&>().size() > limit)
        return std::nullopt;
    std::string text = std::move(it->get_ref<std::string&>());
    capture.erase(it);
    return text;
}

// The result can equal b.size(), so callers test the bound before they read the byte.
qsizetype skipSpace(const QByteArray& b, qsizetype i)
{
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r'))
        ++i;
    return i;
}

// The end (closing quote) of the string whose content starts at i; -1 when
// unterminated. escaped tells whether it holds an escape sequence.
qsizetype stringEnd(const QByteArray& b, qsizetype i, bool& escaped)
{
    escaped = false;
    for (; i < b.size(); ++i) {
        // Skipping the byte after a backslash keeps an escaped quote from ending the string. For
        // content a\"b" starting at 0, the quote at 2 is passed over and 4 is returned, with
        // escaped set.
        if (b[i] == '\\') {
            escaped = true;
            ++i;
        } else if (b[i] == '"') {
            return i;
        }
    }
    return -1;
}

// The content range of the last top-level member `name` of a JSON object
// when its value is a string without escapes (Base64 and data URLs have
// none); nothing otherwise.
std::optional<std::pair<qsizetype, qsizetype>> plainStringMember(const QByteArray& b, QByteArrayView name)
{
    // Offsets are half-open and leave out the quotes: for {"a":"xy"} and the name a, the result is
    // 6 and 8. Strings are skipped whole, so braces and commas inside them don't disturb the depth
    // count.
    qsizetype i = skipSpace(b, 0);
    if (i >= b.size() || b[i] != '{')
        return std::nullopt;
    std::optional<std::pair<qsizetype, qsizetype>> found;
    int depth = 0;
    bool expectKey = false;
    while (i < b.size()) {
        const char c = b[i];
        if (c == '"') {
            bool escaped = false;
            const qsizetype end = stringEnd(b, i + 1, escaped);
            if (end < 0)
                return std::nullopt;
            if (depth == 1 && expectKey) {
                // Cleared until the next top-level comma, so that a string in value position is
                // not mistaken for a member name.
                expectKey = false;
                const bool isName = !escaped && QByteArrayView(b.constData() + i + 1, end - i - 1) == name;
                qsizetype k = skipSpace(b, end + 1);
                if (isName && k < b.size() && b[k] == ':') {
                    k = skipSpace(b, k + 1);
                    if (k < b.size() && b[k] == '"') {
                        const qsizetype valueEnd = stringEnd(b, k + 1, escaped);
                        if (valueEnd < 0)
                            return std::nullopt;
                        // An escaped value also clears an earlier match, because the last member
                        // of that name decides and its raw bytes would not be its text.
                        found = escaped ? std::nullopt : std::optional(std::pair{k + 1, valueEnd});
                        i = valueEnd + 1;
                        continue;
                    }
                    found.reset(); // a later member of another type wins
                }
            }
            i = end + 1;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == ',' && depth == 1)
            expectKey = true;
        // Tested after the depth was raised, so this is the outermost brace; its first member has
        // no comma before it.
        if (c == '{' && depth == 1)
            expectKey = true;
        ++i;
    }
    return found;
}

} // namespace

CaptureEndpoint::Lifted CaptureEndpoint::liftPayload(const QByteArray& body)
{
    // A capture's media is nearly all of its body. It is read straight from
    // the body instead of through the JSON parser, which would hold it two
    // or three times over; the rest is parsed with the member emptied.
    for (const char* name : {"imageData", "videoData"}) {
        // At most one member is lifted, and imageData is tried first. If a body holds both as
        // plain strings, videoData stays in the rest and goes through the parser.
        const auto range = plainStringMember(body, name);
        if (!range)
            continue;
        Lifted lifted;
        lifted.name = name;
        lifted.text = QByteArrayView(body.constData() + range->first, range->second - range->first);
        // Both quotes are kept, so {"imageData":"QUJD"} becomes {"imageData":""}. The member must
        // still parse as a string, since payload checks for that before it uses the lifted text.
        lifted.rest = body.left(range->first) + body.mid(range->second);
        return lifted;
    }
    return {};
}

// The clamp gives two threads on a single-core machine and four on one with sixteen cores.
CaptureEndpoint::CaptureEndpoint(CaptureSink& sink, QObject* gui) : m_sink(sink), m_gui(gui)
{
    // At most as many captures are checked at once as the machine has cores
    // (a few): each holds its body and decoded media in memory.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
    m_pool.setObjectName(QStringLiteral("capture-check"));
}

// Tasks on the pool use this object and its sink, so they have to end before the members are
// destroyed.
CaptureEndpoint::~CaptureEndpoint() { drain(); }

void CaptureEndpoint::drain() { m_pool.waitForDone(); }

QByteArray CaptureEndpoint::decodePayload(QByteArrayView text)
{
    const qsizetype marker = text.indexOf(QByteArrayView("base64,"));
    // Seven is the length of "base64,". In "data:image/png;base64,QUJD" the marker is at 15, so
    // decoding starts at 22 and gives the bytes ABC. The raw-data wrapper copies nothing and lives
    // only for this call.
    const qsizetype start = marker < 0 ? 0 : marker + 7;
    return QByteArray::fromBase64(QByteArray::fromRawData(text.data() + start, text.size() - start));
}

bool CaptureEndpoint::fieldsValid(const nlohmann::json& capture)
{
    static constexpr std::pair<const char*, size_t> limits[] = {
        {"ext", 16},
        {"title", 500},
        {"note", 100'000},
        {"collection", 200},
        {"parentCollection", 200},
        {"sourceURL", size_t(web::kMaxWebAddressBytes)},
    };
    for (const auto& [name, limit] : limits) {
        // Sizes are UTF-8 bytes, not characters, so 500 bytes of title can be fewer than 500
        // letters. A member that is missing or not a string passes here, and the readers below
        // treat it as absent.
        const auto text = stringMember(capture, name);
        if (text && text->size() > limit)
            return false;
    }
    return true;
}

void CaptureEndpoint::handleCapture(QByteArray body, const ReplyChannel& channel)
{
    // The body is moved into the task and the channel copied, because the caller returns before
    // the task runs. The lambda is mutable so that it can release the body and move the reply out.
    m_pool.start([this, body = std::move(body), channel]() mutable {
        HttpReply reply = answer(body);
        body = QByteArray(); // the capture's memory goes before the reply is written
        channel.send(std::move(reply));
    });
}

HttpReply CaptureEndpoint::answer(const QByteArray& body)
{
    const Lifted lifted = liftPayload(body);
    // A null name means nothing was cut out, and the whole body is parsed.
    const QByteArray& json = lifted.name ? lifted.rest : body;
    auto capture = parseBoundedJson(json);
    return answer(capture, lifted);
}

HttpReply CaptureEndpoint::answer(nlohmann::json& capture, const Lifted& lifted)
{
    // Input that is not a JSON object, and an object whose type is missing, not a string or over
    // 16 bytes, end in the same reply.
    const auto type = capture.is_object() ? stringMember(capture, "type") : std::nullopt;
    if (!type || type->size() > 16)
        return HttpReply::result(false, "bad json");
    const auto clipID = clipIDOf(capture);
    // A capture's type is the raw value of the kind it saves; notes are not captured.
    switch (store::clipKindFromRaw(QString::fromStdString(*type)).value_or(store::ClipKind::Note)) {
    case store::ClipKind::Link: return captureLink(capture, clipID);
    case store::ClipKind::Image: return captureImage(capture, lifted, clipID);
    case store::ClipKind::Video: return captureVideo(capture, lifted, clipID);
    // An unrecognized type arrives here as well, because value_or turns it into Note.
    case store::ClipKind::Note: break;
    }
    return HttpReply::result(false, "unknown type");
}

std::optional<QByteArray> CaptureEndpoint::payload(nlohmann::json& capture, const Lifted& lifted, const char* name,
                                                   size_t limit)
{
    const auto it = capture.find(name);
    if (it == capture.end() || !it->is_string())
        return std::nullopt;
    // The name is compared because the lifted member may be the other one; then the wanted media
    // is still in the parsed object and takePayload gets it.
    if (lifted.name && std::strcmp(lifted.name, name) == 0) {
        if (size_t(lifted.text.size()) > limit)
            return std::nullopt;
        return decodePayload(lifted.text);
    }
    const auto text = takePayload(capture, name, limit);
    if (!text)
        return std::nullopt;
    return decodePayload(*text);
}

HttpReply CaptureEndpoint::captureLink(const nlohmann::json& capture, const std::optional<QUuid>& clipID)
{
    const auto text = stringMember(capture, "url");
    if (!text || qsizetype(text->size()) > web::kMaxWebAddressBytes)
        return HttpReply::result(false, "bad url");
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return HttpReply::result(false, "bad url");
    // Reached once the address has passed, so a rejected link leaves no favicon behind.
    storeFavicon(capture, QString::fromStdString(*text));
    const QUuid id = clipID.value_or(QUuid::createUuid());
    // The URL and ID are captured by value, since the call runs after this method has returned.
    onGui([this, url, id] { m_sink.saveLink(url, id, {}); });
    return HttpReply::result(true, "saved link");
}

HttpReply CaptureEndpoint::captureImage(nlohmann::json& capture, const Lifted& lifted, const std::optional<QUuid>& clipID)
{
    const auto decoded = payload(capture, lifted, "imageData", kImageTextLimit);
    if (!decoded)
        return HttpReply::result(false, "bad image");
    const QByteArray& bytes = *decoded;
    // The file's extension comes from checking the bytes; the capture's own "ext" member is merely
    // checked for length.
    const auto extension = m_sink.validateImage(bytes);
    if (!extension.ok() || !fieldsValid(capture))
        return HttpReply::result(false, "bad image");
    storeFavicon(capture, textMember(capture, "sourceURL"));
    // The file is on disk before the extension hears "saved image"; only the
    // clip's save may finish later.
    const auto path = m_sink.writeImageFile(bytes, extension.value());
    // A failed write is reported as a server error, unlike the rejections above, and no clip save
    // is queued that would point to a missing file.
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

HttpReply CaptureEndpoint::captureVideo(nlohmann::json& capture, const Lifted& lifted, const std::optional<QUuid>& clipID)
{
    VideoCapture video;
    auto decoded = payload(capture, lifted, "videoData", kVideoTextLimit);
    if (!decoded)
        return HttpReply::result(false, "bad video");
    // The decoded bytes are moved here and again into the queued call, which avoids duplicating a
    // large video. Unlike an image, the video is not written before the reply: the bytes travel to
    // the sink with the save.
    video.bytes = std::move(*decoded);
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

// A favicon is optional: one that is missing, too large or undecodable is dropped silently and
// does not change the capture's reply.
void CaptureEndpoint::storeFavicon(const nlohmann::json& capture, const std::optional<QString>& pageAddress)
{
    const auto text = stringMember(capture, "favicon");
    if (!text || text->size() > 1'400'000)
        return;
    const QByteArray bytes = decodePayload(QByteArrayView(text->data(), qsizetype(text->size())));
    // The text limit alone is not enough: 1,400,000 Base64 characters can decode to 1,050,000
    // bytes, which is over this limit.
    if (bytes.isEmpty() || bytes.size() > 1'000'000)
        return;
    m_sink.storeFavicon(bytes, pageAddress.value_or(QString()));
}

// Returns without waiting for fn. If the GUI object is already gone the call is dropped, and Qt
// discards calls still queued for an object when it is destroyed.
void CaptureEndpoint::onGui(std::function<void()> fn)
{
    if (m_gui)
        QMetaObject::invokeMethod(m_gui, std::move(fn), Qt::QueuedConnection);
}

} // namespace kovi::servers
