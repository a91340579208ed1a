/*
 * Sends HTTP requests to a chat server on this machine through libcurl and turns the answers into
 * replies, JSON documents or status numbers. Each request fills an Exchange and hands it to
 * perform, which runs one blocking transfer; onBody and onTransferInfo get the same Exchange back
 * as their user pointer. A streamed body goes through ServerSentEvents into a ChunkReader, other
 * bodies collect in the received buffer. The Exchange and what it points to live on the caller's
 * stack until perform returns.
 */
#include "ChatClient.h"

#include "ServerSentEvents.h"
#include "platform/WebAddress.h"

#include <QJsonArray>
#include <curl/curl.h>

namespace kovi::analysis {

namespace {

Error chatError(ChatError code, const QString& message)
{
    return Error{code, message};
}

// The text piece and the figures a streamed chunk may carry.
struct ChunkReader {
    ChatReply reply;
    std::function<void(const QString&)> onText;
    bool done = false;
    bool malformed = false;

    void take(const QByteArray& data)
    {
        // [DONE] is the end marker of the stream and not JSON, so it has to be caught before the
        // parser would count it as malformed.
        if (data.trimmed() == "[DONE]") {
            done = true;
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(data);
        if (!document.isObject()) {
            malformed = true;
            return;
        }
        const QJsonObject chunk = document.object();
        const QJsonArray choices = chunk.value(QLatin1String("choices")).toArray();
        if (!choices.isEmpty()) {
            // Only the first choice is read. For example,
            // {"choices":[{"delta":{"content":"Hi"},"finish_reason":null}]} adds "Hi" and leaves
            // finishReason alone, because null is not a string. A chunk without choices skips this
            // block but may still carry timings.
            const QJsonObject choice = choices.first().toObject();
            const QString piece = choice.value(QLatin1String("delta")).toObject().value(QLatin1String("content")).toString();
            if (!piece.isEmpty()) {
                reply.text += piece;
                if (onText)
                    onText(piece);
            }
            const QJsonValue finish = choice.value(QLatin1String("finish_reason"));
            if (finish.isString())
                reply.finishReason = finish.toString();
        }
        const QJsonObject timings = chunk.value(QLatin1String("timings")).toObject();
        if (!timings.isEmpty()) {
            ChatTimings t;
            t.promptTokens = timings.value(QLatin1String("prompt_n")).toInt();
            t.predictedTokens = timings.value(QLatin1String("predicted_n")).toInt();
            t.promptMs = timings.value(QLatin1String("prompt_ms")).toDouble();
            t.predictedMs = timings.value(QLatin1String("predicted_ms")).toDouble();
            reply.timings = t;
        }
    }
};

} // namespace

struct ChatClient::Exchange {
    QUrl url;
    QByteArray body;     // empty: GET
    int timeoutMs = 0;
    qint64 maxBytes = 0;
    CancelFlags cancelled;
    // Streaming: events go to the reader instead of the buffer.
    ServerSentEvents* events = nullptr;
    // Must be set whenever events is set, as onBody uses it without a check.
    ChunkReader* reader = nullptr;

    QByteArray received;
    qint64 receivedBytes = 0;
    bool tooLarge = false;
    long status = 0;
};

namespace {

// Body callback of libcurl. A return value other than the number of bytes offered ends the
// transfer, so returning 0 is how the size limit stops it; tooLarge then tells perform the real
// cause.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<ChatClient::Exchange*>(user);
    const size_t bytes = size * count;
    x->receivedBytes += qint64(bytes);
    // Counts raw body bytes, streamed or not. With a limit of 1048576, a body of exactly that size
    // passes and one more byte ends the transfer.
    if (x->receivedBytes > x->maxBytes) {
        x->tooLarge = true;
        return 0;
    }
    const QByteArray piece(data, qsizetype(bytes));
    if (x->events) {
        for (const QByteArray& event : x->events->feed(piece))
            x->reader->take(event);
    } else {
        x->received.append(piece);
    }
    return bytes;
}

// Progress callback of libcurl, where a raised cancel flag is noticed during a transfer. A nonzero
// return ends it with CURLE_ABORTED_BY_CALLBACK.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* x = static_cast<ChatClient::Exchange*>(user);
    return x->cancelled.raised() ? 1 : 0;
}

} // namespace

ChatClient::ChatClient(QUrl baseUrl, QString apiKey, ChatClientOptions options)
    : m_base(std::move(baseUrl)), m_apiKey(std::move(apiKey)), m_options(options)
{
}

bool ChatClient::isLoopback(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") && url.userInfo().isEmpty() && platform::isLoopbackHost(url.host());
}

QUrl ChatClient::originUrl(const QString& path) const
{
    // Keeps scheme, host and port but replaces the whole path and drops a query: with a base path
    // of /v1, asking for /health gives /health and not /v1/health.
    QUrl url = m_base;
    url.setPath(path);
    url.setQuery(QString());
    return url;
}

