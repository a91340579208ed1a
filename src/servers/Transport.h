#pragma once
// The capture server's listener and connections, on the server's own thread:
// accepts at most a fixed number of connections at once, gives each a
// deadline for its complete request, reads the request in bounded chunks,
// lets the request handler judge its header block before the body is read,
// and hands the complete request over. One request per connection; every
// reply closes it. A failed bind is retried with back-off.
#include "HttpRequest.h"
#include "ReplyChannel.h"
#include "ServerConfig.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kovi {
class Clock;
}

namespace kovi::servers {

// What the handler decides from a request's header block.
struct Admission {
    std::optional<HttpReply> refusal; // answer now, read no body
    qint64 bodyLimit = 0;             // largest body the route takes
    int route = 0;                    // handed back with the complete request
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // On the server thread, once the header block has arrived.
    virtual Admission admit(const HttpRequest& head) = 0;
    // On the server thread, once the body has arrived. Answers exactly once
    // through the channel, now or later.
    virtual void handle(HttpRequest request, int route, const ReplyChannel& channel) = 0;
};

class Transport : public QObject {
    Q_OBJECT
public:
    Transport(const ServerConfig& config, RequestHandler& handler, Clock& clock);
    ~Transport() override;

    // Binds 127.0.0.1 at the configured port; on failure retries later.
    void start();
    void writeReply(quint64 connection, const QByteArray& bytes);
    std::shared_ptr<TransportHandle> handle() const { return m_handle; }
    int activeConnections() const { return int(m_connections.size()); }

signals:
    void listening(quint16 port);
    void bindFailed(const QString& error, qint64 retryInMs);

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        HttpRequest head; // once judged
        bool judged = false;
        bool parsed = false;
        bool hopeless = false; // a head that can never parse
        qint64 discardRemaining = 0; // body bytes to drop after a refusal
        qsizetype bodyStart = 0;
        qint64 contentLength = 0;
        int route = 0;
        quint64 deadline = 0;
    };

    void tryListen();
    void acceptPending();
    void accept(QTcpSocket* socket);
    void readAvailable(quint64 id);
    // The steps of one read; each returns false when the connection is done.
    bool judgeHead(quint64 id, Connection& c);
    bool deliverIfComplete(quint64 id, Connection& c);
    void refuse(quint64 id, const HttpReply& reply, qint64 unreadBody = 0);
    void deadlinePassed(quint64 id);
    void forget(quint64 id);

    ServerConfig m_config;
    RequestHandler& m_handler;
    Clock& m_clock;
    QTcpServer* m_server = nullptr;
    std::shared_ptr<TransportHandle> m_handle;
    QHash<quint64, Connection> m_connections;
    quint64 m_nextId = 1;
    qint64 m_retryMs = 0;
};

} // namespace kovi::servers
