#include "PinnedHostProxy.h"

#include "AddressRules.h"
#include "HostResolver.h"
#include "ResponseFraming.h"
#include "platform/Log.h"

#include <QRandomGenerator>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovi::web {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kArea = "netpin";
constexpr qsizetype kHeaderLimit = 8192;
constexpr qsizetype kChunk = 65536;
constexpr qsizetype kResponseHeadLimit = 65536;
constexpr int kSpliceBytes = 256 * 1024; // the kernel pipe a body passes through
constexpr qsizetype kHeadPeek = 2048;     // looked at per step of an answer's head

// How many of the n bytes at data belong to a head of which `before` has
// come already: up to its blank line, or all of them while it goes on.
qsizetype headBytes(const QByteArray& before, const char* data, qsizetype n)
{
    // A blank line that starts in what came before ...
    const qsizetype tail = std::min<qsizetype>(before.size(), 3);
    const QByteArray seam = before.right(tail) + QByteArray(data, std::min<qsizetype>(n, 3));
    const qsizetype inSeam = seam.indexOf("\r\n\r\n");
    if (inSeam >= 0)
        return inSeam + 4 - tail;
    // ... or lies in the new bytes.
    const qsizetype blank = QByteArray::fromRawData(data, n).indexOf("\r\n\r\n");
    return blank < 0 ? n : blank + 4;
}

