/*
 * Serves HTTP from the event loop of the thread that created it, so a test must keep that loop
 * running while its client waits. Incoming bytes are gathered per socket, cut into whole requests,
 * and passed to one dispatcher that counts them, applies the sign-in check and the refusals, and
 * then acts on the maps of folders and files. Tests set the knobs and read the counters directly
 * and without locks, so they must do so on the same thread. Paths are compared as raw bytes, and a
 * folder's path ends with a slash where a file's does not.
 */
#pragma once
// A WebDAV server in memory on the loopback address, on the test's thread:
// folders and files as a server keeps them, PROPFIND answered in the form
// nginx's dav-ext module writes (no entity tags), and knobs for what real
// servers do to a client: refuse a request as locked or busy, refuse the
// password, run out of room.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include "support/FutureResult.h"

namespace kovi::sync::test {

class MemoryDavServer : public QObject {
public:
    struct File {
        QByteArray data;
        QDateTime modified;
    };

    MemoryDavServer()
    {
        // Port 0 lets the system pick a free one, so tests running side by side do not collide.
        // The url() method reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    // The served folder "/dav/", with user name when one is asked for.
    QUrl url(const QString& user = {}) const
    {
        QUrl address(QStringLiteral("http://127.0.0.1/dav/"));
        address.setPort(m_server.serverPort());
        address.setUserName(user);
        return address;
    }

    // Basic sign-in asked for when set; anything else is answered 401.
    QByteArray user, password;
    QHash<QByteArray, int> lockedAnswers; // method -> how many to refuse with `refusal`
    int refusal = 423;
    int mkcolDelayMs = 20;                  // MKCOL answers wait this long
    std::function<bool(const QByteArray& path)> full; // PUTs it names are answered 507
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // A recorded answer to PROPFIND of a path at a depth, in place of the listing of the server's own files.
    std::function<QByteArray(const QByteArray& path, const QByteArray& depth)> recorded;
    QList<QByteArray> deleted; // paths, in order

    QHash<QByteArray, int> requests; // method -> how many came
    QHash<QByteArray, int> mkcolsOf; // folder -> MKCOLs that made or found it
    int mkcolsAtOnce = 0;
    int mostMkcolsAtOnce = 0;
    QSet<QByteArray> folders{"/dav/"};
    QMap<QByteArray, File> files;

    // Includes refused requests, since each request is counted before it is checked.
    int total() const
    {
        int n = 0;
        for (int c : requests)
            n += c;
        return n;
    }
    void put(const QByteArray& path, const QByteArray& data, const QDateTime& modified)
    {
        // Adds the folders above the file and stops short of "/". For "/dav/a/b.txt" that is
        // "/dav/a/" and then "/dav/". It bypasses MKCOL, so no request or folder counter moves.
        for (QByteArray p = parentOf(path); p.size() > 1; p = parentOf(p))
            folders.insert(p);
        files.insert(path, {data, modified});
    }

    // The result keeps its trailing slash, to match the keys in folders: both "/dav/a/" and
    // "/dav/b.txt" give "/dav/". For "/" it is empty, which ends a walk upwards.
    static QByteArray parentOf(QByteArray path)
    {
        if (path.endsWith('/'))
            path.chop(1);
        return path.left(path.lastIndexOf('/') + 1);
    }

private:
    struct Request {
        // The destination is kept as a path that is still percent-encoded, the form in which paths
        // arrive in the request line, so both find the same keys.
        QByteArray method, path, body, destination, depth, authorization;
        // In WebDAV a MOVE without an Overwrite header may replace its target.
        bool overwrite = true;
    };

    void read(QTcpSocket* socket)
    {
        // A request can arrive in several pieces, and one piece can hold more than one request, so
        // what is left over stays here until the next readyRead.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            Request r;
            // Stays 0 without a Content-Length header, and the request then ends at its blank
            // line.
            qint64 length = 0;
            for (const QByteArray& raw : lines) {
                const QByteArray line = raw.trimmed();
                // Header names are matched without regard to case, but values are taken from the
                // unchanged line, because paths and base64 sign-in data depend on case.
                const QByteArray lower = line.toLower();
                // Cuts at the first colon, so a Destination with a scheme and a port keeps its
                // later colons.
                const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
                if (lower.startsWith("content-length:"))
                    length = value.toLongLong();
                else if (lower.startsWith("destination:"))
                    r.destination = QUrl(QString::fromLatin1(value)).path(QUrl::FullyEncoded).toLatin1();
                else if (lower.startsWith("depth:"))
                    r.depth = value;
                else if (lower.startsWith("overwrite:"))
                    r.overwrite = value != "F";
                else if (lower.startsWith("authorization:"))
                    r.authorization = value;
            }
            // The 4 is the length of the blank line's bytes. With the headers ending at 100 and a
            // body of 20, nothing is handled before 124 bytes are there.
            if (buffer.size() < end + 4 + length)
                return;
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            r.method = first.value(0);
            r.path = first.value(1);
            r.body = buffer.mid(end + 4, length);
            // Taken out before the request is handled, so the next round starts at the following
            // request.
            buffer.remove(0, end + 4 + length);
            handle(socket, r);
        }
    }

