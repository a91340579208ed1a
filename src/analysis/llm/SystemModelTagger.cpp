/*
 * Asks a model server on this computer for structured JSON answers and turns them into titles,
 * summaries and tags, or into one text field. A prompt goes out once isAvailable has passed: the
 * caller fills a Request, askStructured sends the chat and parses the reply, and for insights
 * askInsights hands the object to decodeClipInsights to check its shape. A clip with an image is
 * tried with the picture first where the model can see, then from text evidence. Settings are
 * fetched through m_settings at call time, so a change needs no new tagger.
 */
#include "SystemModelTagger.h"

#include "SystemModelPrompts.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <cmath>

namespace kovi::analysis {

// One chat request before it becomes JSON. Callers fill it with brace lists in field order, so
// moving a field, such as swapping prompt and instructions, would still compile but send the wrong
// texts.
struct SystemModelTagger::Request {
    QString prompt;
    QString instructions;
    QJsonObject schema;
    QString schemaName;
    QString imageDataUri;          // empty: text only
    // When empty, the body has no "temperature" key and the server's own default applies.
    std::optional<double> temperature;
};

namespace {

bool wasCancelled(CancelFlags cancelled) { return cancelled.raised(); }

// The picture downsampled to at most the given pixel count, as a JPEG data URI.
struct LoadedImage {
    QString dataUri;
    // Size after scaling and any rotation, used for the log line.
    QSize size;
};

// Gives the image as a data URI, or nothing when the file cannot be read or decoded.
std::optional<LoadedImage> loadImage(const QString& path, int maxPixels)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the model sees a rotated photo upright.
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // The product is taken in 64 bits, as width times height of a huge image can overflow an int.
    // Scaling is set before read(), so the reader delivers the smaller picture directly. Images
    // within the limit are never enlarged.
    if (original.isValid() && qint64(original.width()) * original.height() > maxPixels) {
        // The square root spreads the reduction over both sides and keeps the proportions. With a
        // limit of 2,500,000, a 4000x3000 picture gets a scale of about 0.456 and becomes
        // 1825x1369, which is 2,498,425 pixels. The lower bound of 1 keeps a very thin picture
        // from getting a side of 0.
        const double scale = std::sqrt(double(maxPixels) / (double(original.width()) * original.height()));
        reader.setScaledSize(QSize(std::max(1, int(original.width() * scale)), std::max(1, int(original.height() * scale))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the picture is brought to plain RGB before it is encoded.
    image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 90);
    return LoadedImage{QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64()), image.size()};
}

// A wanted name without a tag also matches its ":latest" entry: "foo" accepts "foo" and
// "foo:latest" but not "foo:7b". A wanted name with a colon must match exactly.
bool sameModel(const QString& listed, const QString& wanted)
{
    return listed == wanted || (!wanted.contains(QLatin1Char(':')) && listed == wanted + QStringLiteral(":latest"));
}

} // namespace

std::optional<ClipInsights> decodeClipInsights(const QJsonObject& object)
{
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue summary = object.value(QLatin1String("summary"));
    const QJsonValue tags = object.value(QLatin1String("tags"));
    // A missing key yields an undefined value, which fails these checks just like a wrong type. An
    // empty tags array passes.
    if (!title.isString() || !summary.isString() || !tags.isArray())
        return std::nullopt;
    QStringList tagTexts;
    for (const QJsonValue& tag : tags.toArray()) {
        // One tag that is not a text rejects the whole reply rather than being skipped, so the
        // caller sees a failure and can fall back.
        if (!tag.isString())
            return std::nullopt;
        tagTexts.append(tag.toString());
    }
    return boundedInsights(ClipInsights{title.toString(), summary.toString(), tagTexts});
}

SystemModelTagger::SystemModelTagger(std::function<SystemModelSettings()> settings, ChatClientOptions options)
    : m_settings(std::move(settings)), m_options(options)
{
}

// Builds a new client for each request from the settings passed in, so the address matches the
// ones the caller is working with.
ChatClient SystemModelTagger::client(const SystemModelSettings& settings) const
{
    return ChatClient(settings.baseUrl, {}, m_options);
}

bool SystemModelTagger::isAvailable(CancelFlags cancelled) const
{
    const SystemModelSettings settings = m_settings();
    // Stops before any request when no model is named or the address is not on this computer,
    // which keeps clip contents from being sent elsewhere.
    if (settings.model.isEmpty() || !ChatClient::isLoopback(settings.baseUrl))
        return false;
    QUrl models = settings.baseUrl;
    // The path is built on the base URL's own path: "/v1" becomes "/v1/models".
    const Result<QJsonDocument> listed = client(settings).getJson(models.path() + QStringLiteral("/models"), cancelled);
    if (!listed.ok())
        return false;
    // A reply without a "data" array reads as an empty list, so the loop does not run and the
    // model counts as unavailable.
    for (const QJsonValue& entry : listed.value().object().value(QLatin1String("data")).toArray())
        if (sameModel(entry.toObject().value(QLatin1String("id")).toString(), settings.model))
            return true;
    return false;
}

// Asks for the model's capabilities at a path from the server root, not below the base URL's path.
// A server that does not know this request counts as unable to see, which sends clips down the
// text path. It makes no loopback check itself; clipInsights calls it after isAvailable.
bool SystemModelTagger::supportsVision(CancelFlags cancelled) const
{
    const SystemModelSettings settings = m_settings();
    const Result<QJsonDocument> shown = client(settings).postJson(
        QStringLiteral("/api/show"), QJsonObject{{QStringLiteral("model"), settings.model}}, cancelled);
    if (!shown.ok())
        return false;
    const QJsonArray capabilities = shown.value().object().value(QLatin1String("capabilities")).toArray();
    return capabilities.contains(QJsonValue(QStringLiteral("vision")));
}

// Sends one system and one user message and parses the streamed answer as a single JSON object.
// Transport errors are passed on unchanged; an answer that is not an object becomes BadReply.
Result<QJsonObject> SystemModelTagger::askStructured(const Request& request, const SystemModelSettings& settings,
                                                     CancelFlags cancelled) const
{
    QJsonArray userContent{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), request.prompt}}};
    if (!request.imageDataUri.isEmpty())
        userContent.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image_url")},
            {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), request.imageDataUri}}}});
    // The schema goes out twice, as text in the system message and in response_format, so a server
    // that ignores response_format still shows the model the wanted form.
    const QString schemaText = QString::fromUtf8(QJsonDocument(request.schema).toJson(QJsonDocument::Compact));
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"),
                     request.instructions + QStringLiteral("\nAnswer with one JSON object matching this schema: ")
                         + schemaText}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userContent}}};
    QJsonObject body{
        {QStringLiteral("model"), settings.model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("max_tokens"), kMaxResponseTokens},
        {QStringLiteral("response_format"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                     {QStringLiteral("json_schema"), QJsonObject{{QStringLiteral("name"), request.schemaName},
                                                                 {QStringLiteral("schema"), request.schema}}}}}};
    if (request.temperature)
        body.insert(QStringLiteral("temperature"), *request.temperature);
    const Result<ChatReply> reply = client(settings).streamChat(body, cancelled);
    if (!reply.ok())
        return reply.error();
    const QByteArray text = reply.value().text.trimmed().toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // The whole trimmed answer must be one object. Words around the JSON, an array at the top
    // level or an answer cut off at kMaxResponseTokens all end here.
    if (!document.isObject())
        return Error{ChatError::BadReply, QStringLiteral("The model's answer did not match the requested form.")};
    return document.object();
}