QByteArray randomCredential()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray("kovi:") + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    unsigned diff = unsigned(a.size() ^ b.size());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= unsigned(quint8(a[i]) ^ quint8(b[i]));
    return diff == 0;
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && qstrnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The lines of a request header (without its blank line).
std::vector<QByteArrayView> headerLines(QByteArrayView header)
{
    std::vector<QByteArrayView> lines;
    lines.reserve(16);
    for (qsizetype at = 0;;) {
        const qsizetype end = header.indexOf("\r\n", at);
        if (end < 0) {
            lines.push_back(header.sliced(at));
            return lines;
        }
        lines.push_back(header.sliced(at, end - at));
        at = end + 2;
    }
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct PinnedHostProxy::Resolved {
    quint64 clientId;
    std::optional<std::vector<QHostAddress>> addresses;
};

struct PinnedHostProxy::Client {
    enum class State {
        ReadingHeader, // not admitted yet: the header has not shown the credential
        Resolving,
        Connecting,
        Relaying,   // a tunnel, or a request that ends its connection: bytes both ways
        Responding, // a kept connection's request: the answer is relayed up to its end
        Replying,   // the proxy's own answer, then the end of the connection
        Released
    };

    // Bytes waiting to be written to one side, and whether the side that
    // feeds this direction has ended.
    // The buffer is allocated once per direction and reused for every chunk.
    struct Pipe {
        QByteArray buffer;
        qsizetype offset = 0;
        qsizetype length = 0;
        bool sourceEnded = false;
        bool pending() const { return offset < length; }
        void load(const QByteArray& bytes)
        {
            buffer = bytes;
            offset = 0;
            length = bytes.size();
        }
        enum class Flush { done, blocked, failed };
        // Writes what is pending to fd, as far as it takes it now. flags:
        // more send flags (MSG_MORE when bytes that follow are already here).
        Flush flushTo(int to, int flags = 0)
        {
            while (pending()) {
                const ssize_t n =
                    ::send(to, buffer.constData() + offset, size_t(length - offset), MSG_NOSIGNAL | flags);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return Flush::blocked;
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return Flush::failed;
                offset += n;
            }
            return Flush::done;
        }
    };

    bool busy() const { return state != State::ReadingHeader && state != State::Replying && state != State::Released; }

    quint64 id = 0;
    int fd = -1;
    int upstream = -1;
    State state = State::ReadingHeader;
    quint64 pendingOrder = 0; // when it last began waiting for a header
    TimePoint headerEnd;      // while reading a header
    TimePoint lifetimeEnd;    // otherwise

    QByteArray header;
    QString method;
    HostPort target;
    QByteArray forward; // absolute-http requests only
    bool keepAlive = false; // the connection takes another request after this one

    std::vector<QHostAddress> addresses;
    int attemptIndex = 0;
    TimePoint attemptEnd;

    Pipe toUpstream; // client -> upstream
    Pipe toClient;   // upstream -> client (and replies)
    QByteArray responseHead;
    bool responseHeadDone = false;
    bool headWithBody = false; // the head is to leave with the body's first bytes
    ResponseFraming framing;

    // A kernel pipe that the body of an answer passes through from the
    // server's socket to the client's without being copied into the
    // proxy; made on first use and kept with the connection.
    int pipeEnds[2] = {-1, -1};
    qint64 spliced = 0;     // bytes in it, still to go to the client
    bool noSplice = false;  // the kernel refused: bodies are copied

    // The splice pipe, made when first needed; false when it cannot be had.
    bool splicePipe()
    {
        if (noSplice)
            return false;
        if (pipeEnds[0] >= 0)
            return true;
        if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
            pipeEnds[0] = pipeEnds[1] = -1;
            noSplice = true;
            return false;
        }
        // A larger pipe moves a page in fewer calls; the default one serves too.
        ::fcntl(pipeEnds[1], F_SETPIPE_SZ, kSpliceBytes);
        return true;
    }
    // Passes what waits in the splice pipe on to the client.
    Pipe::Flush flushSpliced()
    {
        while (spliced > 0) {
            const ssize_t n =
                ::splice(pipeEnds[0], nullptr, fd, nullptr, size_t(spliced), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Pipe::Flush::blocked;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Pipe::Flush::failed;
            spliced -= n;
        }
        return Pipe::Flush::done;
    }
};

// The descriptors one round of the loop waits on: the wake event, the
// listener, then each client's sockets.
struct PinnedHostProxy::PollSet {
    std::vector<pollfd> fds;
    std::vector<Client*> owners; // null for the wake event and the listener
    std::vector<bool> isUpstream;
    size_t firstClient = 1;

    void clear()
    {
        fds.clear();
        owners.clear();
        isUpstream.clear();
    }
    void add(int fd, short events, Client* c, bool up)
    {
        fds.push_back(pollfd{fd, events, 0});
        owners.push_back(c);
        isUpstream.push_back(up);
    }
};

PinnedHostProxy::PinnedHostProxy(const HostResolver& resolver, Options options)
    : m_resolver(resolver),
      m_options(std::move(options)),
      m_credential(randomCredential()),
      m_authorization(QByteArray("Basic ") + m_credential.toBase64())
{
    m_lookups.setMaxThreadCount(4);
    m_lookups.setExpiryTimeout(30'000);
}

PinnedHostProxy::~PinnedHostProxy()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    m_lookups.waitForDone();
    for (auto& c : m_clients)
        release(*c);
    std::lock_guard lock(m_mutex);
    closeFd(m_listenFd);
    closeFd(m_wakeFd);
}

QByteArray PinnedHostProxy::authorizationValue() const { return m_authorization; }

PinnedHostProxy::TimePoint PinnedHostProxy::now() const
{
    return m_options.now ? m_options.now() : SteadyClock::now();
}

std::optional<quint16> PinnedHostProxy::startedPort()
{
    std::lock_guard lock(m_mutex);
    if (m_port)
        return m_port;
    if (!startListener())
        return std::nullopt;
    return m_port;
}

bool PinnedHostProxy::startListener()
{
    if (m_wakeFd < 0) {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd < 0) {
            KOVI_LOG_ERROR(kArea) << "pinned proxy couldn't bind:" << strerror(errno);
            return false;
        }
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        KOVI_LOG_ERROR(kArea) << "pinned proxy couldn't bind:" << strerror(errno);
        closeFd(fd);
        return false;
    }
    closeFd(m_listenFd);
    m_listenFd = fd;
    m_port = ntohs(addr.sin_port);
    KOVI_LOG_INFO(kArea).nospace() << "pinned proxy listening on 127.0.0.1:" << *m_port;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    else
        wake();
    return true;
}

void PinnedHostProxy::wake()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

