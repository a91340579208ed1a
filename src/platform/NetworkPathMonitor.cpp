#include "NetworkPathMonitor.h"

#include "Log.h"

#include <QNetworkInformation>
#include <utility>

namespace kovi {

void QtNetworkPathMonitor::start()
{
    if (std::exchange(m_started, true))
        return;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        KOVI_LOG_WARN("network") << "no network information backend: the network path is not watched";
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathMonitor::report);
    connect(info, &QNetworkInformation::isMeteredChanged, this, &QtNetworkPathMonitor::report);
    report();
}

void QtNetworkPathMonitor::report()
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    const auto reachability = info->reachability();
    // Until the backend knows, there is no path to report.
    if (reachability == QNetworkInformation::Reachability::Unknown)
        return;
    NetworkPath path;
    path.online = reachability != QNetworkInformation::Reachability::Disconnected;
    path.expensive = info->isMetered();
    path.constrained = false;
    emit pathUpdated(path);
}

} // namespace kovi