// Needs a request whose schema has the fields decodeClipInsights reads. A wrong shape gives the
// same BadReply as unparsable text, so callers handle both alike.
Result<ClipInsights> SystemModelTagger::askInsights(const Request& request, const SystemModelSettings& settings,
                                                    CancelFlags cancelled) const
{
    const Result<QJsonObject> object = askStructured(request, settings, cancelled);
    if (!object.ok())
        return object.error();
    if (auto insights = decodeClipInsights(object.value()))
        return *insights;
    return Error{ChatError::BadReply, QStringLiteral("The model's answer did not match the requested form.")};
}

std::optional<SystemModelAnswer> SystemModelTagger::clipInsights(const TaggingEvidence& evidence,
                                                                 CancelFlags cancelled) const
{
    if (!isAvailable(cancelled))
        return std::nullopt;
    const SystemModelSettings settings = m_settings();
    const InsightsEvidence prompts{evidence.title, evidence.recognizedText, evidence.labelNames, evidence.vocabulary};
    // Without an image path the capability request is skipped.
    if (!evidence.imagePath.isEmpty() && supportsVision(cancelled)) {
        const std::optional<LoadedImage> image = loadImage(evidence.imagePath, kMaxImagePixels);
        if (!image) {
            KOVI_LOG_INFO("fm").noquote() << "could not decode" << log::redact(QFileInfo(evidence.imagePath).fileName())
                                          + QStringLiteral("; text-only");
        } else {
            // Logs sizes and counts, not the recognised text or labels themselves. The character
            // count stops at 800, so a text of 3000 characters is logged as 800.
            KOVI_LOG_INFO("fm").noquote()
                << QStringLiteral("prompting with image %1x%2 px, %3 OCR chars, %4 labels")
                       .arg(image->size.width())
                       .arg(image->size.height())
                       .arg(std::min<qsizetype>(evidence.recognizedText.trimmed().size(), 800))
                       .arg(evidence.labelNames.size());
            // The picture request fixes the temperature at 0.0, while the text request below
            // leaves it to the server.
            const Request request{visionInsightsPrompt(prompts), imageInstructions(), clipInsightsSchema(),
                                  QStringLiteral("ClipInsights"), image->dataUri, 0.0};
            const Result<ClipInsights> answer = askInsights(request, settings, cancelled);
            // The flag in the answer tells the caller whether the picture was used: true here,
            // false on the text path.
            if (answer.ok())
                return SystemModelAnswer{answer.value(), true};
            // A cancel must not start the second, text-only request. Both checks are needed, as
            // the flag may be raised while the request fails with another error.
            if (wasCancelled(cancelled) || isChatError(answer.error(), ChatError::Cancelled))
                return std::nullopt;
            KOVI_LOG_INFO("fm").noquote() << "vision path failed, retrying text-only:" << answer.error().description();
        }
    }
    // Reached when there is no image, the model cannot see, the picture could not be decoded or
    // the picture request failed.
    const Request request{evidenceInsightsPrompt(prompts), textOnlyInstructions(), clipInsightsSchema(),
                          QStringLiteral("ClipInsights"), QString(), std::nullopt};
    const Result<ClipInsights> answer = askInsights(request, settings, cancelled);
    if (answer.ok())
        return SystemModelAnswer{answer.value(), false};
    KOVI_LOG_INFO("fm").noquote() << "text path failed:" << answer.error().description();
    return std::nullopt;
}

