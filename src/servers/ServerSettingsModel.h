#pragma once
// What the settings window shows and does for the loopback server: the
// server's state (listening, or the bind failure), the extension pairing
// (last browser, date, reset), the AI-client access token with its set-up
// texts, reset and bundle, and the AI-access switch. GUI thread.
#include <QDateTime>
#include <QObject>
#include <QString>

namespace kovi::servers {

class CaptureServer;

class ServerSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverState READ serverState NOTIFY serverStateChanged)
    Q_PROPERTY(QString bindError READ bindError NOTIFY serverStateChanged)
    Q_PROPERTY(int port READ port NOTIFY serverStateChanged)
    Q_PROPERTY(QString pairedBrowser READ pairedBrowser NOTIFY pairingChanged)
    Q_PROPERTY(QDateTime lastPairingDate READ lastPairingDate NOTIFY pairingChanged)
    Q_PROPERTY(bool aiAccessEnabled READ aiAccessEnabled WRITE setAiAccessEnabled NOTIFY aiAccessChanged)
    Q_PROPERTY(QString lastAiClient READ lastAiClient NOTIFY aiAccessChanged)
    Q_PROPERTY(QDateTime lastAiAccess READ lastAiAccess NOTIFY aiAccessChanged)
public:
    // version: the application's version written into the bundle.
    ServerSettingsModel(CaptureServer& server, QString version, QObject* parent = nullptr);

    // "listening", "bindFailed" or "stopped".
    QString serverState() const;
    QString bindError() const;
    // Why the server does not serve, for the settings: the program holding
    // its port, or the bind error; empty while it listens.
    QString serverProblem() const;
    int port() const;

    // "No browser paired yet" when nothing is paired.
    QString pairedBrowser() const;
    QDateTime lastPairingDate() const;
    Q_INVOKABLE void resetPairing();

    bool aiAccessEnabled() const;
    void setAiAccessEnabled(bool enabled);
    QString lastAiClient() const;
    QDateTime lastAiAccess() const;

    // The set-up texts with the current token (made when none exists).
    Q_INVOKABLE QString accessToken() const;
    Q_INVOKABLE QString cliCommand() const;
    Q_INVOKABLE QString tomlSnippet() const;
    Q_INVOKABLE QString jsonSnippet() const;
    // The stdio bridge's client settings, after writing its script into
    // "kovi-mcp-bridge" in the user's data folder; empty with bundleError()
    // set when the script could not be written.
    Q_INVOKABLE QString stdioSnippet();
    Q_INVOKABLE void resetAccessToken();
    // Writes "Kovi.mcpb" with the current token into a new private folder
    // of the temporary location; its path, or an empty text with
    // bundleError() set.
    Q_INVOKABLE QString writeBundle();
    Q_INVOKABLE QString bundleError() const { return m_bundleError; }

signals:
    void serverStateChanged();
    void pairingChanged();
    void aiAccessChanged();
    void accessTokenChanged();

private:
    quint16 endpointPort() const;

    CaptureServer& m_server;
    QString m_version;
    QString m_bundleError;
};

} // namespace kovi::servers
