#pragma once
// Whether the computer draws power from its battery now. The system source
// reads /sys/class/power_supply; tests use a fake.
#include <QString>

namespace kovi::analysis {

class PowerSource {
public:
    virtual ~PowerSource() = default;
    // Any thread. Unreadable information counts as not on battery.
    virtual bool isOnBattery() const = 0;
};

class SysfsPowerSource final : public PowerSource {
public:
    explicit SysfsPowerSource(QString folder = QStringLiteral("/sys/class/power_supply"));
    // On battery when no mains or USB supply is online and a system battery
    // (not a mouse or keyboard battery) is discharging.
    bool isOnBattery() const override;

private:
    QString m_folder;
};

} // namespace kovi::analysis
