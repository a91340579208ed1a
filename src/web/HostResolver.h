#pragma once
// Name lookup behind an interface. The system resolver serves the application;
// StaticResolver answers from a table so that tests and benchmarks can give
// made-up names public-looking addresses while every connection actually goes
// to a server on the loopback address.
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kovi::web {

class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Every address the host resolves to, in resolver order; nothing when the
    // lookup fails or returns no address. Blocking.
    virtual std::optional<std::vector<QHostAddress>> lookup(const QString& host) const = 0;
    // Whether lookup(host) answers without waiting on anything (a literal
    // address, a table), so that a caller with a thread of its own to keep
    // moving may call it there instead of on a worker. No by default.
    virtual bool answersAtOnce(const QString& host) const
    {
        Q_UNUSED(host);
        return false;
    }
    // Where a connection to address:port is really made. The address itself
    // for the system resolver.
    virtual std::pair<QHostAddress, quint16> dialTarget(const QHostAddress& address, quint16 port) const
    {
        return {address, port};
    }

    // The system resolver (getaddrinfo with AI_ADDRCONFIG, TCP over IPv4 and IPv6).
    static const HostResolver& system();
};

class SystemResolver final : public HostResolver {
public:
    std::optional<std::vector<QHostAddress>> lookup(const QString& host) const override;
    // Literal addresses only: a name may wait on the network.
    bool answersAtOnce(const QString& host) const override;
};

// A resolver from a table. Numeric hosts resolve to themselves; unknown names
// fail. Every dial goes to the loopback address: to the port registered for
// (address, port) when there is one, else to a closed port, so that nothing
// ever leaves the machine.
class StaticResolver final : public HostResolver {
public:
    void add(const QString& host, std::vector<QHostAddress> addresses);
    void route(const QHostAddress& address, quint16 port, quint16 loopbackPort);

    std::optional<std::vector<QHostAddress>> lookup(const QString& host) const override;
    bool answersAtOnce(const QString&) const override { return true; }
    std::pair<QHostAddress, quint16> dialTarget(const QHostAddress& address, quint16 port) const override;

private:
    mutable QMutex m_mutex;
    QHash<QString, std::vector<QHostAddress>> m_hosts;
    QHash<std::pair<QHostAddress, quint16>, quint16> m_routes;
};

} // namespace kovi::web
