// Who holds a socket: the kernel's tables read from a /proc of the test's
// making (IPv4 and IPv6 rows, another user's listener, a process found by
// its open socket), and the real tables for a listener of this process.
#include "platform/SocketOwners.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kovi;

namespace {

// The tables open with a line of column titles, which a reader has to skip.
const QByteArray kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray row(const QByteArray& local, const QByteArray& remote, const QByteArray& state, uint uid, quint64 inode)
{
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

TEST(SocketOwners, TablesAndProcessesFromProc)
{
    test::TempRoot proc;
    ASSERT_TRUE(QDir(proc.path()).mkpath("net"));
    ASSERT_TRUE(QDir(proc.path()).mkpath("4242/fd"));
    const uint self = uint(::geteuid());
    // 53127 = CF87; a client on port 40000 (9C40) connected to it.
    proc.write("net/tcp", kHeader + row("0100007F:CF87", "00000000:0000", "0A", self + 1, 111) +
                              row("0100007F:9C40", "0100007F:CF87", "01", self, 222) +
                              row("0100007F:9C41", "0100007F:1F90", "01", self, 333));
    // An IPv4 loopback connection made through an IPv6 socket shows up in this table, with the
    // address in its mapped form; 9C42 is port 40002.
    proc.write("net/tcp6", kHeader + row("0000000000000000FFFF00000100007F:9C42",
                                         "0000000000000000FFFF00000100007F:CF87", "01", self, 444));
    proc.write("4242/comm", "python3\n");
    // The inode joins the two sources: the row for port 40002 has 444, and this link shows that
    // process 4242 holds it. The link's target need not exist.
    ASSERT_TRUE(QFile::link("socket:[444]", proc.file("4242/fd/7")));
    ASSERT_TRUE(QFile::link("/usr/bin/python3.11", proc.file("4242/exe")));

    const auto listener = platform::listenerOwner(53127, proc.path());
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->uid, self + 1);
    EXPECT_FALSE(listener->isThisUser());
    // The uid comes from the table row, so it is known even when no process is found for the
    // inode.
    EXPECT_EQ(listener->pid, 0);

    const auto v4 = platform::loopbackClientOwner(40000, 53127, proc.path());
    ASSERT_TRUE(v4);
    EXPECT_TRUE(v4->isThisUser());
    EXPECT_EQ(v4->pid, 0) << "no process of ours holds it";

    const auto v6 = platform::loopbackClientOwner(40002, 53127, proc.path());
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->pid, 4242);
    EXPECT_EQ(v6->executable, "/usr/bin/python3.11");
    // The name matches comm, not the last part of the executable's path, which is python3.11.
    EXPECT_EQ(v6->programName(), "python3");

    // Port 40001 has a row, but its far end is 1F90, port 8080, so the local port alone is not
    // enough for a match.
    EXPECT_FALSE(platform::loopbackClientOwner(40001, 53127, proc.path())) << "connected elsewhere";
    // 8080 occurs here just as a remote port, which does not make it a listener.
    EXPECT_FALSE(platform::listenerOwner(8080, proc.path()));
    EXPECT_FALSE(platform::listenerOwner(53127, proc.file("missing")));
}

TEST(SocketOwners, ThisProcessOnTheRealTables)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto listener = platform::listenerOwner(server.serverPort());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->isThisUser());
    EXPECT_EQ(listener->pid, qint64(::getpid()));
    EXPECT_EQ(listener->executable, QFile::symLinkTarget("/proc/self/exe"));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    // The server has not accepted the connection, yet the client's row is already in the table,
    // since the kernel completes the handshake by itself.
    const auto owner = platform::loopbackClientOwner(client.localPort(), server.serverPort());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, qint64(::getpid()));
}
