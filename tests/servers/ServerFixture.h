#pragma once
// A capture server on an ephemeral loopback port over a library in a
// temporary folder, with a manual clock, a fake capture sink and a fake
// pairing dialog; raw HTTP exchanges over real sockets.
#include "support/TempRoot.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "servers/CaptureServer.h"
#include "servers/CaptureSink.h"
#include "servers/PairingPrompt.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRecursiveMutex>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kovi::test {

// A manual clock usable from the test and the server thread at once.
class LockedClock final : public Clock {
public:
    QDateTime now() const override { QMutexLocker l(&m); return inner.now(); }
    quint64 singleShot(qint64 ms, QObject* context, std::function<void()> fn) override
    {
        QMutexLocker l(&m);
        scheduled[ms]++;
        return inner.singleShot(ms, context, std::move(fn));
    }
    void cancel(quint64 id) override { QMutexLocker l(&m); inner.cancel(id); }
    void advance(qint64 ms) { QMutexLocker l(&m); inner.advance(ms); }
    // How many timers of this length were ever scheduled.
    int scheduledCount(qint64 ms) const { QMutexLocker l(&m); return scheduled.value(ms); }

private:
    mutable QRecursiveMutex m;
    ManualClock inner;
    QHash<qint64, int> scheduled;
};

