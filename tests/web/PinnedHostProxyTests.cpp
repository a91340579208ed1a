/*
 * Drives a running proxy over real loopback sockets with requests written byte by byte, then
 * checks the reply, what reached the local server and how many clients the proxy counts. Test
 * hosts resolve to made-up addresses, and dials to the routed ones end at that server. The usual
 * order is to set up hosts and answers first, then connect, send with the proxy's credential, and
 * read under a deadline, so that a proxy that stays silent fails a test instead of hanging it. The
 * tests of time limits move a manual clock, and the lookup test holds one name back until it is
 * released.
 */
#include "WebTestEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kovi::web;
using namespace kovi::test;

namespace {

// A raw client of the proxy, for requests no well-behaved client would send.
class RawClient {
public:
    // Connects in the constructor and blocks until that is decided. A failure is only noted in
    // m_connected, so it shows up in a test as a missing reply.
    explicit RawClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // INADDR_LOOPBACK is in host byte order, while the socket address needs network order, as
        // does the port below.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    // The object owns its descriptor, so the end of its scope is what makes a client leave. A test
    // that needs a client gone puts it in a block of its own.
    ~RawClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Without MSG_NOSIGNAL, writing to a connection the proxy has already closed would raise
    // SIGPIPE and end the whole test program.
    void send(const QByteArray& bytes) { ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // Everything until the proxy closes the connection (at most timeoutMs).
    QByteArray readUntilClosed(int timeoutMs = 5000)
    {
        // A condition that never holds leaves only two ways out, the close and the timeout.
        // Callers use closed() to tell them apart.
        return readUntil([](const QByteArray&) { return false; }, timeoutMs);
    }
    // Set only by readUntil and readUntilClosed, when they meet the end. It says nothing about a
    // close that no such read has seen yet, and readExactly does not update it.
    bool closed() const { return m_closed; }
    // Everything until done() holds for what arrived, the proxy closes, or
    // the time is up.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs = 5000)
    {
        QByteArray out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        // The condition is asked before each wait, the first time with an empty array, so a
        // callback must cope with that.
        while (!done(out) && std::chrono::steady_clock::now() < until) {
            // Waits in slices of 20 ms, so the deadline is checked again soon even when nothing
            // arrives.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both count
            // as closed.
            if (n <= 0) {
                m_closed = true;
                break;
            }
            // The whole chunk is kept, so the result may run past the point where done() first
            // held. Callers that want only a head must deal with the bytes after it.
            out.append(buf, n);
        }
        return out;
    }
    // Exactly n bytes, or fewer when the connection ends or 5 s pass.
    QByteArray readExactly(qsizetype n)
    {
        QByteArray out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            // Never asks for more than is still missing, so whatever follows the n bytes stays in
            // the socket for the next read. The template argument is needed because the two
            // operands have different types.
            const ssize_t got = ::recv(m_fd, buf, size_t(std::min<qsizetype>(n - out.size(), sizeof buf)), 0);
            if (got <= 0)
                break;
            out.append(buf, got);
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

// Each test gets a new fixture and with it a new environment, so request counts and client counts
// start from zero.
class ProxyTest : public ::testing::Test {
protected:
    // Brings its own line end, so one more CRLF after it closes the head.
    QByteArray auth() const { return "Proxy-Authorization: " + t.proxy.authorizationValue() + "\r\n"; }
    // Dereferences the optional without a check, so it needs a proxy that has started.
    quint16 port() { return *t.proxy.startedPort(); }

    WebTestEnv t;
};

TEST_F(ProxyTest, SamePortForEveryCaller)
{
    const auto first = t.proxy.startedPort();
    ASSERT_TRUE(first.has_value());
    // The fixture relies on this: its port() asks again for each new client.
    EXPECT_EQ(t.proxy.startedPort(), first);
}

TEST_F(ProxyTest, RefusesClientsWithoutThisRunsCredential)
{
    t.serve("site.test", "93.184.216.34");
    // Three ways to fail: no header at all, a wrong value and an empty value. Each gets its own
    // connection, because the proxy closes after refusing.
    for (const QByteArray& credential :
         {QByteArray(), QByteArray("Proxy-Authorization: Basic a292aTp3cm9uZw==\r\n"), QByteArray("Proxy-Authorization: \r\n")}) {
        RawClient c(port());
        c.send("GET http://site.test/ HTTP/1.1\r\nHost: site.test\r\n" + credential + "\r\n");
        EXPECT_TRUE(c.readUntilClosed().startsWith("HTTP/1.1 407")) << credential.constData();
    }
    // The host is served, so a count of zero shows that the refusal came before anything was
    // forwarded.
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(ProxyTest, ForwardsAbsoluteHttpWithConnectionClose)
{
    t.serve("site.test", "93.184.216.34");
    t.server.on("/", html("hello"));
    RawClient c(port());
    // The target has an upper-case scheme and no path, which must reach the server as a plain
    // slash. The two connection headers contradict each other, and the close in Proxy-Connection
    // decides.
    c.send("GET HTTP://site.test HTTP/1.1\r\nHost: site.test\r\nProxy-Connection: close\r\nCONNECTION: keep-alive\r\n"
           + auth() + "X-Extra: 1\r\n\r\n");
    const QByteArray reply = c.readUntilClosed();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.constData();
    EXPECT_TRUE(reply.endsWith("hello"));
    EXPECT_TRUE(c.closed()) << "the client asked to close";
    const auto requests = t.server.requests();
    // Must be an ASSERT, since the lines below index the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[0].header("Host"), "site.test");
    EXPECT_EQ(requests[0].header("X-Extra"), "1");
    // The proxy speaks for itself towards the server: it asks for a close there, and the client's
    // own keep-alive does not get through.
    EXPECT_EQ(requests[0].header("Connection"), "close");
    EXPECT_FALSE(requests[0].hasHeader("Proxy-Connection"));
    // The credential is for the proxy alone.
    EXPECT_FALSE(requests[0].hasHeader("Proxy-Authorization"));
}

TEST_F(ProxyTest, AKeptConnectionCarriesOneRequestAfterAnother)
{
    t.serve("site.test", "93.184.216.34");
    t.server.on("/a", html("first"));
    t.server.on("/b", html("second answer"));
    RawClient c(port());
    // All calls share the client c. The read ends at the expected body, because on a connection
    // that stays open readUntilClosed would only run into its timeout.
    const auto exchange = [&](const QByteArray& path, const QByteArray& body) {
        c.send("GET http://site.test" + path + " HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
        const QByteArray reply = c.readUntil([&](const QByteArray& got) { return got.endsWith(body); });
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.constData();
        // The server closes its side; the client's connection stays.
        EXPECT_TRUE(reply.contains("Connection: keep-alive\r\n")) << reply.constData();
        EXPECT_FALSE(reply.contains("Connection: close")) << reply.constData();
        EXPECT_FALSE(c.closed());
    };
    exchange("/a", "first");
    exchange("/b", "second answer");
    exchange("/a", "first");
    // The server takes one request per connection, so three requests mean three connections to it
    // behind the client's single one.
    EXPECT_EQ(t.server.requestCount(), 3);
    EXPECT_EQ(t.proxy.activeClients(), 1);
}

// Bytes that show where a slip, a loss or a repeat happened.
QByteArray numberedBody(qsizetype size)
{
    QByteArray body;
    body.reserve(size + 16);
    // The numbers are joined by commas and the last one may overshoot. For size 5 the loop builds
    // 0,1,2, with six bytes, and the cut leaves 0,1,2.
    for (int i = 0; body.size() < size; ++i)
        body += QByteArray::number(i) + ',';
    body.truncate(size);
    return body;
}

TEST_F(ProxyTest, LargeBodiesPassWholeOnAKeptConnection)
{
    t.serve("site.test", "93.184.216.34");
    // Sizes around and well past what the proxy moves in one step.
    const QList<qsizetype> sizes = {1, 8191, 8192, 65536, 262145, 3 * 1024 * 1024 + 7};
    for (const qsizetype size : sizes)
        t.server.on("/" + QByteArray::number(size), html(numberedBody(size)));
    RawClient c(port());
    for (const qsizetype size : sizes) {
        c.send("GET http://site.test/" + QByteArray::number(size) + " HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
        // This read may already hold the start of the body, which the lines below have to count.
        const QByteArray head = c.readUntil([](const QByteArray& got) { return got.contains("\r\n\r\n"); });
        const qsizetype blank = head.indexOf("\r\n\r\n");
        // Without a blank line the offsets below would be meaningless.
        ASSERT_GE(blank, 0) << size;
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << size;
        EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(size) + "\r\n")) << size;
        // Joins the body bytes that came with the head to the ones still missing. With 200 bytes
        // read and the blank line at 96, 100 body bytes are here already, so for size 8191 another
        // 8091 are read.
        const QByteArray body = head.mid(blank + 4) + c.readExactly(size - (head.size() - blank - 4));
        EXPECT_EQ(body.size(), size);
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of body.
        EXPECT_TRUE(body == numberedBody(size)) << size;
        EXPECT_FALSE(c.closed()) << size;
    }
    EXPECT_EQ(t.server.requestCount(), int(sizes.size()));
}

TEST_F(ProxyTest, LongHeadsAreTakenWhereverTheirBlankLineFalls)
{
    t.serve("site.test", "93.184.216.34");
    // The proxy reads a head in steps; with these lengths its blank line
    // falls on, before and after the edges of the first steps.
    QList<int> pads;
    // Gives 21 lengths per edge, 63 in all. For 2048 they run from 1973 to 1993, which leaves 55
    // to 75 bytes for the rest of the head.
    for (const int edge : {2048, 4096, 8192})
        for (int pad = edge - 75; pad <= edge - 55; ++pad)
            pads << pad;
    for (const int pad : pads)
        t.server.on("/" + QByteArray::number(pad),
                    HttpAnswer{200, {{"X-Pad", QByteArray(pad, 'p')}}, "body-" + QByteArray::number(pad)});
    RawClient c(port());
    for (const int pad : pads) {
        // The body carries the pad length, so an answer left over from another request cannot pass
        // for this one. The header value is all p, so it cannot end the read early either.
        const QByteArray body = "body-" + QByteArray::number(pad);
        c.send("GET http://site.test/" + QByteArray::number(pad) + " HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
        const QByteArray reply = c.readUntil([&](const QByteArray& got) { return got.endsWith(body); }, 3000);
        ASSERT_TRUE(reply.startsWith("HTTP/1.1 200")) << pad;
        // The body must follow the blank line directly. An ASSERT is used because, after a slip,
        // later replies on this connection would be out of step too.
        ASSERT_TRUE(reply.endsWith("\r\n\r\n" + body)) << pad;
        EXPECT_TRUE(reply.contains("X-Pad: " + QByteArray(pad, 'p') + "\r\n")) << pad;
    }
    EXPECT_FALSE(c.closed());
}

TEST_F(ProxyTest, AClientThatLeavesMidBodyEndsOnlyItsOwnRequest)
{
    t.serve("site.test", "93.184.216.34");
    // Large enough that the proxy should still be writing when the client leaves, rather than
    // having handed everything to socket buffers.
    t.server.on("/huge", html(QByteArray(32 * 1024 * 1024, 'x')));
    t.server.on("/small", html("still here"));
    {
        RawClient leaving(port());
        leaving.send("GET http://site.test/huge HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
        // Four bytes prove that the answer is under way, so the client really leaves in mid body.
        EXPECT_EQ(leaving.readExactly(4), "HTTP");
        // Closing with unread bytes resets the connection: the proxy's next
        // write to it fails.
    }
    RawClient next(port());
    next.send("GET http://site.test/small HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
    const QByteArray reply = next.readUntil([](const QByteArray& got) { return got.endsWith("still here"); });
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(200).constData();
    EXPECT_TRUE(reply.endsWith("still here"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The proxy notices the lost client in its own time, so the count is polled under a deadline.
    // The one that remains is next, still open.
    while (t.proxy.activeClients() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(t.proxy.activeClients(), 1) << "the one that left is gone";
}

TEST_F(ProxyTest, RequestsSentTogetherAreAnsweredInTurn)
{
    t.serve("site.test", "93.184.216.34");
    t.server.on("/a", html("first"));
    t.server.on("/b", html("second answer"));
    RawClient c(port());
    // Both requests arrive before the first answer: the second waits in the
    // proxy, not in the socket, once the first is read.
    c.send("GET http://site.test/a HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n"
           + "GET http://site.test/b HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
    const QByteArray replies = c.readUntil([](const QByteArray& got) { return got.endsWith("second answer"); });
    const qsizetype first = replies.indexOf("first");
    // The search starts at 1 to skip the status line of the first reply at position 0, so it finds
    // the second reply's.
    const qsizetype second = replies.indexOf("HTTP/1.1 200", 1);
    EXPECT_TRUE(replies.startsWith("HTTP/1.1 200")) << replies.constData();
    EXPECT_GT(first, 0);
    // The second head must come after the first body: answers are neither swapped nor mixed.
    EXPECT_GT(second, first) << replies.constData();
    EXPECT_TRUE(replies.endsWith("second answer")) << replies.constData();
    EXPECT_FALSE(c.closed());
    const auto requests = t.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/a");
    EXPECT_EQ(requests[1].target, "/b");
}

TEST_F(ProxyTest, AHeadReachesTheClientWhileItsBodyIsLate)
{
    t.serve("site.test", "93.184.216.34");
    HttpAnswer late = html("");
    late.announcedLength = 10; // announced, never sent
    // Keeps the server from closing after the head, so the proxy sees a body that is late and not
    // one that was cut short.
    late.holdOpen = true;
    t.server.on("/late", late);
    RawClient c(port());
    c.send("GET http://site.test/late HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n");
    // The head is not held back for a body that does not come.
    const QByteArray head = c.readUntil([](const QByteArray& got) { return got.contains("\r\n\r\n"); }, 3000);
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << head.constData();
    EXPECT_TRUE(head.contains("Content-Length: 10\r\n")) << head.constData();
    EXPECT_FALSE(c.closed());
}

TEST_F(ProxyTest, RequestLineAndTargetErrors)
{
    t.serve("site.test", "93.184.216.34");
    t.resolver.add("private.test", {QHostAddress("10.0.0.7")});
    // A public address beside a private one must not help: the whole name is refused.
    t.resolver.add("mixed.test", {QHostAddress("93.184.216.34"), QHostAddress("192.168.1.1")});
    // The expected text is only the start of the reply. Malformed lines and targets give 400;
    // refused addresses and names without an entry give 403.
    struct Case {
        QByteArray requestLine;
        QByteArray expected;
    } cases[] = {
        {"CONNECT site.test HTTP/1.1", "HTTP/1.1 400"},        // no port
        {"CONNECT site.test:0 HTTP/1.1", "HTTP/1.1 400"},      // port 0
        {"CONNECT :443 HTTP/1.1", "HTTP/1.1 400"},             // empty host
        {"CONNECT site.test:443", "HTTP/1.1 400"},             // no version
        {"CONNECT 2001:db8::1:443 HTTP/1.1", "HTTP/1.1 400"},  // unbracketed IPv6
        {"connect site.test:443 HTTP/1.1", "HTTP/1.1 400"},    // method is case-sensitive
        {"GET https://site.test/ HTTP/1.1", "HTTP/1.1 400"},   // only http is forwarded
        {"GET /path HTTP/1.1", "HTTP/1.1 400"},
        {"CONNECT [2001:db8::1]:443 HTTP/1.1", "HTTP/1.1 403"}, // documentation prefix
        {"CONNECT private.test:443 HTTP/1.1", "HTTP/1.1 403"},
        {"CONNECT mixed.test:443 HTTP/1.1", "HTTP/1.1 403"},   // one private address is enough
        {"GET http://127.0.0.1:" + QByteArray::number(t.server.port()) + "/ HTTP/1.1", "HTTP/1.1 403"},
        {"GET http://unknown.test/ HTTP/1.1", "HTTP/1.1 403"},
    };
    // A refusal closes the connection, so each row needs a client of its own.
    for (const Case& k : cases) {
        RawClient c(port());
        c.send(k.requestLine + "\r\n" + auth() + "\r\n");
        const QByteArray reply = c.readUntilClosed();
        EXPECT_TRUE(reply.startsWith(k.expected)) << k.requestLine.constData() << " -> " << reply.constData();
        EXPECT_TRUE(c.closed());
    }
    // One row names the server's real loopback port, so a request let through there would show up
    // in this count.
    EXPECT_EQ(t.server.requestCount(), 0);
}

TEST_F(ProxyTest, ConnectTunnelsToThePinnedAddress)
{
    t.serve("site.test", "93.184.216.34");
    t.server.on("/tunnel", html("through"));
    RawClient c(port());
    c.send("CONNECT site.test:80 HTTP/1.1\r\n" + auth() + "\r\n");
    // The reply is 35 characters plus two line ends, 39 bytes. Reading exactly that many leaves
    // the tunnelled answer in the socket for the next read.
    EXPECT_EQ(c.readExactly(39), "HTTP/1.1 200 Connection Established\r\n\r\n");
    // The tunnel carries the next request unchanged.
    c.send("GET /tunnel HTTP/1.1\r\nHost: site.test\r\n\r\n");
    // The server closes after its one answer, and that close has to come through the tunnel for
    // this read to end before its timeout.
    const QByteArray reply = c.readUntilClosed();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.constData();
    EXPECT_TRUE(reply.endsWith("through"));
}

TEST_F(ProxyTest, GivesUpAfterThreeUnreachableAddresses)
{
    // None of these is routed to the server, so every dial is refused.
    t.resolver.add("down.test", {QHostAddress("93.184.216.1"), QHostAddress("93.184.216.2"), QHostAddress("93.184.216.3"),
                                 QHostAddress("93.184.216.4")});
    // The fourth address would answer. A proxy that went on to it would return 200 and raise the
    // request count, instead of giving 502 after three refused dials.
    t.resolver.route(QHostAddress("93.184.216.4"), 80, t.server.port());
    RawClient c(port());
    c.send("GET http://down.test/ HTTP/1.1\r\n" + auth() + "\r\n");
    EXPECT_TRUE(c.readUntilClosed().startsWith("HTTP/1.1 502"));
    EXPECT_EQ(t.server.requestCount(), 0); // the fourth address is never tried
}

TEST_F(ProxyTest, OverlongHeaderIsDroppedWithoutReply)
{
    RawClient c(port());
    // The credential comes first and is right, so the length alone is the cause. The head never
    // gets its blank line.
    c.send("GET http://site.test/ HTTP/1.1\r\n" + auth() + "X-Fill: " + QByteArray(9000, 'a'));
    const QByteArray reply = c.readUntilClosed();
    EXPECT_TRUE(reply.isEmpty());
    // An empty reply could also mean that the read timed out. Only this check shows that the proxy
    // closed the connection.
    EXPECT_TRUE(c.closed());
}

// A resolver that may wait on the network: every lookup is said to wait, and
// lookups of one host hang until released.
class HeldResolver final : public HostResolver {
public:
    // Keeps a reference to the table, which must therefore outlive the resolver.
    explicit HeldResolver(const StaticResolver& table, QString held) : m_table(table), m_held(std::move(held)) {}
    std::optional<std::vector<QHostAddress>> lookup(const QString& host) const override
    {
        if (host == m_held) {
            std::unique_lock lock(m_mutex);
            // Counted before the wait begins, so waitUntilHeld can see a lookup that is stuck. One
            // condition variable serves both events, hence notify_all and a predicate on each
            // side.
            ++m_waiting;
            m_changed.notify_all();
            // The lock is given up during the wait, which lets release() in. Once the flag is set,
            // later lookups of this host pass straight through.
            m_changed.wait(lock, [&] { return m_released; });
        }
        return m_table.lookup(host);
    }
    // Claims that even quick names may wait, so the proxy cannot treat any host as answered on the
    // spot.
    bool answersAtOnce(const QString&) const override { return false; }
    std::pair<QHostAddress, quint16> dialTarget(const QHostAddress& address, quint16 port) const override
    {
        return m_table.dialTarget(address, port);
    }
    bool waitUntilHeld() const
    {
        std::unique_lock lock(m_mutex);
        // Returns the state of the predicate, so after five seconds without a held lookup the test
        // fails instead of hanging.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_waiting > 0; });
    }
    void release()
    {
        // The flag is set under the lock. Otherwise a lookup could check it, miss the notification
        // and then sleep for good.
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const StaticResolver& m_table;
    const QString m_held;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_waiting = 0;
    bool m_released = false;
};

// The declaration order matters: locals are destroyed in reverse, so the proxy goes before the
// resolver it was given, and the resolver before its table.
TEST(ProxyLookups, ALookupThatWaitsHoldsUpOnlyItsOwnRequest)
{
    LoopbackHttpServer server;
    server.on("/", html("served"));
    StaticResolver table;
    // Both names share one address, so the lookup is the only thing that differs between slow and
    // quick.
    for (const char* host : {"slow.test", "quick.test"})
        table.add(host, {QHostAddress("93.184.216.34")});
    table.add("private.test", {QHostAddress("10.0.0.7")});
    table.route(QHostAddress("93.184.216.34"), 80, server.port());
    HeldResolver resolver(table, "slow.test");
    PinnedHostProxy proxy(resolver);
    const quint16 port = *proxy.startedPort();
    // Asks for a close, so readUntilClosed returns as soon as the answer is complete.
    const auto request = [&](const char* host) {
        return QByteArray("GET http://") + host + "/ HTTP/1.1\r\nHost: " + host
               + "\r\nConnection: close\r\nProxy-Authorization: " + proxy.authorizationValue() + "\r\n\r\n";
    };

    RawClient slow(port);
    slow.send(request("slow.test"));
    // Only from here on is it certain that a lookup is stuck while the other requests run.
    ASSERT_TRUE(resolver.waitUntilHeld());
    // Answers of the pooled lookups still pass the address rules.
    RawClient refused(port);
    refused.send(request("private.test"));
    EXPECT_TRUE(refused.readUntilClosed().startsWith("HTTP/1.1 403"));
    RawClient quick(port);
    quick.send(request("quick.test"));
    const QByteArray quickReply = quick.readUntilClosed();
    EXPECT_TRUE(quickReply.startsWith("HTTP/1.1 200")) << quickReply.constData();
    EXPECT_TRUE(quickReply.endsWith("served"));
    // Only the quick request has arrived: the private one was refused and the slow one still waits
    // for its address.
    EXPECT_EQ(server.requestCount(), 1);

    resolver.release();
    const QByteArray slowReply = slow.readUntilClosed();
    EXPECT_TRUE(slowReply.startsWith("HTTP/1.1 200")) << slowReply.constData();
    EXPECT_TRUE(slowReply.endsWith("served"));
    EXPECT_EQ(server.requestCount(), 2);
}

// The proxy's clock, moved by hand; wake() makes the loop look at it.
struct ManualSteadyClock {
    // Atomic because the test moves the time while the proxy may be reading it from another
    // thread.
    std::atomic<qint64> ms{1'000'000};
    PinnedHostProxy::TimePoint now() const { return PinnedHostProxy::TimePoint(std::chrono::milliseconds(ms.load())); }
};

class ProxyLimits : public ::testing::Test {
protected:
    // Static because it runs while the fixture's members are still being initialised. The lambda
    // keeps a reference to the clock, so the clock must outlive the proxy.
    static PinnedHostProxy::Options options(ManualSteadyClock& clock)
    {
        PinnedHostProxy::Options o;
        // Two separate limits: maxClients counts requests that have shown the credential,
        // maxPendingClients the connections that have not yet done so.
        o.maxClients = 2;
        o.maxPendingClients = 3;
        o.headerTimeoutMs = 5'000;
        o.tunnelLifetimeMs = 60'000;
        o.now = [&clock] { return clock.now(); };
        return o;
    }
    QByteArray auth() const { return "Proxy-Authorization: " + t.proxy.authorizationValue() + "\r\n"; }
    void waitForActive(int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (t.proxy.activeClients() != count && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(t.proxy.activeClients(), count);
    }
    void advance(qint64 ms)
    {
        // The time moves before the wake-up. The other way round, the loop could look at the old
        // time and go back to waiting.
        clock.ms += ms;
        t.proxy.wake();
    }

    // These three members must stay in this order: the environment's options need the clock, and
    // the port needs the environment's proxy.
    ManualSteadyClock clock;
    WebTestEnv t{options(clock)};
    quint16 port = *t.proxy.startedPort();
};

TEST_F(ProxyLimits, AHeaderThatNeverEndsIsDroppedAtItsDeadline)
{
    RawClient slow(port);
    slow.send("GET http://site.test/ HTTP/1.1\r\n");
    // The client must be accepted before the clock moves, or its deadline would be counted from
    // the later time.
    waitForActive(1);
    advance(4'000);
    slow.send("H");
    // Waits 300 ms of real time, which gives a proxy that drops the client too early the chance to
    // show it.
    EXPECT_TRUE(slow.readUntilClosed(300).isEmpty());
    EXPECT_FALSE(slow.closed()) << "still within its deadline";
    // 4000 and 1001 add up to 5001 ms, just past the header limit of 5000.
    advance(1'001); // one byte now and then does not extend it
    EXPECT_TRUE(slow.readUntilClosed().isEmpty());
    EXPECT_TRUE(slow.closed());
    waitForActive(0);
}

TEST_F(ProxyLimits, AWrongCredentialIsRefusedBeforeTheHeaderEnds)
{
    RawClient c(port);
    // The head stops in the middle of a later header. The finished credential line alone must be
    // enough for the refusal, long before any deadline.
    c.send("GET http://site.test/ HTTP/1.1\r\nProxy-Authorization: Basic a292aTp3cm9uZw==\r\nX-More: ");
    EXPECT_TRUE(c.readUntilClosed(3000).startsWith("HTTP/1.1 407"));
    EXPECT_TRUE(c.closed());
}

TEST_F(ProxyLimits, ClientsWithoutTheCredentialCannotCrowdOutOnesWithIt)
{
    t.serve("site.test", "93.184.216.34");
    t.server.on("/", html("served"));
    std::vector<std::unique_ptr<RawClient>> squatters;
    for (int i = 0; i < 3; ++i) {
        squatters.push_back(std::make_unique<RawClient>(port));
        squatters.back()->send("GET http://site.test/ HTTP/1.1\r\n");
        // Waiting after each client fixes the order of arrival, so the front of the vector is
        // surely the one that has waited longest.
        waitForActive(i + 1);
    }
    // A newcomer takes the place of the longest-waiting squatter.
    RawClient own(port);
    // This is a fourth connection with three pending ones allowed, so room has to be made before
    // its credential can be read.
    own.send("GET http://site.test/ HTTP/1.1\r\nHost: site.test\r\nConnection: close\r\n" + auth() + "\r\n");
    const QByteArray reply = own.readUntilClosed();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.constData();
    EXPECT_TRUE(reply.endsWith("served"));
    // The evicted client gets no reply, only the close.
    EXPECT_TRUE(squatters.front()->readUntilClosed(1000).isEmpty());
    EXPECT_TRUE(squatters.front()->closed());
    EXPECT_FALSE(squatters.back()->closed());
}

TEST_F(ProxyLimits, AuthenticatedRequestsHaveTheirOwnCap)
{
    t.serve("site.test", "93.184.216.34");
    // The stall runs in real time, so both requests keep their places while the manual clock
    // decides what happens.
    t.server.on("/stall", HttpAnswer{200, {}, "late", -1, false, 60'000});
    RawClient a(port), b(port), c(port);
    const QByteArray request = "GET http://site.test/stall HTTP/1.1\r\nHost: site.test\r\n" + auth() + "\r\n";
    a.send(request);
    b.send(request);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Once the server has recorded both requests, both places are taken. Sending the third earlier
    // could let it get in ahead of one of them.
    while (t.server.requestCount() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    c.send(request);
    // The credential is right, so the answer is 503 for a full proxy, not 407.
    EXPECT_TRUE(c.readUntilClosed().startsWith("HTTP/1.1 503"));
    // A request past its lifetime ends and frees its place.
    advance(60'001);
    // The clock is now 60001 ms on, past the limit of 60000 set in tunnelLifetimeMs, which
    // therefore covers plain requests too. Only the close matters here, not what was read.
    a.readUntilClosed();
    EXPECT_TRUE(a.closed());
}

struct HostPortCase {
    const char* text;
    int defaultPort; // -1: none
    const char* host; // nullptr: invalid
    int port;
};

TEST(ProxyParse, HostPortTable)
{
    // Hosts come back in lower case and without brackets. The default applies only when there is
    // no colon for a port: with default 80, a bare name gets 80, but a name ending in a colon is
    // refused. A plus sign before the port is accepted, while 0, 65536 and more than one colon
    // outside brackets are not.
    const HostPortCase cases[] = {
        {"Example.COM:443", -1, "example.com", 443}, {"example.com", 80, "example.com", 80},
        {"example.com", -1, nullptr, 0},             {"example.com:+8080", -1, "example.com", 8080},
        {"example.com:-1", -1, nullptr, 0},          {"example.com:65536", -1, nullptr, 0},
        {"example.com:", 80, nullptr, 0},            {"example.com:0", -1, nullptr, 0},
        {"[2001:DB8::1]:443", -1, "2001:db8::1", 443}, {"[::1]", 80, "::1", 80},
        {"[::1", 80, nullptr, 0},                    {"a:b:c", 80, nullptr, 0},
        {"", 80, nullptr, 0},                        {":80", -1, nullptr, 0},
    };
    for (const auto& c : cases) {
        // The table's -1 becomes an empty optional, meaning that the port must be in the text.
        const auto parsed = PinnedHostProxy::parseHostPort(
            QString::fromLatin1(c.text), c.defaultPort < 0 ? std::nullopt : std::optional<quint16>(quint16(c.defaultPort)));
        if (!c.host) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            // Rows expected to be invalid end here, since there is no parsed value to look into.
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
    // An overlong host is refused even though its characters are fine and a default port is given.
    EXPECT_FALSE(PinnedHostProxy::parseHostPort(QString(261, 'a'), quint16(80)));
}

} // namespace
