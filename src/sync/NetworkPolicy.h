#pragma once
// Watches the network path for the sync: keeps the last reported state
// (online, expensive, constrained), logs each change and announces it with
// networkPolicyChanged on the GUI thread. The first path after start always
// counts as a change. Owned by the application; start() may be called any
// number of times and starts the monitor once.
#include "platform/NetworkPathMonitor.h"

#include <QMutex>
#include <QObject>

namespace kovi::sync {

class NetworkPolicy : public QObject {
    Q_OBJECT
public:
    explicit NetworkPolicy(NetworkPathMonitor& monitor, QObject* parent = nullptr);

    void start();

public slots:
    // A path report of the monitor; any thread.
    void pathChanged(const kovi::NetworkPath& path);

signals:
    // "vexel.networkPolicyChanged"
    void networkPolicyChanged();

private:
    NetworkPathMonitor& m_monitor;
    QMutex m_mutex;
    bool m_started = false;
    bool m_hasPath = false;
    NetworkPath m_path; // online, not expensive, not constrained until told otherwise
};

} // namespace kovi::sync
