#pragma once
// The one access token of the AI-client endpoint ("vexel-mcp-" and 32
// hexadecimal digits), kept in the settings under "mcpToken", and the record
// of the last AI access. Thread-safe: the token is made under one lock, so
// two first uses get the same token. The token is never logged.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::servers {

class McpAccessToken {
public:
    McpAccessToken(Defaults& defaults, Clock& clock);

    // The stored token; a new one is made and kept when none (or an empty or
    // malformed one) is stored.
    QString current();
    // Replaces the token with a fresh one ("Reset Access Token").
    QString reset();
    static QString generate();

    // Notes an "initialize" or "tools/call": the client's name when given
    // and non-empty, and the moment.
    void recordAccess(const std::optional<QString>& clientName);
    std::optional<QDateTime> lastAccessDate() const;
    std::optional<QString> lastClient() const;


private:
    void logEvent(const char* event) const;

    Defaults& m_defaults;
    Clock& m_clock;
    QMutex m_mutex;
};

} // namespace kovi::servers
