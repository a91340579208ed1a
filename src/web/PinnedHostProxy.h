#pragma once
// A small HTTP proxy on the loopback address that carries every link-preview
// download. For each request it resolves the target host itself, refuses the
// request unless every address is public, and connects to one of exactly the
// addresses it checked, so a second lookup cannot swap in a private address.
//
// It accepts "CONNECT host:port" tunnels and absolute "http://" requests,
// only from clients that present this run's random credential in
// Proxy-Authorization (Basic, user "kovi"). A client's connection carries
// one request after another (keep-alive) as long as each answer's end is
// known from its framing; a tunnel or an answer that ends by closing ends
// the connection.
//
// Other local processes can connect too, so a client is held to a short
// deadline for its header, refused as soon as a wrong credential shows in
// it, and kept in a pool of its own until it has shown the right one: a
// connection that arrives while that pool is full pushes out its oldest
// member, and requests that authenticated have their own cap.
//
// All sockets are served by one poll loop on a thread of its own; lookups
// that may wait on the network run on a small pool so that a slow resolver
// never stalls the relay (literal addresses and tables are answered on the
// loop). The body of an answer on a kept connection passes from socket to
// socket through a kernel pipe, without a copy in the proxy.
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kovi::web {

class HostResolver;

class PinnedHostProxy {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Options {
        int maxClients = 16;        // requests that showed the credential, at once
        int maxPendingClients = 16; // connections that have not shown it yet
        int headerTimeoutMs = 5'000; // for a whole request header, and for an idle kept connection
        int tunnelLifetimeMs = 300'000; // hard lifetime of one request or tunnel
        int connectTimeoutMs = 10'000;  // per upstream address tried
        // The loop's clock (steady_clock::now when empty); tests move it by hand.
        std::function<TimePoint()> now;
    };

    PinnedHostProxy(const HostResolver& resolver, Options options);
    explicit PinnedHostProxy(const HostResolver& resolver) : PinnedHostProxy(resolver, Options{}) {}
    ~PinnedHostProxy();
    PinnedHostProxy(const PinnedHostProxy&) = delete;
    PinnedHostProxy& operator=(const PinnedHostProxy&) = delete;

    // The listening port, starting the listener on first use. Nothing when the
    // listener cannot be started; the next call tries again.
    std::optional<quint16> startedPort();

    // "kovi:<token>" for clients that take a user and password (libcurl).
    QByteArray credential() const { return m_credential; }
    // The Proxy-Authorization value a client must send.
    QByteArray authorizationValue() const;

    // Client connections held, authenticated or not.
    int activeClients() const { return m_active.load(); }

    // Makes the loop look at its deadlines now (after its clock was moved).
    void wake();

    struct HostPort {
        QString host; // lower case, IPv6 without brackets
        quint16 port = 0;
    };
    // "host:port" or "[v6]:port" of a request target; the default port when
    // none is written (none for CONNECT). Nothing when invalid.
    static std::optional<HostPort> parseHostPort(const QString& text, std::optional<quint16> defaultPort);

private:
    struct Client;
    struct Resolved;
    struct PollSet;

    TimePoint now() const;
    bool startListener(); // under m_mutex
    void loop();
    int listenerFd();
    int fillPollSet(PollSet& set, int listenFd);
    bool waitForEvents(PollSet& set, int timeoutMs);
    void drainWake();
    void serviceListener(const PollSet& set, int listenFd);
    void applyFinishedLookups();
    void serviceSockets(const PollSet& set);
    void enforceDeadlines();
    void dropReleased();

    void acceptClients(int listenFd);
    void makeRoomForPending();
    void awaitHeader(Client& c);
    void readHeader(Client& c);
    bool shownWrongCredential(const Client& c) const;
    void handleHeader(Client& c, qsizetype blankLine);
    bool parseRequestTarget(Client& c, const std::vector<QByteArrayView>& lines, qsizetype blankLine);
    void startResolving(Client& c);
    void onResolved(Client& c, std::optional<std::vector<QHostAddress>> addresses);
    void connectUpstream(Client& c);
    void connectSettled(Client& c);
    void nextAttempt(Client& c);
    void upstreamReady(Client& c);
    void relay(Client& c);
    void relayResponse(Client& c);
    bool takeResponseHead(Client& c);
    void finishResponse(Client& c);
    void flushReply(Client& c);
    void respond(Client& c, const char* status);
    void release(Client& c);

    const HostResolver& m_resolver;
    const Options m_options;
    const QByteArray m_credential;
    const QByteArray m_authorization;

    std::mutex m_mutex; // guards the listener fields below
    int m_listenFd = -1;
    std::optional<quint16> m_port;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    std::mutex m_resolvedMutex;
    std::vector<Resolved> m_resolved;
    QThreadPool m_lookups;

    // Loop-thread state.
    std::vector<std::unique_ptr<Client>> m_clients;
    quint64 m_nextClientId = 1;
    std::atomic<int> m_active{0};
};

} // namespace kovi::web
