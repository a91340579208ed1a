#pragma once
// Who holds a TCP socket on this computer, from the kernel's tables under
// /proc: the user in /proc/net/tcp and tcp6, and the process whose open
// files include the socket (only this user's processes can be looked into).
// Blocking reads of /proc; a few milliseconds for a process table of
// ordinary size.
#include <QString>
#include <optional>

namespace kovi::platform {

struct SocketOwner {
    uint uid = 0;
    qint64 pid = 0;     // 0 when no process of this user holds the socket
    QString executable; // where /proc/PID/exe leads, when readable
    QString command;    // /proc/PID/comm, when readable

    bool isThisUser() const;
    // The command, else the executable's file name, else "".
    QString programName() const;
};

// The owner of the client side of a loopback connection: the socket whose
// local port is clientPort and whose remote port is serverPort.
std::optional<SocketOwner> loopbackClientOwner(quint16 clientPort, quint16 serverPort,
                                               const QString& procRoot = QStringLiteral("/proc"));

// The owner of a socket listening on the port on a loopback or wildcard
// address.
std::optional<SocketOwner> listenerOwner(quint16 port, const QString& procRoot = QStringLiteral("/proc"));

} // namespace kovi::platform