std::optional<ClipInsights> SystemModelTagger::noteInsights(const QString& text, CancelFlags cancelled) const
{
    // The word count comes first, so a note of three words costs no request to the server.
    if (splitIntoWords(text).size() < 4 || !isAvailable(cancelled))
        return std::nullopt;
    const Request request{noteInsightsPrompt(text), noteInstructions(), clipInsightsSchema(),
                          QStringLiteral("ClipInsights"), QString(), std::nullopt};
    const Result<ClipInsights> answer = askInsights(request, m_settings(), cancelled);
    return answer.ok() ? std::optional<ClipInsights>(answer.value()) : std::nullopt;
}

std::optional<QString> SystemModelTagger::respondText(const QString& prompt, const QString& instructions,
                                                      const QString& field, const QString& fieldDescription,
                                                      CancelFlags cancelled) const
{
    if (!isAvailable(cancelled))
        return std::nullopt;
    // The schema is built around the caller's field name, and the same name is used below to read
    // the reply.
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{field, QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                         {QStringLiteral("description"), fieldDescription}}}}},
        {QStringLiteral("required"), QJsonArray{field}}};
    const Request request{prompt, instructions, schema, QStringLiteral("GeneratedPrompt"), QString(), std::nullopt};
    const Result<QJsonObject> object = askStructured(request, m_settings(), cancelled);
    if (!object.ok())
        return std::nullopt;
    const QJsonValue value = object.value().value(field);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // A field of nothing but spaces counts as no answer; longer texts are cut to their first 4000
    // characters.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text.left(4000));
}

} // namespace kovi::analysis
