/*
 * Puts one intents object and two search providers, which share one reader of the index, on a
 * D-Bus connection and takes them down again at destruction. The objects go up before the name is
 * asked for, so a caller that finds the name also finds the objects.
 */
#include "DesktopBus.h"

#include "platform/Log.h"

namespace kovi::integration {

DesktopBus::DesktopBus(IntentService& intents, QString indexPath, std::function<void(const QString&)> open,
                       std::function<void(const QString&)> launchSearch)
    : m_results(std::move(indexPath), std::move(open))
    , m_intents(intents)
    , m_gnome(m_results, std::move(launchSearch))
    , m_krunner(m_results)
{
}

DesktopBus::~DesktopBus()
{
    // Empty when publish() was never called or ended before all three objects were registered.
    if (!m_bus)
        return;
    m_bus->unregisterObject(kIntentsPath);
    m_bus->unregisterObject(kSearchProviderPath);
    m_bus->unregisterObject(kKRunnerPath);
    m_bus->unregisterService(m_serviceName);
}

bool DesktopBus::publish(QDBusConnection bus, const QString& serviceName)
{
    if (!bus.isConnected()) {
        KOVI_LOG_INFO("desktop-search") << "no session bus; intents and desktop search are not published";
        return false;
    }
    KRunnerProvider::registerTypes();
    constexpr auto exported = QDBusConnection::ExportAllSlots;
    if (!bus.registerObject(kIntentsPath, &m_intents, exported)
        || !bus.registerObject(kSearchProviderPath, &m_gnome, exported)
        || !bus.registerObject(kKRunnerPath, &m_krunner, exported)) {
        KOVI_LOG_WARN("desktop-search") << "could not register the session-bus objects";
        return false;
    }
    // Kept before the name is asked for, so the destructor takes the objects down even when the
    // name was taken.
    m_bus = bus;
    m_serviceName = serviceName;
    if (!bus.registerService(serviceName)) {
        KOVI_LOG_WARN("desktop-search") << "the session-bus name is taken:" << serviceName;
        return false;
    }
    return true;
}

} // namespace kovi::integration