std::optional<PinnedHostProxy::HostPort> PinnedHostProxy::parseHostPort(const QString& text,
                                                                        std::optional<quint16> defaultPort)
{
    if (text.isEmpty() || text.size() > 260)
        return std::nullopt;
    const QStringView view(text);
    QStringView host;
    std::optional<QStringView> portText;
    if (view.startsWith(QLatin1Char('['))) {
        const qsizetype close = view.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = view.sliced(1, close - 1);
        const QStringView rest = view.sliced(close + 1);
        if (rest.startsWith(QLatin1Char(':')))
            portText = rest.sliced(1);
    } else {
        const qsizetype colon = view.indexOf(QLatin1Char(':'));
        if (colon >= 0 && view.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return std::nullopt;
        host = colon < 0 ? view : view.first(colon);
        if (colon >= 0)
            portText = view.sliced(colon + 1);
    }
    if (host.isEmpty())
        return std::nullopt;
    quint16 port = 0;
    if (portText) {
        QStringView digits = *portText;
        if (digits.startsWith(QLatin1Char('+')))
            digits = digits.sliced(1);
        if (digits.isEmpty())
            return std::nullopt;
        for (QChar ch : digits)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return std::nullopt;
        bool ok = false;
        const uint value = digits.toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return std::nullopt;
        port = quint16(value);
    } else if (defaultPort) {
        port = *defaultPort;
    } else {
        return std::nullopt;
    }
    return HostPort{host.toString().toLower(), port};
}

// --- The loop ------------------------------------------------------------------

void PinnedHostProxy::loop()
{
    // A splice into a socket whose peer has gone raises SIGPIPE (there is no
    // MSG_NOSIGNAL for it); held off on this thread, it only fails the call.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    PollSet set;
    while (!m_stop) {
        const int listenFd = listenerFd();
        const int timeoutMs = fillPollSet(set, listenFd);
        if (!waitForEvents(set, timeoutMs))
            continue;
        if (m_stop)
            break;
        if (set.fds[0].revents)
            drainWake();
        serviceListener(set, listenFd);
        applyFinishedLookups();
        serviceSockets(set);
        enforceDeadlines();
        dropReleased();
    }
}

int PinnedHostProxy::listenerFd()
{
    std::lock_guard lock(m_mutex);
    return m_listenFd;
}

// What each client waits for, and the milliseconds until the nearest deadline
// (-1: none).
int PinnedHostProxy::fillPollSet(PollSet& set, int listenFd)
{
    set.clear();
    set.add(m_wakeFd, POLLIN, nullptr, false);
    if (listenFd >= 0)
        set.add(listenFd, POLLIN, nullptr, false);
    set.firstClient = set.fds.size();

    const TimePoint current = now();
    TimePoint nearest = TimePoint::max();
    for (auto& owned : m_clients) {
        Client& c = *owned;
        switch (c.state) {
        case Client::State::ReadingHeader:
            nearest = std::min(nearest, c.headerEnd);
            set.add(c.fd, POLLIN, &c, false);
            break;
        case Client::State::Resolving:
            nearest = std::min(nearest, c.lifetimeEnd);
            break;
        case Client::State::Connecting:
            nearest = std::min({nearest, c.lifetimeEnd, c.attemptEnd});
            set.add(c.upstream, POLLOUT, &c, true);
            break;
        case Client::State::Replying:
            nearest = std::min(nearest, c.lifetimeEnd);
            set.add(c.fd, POLLOUT, &c, false);
            break;
        case Client::State::Responding:
            nearest = std::min(nearest, c.lifetimeEnd);
            if (c.toUpstream.pending())
                set.add(c.upstream, POLLOUT, &c, true);
            else if (c.toClient.pending() || c.spliced > 0)
                set.add(c.fd, POLLOUT, &c, false);
            else
                set.add(c.upstream, POLLIN, &c, true);
            break;
        case Client::State::Relaying: {
            nearest = std::min(nearest, c.lifetimeEnd);
            short clientEvents = 0, upEvents = 0;
            if (c.toUpstream.pending())
                upEvents |= POLLOUT;
            else if (!c.toUpstream.sourceEnded)
                clientEvents |= POLLIN;
            if (c.toClient.pending())
                clientEvents |= POLLOUT;
            else if (!c.toClient.sourceEnded)
                upEvents |= POLLIN;
            if (clientEvents)
                set.add(c.fd, clientEvents, &c, false);
            if (upEvents)
                set.add(c.upstream, upEvents, &c, true);
            break;
        }
        case Client::State::Released:
            break;
        }
    }
    if (nearest == TimePoint::max())
        return -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - current).count();
    return int(std::clamp<long long>(ms + 1, 0, 60'000));
}

// False when the round is to be started again (a failed poll).
bool PinnedHostProxy::waitForEvents(PollSet& set, int timeoutMs)
{
    const int ready = ::poll(set.fds.data(), nfds_t(set.fds.size()), timeoutMs);
    if (ready >= 0 || errno == EINTR)
        return true;
    // The listener is given up; the next port request starts a new one.
    KOVI_LOG_ERROR(kArea) << "pinned proxy failed:" << strerror(errno);
    {
        std::lock_guard lock(m_mutex);
        closeFd(m_listenFd);
        m_port.reset();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
}

void PinnedHostProxy::drainWake()
{
    uint64_t count;
    while (::read(m_wakeFd, &count, sizeof count) > 0) {
    }
}

void PinnedHostProxy::serviceListener(const PollSet& set, int listenFd)
{
    if (listenFd < 0 || set.firstClient < 2 || !set.fds[1].revents)
        return;
    if (set.fds[1].revents & (POLLERR | POLLNVAL)) {
        KOVI_LOG_ERROR(kArea) << "pinned proxy failed: listener error";
        std::lock_guard lock(m_mutex);
        if (m_listenFd == listenFd) {
            closeFd(m_listenFd);
            m_port.reset();
        }
        return;
    }
    acceptClients(listenFd);
}

void PinnedHostProxy::applyFinishedLookups()
{
    std::vector<Resolved> resolved;
    {
        std::lock_guard lock(m_resolvedMutex);
        resolved.swap(m_resolved);
    }
    for (auto& r : resolved) {
        for (auto& owned : m_clients)
            if (owned->id == r.clientId && owned->state == Client::State::Resolving)
                onResolved(*owned, std::move(r.addresses));
    }
}

// A client may appear twice (its two sockets); each handler looks at the
// client's state afresh.
void PinnedHostProxy::serviceSockets(const PollSet& set)
{
    for (size_t i = set.firstClient; i < set.fds.size(); ++i) {
        Client* c = set.owners[i];
        if (!c || !set.fds[i].revents || c->state == Client::State::Released)
            continue;
        switch (c->state) {
        case Client::State::ReadingHeader:
            readHeader(*c);
            break;
        case Client::State::Connecting:
            if (set.isUpstream[i])
                connectSettled(*c);
            break;
        case Client::State::Replying:
            flushReply(*c);
            break;
        case Client::State::Relaying:
            relay(*c);
            break;
        case Client::State::Responding:
            relayResponse(*c);
            break;
        default:
            break;
        }
    }
}

void PinnedHostProxy::enforceDeadlines()
{
    const TimePoint current = now();
    for (auto& owned : m_clients) {
        Client& c = *owned;
        if (c.state == Client::State::Released)
            continue;
        const TimePoint end = c.state == Client::State::ReadingHeader ? c.headerEnd : c.lifetimeEnd;
        if (current >= end) {
            release(c);
            continue;
        }
        if (c.state == Client::State::Connecting && current >= c.attemptEnd)
            nextAttempt(c);
    }
}

void PinnedHostProxy::dropReleased()
{
    std::erase_if(m_clients, [](const auto& c) { return c->state == Client::State::Released; });
}

// --- Admission -------------------------------------------------------------

void PinnedHostProxy::acceptClients(int listenFd)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        makeRoomForPending();
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Client>();
        c->id = m_nextClientId++;
        c->fd = fd;
        // Counted only once its header deadline runs: whoever sees the
        // count (and moves the clock) sees a client whose time has started.
        awaitHeader(*c);
        ++m_active;
        m_clients.push_back(std::move(c));
        readHeader(*m_clients.back());
    }
}

// A newcomer never waits behind clients that have not authenticated: when
// their pool is full, the one that has waited longest leaves.
void PinnedHostProxy::makeRoomForPending()
{
    int pending = 0;
    Client* oldest = nullptr;
    for (auto& owned : m_clients) {
        if (owned->state != Client::State::ReadingHeader)
            continue;
        ++pending;
        if (!oldest || owned->pendingOrder < oldest->pendingOrder)
            oldest = owned.get();
    }
    if (oldest && pending >= m_options.maxPendingClients) {
        KOVI_LOG_WARN(kArea) << "dropping the longest-waiting unauthenticated client — pending cap reached";
        release(*oldest);
    }
}

void PinnedHostProxy::awaitHeader(Client& c)
{
    c.state = Client::State::ReadingHeader;
    c.pendingOrder = m_nextClientId++;
    c.headerEnd = now() + std::chrono::milliseconds(m_options.headerTimeoutMs);
}

void PinnedHostProxy::readHeader(Client& c)
{
    char chunk[4096];
    for (;;) {
        const qsizetype blank = c.header.indexOf("\r\n\r\n");
        if (blank >= 0) {
            handleHeader(c, blank);
            return;
        }
        if (shownWrongCredential(c)) {
            KOVI_LOG_WARN(kArea) << "refusing a client without this run's credential";
            respond(c, "407 Proxy Authentication Required");
            return;
        }
        if (c.header.size() > kHeaderLimit) {
            release(c);
            return;
        }
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            release(c);
            return;
        }
        c.header.append(chunk, n);
    }
}

