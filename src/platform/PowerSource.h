#pragma once
// The computer's power source as the background work reads it.
#include <QString>

namespace kovi {

// Whether the computer runs on battery power now (no mains supply online and
// a battery discharging). Reads /sys/class/power_supply; any thread.
bool isOnBatteryPower();
// The same test over another power-supply folder (tests).
bool isOnBatteryPower(const QString& powerSupplyFolder);

} // namespace kovi
