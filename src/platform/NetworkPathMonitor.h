#pragma once
// The network path as the system reports it: whether a network is usable,
// whether it is metered (mobile data, a phone's hotspot) and whether the user
// asked to save data. A monitor reports the first path it learns and every
// later one on the thread it lives on; QtNetworkPathMonitor reads Qt's network
// information backend, ManualNetworkPathMonitor is driven by hand (tests, or
// where no backend exists).
#include <QMetaType>
#include <QNetworkInformation>
#include <QObject>
#include <optional>

namespace kovi {

struct NetworkPath {
    bool online = true;
    bool expensive = false;
    bool constrained = false;
    bool operator==(const NetworkPath&) const = default;
};

class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Begins reporting; reports the current path once it is known.
    virtual void start() = 0;

Q_SIGNALS:
    void pathUpdated(const kovi::NetworkPath& path);
};

// Qt's network information (NetworkManager on most desktops). Reachability
// beyond "disconnected" counts as online, a metered connection as expensive.
// No desktop setting says "save data", so the path is never constrained.
class QtNetworkPathMonitor final : public NetworkPathMonitor {
    Q_OBJECT
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    void start() override;

    // The path for what the backend reports; none while it does not know.
    static std::optional<NetworkPath> pathFor(QNetworkInformation::Reachability reachability, bool metered);

private:
    void report();
    bool m_started = false;
};

class ManualNetworkPathMonitor final : public NetworkPathMonitor {
    Q_OBJECT
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    void start() override { ++m_starts; }
    void report(const NetworkPath& path) { Q_EMIT pathUpdated(path); }
    int starts() const { return m_starts; }

private:
    int m_starts = 0;
};

} // namespace kovi

Q_DECLARE_METATYPE(kovi::NetworkPath)
