#pragma once
// A small client of an OpenAI-compatible chat server on the loopback address
// (the local vision-language runtime and the user's own model server).
// Blocking; call it from a worker thread. Every request is bounded in time
// and reply size and can be cancelled from another thread.
#include "platform/Result.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

namespace kovi::analysis {

// Error codes of the domain "kovi.analysis.chat".
enum class ChatError {
    NotLoopback = 1, // the server address is not on this machine
    Cancelled,
    Unreachable,     // no connection, or it broke off
    TimedOut,
    TooLarge,        // the reply passed its size limit
    HttpStatus,      // the server answered with an error status
    BadReply,        // the body was not what the protocol promises
};
inline constexpr const char* kChatErrorDomain = "kovi.analysis.chat";
constexpr const char* errorDomain(ChatError) { return kChatErrorDomain; }
inline bool isChatError(const Error& error, ChatError code) { return error.is(code); }

// Prompt and generation figures a server reports with its last chunk.
struct ChatTimings {
    int promptTokens = 0;
    int predictedTokens = 0;
    double promptMs = 0;
    double predictedMs = 0;
};

struct ChatReply {
    QString text;
    std::optional<ChatTimings> timings;
    QString finishReason;
};

// Up to two flags that end a request when either is raised: the owner's
// (shutdown) and the caller's (its analysis was skipped). Made from one flag
// pointer or none.
class CancelFlags {
public:
    CancelFlags(const std::atomic<bool>* first = nullptr, const std::atomic<bool>* second = nullptr)
        : m_first(first), m_second(second)
    {
    }
    bool raised() const { return (m_first && m_first->load()) || (m_second && m_second->load()); }

private:
    const std::atomic<bool>* m_first;
    const std::atomic<bool>* m_second;
};

struct ChatClientOptions {
    int connectTimeoutMs = 5'000;
    int totalTimeoutMs = 180'000;
    qint64 maxReplyBytes = 1 << 20;
};

class ChatClient {
public:
    // baseUrl: "http://127.0.0.1:<port>/v1" or the like. apiKey, when set, is
    // sent as a bearer token and never logged.
    explicit ChatClient(QUrl baseUrl, QString apiKey = {}, ChatClientOptions options = {});

    // Whether the address names this machine (127.0.0.0/8, ::1 or "localhost").
    static bool isLoopback(const QUrl& url);

    // POST <base>/chat/completions with "stream": true; onText gets each text
    // piece as it arrives.
    Result<ChatReply> streamChat(QJsonObject body, CancelFlags cancelled,
                                 const std::function<void(const QString&)>& onText = {}) const;
    // GET or POST of a JSON document at a path below the server's origin
    // ("/v1/models", "/api/show", "/health").
    Result<QJsonDocument> getJson(const QString& path, CancelFlags cancelled = {}) const;
    Result<QJsonDocument> postJson(const QString& path, const QJsonObject& body, CancelFlags cancelled = {}) const;
    // The status of a plain GET (0 when nothing answered).
    int getStatus(const QString& path, int timeoutMs) const;

    const QUrl& baseUrl() const { return m_base; }

    // One request's state, shared with the transfer callbacks.
    struct Exchange;

private:
    Status perform(Exchange& exchange) const;
    QUrl originUrl(const QString& path) const;

    QUrl m_base;
    QString m_apiKey;
    ChatClientOptions m_options;
};

} // namespace kovi::analysis
