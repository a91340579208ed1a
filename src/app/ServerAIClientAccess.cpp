/*
 * Answers requests for AI-client set-up from the server's settings model, which is fetched anew in
 * each call and may be null. Without it, the plain getters return an empty string or nullopt, and
 * the two Result methods return the notRunning error.
 */
#include "ServerAIClientAccess.h"

#include "CaptureServerHost.h"
#include "servers/ServerSettingsModel.h"

namespace kovi::app {

namespace {
enum class ServerError { notRunning = 1, bundleNotWritten, noSnippet };
constexpr const char* errorDomain(ServerError) { return "CaptureServer"; }

Error serverNotRunning()
{
    return Error{ServerError::notRunning, QObject::tr("Kovi's local server isn't running.")};
}
} // namespace

QString ServerAIClientAccess::cliCommand()
{
    auto* server = m_host.settings();
    return server ? server->cliCommand() : QString();
}

QString ServerAIClientAccess::tomlSnippet()
{
    auto* server = m_host.settings();
    return server ? server->tomlSnippet() : QString();
}

QString ServerAIClientAccess::jsonSnippet()
{
    auto* server = m_host.settings();
    return server ? server->jsonSnippet() : QString();
}

Result<QString> ServerAIClientAccess::stdioSnippet()
{
    auto* server = m_host.settings();
    if (!server)
        return serverNotRunning();
    const QString snippet = server->stdioSnippet();
    // An empty snippet means failure, and the model's bundleError() supplies the reason.
    if (snippet.isEmpty())
        return Error{ServerError::noSnippet, server->bundleError()};
    return snippet;
}

Result<QString> ServerAIClientAccess::writeBundle()
{
    auto* server = m_host.settings();
    if (!server)
        return serverNotRunning();
    const QString path = server->writeBundle();
    // The same convention: an empty path means that no bundle was written.
    if (path.isEmpty())
        return Error{ServerError::bundleNotWritten, server->bundleError()};
    return path;
}

// Does nothing when there is no settings model, and the caller is not told.
void ServerAIClientAccess::resetAccessToken()
{
    if (auto* server = m_host.settings())
        server->resetAccessToken();
}

std::optional<QDateTime> ServerAIClientAccess::lastAccessDate()
{
    auto* server = m_host.settings();
    // No model and an invalid date both give nullopt, so callers never receive an invalid
    // QDateTime.
    if (!server || !server->lastAiAccess().isValid())
        return std::nullopt;
    return server->lastAiAccess();
}

QString ServerAIClientAccess::lastClient()
{
    auto* server = m_host.settings();
    return server ? server->lastAiClient() : QString();
}

} // namespace kovi::app