// Whether a complete Proxy-Authorization line of the header so far carries
// anything but this run's credential.
bool PinnedHostProxy::shownWrongCredential(const Client& c) const
{
    static constexpr QByteArrayView name("proxy-authorization:");
    qsizetype lineStart = c.header.indexOf("\r\n");
    while (lineStart >= 0) {
        lineStart += 2;
        const qsizetype lineEnd = c.header.indexOf("\r\n", lineStart);
        if (lineEnd < 0)
            return false;
        const QByteArrayView line(c.header.constData() + lineStart, lineEnd - lineStart);
        if (line.size() >= name.size() && qstrnicmp(line.data(), name.data(), name.size()) == 0)
            return !constantTimeEquals(line.sliced(name.size()).trimmed().toByteArray(), m_authorization);
        lineStart = lineEnd;
    }
    return false;
}

void PinnedHostProxy::handleHeader(Client& c, qsizetype blankLine)
{
    const std::vector<QByteArrayView> lines = headerLines(QByteArrayView(c.header.constData(), blankLine));

    // Only Kovi's own downloads may use the proxy.
    QByteArray presented;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (startsWithNoCase(lines[i], "proxy-authorization:")) {
            presented = lines[i].sliced(20).trimmed().toByteArray();
            break;
        }
    }
    if (!constantTimeEquals(presented, m_authorization)) {
        KOVI_LOG_WARN(kArea) << "refusing a client without this run's credential";
        respond(c, "407 Proxy Authentication Required");
        return;
    }
    const auto busy = std::count_if(m_clients.begin(), m_clients.end(), [](const auto& o) { return o->busy(); });
    if (busy >= m_options.maxClients) {
        KOVI_LOG_ERROR(kArea) << "refusing a request — client cap reached";
        respond(c, "503 Service Unavailable");
        return;
    }
    c.lifetimeEnd = now() + std::chrono::milliseconds(m_options.tunnelLifetimeMs);
    if (!parseRequestTarget(c, lines, blankLine)) {
        respond(c, "400 Bad Request");
        return;
    }
    startResolving(c);
}

