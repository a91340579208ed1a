/*
 * Answers whether the machine runs on battery through the platform's check on one folder.
 */
#include "PowerSource.h"

#include "platform/PowerSource.h"

namespace kovi::analysis {

SysfsPowerSource::SysfsPowerSource(QString folder) : m_folder(std::move(folder)) {}

bool SysfsPowerSource::isOnBattery() const { return isOnBatteryPower(m_folder); }

} // namespace kovi::analysis
