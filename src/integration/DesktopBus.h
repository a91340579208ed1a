#pragma once
// Kovi on the session bus: the name "app.kovi.Kovi" with the intents
// ("/app/kovi/Kovi/Intents"), GNOME Shell's search provider
// ("/app/kovi/Kovi/SearchProvider") and KRunner's
// ("/app/kovi/Kovi/KRunner"). The desktops find the providers through the
// files scripts/run-kovi installs. Without a session bus nothing is
// published and Kovi runs on.
#include "IntentBus.h"
#include "SearchProviders.h"

#include <QDBusConnection>
#include <memory>

namespace kovi::integration {

class DesktopBus {
public:
    static inline const QString kServiceName = QStringLiteral("app.kovi.Kovi");
    static inline const QString kIntentsPath = QStringLiteral("/app/kovi/Kovi/Intents");
    static inline const QString kSearchProviderPath = QStringLiteral("/app/kovi/Kovi/SearchProvider");
    static inline const QString kKRunnerPath = QStringLiteral("/app/kovi/Kovi/KRunner");

    // open: shows the clip of an index item identifier in the library
    // window; launchSearch: brings the library window forward searching for
    // the text.
    DesktopBus(IntentService& intents, QString indexPath, std::function<void(const QString&)> open,
               std::function<void(const QString&)> launchSearch);
    ~DesktopBus();

    // Registers the objects and takes the name; false when the bus is
    // missing or the name is taken.
    bool publish(QDBusConnection bus, const QString& serviceName = kServiceName);

    // The providers' reads of the index (tests, benchmarks).
    DesktopSearchResults& searchResults() { return m_results; }

private:
    DesktopSearchResults m_results;
    IntentBus m_intents;
    GnomeSearchProvider m_gnome;
    KRunnerProvider m_krunner;
    std::optional<QDBusConnection> m_bus;
    QString m_serviceName;
};

} // namespace kovi::integration
