// The WebDAV target against a small server on the loopback address that
// answers 423 (locked) or 503 as often as a test asks: requests are sent
// again after a pause, each folder is made once and never by two MKCOLs at
// a time, and a server that stays locked makes the write fail.
#include "platform/synctarget/WebDavSyncTarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// Folders and files in memory; answers each request as a WebDAV server would,
// after refusing the first lockedAnswers[method] of them with refusal.
class FakeDavServer : public QObject {
public:
    FakeDavServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort())); }

    QHash<QByteArray, int> lockedAnswers; // method -> how many to refuse
    int refusal = 423;
    int mkcolDelayMs = 20;                // MKCOL answers wait this long
    QHash<QByteArray, int> requests;      // method -> how many came
    QHash<QByteArray, int> mkcolsOf;      // folder -> MKCOLs that made or found it
    int mkcolsAtOnce = 0;
    int mostMkcolsAtOnce = 0;
    QSet<QByteArray> folders{"/dav/"};
    QHash<QByteArray, QByteArray> files;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            qint64 length = 0;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            QByteArray destination;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("destination:"))
                    destination = QUrl(QString::fromLatin1(line.mid(12).trimmed())).path(QUrl::FullyEncoded).toLatin1();
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            handle(socket, first.value(0), first.value(1), body, destination);
        }
    }

    static QByteArray parentOf(QByteArray path)
    {
        if (path.endsWith('/'))
            path.chop(1);
        return path.left(path.lastIndexOf('/') + 1);
    }

    void answer(QTcpSocket* socket, int status, const QByteArray& body = {})
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    }

    void handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& body,
                const QByteArray& destination)
    {
        ++requests[method];
        if (lockedAnswers.value(method) > 0) {
            --lockedAnswers[method];
            return answer(socket, refusal);
        }
        if (method == "MKCOL") {
            ++mkcolsAtOnce;
            mostMkcolsAtOnce = std::max(mostMkcolsAtOnce, mkcolsAtOnce);
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(mkcolDelayMs, this, [this, guarded, path] {
                --mkcolsAtOnce;
                if (!guarded)
                    return;
                if (folders.contains(path))
                    return answer(guarded, 405);
                if (!folders.contains(parentOf(path)))
                    return answer(guarded, 409);
                ++mkcolsOf[path];
                folders.insert(path);
                answer(guarded, 201);
            });
            return;
        }
        if (method == "PUT") {
            if (!folders.contains(parentOf(path)))
                return answer(socket, 409);
            files.insert(path, body);
            return answer(socket, 201);
        }
        if (method == "MOVE") {
            if (!files.contains(path) || !folders.contains(parentOf(destination)))
                return answer(socket, 409);
            files.insert(destination, files.take(path));
            return answer(socket, 201);
        }
        if (method == "DELETE") {
            files.remove(path);
            return answer(socket, 204);
        }
        answer(socket, 404);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

template <typename T>
T finish(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

class WebDavRetry : public ::testing::Test {
protected:
    FakeDavServer server;
    std::unique_ptr<platform::WebDavSyncTarget> target;

    void SetUp() override
    {
        auto made = platform::WebDavSyncTarget::create(server.url(), {});
        ASSERT_TRUE(made.ok());
        target = std::move(made.value());
        target->setRetryPause(5);
    }
    Status write(const QString& path, const QByteArray& data)
    {
        return finish(QtConcurrent::run([this, path, data] { return target->write(path, data); }));
    }
};

TEST_F(WebDavRetry, LockedOrBusyAnswersAreAskedAgainUntilTheWriteLands)
{
    for (const int refusal : {423, 503}) {
        server.refusal = refusal;
        server.lockedAnswers = {{"MKCOL", 2}, {"PUT", 2}, {"MOVE", 1}};
        const QString path = QStringLiteral("blobs/%1/file").arg(refusal);
        const Status s = write(path, "bytes");
        ASSERT_TRUE(s.ok()) << refusal << ": " << s.error().description().toStdString();
        EXPECT_EQ(server.files.value("/dav/" + path.toLatin1()), "bytes") << refusal;
    }
}

TEST_F(WebDavRetry, EachFolderIsMadeOnceAndNeverByTwoRequestsAtATime)
{
    QList<QFuture<Status>> writes;
    for (int i = 0; i < 12; ++i)
        writes << QtConcurrent::run([this, i] {
            return target->write(QStringLiteral("blobs/sha256/%1").arg(i), QByteArray::number(i));
        });
    for (QFuture<Status>& w : writes) {
        const Status s = finish(w);
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().description().toStdString());
    }
    EXPECT_EQ(server.mostMkcolsAtOnce, 1);
    EXPECT_EQ(server.mkcolsOf.value("/dav/blobs/"), 1);
    EXPECT_EQ(server.mkcolsOf.value("/dav/blobs/sha256/"), 1);
    const int mkcols = server.requests.value("MKCOL");

    // Known to exist now: later writes make no folder.
    ASSERT_TRUE(write(QStringLiteral("blobs/sha256/later"), "x").ok());
    EXPECT_EQ(server.requests.value("MKCOL"), mkcols);
    // Removed behind the target's back: made again.
    server.folders.remove("/dav/blobs/sha256/");
    ASSERT_TRUE(write(QStringLiteral("blobs/sha256/again"), "y").ok());
    EXPECT_EQ(server.files.value("/dav/blobs/sha256/again"), "y");
}

TEST_F(WebDavRetry, AServerThatStaysLockedFailsTheWrite)
{
    server.folders.insert("/dav/records/");
    server.lockedAnswers = {{"PUT", 1000}};
    const Status s = write(QStringLiteral("records/one"), "x");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().description().indexOf(QStringLiteral("423")), -1) << s.error().description().toStdString();
    EXPECT_EQ(server.requests.value("PUT"), platform::WebDavSyncTarget::kAttempts);
    EXPECT_TRUE(server.files.isEmpty());
}

} // namespace
