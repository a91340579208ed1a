/*
 * Reads the last pairing's date and client from the defaults on each call and caches nothing, so a
 * change made elsewhere shows at the next read.
 */
#include "StoredCapturePairing.h"

#include "platform/Defaults.h"
#include "platform/Events.h"

namespace kovi::settings {

std::optional<QDateTime> StoredCapturePairing::lastPairingDate()
{
    const QVariant v = m_defaults.value(SettingsKey::CapturePairingLastDate);
    if (v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid())
        return v.toDateTime();
    // The date may also be stored as ISO text; text that does not parse counts as no date.
    if (v.typeId() == QMetaType::QString) {
        const QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

QString StoredCapturePairing::lastClient()
{
    const QVariant v = m_defaults.value(SettingsKey::CapturePairingLastClient);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void StoredCapturePairing::revokePairing()
{
    m_defaults.remove(SettingsKey::CapturePairingToken);
    m_defaults.remove(SettingsKey::CapturePairingLastClient);
    m_defaults.remove(SettingsKey::CapturePairingLastDate);
    // Sent after the removals, so that a listener reading the defaults finds them done.
    emit m_events.setupProgressDidChange();
}

} // namespace kovi::settings
