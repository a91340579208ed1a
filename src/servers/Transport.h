#pragma once
// The capture server's listener and connections, on the server's own thread:
// accepts at most a fixed number of connections at once, gives each a
// deadline for its complete request, reads the request in bounded chunks,
// lets the request handler judge its header block before the body is read
// (answering "Expect: 100-continue" once it is accepted), and hands the
// complete request over. One request per connection; every reply closes it,
// after the unread rest of a refused body is drained. A failed bind is
// retried with back-off.
//
// Requests without a valid token cannot lock out those with one: their
// bodies are small and must keep a minimum rate, they hold only a share of
// the slots, and when every slot is taken a new connection replaces the
// slowest of them (or the oldest connection that has not sent its head).
//
// Connections are plain non-blocking sockets in one epoll set: a connection
// is an entry in a map, its deadline a time stamp swept by one timer for
// all, so that a short exchange costs little more than its system calls.
#include "HttpRequest.h"
#include "ReplyChannel.h"
#include "ServerConfig.h"
#include "platform/Log.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <map>
#include <memory>

namespace kovi {
class Clock;
}

namespace kovi::servers {

class SocketPoller;

// What the handler decides from a request's header block.
struct Admission {
    std::optional<HttpReply> refusal; // answer now, read no body
    qint64 bodyLimit = 0;             // largest body the route takes
    int route = 0;                    // handed back with the complete request
    bool authenticated = false;       // the request carries a valid token
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // On the server thread, once the header block has arrived.
    virtual Admission admit(const HttpRequest& head) = 0;
    // On the server thread, once the body has arrived. Answers exactly once
    // through the channel, now or later.
    virtual void handle(HttpRequest request, int route, const ReplyChannel& channel) = 0;
    // On the server thread: a connection closed, or was closed, before its
    // answer was written (an answer still to come goes nowhere).
    virtual void connectionClosed(quint64 /*connection*/) {}
};

class Transport : public QObject {
    Q_OBJECT
public:
    Transport(const ServerConfig& config, RequestHandler& handler, Clock& clock);
    ~Transport() override;

    // Binds 127.0.0.1 at the configured port; on failure retries later.
    // Called on the server thread.
    void start();
    // Writes the reply and closes the connection once it is sent (server
    // thread); dropped when the connection is gone.
    void writeReply(quint64 connection, const QByteArray& bytes);
    std::shared_ptr<TransportHandle> handle() const { return m_handle; }
    // Any thread.
    int activeConnections() const { return m_active.load(); }

signals:
    void listening(quint16 port);
    void bindFailed(const QString& error, qint64 retryInMs);

private:
    struct Connection {
        int fd = -1;
        quint16 peerPort = 0;
        QByteArray buffer;
        HttpRequest head; // once judged
        bool judged = false;
        bool parsed = false;   // delivered or refused: no more request bytes wanted
        bool replied = false;  // the reply is queued; close once it is out
        bool watched = false;  // in the epoll set
        bool writeShut = false; // the reply is out and our side is shut; still draining
        quint32 interest = 0;  // what the epoll set waits for
        qint64 discardRemaining = 0; // body bytes to drop after a refusal
        qsizetype bodyStart = 0;
        qint64 contentLength = 0;
        int route = 0;
        bool authenticated = false;  // judged to carry a valid token
        qint64 judgedAtMs = 0;       // clock time the head was judged
        qint64 bodyReceived = 0;     // body bytes read or drained since then
        qint64 deadlineMs = 0;       // clock time by which the request must be complete
        QByteArray output;           // reply bytes not yet sent
        qsizetype outputSent = 0;
    };
    using Connections = std::map<quint64, Connection>; // in order of acceptance, thus of deadline

    void tryListen();
    void scheduleRetry(const QString& error);
    void onReady(quint64 key, bool readable, bool writable, bool peerClosed);
    void acceptPending();
    void accept(int fd, quint16 peerPort);
    // Makes room for a new connection; false when every slot is held by a
    // request with a valid token.
    bool makeRoom();
    // Closes the oldest connection whose header block has not arrived.
    bool evictOldestWithoutHead();
    // Closes the unauthenticated connection (other than `keep`) whose body
    // arrives slowest.
    bool evictSlowestUnauthenticated(quint64 keep = 0);
    int unauthenticatedReaders() const;
    // When a connection still reading without a token falls below the
    // minimum body rate if nothing more arrives; 0 when no rate applies.
    qint64 rateDeadline(const Connection& c) const;
    // Reads what has arrived; false when the connection is gone.
    bool readAvailable(quint64 id, Connection& c);
    bool readInto(quint64 id, Connection& c, char* into, qint64 max, qint64& got);
    // The steps of one read; each returns false when the connection is done.
    bool judgeHead(quint64 id, Connection& c);
    bool deliverIfComplete(quint64 id, Connection& c);
    // Answers now; the unread rest of the body (unless the client waits for
    // a 100 Continue and so sends none) is read and dropped after the reply.
    void refuse(quint64 id, Connection& c, const HttpReply& reply, qint64 unreadBody = 0, bool awaitsContinue = false);
    // Sends what it can of the queued reply; closes once all is out and
    // nothing is left to drain. False when the connection is gone.
    bool flush(quint64 id, Connection& c);
    bool isReading(const Connection& c) const { return !c.parsed || c.discardRemaining > 0; }
    void watch(quint64 id, Connection& c);
    void armDeadlineSweep();
    void rearmDeadlineSweep();
    void sweepDeadlines();
    void forget(quint64 id);
    void closeListener();

    ServerConfig m_config;
    RequestHandler& m_handler;
    Clock& m_clock;
    std::unique_ptr<SocketPoller> m_poller;
    int m_listener = -1;
    bool m_started = false;
    std::shared_ptr<TransportHandle> m_handle;
    Connections m_connections;
    std::atomic_int m_active{0}; // m_connections.size(), for other threads
    quint64 m_nextId = 1;
    qint64 m_retryMs = 0;
    quint64 m_sweepTimer = 0; // the one deadline timer, while connections read
    QByteArray m_scratch;     // where dropped bytes are read to
    // What clients can repeat without end is written once per interval, then summed up.
    struct LogLines {
        explicit LogLines(Clock& clock);
        log::RepeatLimit acceptFailed, refused, evictedWithoutHead, evictedSlowest, unwatchable, overDeadline, tooSlow;
    };
    std::unique_ptr<LogLines> m_lines;
};

} // namespace kovi::servers