    static void answer(QTcpSocket* socket, int status, const QByteArray& body = {})
    {
        // The Content-Length tells the client where the answer ends, so the connection can stay
        // open for its next request.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    }

    static QByteArray httpDate(const QDateTime& t)
    {
        // The C locale keeps day and month names English on any system, as HTTP dates require, and
        // the time is turned to UTC because GMT is appended.
        return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
    }

    // The path must be a known folder or file. Folders store no time of their own, so they report
    // the current one.
    QByteArray entry(const QByteArray& path) const
    {
        QByteArray props;
        if (folders.contains(path)) {
            props = "<D:getlastmodified>" + httpDate(now()) + "</D:getlastmodified><D:resourcetype><D:collection/></D:resourcetype>";
        } else {
            const File& f = files[path];
            props = "<D:getcontentlength>" + QByteArray::number(f.data.size()) + "</D:getcontentlength><D:getlastmodified>"
                + httpDate(f.modified) + "</D:getlastmodified><D:resourcetype></D:resourcetype>";
        }
        return "<D:response><D:href>" + path + "</D:href><D:propstat><D:prop>" + props
            + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }

    void propfind(QTcpSocket* socket, const Request& r)
    {
        const bool folder = folders.contains(r.path);
        if (!folder && !files.contains(r.path))
            return answer(socket, 404);
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:multistatus xmlns:D=\"DAV:\">\n" + entry(r.path);
        // At depth 1 the folder's own entry comes first and its direct children follow;
        // "/dav/a/b.txt" is not listed under "/dav/". With another depth, the answer holds just
        // the entry asked for.
        if (folder && r.depth == "1") {
            for (const QByteArray& f : folders)
                if (f != r.path && parentOf(f) == r.path)
                    body += entry(f);
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                if (parentOf(it.key()) == r.path)
                    body += entry(it.key());
        }
        answer(socket, 207, body + "</D:multistatus>\n");
    }

    void handle(QTcpSocket* socket, const Request& r)
    {
        ++requests[r.method];
        // Checked before the refusals, so a request with the wrong password does not use one of
        // them up.
        if (!user.isEmpty() && r.authorization != "Basic " + (user + ':' + password).toBase64())
            return answer(socket, 401);
        // With lockedAnswers["PUT"] at 2, the first two PUTs get the refusal status and the third
        // goes through. A client's retries can be counted this way.
        if (lockedAnswers.value(r.method) > 0) {
            --lockedAnswers[r.method];
            return answer(socket, refusal);
        }
        // Comes before the lookup, so a recorded answer also serves paths this server does not
        // hold.
        if (r.method == "PROPFIND" && recorded)
            return answer(socket, 207, recorded(r.path, r.depth));
        if (r.method == "PROPFIND")
            return propfind(socket, r);
        if (r.method == "GET") {
            if (!files.contains(r.path))
                return answer(socket, 404);
            return answer(socket, 200, files[r.path].data);
        }
        if (r.method == "MKCOL") {
            ++mkcolsAtOnce;
            mostMkcolsAtOnce = std::max(mostMkcolsAtOnce, mkcolsAtOnce);
            QPointer<QTcpSocket> guarded(socket);
            // The delay makes overlap visible: two MKCOLs arriving within it bring
            // mostMkcolsAtOnce to 2. The client may hang up meanwhile, hence the guarded pointer,
            // and the count drops before that check so it stays right either way.
            QTimer::singleShot(mkcolDelayMs, this, [this, guarded, path = r.path] {
                --mkcolsAtOnce;
                if (!guarded)
                    return;
                // Judged when the timer fires, not when the request came, so of two overlapping
                // MKCOLs for one folder the first gets 201 and the second 405.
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
        if (r.method == "PUT") {
            if (!folders.contains(parentOf(r.path)))
                return answer(socket, 409);
            // An unset knob is tested first, because calling an empty std::function throws.
            if (full && full(r.path))
                return answer(socket, 507);
            files.insert(r.path, {r.body, now()});
            return answer(socket, 201);
        }
        if (r.method == "MOVE") {
            if (!files.contains(r.path) || !folders.contains(parentOf(r.destination)))
                return answer(socket, 409);
            if (!r.overwrite && files.contains(r.destination))
                return answer(socket, 412);
            // The entry moves as a whole, so the file keeps its modification time under the new
            // name.
            files.insert(r.destination, files.take(r.path));
            return answer(socket, 201);
        }
        if (r.method == "DELETE") {
            // Noted even if no such file exists, and the answer is 204 in both cases.
            deleted << r.path;
            files.remove(r.path);
            return answer(socket, 204);
        }
        answer(socket, 405);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace kovi::sync::test
