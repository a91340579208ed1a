/*
 * Feeds the settings window from the capture server and passes the user's choices back. The
 * getters keep no copies: each asks the server, its pairing, its token or the stored settings
 * again, and the signals only say when to read anew. The set-up texts are built on demand from the
 * current token and the configured port. Only the version and the last error of writing a file are
 * held here.
 */
#include "ServerSettingsModel.h"

#include "CaptureServer.h"
#include "McpSetup.h"
#include "platform/Defaults.h"

#include <QStandardPaths>

namespace kovi::servers {

// The server is kept by reference, so it must outlive this object.
ServerSettingsModel::ServerSettingsModel(CaptureServer& server, QString version, QObject* parent)
    : QObject(parent), m_server(server), m_version(std::move(version))
{
    connect(&server, &CaptureServer::stateChanged, this, &ServerSettingsModel::serverStateChanged);
    // One settings store reports every key, so the key decides which properties are announced as
    // changed; other keys are ignored.
    connect(&server.defaults(), &Defaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::CapturePairingToken || key == SettingsKey::CapturePairingLastClient
            || key == SettingsKey::CapturePairingLastDate)
            emit pairingChanged();
        else if (key == SettingsKey::McpEnabled || key == SettingsKey::McpToken || key == SettingsKey::McpLastAccess
                 || key == SettingsKey::McpLastClient)
            emit aiAccessChanged();
        // Not part of the chain above: a new token announces both aiAccessChanged and
        // accessTokenChanged, while McpLastClient, for instance, announces only the former.
        if (key == SettingsKey::McpToken)
            emit accessTokenChanged();
    });
}

QString ServerSettingsModel::serverState() const
{
    switch (m_server.state()) {
    case CaptureServer::State::listening: return QStringLiteral("listening");
    case CaptureServer::State::bindFailed: return QStringLiteral("bindFailed");
    case CaptureServer::State::stopped: break;
    }
    return QStringLiteral("stopped");
}

QString ServerSettingsModel::bindError() const { return m_server.bindError(); }

QString ServerSettingsModel::serverProblem() const
{
    if (m_server.state() != CaptureServer::State::bindFailed)
        return {};
    const quint16 port = m_server.configuredPort();
    // The holder's name is filled in last, so a "%1" inside it stays as it is and is not taken for
    // a placeholder.
    if (!m_server.portHolder().isEmpty())
        return QStringLiteral("Port %1 is taken by %2, so the extension and AI apps can't reach Kovi. Kovi takes "
                              "the port as soon as that program lets it go.")
            .arg(port)
            .arg(m_server.portHolder());
    return QStringLiteral("Kovi's local server couldn't use port %1 (%2), so the extension and AI apps can't reach "
                          "Kovi. It tries again shortly.")
        .arg(port)
        .arg(m_server.bindError());
}
int ServerSettingsModel::port() const { return m_server.port(); }

QString ServerSettingsModel::pairedBrowser() const
{
    return m_server.pairing().lastClient().value_or(QStringLiteral("No browser paired yet"));
}

QDateTime ServerSettingsModel::lastPairingDate() const { return m_server.pairing().lastDate().value_or(QDateTime()); }
void ServerSettingsModel::resetPairing() { m_server.pairing().revoke(); }

bool ServerSettingsModel::aiAccessEnabled() const { return m_server.defaults().boolValue(SettingsKey::McpEnabled); }
void ServerSettingsModel::setAiAccessEnabled(bool enabled)
{
    // No signal is emitted here: aiAccessChanged follows when the store reports the key as
    // changed.
    m_server.defaults().setValue(SettingsKey::McpEnabled, enabled);
}
QString ServerSettingsModel::lastAiClient() const { return m_server.mcpToken().lastClient().value_or(QString()); }
QDateTime ServerSettingsModel::lastAiAccess() const { return m_server.mcpToken().lastAccessDate().value_or(QDateTime()); }

// The same port that serverProblem() names, so the set-up texts and the error message agree.
quint16 ServerSettingsModel::endpointPort() const { return m_server.configuredPort(); }

QString ServerSettingsModel::accessToken() const { return m_server.mcpToken().current(); }
QString ServerSettingsModel::cliCommand() const { return McpSetup::cliCommand(accessToken(), endpointPort()); }
QString ServerSettingsModel::tomlSnippet() const { return McpSetup::tomlSnippet(accessToken(), endpointPort()); }
QString ServerSettingsModel::jsonSnippet() const { return McpSetup::jsonSnippet(accessToken(), endpointPort()); }
QString ServerSettingsModel::stdioSnippet()
{
    // The script is written again on every call, and before the snippet is built, because the
    // snippet needs the script's path.
    const auto script = McpSetup::writeBridgeScript(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kovi-mcp-bridge"));
    // writeBundle() shares this text and success clears it, so bundleError() speaks only of the
    // latest of the two calls and has to be read before the next one.
    m_bundleError = script.ok() ? QString() : script.error().description();
    return script.ok() ? McpSetup::stdioSnippet(accessToken(), endpointPort(), script.value()) : QString();
}

void ServerSettingsModel::resetAccessToken() { m_server.mcpToken().reset(); }

QString ServerSettingsModel::writeBundle()
{
    const auto path = McpSetup::writeBundle(accessToken(), m_version,
                                            QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    m_bundleError = path.ok() ? QString() : path.error().description();
    return path.ok() ? path.value() : QString();
}

} // namespace kovi::servers
