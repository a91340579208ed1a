#pragma once
// A small HTTP proxy on the loopback address that carries every link-preview
// download. For each request it resolves the target host itself, refuses the
// request unless every address is public, and connects to one of exactly the
// addresses it checked, so a second lookup cannot swap in a private address.
//
// It accepts "CONNECT host:port" tunnels and absolute "http://" requests, one
// request per client connection, and only from clients that present this
// run's random credential in Proxy-Authorization (Basic, user "kovi").
// All sockets are served by one poll loop on a thread of its own; lookups run
// on a small pool so that a slow resolver never stalls the relay.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kovi::web {

class HostResolver;

class PinnedHostProxy {
public:
    struct Options {
        int maxClients = 16;
        int tunnelLifetimeMs = 300'000; // hard lifetime of one client connection
        int connectTimeoutMs = 10'000;  // per upstream address tried
    };

    PinnedHostProxy(const HostResolver& resolver, Options options);
    explicit PinnedHostProxy(const HostResolver& resolver) : PinnedHostProxy(resolver, Options{}) {}
    ~PinnedHostProxy();
    PinnedHostProxy(const PinnedHostProxy&) = delete;
    PinnedHostProxy& operator=(const PinnedHostProxy&) = delete;

    // The process-wide proxy over the system resolver, created on first use
    // and kept for the life of the process.
    static PinnedHostProxy& shared();

    // The listening port, starting the listener on first use. Nothing when the
    // listener cannot be started; the next call tries again.
    std::optional<quint16> startedPort();

    // "kovi:<token>" for clients that take a user and password (libcurl).
    QByteArray credential() const { return m_credential; }
    // The Proxy-Authorization value a client must send.
    QByteArray authorizationValue() const;

    // Client connections admitted and not yet released.
    int activeClients() const { return m_active.load(); }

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

    void loop();
    void wake();
    bool startListener(); // under m_mutex
    void acceptClients(int listenFd);
    void readHeader(Client& c);
    void handleHeader(Client& c, qsizetype blankLine);
    void startResolving(Client& c);
    void onResolved(Client& c, std::optional<std::vector<QHostAddress>> addresses);
    void connectUpstream(Client& c);
    void nextAttempt(Client& c);
    void upstreamReady(Client& c);
    void relay(Client& c);
    void flushReply(Client& c);
    void respond(Client& c, const char* status);
    void release(Client& c);

    const HostResolver& m_resolver;
    const Options m_options;
    const QByteArray m_credential;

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
