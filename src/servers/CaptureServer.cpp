/*
 * Assembles the capture server and runs its transport on a thread of its own. The constructor
 * builds pairing, access token, capture endpoint, panel and router; start then creates the
 * transport, moves it to the thread and posts its start there. The transport's signals come back
 * as queued calls, so state, port and error text change on this object's thread before
 * stateChanged is emitted. Shutdown goes the other way: captures are drained, the transport is
 * deleted on its thread, and then the thread ends.
 */
#include "CaptureServer.h"

#include "CaptureEndpoint.h"
#include "ClipPanel.h"
#include "PairingFlow.h"
#include "Transport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

namespace kovi::servers {

CaptureServer::CaptureServer(CaptureServerParts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    // A clock passed in is used without being owned; otherwise this object keeps its own one alive
    // for the parts that refer to it.
    if (!m_parts.serverClock) {
        m_ownServerClock = std::make_unique<SystemClock>();
        m_parts.serverClock = m_ownServerClock.get();
    }
    // A pairing is approved on the server thread; its notice belongs to the
    // GUI thread.
    QPointer<CaptureServer> self(this);
    m_pairing = std::make_unique<PairingStore>(m_parts.defaults, m_parts.clock, [self] {
        if (self)
            QMetaObject::invokeMethod(self, [self] { if (self->m_parts.progressChanged) self->m_parts.progressChanged(); }, Qt::QueuedConnection);
    });
    m_mcpToken = std::make_unique<McpAccessToken>(m_parts.defaults, m_parts.clock);
    m_pairingFlow = std::make_unique<PairingFlow>(*m_pairing, m_parts.prompt, *m_parts.serverClock, m_parts.clock, this,
                                                  m_parts.bringToFront, m_parts.findPeer, m_parts.identify);
    if (!m_parts.findListener)
        m_parts.findListener = [](quint16 port) { return platform::listenerOwner(port); };
    m_capture = std::make_unique<CaptureEndpoint>(m_parts.sink, this);
    m_panel = std::make_unique<ClipPanel>(m_parts.mainContext, m_parts.clock, this);
    // The router is given the objects above by reference, so they have to exist first. The last
    // callback ties a connecting extension to noteExtensionConnected.
    m_router = std::make_unique<Router>(RouterParts{m_parts.defaults, *m_pairing, *m_mcpToken, *m_pairingFlow, *m_capture,
                                                    *m_panel, this, m_parts.defaults, SettingsKey::ExtensionConnected,
                                                    [this] { noteExtensionConnected(); },
                                                    m_parts.bringToFront});
    m_thread.setObjectName(QStringLiteral("capture-server"));
}

CaptureServer::~CaptureServer()
{
    // Captures being checked finish first; their replies go nowhere once the
    // transport is gone.
    m_capture->drain();
    // The transport belongs to the server thread, so it is deleted there. The blocking call needs
    // that thread's event loop still running, which is why quit comes after it. If start was not
    // called there is no transport, and quit and wait have nothing to end.
    if (m_transport)
        QMetaObject::invokeMethod(m_transport, [t = m_transport] { delete t; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CaptureServer::setMcpHandler(McpHandler handler) { m_router->setMcpHandler(std::move(handler)); }

int CaptureServer::activeConnections() const { return m_transport ? m_transport->activeConnections() : 0; }

void CaptureServer::start()
{
    // A repeated call does nothing while a transport exists, which prevents a second listener and
    // duplicate connections.
    if (m_transport)
        return;
    // Created without a parent, because Qt refuses to move an object with a parent to another
    // thread.
    m_transport = new Transport(m_parts.config, *m_router, *m_parts.serverClock);
    m_transport->moveToThread(&m_thread);
    // The Host rule needs the port before the first request is read.
    connect(m_transport, &Transport::listening, m_transport, [router = m_router.get()](quint16 port) { router->setPort(port); },
            Qt::DirectConnection);
    // With this as the receiver the handler runs on this object's thread. Success also clears what
    // an earlier failure left in the error and holder texts.
    connect(m_transport, &Transport::listening, this, [this](quint16 port) {
        m_state = State::listening;
        m_port = port;
        m_bindError.clear();
        m_portHolder.clear();
        emit stateChanged();
    });
    // Who holds the port is read from /proc on the server thread, then shown.
    QPointer<CaptureServer> self(this);
    // The port and the finder are copied into the handler, so the lookup on the server thread
    // doesn't read m_parts. With port 0 there is no fixed port to look up, and the holder text
    // stays empty, as it does when no owner is found.
    connect(m_transport, &Transport::bindFailed, m_transport,
            [self, port = m_parts.config.port, find = m_parts.findListener](const QString& error, qint64) {
                const auto holder = port ? find(port) : std::nullopt;
                const QString text = holder ? describeHolder(holder) : QString();
                QMetaObject::invokeMethod(self, [self, error, text] {
                    if (!self)
                        return;
                    self->m_state = State::bindFailed;
                    self->m_bindError = error;
                    self->m_portHolder = text;
                    emit self->stateChanged();
                }, Qt::QueuedConnection);
            }, Qt::DirectConnection);
    // Set before the thread starts, so the router has the configured port until the listening
    // signal brings the actual one.
    m_router->setPort(m_parts.config.port);
    m_thread.start();
    // Posted instead of called, so that start runs on the transport's thread.
    QMetaObject::invokeMethod(m_transport, [t = m_transport] { t->start(); }, Qt::QueuedConnection);
}

QString CaptureServer::describeHolder(const std::optional<platform::SocketOwner>& holder)
{
    if (!holder)
        return QStringLiteral("another program");
    if (!holder->isThisUser())
        return QStringLiteral("a program of another user (user ID %1)").arg(holder->uid);
    const QString program = holder->programName();
    if (program.isEmpty())
        return QStringLiteral("another program");
    const QString where = holder->executable.isEmpty() ? QString() : holder->executable + QStringLiteral(", ");
    // For program demo at /opt/demo with process ID 42 this gives “demo” (/opt/demo, process 42);
    // without a known path it gives “demo” (process 42).
    return QStringLiteral("\u201c%1\u201d (%2process %3)").arg(program, where).arg(holder->pid);
}

void CaptureServer::noteExtensionConnected()
{
    // The stored flag makes this a one-time step: later connections return here without another
    // write or notice. It is set before progressChanged, so a callback that reads the setting sees
    // the new value.
    if (m_parts.defaults.boolValue(SettingsKey::ExtensionConnected))
        return;
    m_parts.defaults.setValue(SettingsKey::ExtensionConnected, true);
    if (m_parts.progressChanged)
        m_parts.progressChanged();
}

} // namespace kovi::servers