// The target of the request line and, for absolute-http requests, the
// request to send on. False for a request the proxy does not carry.
bool PinnedHostProxy::parseRequestTarget(Client& c, const std::vector<QByteArrayView>& lines, qsizetype blankLine)
{
    // Method, target and version: the first three fields between spaces.
    QByteArrayView fields[3];
    int found = 0;
    const QByteArrayView requestLine = lines.front();
    for (qsizetype at = 0; found < 3 && at < requestLine.size();) {
        const qsizetype space = requestLine.indexOf(' ', at);
        const qsizetype end = space < 0 ? requestLine.size() : space;
        if (end > at)
            fields[found++] = requestLine.sliced(at, end - at);
        at = end + 1;
    }
    if (found < 3)
        return false;
    const QByteArrayView method = fields[0], requestTarget = fields[1], version = fields[2];
    c.method = QString::fromUtf8(method);

    if (method == "CONNECT") {
        auto hp = parseHostPort(QString::fromUtf8(requestTarget), std::nullopt);
        if (!hp)
            return false;
        c.target = *hp;
        c.keepAlive = false;
        c.header.clear();
        return true;
    }
    if (!startsWithNoCase(requestTarget, "http://"))
        return false;
    const QByteArrayView rest = requestTarget.sliced(7);
    const qsizetype slash = rest.indexOf('/');
    const QByteArrayView hostPort = slash < 0 ? rest : rest.first(slash);
    const QByteArrayView path = slash < 0 ? QByteArrayView("/") : rest.sliced(slash);
    auto hp = parseHostPort(QString::fromUtf8(hostPort), quint16(80));
    if (!hp)
        return false;
    c.target = *hp;

    // The connection is kept for another request when this one is HTTP/1.1,
    // has no body and does not ask to close.
    bool keepAlive = version == "HTTP/1.1";
    QByteArray out;
    out.reserve(blankLine + 32);
    out.append(method).append(' ').append(path).append(' ').append(version).append("\r\n");
    for (size_t i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const bool connection = startsWithNoCase(line, "proxy-connection:") || startsWithNoCase(line, "connection:");
        if (connection && line.toByteArray().toLower().contains("close"))
            keepAlive = false;
        if ((startsWithNoCase(line, "content-length:") && line.sliced(15).trimmed() != "0")
            || startsWithNoCase(line, "transfer-encoding:"))
            keepAlive = false;
        if (line.isEmpty() || connection || startsWithNoCase(line, "proxy-authorization:"))
            continue;
        out.append(line).append("\r\n");
    }
    out.append("Connection: close\r\n\r\n");
    c.keepAlive = keepAlive;
    c.forward = std::move(out);
    // What follows the header is the body of a request that ends its
    // connection, or the next request on a kept one.
    if (keepAlive) {
        c.header.remove(0, blankLine + 4);
    } else {
        c.forward += c.header.mid(blankLine + 4);
        c.header.clear();
    }
    return true;
}