// Spins the GUI thread's event loop until pred holds (or a generous wall
// time passes, which fails the test).
template <typename Pred>
bool spinUntil(Pred pred, int wallMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > wallMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

struct Reply {
    QByteArray raw;
    QByteArray statusLine() const { return raw.left(raw.indexOf("\r\n")); }
    QByteArray status() const { return statusLine().mid(9); }
    QByteArray body() const { return raw.mid(raw.indexOf("\r\n\r\n") + 4); }
    bool hasCors() const { return raw.contains("Access-Control-Allow-Origin: *\r\n"); }
};

class FakeSink final : public servers::CaptureSink {
public:
    Result<QString> validateImage(const QByteArray& bytes) override
    {
        if (bytes.startsWith("\x89PNG"))
            return QStringLiteral("png");
        return Error{QStringLiteral("test"), 1, QStringLiteral("not an image")};
    }
    Result<QString> writeImageFile(const QByteArray& bytes, const QString& ext) override
    {
        if (failWrites)
            return Error{QStringLiteral("test"), 2, QStringLiteral("disk full")};
        written.append({bytes, ext});
        return QStringLiteral("/library/ABC-web.") + ext;
    }
    void storeFavicon(const QByteArray& bytes, const QString& page) override { favicons.append({bytes, page}); }
    void saveLink(const QUrl& url, const QUuid& id, servers::SaveDone) override { links.append({url, id}); }
    void saveImage(const servers::ImageCapture& c, servers::SaveDone) override { images.append(c); }
    void saveVideo(const servers::VideoCapture& c, servers::SaveDone) override { videos.append(c); }

    bool failWrites = false;
    QList<std::pair<QByteArray, QString>> written;
    QList<std::pair<QByteArray, QString>> favicons;
    QList<std::pair<QUrl, QUuid>> links;
    QList<servers::ImageCapture> images;
    QList<servers::VideoCapture> videos;
};

class FakePrompt final : public servers::PairingPrompt {
public:
    void ask(const servers::PairingQuestion& q, std::function<void(Answer)> done) override
    {
        questions.append(q);
        pending = std::move(done);
    }
    void dismiss() override { dismissed++; pending = {}; }
    void answer(Answer a)
    {
        auto done = std::exchange(pending, {});
        ASSERT_TRUE(done);
        done(a);
    }
    QList<servers::PairingQuestion> questions;
    std::function<void(Answer)> pending;
    int dismissed = 0;
};

// A program of this user as the socket tables would name it.
inline platform::SocketOwner programOfThisUser(const QString& executable)
{
    return platform::SocketOwner{uint(::geteuid()), 4242, executable, QFileInfo(executable).fileName()};
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = Defaults::inMemory();
        auto created = store::PersistenceController::create({root.path(), {}, {}}, *defaults, clock);
        ASSERT_TRUE(created.ok()) << created.error().description().toStdString();
        controller = std::move(created.value());
        servers::ServerConfig config;
        config.port = 0;
        server = std::make_unique<servers::CaptureServer>(servers::CaptureServerParts{
            *defaults, clock, controller->mainContext(), sink, prompt, [this] { raised++; },
            [this] { progress++; }, config, &clock, [this](servers::ConnectionPorts ports) { return findPeer(ports); },
            [this](const platform::SocketOwner& peer) { return identify(peer); }});
        server->start();
        ASSERT_TRUE(spinUntil([&] { return server->state() == servers::CaptureServer::State::listening; }));
    }
    void TearDown() override
    {
        server.reset();
        controller.reset();
    }

    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(server->port()); }

    // Opens a connection and writes bytes, without waiting for a reply.
    std::unique_ptr<QTcpSocket> open(const QByteArray& bytes = {})
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
        // A refused connection may be closed before it is seen connected.
        EXPECT_TRUE(spinUntil([&] {
            return socket->state() == QAbstractSocket::ConnectedState || socket->state() == QAbstractSocket::UnconnectedState;
        }));
        if (!bytes.isEmpty())
            socket->write(bytes);
        socket->flush();
        return socket;
    }
    // Everything the server sends until it closes the connection.
    Reply finish(QTcpSocket& socket, int wallMs = 10000)
    {
        Reply reply;
        spinUntil([&] {
            reply.raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, wallMs);
        reply.raw += socket.readAll();
        return reply;
    }
    Reply exchange(const QByteArray& bytes)
    {
        auto socket = open(bytes);
        return finish(*socket);
    }
    // A request with the usual Host line and the given extra header lines.
    QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
                       const QByteArray& body = {})
    {
        QByteArray out = method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers;
        if (!body.isEmpty())
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }
    Reply call(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
               const QByteArray& body = {})
    {
        return exchange(request(method, path, headers, body));
    }
    // Pairs through the server's store and returns the token header line.
    QByteArray paired()
    {
        const QString token = server->pairing().tokenForClient(QStringLiteral("Chrome"));
        return "X-Vexel-Token: " + token.toUtf8() + "\r\n";
    }
    // Lets the GUI thread run what the server posted to it.
    void drainGui() { spinUntil([] { QCoreApplication::processEvents(); return true; }); }

    TempRoot root;
    std::unique_ptr<Defaults> defaults;
    LockedClock clock;
    FakeSink sink;
    FakePrompt prompt;
    int raised = 0;
    int progress = 0;
    // Who the server finds behind a connection: Firefox, unless a test
    // says otherwise.
    std::function<std::optional<platform::SocketOwner>(servers::ConnectionPorts)> findPeer =
        [](servers::ConnectionPorts) { return programOfThisUser(QStringLiteral("/usr/lib/firefox-esr/firefox-esr")); };
    // What the system says a program is: the browsers and the script the
    // tests name are installed packages; any other program is looked up.
    std::function<platform::ProgramIdentity(const platform::SocketOwner&)> identify =
        [](const platform::SocketOwner& peer) {
            static const std::map<QString, QString> installed{
                {QStringLiteral("/usr/lib/firefox-esr/firefox-esr"), QStringLiteral("firefox-esr")},
                {QStringLiteral("/opt/google/chrome/chrome"), QStringLiteral("google-chrome-stable")},
                {QStringLiteral("/usr/lib/chromium/chromium"), QStringLiteral("chromium")},
                {QStringLiteral("/usr/bin/python3.11"), QStringLiteral("python3.11-minimal")}};
            if (const auto it = installed.find(peer.executable); it != installed.end())
                return platform::ProgramIdentity{platform::ProgramIdentity::Source::package, it->second, it->first};
            return platform::identifyProgram(peer.pid, peer.executable);
        };
    std::unique_ptr<store::PersistenceController> controller;
    std::unique_ptr<servers::CaptureServer> server;
};

inline const QByteArray kJson = "Content-Type: application/json\r\n";
inline const QByteArray kExtensionOrigin = "Origin: chrome-extension://abcdef\r\n";

} // namespace kovi::test
