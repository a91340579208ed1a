#pragma once
// The browser pairing as the capture server stores it in the defaults
// ("capturePairingToken", "capturePairingLastClient", "capturePairingLastDate").
// Revoking removes the three values and posts setupProgressDidChange.
#include "SettingsServices.h"

namespace kovi {
class Defaults;
class Events;
} // namespace kovi

namespace kovi::settings {

class StoredCapturePairing final : public CapturePairing {
public:
    StoredCapturePairing(Defaults& defaults, Events& events) : m_defaults(defaults), m_events(events) {}

    std::optional<QDateTime> lastPairingDate() override;
    QString lastClient() override;
    void revokePairing() override;

private:
    Defaults& m_defaults;
    Events& m_events;
};

} // namespace kovi::settings
