#pragma once
// Judges every request on the server thread in a fixed order (Host, origin,
// route, token, content type) as soon as its header block has arrived, then
// hands the complete request to the handler of its route.
#include "Transport.h"
#include "platform/Log.h"
#include "platform/SettingsKey.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

namespace kovi {
class Defaults;
}

namespace kovi::servers {

class McpAccessToken;
class PairingFlow;
class PairingStore;

// POST "/capture" (server thread).
class CaptureHandler {
public:
    virtual ~CaptureHandler() = default;
    virtual void handleCapture(QByteArray body, const ReplyChannel& channel) = 0;
};

// The clip panel and vocabulary routes (server thread; they continue on the
// GUI thread).
class PanelHandler {
public:
    virtual ~PanelHandler() = default;
    virtual void handleClipPanel(const QByteArray& body, bool isUpdate, const ReplyChannel& channel) = 0;
    virtual void handleVocabulary(const ReplyChannel& channel) = 0;
};

// POST "/mcp" once its gates have passed (server thread).
using McpHandler = std::function<void(QByteArray body, const ReplyChannel& channel)>;

struct RouterParts {
    Defaults& defaults;
    PairingStore& pairing;
    McpAccessToken& mcpToken;
    PairingFlow& pairingFlow;
    CaptureHandler& capture;
    PanelHandler& panel;
    QPointer<QObject> gui;                       // GUI-thread object for posted work
    Defaults& markers;                           // where the connected marker is kept
    SettingsKey connectedMarker;                 // its key; set once: no more posts
    std::function<void()> noteExtensionConnected; // GUI thread
    std::function<void()> bringToFront;           // GUI thread
};

class Router final : public RequestHandler {
public:
    explicit Router(RouterParts parts);

    Admission admit(const HttpRequest& head) override;
    void handle(HttpRequest request, int route, const ReplyChannel& channel) override;
    void connectionClosed(quint64 connection) override;

    // The port the Host header must name (known once the server listens).
    void setPort(quint16 port) { m_port = port; }
    // Installed by the AI-client endpoint; without it "/mcp" is not found.
    void setMcpHandler(McpHandler handler) { m_mcp = std::move(handler); }

    bool isAllowedOrigin(const HttpRequest& request);
    // A browser extension's origin (which any local program can also send).
    static bool hasExtensionOrigin(const HttpRequest& request);
    bool isAllowedHost(const HttpRequest& request) const;
    bool isAuthorized(const HttpRequest& request) const;

    static constexpr qint64 kSmallBodyLimit = 1'048'576;
    // Pings, pairing requests and pre-flights need a few hundred bytes.
    static constexpr qint64 kOpenBodyLimit = 4'096;
    static constexpr qint64 kCaptureBodyLimit = 134'217'728;
    static constexpr qint64 kRefusedMcpBodyLimit = 65'536;

private:
    void onGui(std::function<void()> fn) const;

    RouterParts m_parts;
    const QByteArray m_pingReply; // the same bytes for every ping
    std::atomic<quint16> m_port = 0;
    McpHandler m_mcp;
    // Any web page can send these: written once per interval, then summed up.
    log::RepeatLimit m_refusedOrigins{"capture-server", QtInfoMsg, QStringLiteral("rejected request from origin")};
};

} // namespace kovi::servers
