/*
 * Resolves host names in two ways: one asks the operating system through getaddrinfo and blocks
 * until it answers, the other reads tables filled in beforehand. Both report failure as nullopt
 * and never as an empty list, so a caller that gets a value has at least one address. One mutex
 * guards both tables, so filling them and reading them may overlap on different threads.
 */
#include "HostResolver.h"

#include <netdb.h>
#include <sys/socket.h>

namespace kovi::web {

const HostResolver& HostResolver::system()
{
    static const SystemResolver resolver;
    return resolver;
}

std::optional<std::vector<QHostAddress>> SystemResolver::lookup(const QString& host) const
{
    const QByteArray name = host.toUtf8();
    if (name.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    std::vector<QHostAddress> out;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr)
            continue;
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            out.emplace_back(entry->ai_addr);
    }
    // Each QHostAddress has copied its sockaddr, so the list can go before out is used.
    freeaddrinfo(list);
    if (out.empty())
        return std::nullopt;
    return out;
}

bool SystemResolver::answersAtOnce(const QString& host) const
{
    return !QHostAddress(host).isNull();
}

void StaticResolver::add(const QString& host, std::vector<QHostAddress> addresses)
{
    QMutexLocker lock(&m_mutex);
    // Names are lower-cased here and in lookup, so case never matters; adding a host again
    // replaces its addresses.
    m_hosts.insert(host.toLower(), std::move(addresses));
}

void StaticResolver::route(const QHostAddress& address, quint16 port, quint16 loopbackPort)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert({address, port}, loopbackPort);
}

std::optional<std::vector<QHostAddress>> StaticResolver::lookup(const QString& host) const
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return std::vector<QHostAddress>{literal};
    QMutexLocker lock(&m_mutex);
    auto it = m_hosts.constFind(host.toLower());
    if (it == m_hosts.constEnd() || it->empty())
        return std::nullopt;
    return *it;
}

std::pair<QHostAddress, quint16> StaticResolver::dialTarget(const QHostAddress& address, quint16 port) const
{
    QMutexLocker lock(&m_mutex);
    // Port 1 on the loopback address: nothing listens there, so an unrouted
    // dial fails at once instead of reaching the address it names.
    return {QHostAddress(QHostAddress::LocalHost), m_routes.value({address, port}, 1)};
}

} // namespace kovi::web