// --- The upstream connection ---------------------------------------------------

void PinnedHostProxy::startResolving(Client& c)
{
    c.state = Client::State::Resolving;
    const QString host = c.target.host;
    // A literal address or a table is answered here; only a lookup that may
    // wait on the network goes to the pool (and back through the wake event).
    if (m_resolver.answersAtOnce(host)) {
        onResolved(c, resolvePublicAddresses(host, m_resolver));
        return;
    }
    const quint64 id = c.id;
    m_lookups.start([this, id, host] {
        auto addresses = resolvePublicAddresses(host, m_resolver);
        {
            std::lock_guard lock(m_resolvedMutex);
            m_resolved.push_back(Resolved{id, std::move(addresses)});
        }
        wake();
    });
}

void PinnedHostProxy::onResolved(Client& c, std::optional<std::vector<QHostAddress>> addresses)
{
    if (!addresses || addresses->empty()) {
        KOVI_LOG_ERROR(kArea).noquote() << "refused" << c.method << log::redact(c.target.host) + QLatin1Char(':')
                                                                            + QString::number(c.target.port)
                                        << "— non-public or unresolvable";
        respond(c, "403 Forbidden");
        return;
    }
    c.addresses = std::move(*addresses);
    KOVI_LOG_DEBUG(kArea).noquote() << c.method
                                    << log::redact(c.target.host) + QLatin1Char(':') + QString::number(c.target.port)
                                    << "pinned to" << log::redact(c.addresses.front().toString());
    c.attemptIndex = 0;
    connectUpstream(c);
}

void PinnedHostProxy::connectUpstream(Client& c)
{
    closeFd(c.upstream);
    const auto [address, port] = m_resolver.dialTarget(c.addresses[size_t(c.attemptIndex)], c.target.port);
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        sin->sin_addr.s_addr = htonl(address.toIPv4Address());
        len = sizeof(sockaddr_in);
    } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        memcpy(&sin6->sin6_addr, bytes.c, 16);
        len = sizeof(sockaddr_in6);
    }
    c.state = Client::State::Connecting;
    c.attemptEnd = now() + std::chrono::milliseconds(m_options.connectTimeoutMs);
    c.upstream = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.upstream < 0) {
        nextAttempt(c);
        return;
    }
    const int one = 1;
    ::setsockopt(c.upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(c.upstream, reinterpret_cast<sockaddr*>(&storage), len) == 0) {
        upstreamReady(c);
        return;
    }
    if (errno != EINPROGRESS) {
        nextAttempt(c);
        return;
    }
    // On the loopback interface the handshake (or the refusal) is over by
    // the time connect returns; going on now saves a round of the loop.
    if (address.isLoopback()) {
        pollfd p{c.upstream, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1)
            connectSettled(c);
    }
}