Status ChatClient::perform(Exchange& x) const
{
    // Checked here because every request passes through perform, and before anything is sent, so
    // that neither the body nor the key goes to another host.
    if (!isLoopback(x.url))
        return chatError(ChatError::NotLoopback, QStringLiteral("The model server must be on this computer."));
    CURL* curl = curl_easy_init();
    if (!curl)
        return chatError(ChatError::Unreachable, QStringLiteral("Could not start a request."));
    const QByteArray target = x.url.toEncoded();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
    QByteArray authorization;
    if (!m_apiKey.isEmpty()) {
        authorization = "Authorization: Bearer " + m_apiKey.toUtf8();
        headers = curl_slist_append(headers, authorization.constData());
    }
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // Redirects are not followed, since their target would not have passed the loopback check
    // above. A 3xx answer therefore ends as HttpStatus below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy string also overrides proxy settings from the environment, which could
    // otherwise carry a loopback request elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(x.timeoutMs));
    if (!x.body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer here, so x.body must not change before curl_easy_perform
        // returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, x.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(x.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    // The value 0 turns progress reports on; without it onTransferInfo is not called and a cancel
    // goes unnoticed until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kovi");
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &x.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // The order of these checks matters. A raised flag wins even over a completed transfer, and
    // tooLarge must come before the general code check, because stopping in onBody surfaces as a
    // write error that would read as Unreachable.
    if (code == CURLE_ABORTED_BY_CALLBACK || x.cancelled.raised())
        return chatError(ChatError::Cancelled, QStringLiteral("The request was cancelled."));
    if (x.tooLarge)
        return chatError(ChatError::TooLarge, QStringLiteral("The model's reply was too long."));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return chatError(ChatError::TimedOut, QStringLiteral("The model took too long to answer."));
    if (code != CURLE_OK)
        return chatError(ChatError::Unreachable, QStringLiteral("The model server could not be reached (%1).")
                                                     .arg(QString::fromUtf8(curl_easy_strerror(code))));
    if (x.status < 200 || x.status >= 300)
        return chatError(ChatError::HttpStatus, QStringLiteral("The model server answered with status %1.").arg(x.status));
    return Status::success();
}

Result<ChatReply> ChatClient::streamChat(QJsonObject body, CancelFlags cancelled,
                                         const std::function<void(const QString&)>& onText) const
{
    body.insert(QStringLiteral("stream"), true);
    body.insert(QStringLiteral("stream_options"), QJsonObject{{QStringLiteral("include_usage"), true}});
    ServerSentEvents events;
    ChunkReader reader;
    reader.onText = onText;
    Exchange x;
    QUrl url = m_base;
    url.setPath(m_base.path() + QStringLiteral("/chat/completions"));
    x.url = url;
    x.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    x.timeoutMs = m_options.totalTimeoutMs;
    x.maxBytes = m_options.maxReplyBytes;
    x.cancelled = cancelled;
    x.events = &events;
    x.reader = &reader;
    const Status status = perform(x);
    if (!status.ok())
        return status.error();
    for (const QByteArray& event : events.finish())
        reader.take(event);
    // One unreadable chunk spoils the whole reply. Otherwise either [DONE] or a finish reason is
    // enough to show that the stream ran to its end. Pieces already passed to onText are not taken
    // back when this fails.
    if (reader.malformed || (!reader.done && reader.reply.finishReason.isEmpty()))
        return chatError(ChatError::BadReply, QStringLiteral("The model's reply broke off."));
    return std::move(reader.reply);
}

Result<QJsonDocument> ChatClient::getJson(const QString& path, CancelFlags cancelled) const
{
    // The empty body makes perform leave out the POST options, and libcurl then sends a GET.
    return postJson(path, {}, cancelled);
}

Result<QJsonDocument> ChatClient::postJson(const QString& path, const QJsonObject& body,
                                           CancelFlags cancelled) const
{
    Exchange x;
    x.url = originUrl(path);
    if (!body.isEmpty())
        x.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    x.timeoutMs = m_options.totalTimeoutMs;
    x.maxBytes = m_options.maxReplyBytes;
    x.cancelled = cancelled;
    const Status status = perform(x);
    if (!status.ok())
        return status.error();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(x.received, &error);
    if (error.error != QJsonParseError::NoError)
        return chatError(ChatError::BadReply, QStringLiteral("The model server's answer was not JSON."));
    return document;
}

int ChatClient::getStatus(const QString& path, int timeoutMs) const
{
    Exchange x;
    x.url = originUrl(path);
    x.timeoutMs = timeoutMs;
    x.maxBytes = 64 * 1024;
    const Status status = perform(x);
    // An answer with an error status is still an answer: 503 returns 503, while a timeout, a
    // refused connection or a body above 65536 bytes returns 0.
    if (status.ok() || isChatError(status.error(), ChatError::HttpStatus))
        return int(x.status);
    return 0;
}

} // namespace kovi::analysis
