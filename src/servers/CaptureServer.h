#pragma once
// The loopback server on 127.0.0.1 through which paired browser extensions
// save captures and edit clips and AI clients reach "/mcp". It serves on its
// own thread with its own event loop; store and dialog work runs on the GUI
// thread, where this object lives. Its state (listening, or the bind failure
// with its retry) is shown by the settings window.
#include "PairingFlow.h"
#include "PairingStore.h"
#include "McpAccessToken.h"
#include "Router.h"
#include "ServerConfig.h"

#include <QObject>
#include <QThread>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::os {
class Context;
}

namespace kovi::servers {

class CaptureEndpoint;
class CaptureSink;
class ClipPanel;
class PairingFlow;
class PairingPrompt;

struct CaptureServerParts {
    Defaults& defaults;
    Clock& clock;              // GUI-thread timers and dates
    os::Context& mainContext;  // the library's main context
    CaptureSink& sink;
    PairingPrompt& prompt;
    std::function<void()> bringToFront;     // GUI thread: raise (or create) the main window
    std::function<void()> progressChanged;  // GUI thread: "setupProgressDidChange"
    ServerConfig config = {};
    Clock* serverClock = nullptr; // the server thread's clock; none: a system clock of its own
    PeerLookup findPeer = {};     // who connected; none: the system's socket tables
    ProgramIdentifier identify = {}; // what that program is; none: its package, Flatpak or Snap
    // Who listens on a port Kovi could not take; none: the socket tables.
    std::function<std::optional<platform::SocketOwner>(quint16 port)> findListener = {};
};

class CaptureServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString bindError READ bindError NOTIFY stateChanged)
    Q_PROPERTY(QString portHolder READ portHolder NOTIFY stateChanged)
    Q_PROPERTY(int port READ port NOTIFY stateChanged)
public:
    enum class State { stopped, listening, bindFailed };
    Q_ENUM(State)

    explicit CaptureServer(CaptureServerParts parts, QObject* parent = nullptr);
    ~CaptureServer() override;

    // Starts the server thread and binds; a failed bind is retried.
    void start();

    State state() const { return m_state; }
    QString bindError() const { return m_bindError; }
    // While the bind fails because the port is taken: the program holding
    // it ("“python3” (/usr/bin/python3, process 4242)", "a program of
    // another user (user ID 1001)", "another program"); else empty.
    QString portHolder() const { return m_portHolder; }
    static QString describeHolder(const std::optional<platform::SocketOwner>& holder);
    int port() const { return m_port; }
    // Connections open now (any thread).
    int activeConnections() const;

    // The port clients are told (the configured one; 53127 in the product).
    quint16 configuredPort() const { return m_parts.config.port ? m_parts.config.port : quint16(m_port); }
    Defaults& defaults() { return m_parts.defaults; }

    PairingStore& pairing() { return *m_pairing; }
    McpAccessToken& mcpToken() { return *m_mcpToken; }
    // The AI-client endpoint's handler, called on the server thread. Install
    // before start().
    void setMcpHandler(McpHandler handler);

    // "discovery.extensionConnected": set on the first ping.
    void noteExtensionConnected();

signals:
    void stateChanged();

private:
    CaptureServerParts m_parts;
    std::unique_ptr<Clock> m_ownServerClock;
    std::unique_ptr<PairingStore> m_pairing;
    std::unique_ptr<McpAccessToken> m_mcpToken;
    std::unique_ptr<PairingFlow> m_pairingFlow;
    std::unique_ptr<CaptureEndpoint> m_capture;
    std::unique_ptr<ClipPanel> m_panel;
    std::unique_ptr<Router> m_router;
    QThread m_thread;
    class Transport* m_transport = nullptr;
    State m_state = State::stopped;
    QString m_bindError;
    QString m_portHolder;
    int m_port = 0;
};

} // namespace kovi::servers