// A connection attempt that has ended, one way or the other.
void PinnedHostProxy::connectSettled(Client& c)
{
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(c.upstream, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
        nextAttempt(c);
    else
        upstreamReady(c);
}

void PinnedHostProxy::nextAttempt(Client& c)
{
    closeFd(c.upstream);
    ++c.attemptIndex;
    if (c.attemptIndex < int(c.addresses.size()) && c.attemptIndex < 3)
        connectUpstream(c);
    else
        respond(c, "502 Bad Gateway");
}

void PinnedHostProxy::upstreamReady(Client& c)
{
    if (c.method == QLatin1String("CONNECT")) {
        c.state = Client::State::Relaying;
        c.toClient.load(QByteArray("HTTP/1.1 200 Connection Established\r\n\r\n"));
        relay(c);
        return;
    }
    c.toUpstream.load(std::exchange(c.forward, {}));
    if (!c.keepAlive) {
        c.state = Client::State::Relaying;
        relay(c);
        return;
    }
    c.state = Client::State::Responding;
    c.toUpstream.sourceEnded = true; // the client's next bytes are its next request
    c.responseHead.clear();
    c.responseHeadDone = false;
    // Only the request goes now: the answer is taken when the loop sees it.
    if (c.toUpstream.flushTo(c.upstream) == Client::Pipe::Flush::failed)
        release(c);
}

// --- Relaying --------------------------------------------------------------------

// Moves bytes both ways until neither side can take or give more right now.
// The first side to end (or fail) ends the exchange once the bytes it sent
// have been passed on: there is no half-closed state.
void PinnedHostProxy::relay(Client& c)
{
    auto pump = [&](int from, int to, Client::Pipe& pipe) -> bool {
        for (int round = 0; round < 32; ++round) {
            if (pipe.pending()) {
                const ssize_t n = ::send(to, pipe.buffer.constData() + pipe.offset, size_t(pipe.length - pipe.offset),
                                         MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        return true;
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                pipe.offset += n;
                if (pipe.pending())
                    return true;
            }
            if (pipe.sourceEnded)
                return true;
            if (pipe.buffer.size() < kChunk)
                pipe.buffer.resize(kChunk);
            pipe.offset = 0;
            pipe.length = 0;
            const ssize_t n = ::recv(from, pipe.buffer.data(), size_t(kChunk), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return true;
                pipe.sourceEnded = true;
                return true;
            }
            pipe.length = n;
        }
        return true;
    };
    if (!pump(c.fd, c.upstream, c.toUpstream) || !pump(c.upstream, c.fd, c.toClient)) {
        release(c);
        return;
    }
    if ((c.toUpstream.sourceEnded && !c.toUpstream.pending()) || (c.toClient.sourceEnded && !c.toClient.pending()))
        release(c);
}

// A kept connection's request: the request goes up, and the answer comes
// back up to the end its framing announces; then the connection waits for
// the next request. The head is read (and rewritten) in the proxy; body bytes
// that need no looking at go through the splice pipe.
void PinnedHostProxy::relayResponse(Client& c)
{
    using Flush = Client::Pipe::Flush;
    bool drained = false; // the last look at the server's socket emptied it
    for (int round = 0; round < 32; ++round) {
        // The head of an answer whose body has begun to arrive is held
        // back (MSG_MORE) to leave in one piece with the body's first bytes,
        // which the next splice sends: the client is woken once, not twice.
        Flush down = c.toUpstream.flushTo(c.upstream);
        if (down == Flush::done) {
            down = c.toClient.flushTo(c.fd, c.headWithBody && !c.noSplice ? MSG_MORE : 0);
            if (down == Flush::done)
                c.headWithBody = false;
        }
        if (down == Flush::done)
            down = c.flushSpliced();
        if (down == Flush::failed) {
            release(c);
            return;
        }
        if (down == Flush::blocked)
            return;
        if (c.responseHeadDone && (c.framing.done() || c.framing.failed())) {
            finishResponse(c);
            return;
        }
        if (drained)
            return; // the loop calls again when more comes
        const qint64 opaque = c.responseHeadDone ? c.framing.opaqueBytes() : 0;
        const bool readingHead = !c.responseHeadDone;
        char head[kHeadPeek];
        ssize_t n = 0;
        if (opaque > 0 && c.splicePipe()) {
            n = ::splice(c.upstream, nullptr, c.pipeEnds[1], nullptr, size_t(std::min<qint64>(opaque, kSpliceBytes)),
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                c.framing.skip(n);
                c.spliced += n;
                continue;
            }
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                c.noSplice = true;
                continue;
            }
        } else if (readingHead) {
            // While splicing, the head is taken exactly (looked at first,
            // then read up to its blank line), so that the body stays in the
            // socket for the pipe.
            const bool exact = !c.noSplice;
            n = ::recv(c.upstream, head, sizeof head, exact ? MSG_PEEK : 0);
            if (n > 0 && exact) {
                const qsizetype take = headBytes(c.responseHead, head, n);
                drained = take == n && n < qsizetype(sizeof head);
                n = ::recv(c.upstream, head, size_t(take), 0);
            }
        } else {
            if (c.toClient.buffer.size() < kChunk)
                c.toClient.buffer.resize(kChunk);
            n = ::recv(c.upstream, c.toClient.buffer.data(), size_t(kChunk), 0);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // The server ended: the answer is complete only when it was
            // framed by the end of the connection.
            if (!c.responseHeadDone)
                respond(c, "502 Bad Gateway");
            else
                release(c);
            return;
        }
        if (readingHead) {
            c.responseHead.append(head, n);
            if (!takeResponseHead(c)) {
                respond(c, "502 Bad Gateway");
                return;
            }
            // A head alone goes now: its body may be slow to come.
            if (drained)
                c.headWithBody = false;
        } else {
            Client::Pipe& pipe = c.toClient;
            pipe.offset = 0;
            pipe.length = c.framing.consume(pipe.buffer.constData(), n);
        }
    }
}

// Once the answer's head is complete: sends it on with the connection
// headers of this hop, and starts counting its body. False when the head is
// malformed or too long.
bool PinnedHostProxy::takeResponseHead(Client& c)
{
    QByteArray out;
    for (;;) {
        const qsizetype blank = c.responseHead.indexOf("\r\n\r\n");
        if (blank < 0) {
            if (c.responseHead.size() > kResponseHeadLimit)
                return false;
            if (!out.isEmpty())
                c.toClient.load(out);
            return true;
        }
        const auto head = ResponseFraming::parseHead(c.responseHead.left(blank + 4),
                                                     c.method == QLatin1String("HEAD"), c.keepAlive);
        if (!head)
            return false;
        out += head->rewritten;
        const QByteArray rest = c.responseHead.mid(blank + 4);
        if (head->interim) {
            c.responseHead = rest;
            continue;
        }
        if (head->kind == ResponseFraming::Kind::untilClose)
            c.keepAlive = false;
        c.framing.start(head->kind, head->length);
        out += rest.left(c.framing.consume(rest.constData(), rest.size()));
        c.responseHead.clear();
        c.responseHeadDone = true;
        c.headWithBody = c.framing.opaqueBytes() > 0;
        c.toClient.load(out);
        return true;
    }
}

void PinnedHostProxy::finishResponse(Client& c)
{
    closeFd(c.upstream);
    if (!c.keepAlive || c.framing.failed()) {
        release(c);
        return;
    }
    c.method.clear();
    c.target = {};
    c.addresses.clear();
    c.toUpstream = {};
    c.toClient.offset = c.toClient.length = 0;
    c.toClient.sourceEnded = false;
    c.responseHeadDone = false;
    c.headWithBody = false;
    awaitHeader(c);
    // Bytes of a next request that came with this one are looked at now;
    // new ones are left to the loop.
    if (!c.header.isEmpty())
        readHeader(c);
}

void PinnedHostProxy::respond(Client& c, const char* status)
{
    closeFd(c.upstream);
    c.state = Client::State::Replying;
    c.lifetimeEnd = now() + std::chrono::milliseconds(m_options.headerTimeoutMs);
    c.toClient.load(QByteArray("HTTP/1.1 ") + status + "\r\nConnection: close\r\n\r\n");
    flushReply(c);
}

void PinnedHostProxy::flushReply(Client& c)
{
    if (c.toClient.flushTo(c.fd) != Client::Pipe::Flush::blocked)
        release(c);
}

void PinnedHostProxy::release(Client& c)
{
    if (c.state == Client::State::Released)
        return;
    c.state = Client::State::Released;
    closeFd(c.fd);
    closeFd(c.upstream);
    closeFd(c.pipeEnds[0]);
    closeFd(c.pipeEnds[1]);
    c.spliced = 0;
    --m_active;
}

} // namespace kovi::web
