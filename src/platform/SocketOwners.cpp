/*
 * Finds who owns one end of a local TCP connection, going from port numbers to a row of the
 * kernel's socket tables and from that row's inode to a process. The two public lookups differ
 * only in the test they hand to findRow; ownerOf then takes the uid from the row and lets
 * findProcess fill in the rest. No row means no owner, while a row without a visible process still
 * gives one, with pid 0. Nothing is cached between calls.
 */
#include "SocketOwners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <unistd.h>

namespace kovi::platform {

namespace {

constexpr const char* kListening = "0A";

struct TableRow {
    QByteArray localAddress; // hex, as the table writes it
    quint16 localPort = 0;
    QByteArray remoteAddress;
    quint16 remotePort = 0;
    QByteArray state;
    uint uid = 0;
    quint64 inode = 0;
};

// 127.0.0.0/8, ::1 and ::ffff:127.x.x.x in the tables' host-order hex.
bool isLoopback(const QByteArray& hex)
{
    if (hex.size() == 8)
        return hex.endsWith("7F");
    if (hex.size() == 32)
        return hex == "00000000000000000000000001000000" ||
               (hex.startsWith("0000000000000000FFFF0000") && hex.endsWith("7F"));
    return false;
}

// The empty check matters: an empty field has zero zeros in zero characters and would pass the
// count.
bool isWildcard(const QByteArray& hex) { return !hex.isEmpty() && hex.count('0') == hex.size(); }

std::optional<std::pair<QByteArray, quint16>> splitEndpoint(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const uint port = field.mid(colon + 1).toUInt(&ok, 16);
    // The range is checked before the cast to quint16, which would wrap a larger value.
    // "0100007F:1F90" gives port 8080.
    if (!ok || port > 0xffff)
        return std::nullopt;
    // Upper case, because isLoopback compares with upper-case literals.
    return std::pair{field.left(colon).toUpper(), quint16(port)};
}

// The first row of tcp, then tcp6, that `wanted` accepts.
std::optional<TableRow> findRow(const QString& procRoot, const std::function<bool(const TableRow&)>& wanted)
{
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        QFile file(procRoot + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            const auto local = splitEndpoint(fields.at(1));
            const auto remote = splitEndpoint(fields.at(2));
            if (!local || !remote)
                continue;
            TableRow row{local->first, local->second, remote->first, remote->second, fields.at(3),
                         fields.at(7).toUInt(), fields.at(9).toULongLong()};
            if (wanted(row))
                return row;
        }
    }
    return std::nullopt;
}

// Where a symbolic link leads, as written (QFile resolves it into a path).
QString linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink adds no terminating zero, so the text is cut at n; a failure (-1) gives an empty
    // string, which matches no target.
    return n > 0 ? QFile::decodeName(QByteArray(buffer, qsizetype(n))) : QString();
}

// The process that has the socket open, among those this user may look into.
void findProcess(const QString& procRoot, quint64 inode, SocketOwner& owner)
{
    if (inode == 0)
        return;
    const QString target = QStringLiteral("socket:[%1]").arg(inode);
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 number = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString base = procRoot + QLatin1Char('/') + pid;
        const QDir fds(base + QStringLiteral("/fd"));
        // The links lead to names like "socket:[123]" that are no real paths, and QDir lists such
        // dangling links only with the System filter.
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (linkText(fds.filePath(fd)) != target)
                continue;
            owner.pid = number;
            owner.executable = linkText(base + QStringLiteral("/exe"));
            QFile comm(base + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                owner.command = QString::fromUtf8(comm.readAll()).trimmed();
            // The first match ends the search, so of several processes sharing the socket only one
            // is reported.
            return;
        }
    }
}

std::optional<SocketOwner> ownerOf(const QString& procRoot, const std::optional<TableRow>& row)
{
    if (!row)
        return std::nullopt;
    SocketOwner owner;
    owner.uid = row->uid;
    findProcess(procRoot, row->inode, owner);
    return owner;
}

} // namespace

bool SocketOwner::isThisUser() const { return uid == uint(::geteuid()); }

QString SocketOwner::programName() const
{
    if (!command.isEmpty())
        return command;
    return QFileInfo(executable).fileName();
}

std::optional<SocketOwner> loopbackClientOwner(quint16 clientPort, quint16 serverPort, const QString& procRoot)
{
    return ownerOf(procRoot, findRow(procRoot, [&](const TableRow& row) {
                       // Both ends of a loopback connection have a row. For client port 50000 and
                       // server port 8080, the server's row has them the other way round and is
                       // passed over.
                       return row.localPort == clientPort && row.remotePort == serverPort &&
                              row.state != kListening && isLoopback(row.localAddress);
                   }));
}

std::optional<SocketOwner> listenerOwner(quint16 port, const QString& procRoot)
{
    return ownerOf(procRoot, findRow(procRoot, [&](const TableRow& row) {
                       // A wildcard listener counts too, since it also accepts connections made to
                       // a loopback address.
                       return row.localPort == port && row.state == kListening &&
                              (isLoopback(row.localAddress) || isWildcard(row.localAddress));
                   }));
}

} // namespace kovi::platform
