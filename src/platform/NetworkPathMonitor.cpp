/*
 * Translates Qt's reachability and metered state into NetworkPath values. start() connects both
 * change signals to report(), which reads the two states afresh each time, so a change in either
 * sends a complete path.
 */
#include "NetworkPathMonitor.h"

#include "Log.h"

#include <QNetworkInformation>
#include <utility>

namespace kovi {

void QtNetworkPathMonitor::start()
{
    // Set before the backend is tried: a second call neither connects the signals twice nor tries
    // again after a failure.
    if (std::exchange(m_started, true))
        return;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        KOVI_LOG_WARN("network") << "no network information backend: the network path is not watched";
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathMonitor::report);
    connect(info, &QNetworkInformation::isMeteredChanged, this, &QtNetworkPathMonitor::report);
    // The signals tell only of changes, so the present state is reported once here.
    report();
}

std::optional<NetworkPath> QtNetworkPathMonitor::pathFor(QNetworkInformation::Reachability reachability, bool metered)
{
    // Nothing is sent for an unknown state, so receivers keep the last path they got.
    if (reachability == QNetworkInformation::Reachability::Unknown)
        return std::nullopt;
    NetworkPath path;
    path.online = reachability != QNetworkInformation::Reachability::Disconnected;
    path.expensive = metered;
    path.constrained = false;
    return path;
}

void QtNetworkPathMonitor::report()
{
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    if (const auto path = pathFor(info->reachability(), info->isMetered()))
        emit pathUpdated(*path);
}

} // namespace kovi
