#include "TaggingControl.h"

#include "platform/Defaults.h"

namespace kovi::analysis {

TaggingControl& TaggingControl::shared()
{
    static TaggingControl* instance = new TaggingControl;
    return *instance;
}

void TaggingControl::setBatteryOverrideActive(bool active)
{
    if (m_batteryOverride == active)
        return;
    m_batteryOverride = active;
    Q_EMIT batteryOverrideActiveChanged();
}

void TaggingControl::updateActiveHold(std::optional<HoldReason> hold)
{
    if (m_activeHold == hold)
        return;
    m_activeHold = hold;
    Q_EMIT activeHoldChanged();
}

std::optional<TaggingControl::HoldReason> TaggingControl::currentHold(bool onBattery) const
{
    if (m_paused)
        return HoldReason::manual;
    if (Defaults::shared().boolValue(QStringLiteral("pauseTaggingOnBattery")) && onBattery && !m_batteryOverride)
        return HoldReason::battery;
    return std::nullopt;
}

} // namespace kovi::analysis
