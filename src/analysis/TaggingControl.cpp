/*
 * Decides whether background tagging may go on, from the pause, the battery setting, the power
 * state and the override. currentHold computes the answer, while m_activeHold is the last one
 * published, refreshed by the toggle, cancel, idle and polling paths. Setters signal only real
 * changes.
 */
#include "TaggingControl.h"

#include "PowerSource.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

namespace kovi::analysis {

TaggingControl::TaggingControl(Defaults& defaults, PowerSource& power, Clock& clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_power(power), m_clock(clock)
{
}

bool TaggingControl::isOnBattery() const
{
    return m_power.isOnBattery();
}

std::optional<TaggingControl::HoldReason> TaggingControl::currentHold(bool onBattery) const
{
    // A pause by hand outranks the battery, so the override cannot lift it.
    if (m_paused)
        return HoldReason::manual;
    if (!m_defaults.boolValue(SettingsKey::PauseTaggingOnBattery) || !onBattery || m_batteryOverride)
        return std::nullopt;
    return HoldReason::battery;
}

void TaggingControl::updateActiveHold(std::optional<HoldReason> hold)
{
    if (m_activeHold == hold)
        return;
    m_activeHold = hold;
    Q_EMIT activeHoldChanged();
}

void TaggingControl::togglePause(bool onBattery)
{
    // The choice goes by the published hold, not by onBattery, which only serves to compute the
    // new hold afterwards.
    if (m_activeHold == HoldReason::battery)
        setBatteryOverrideActive(true);
    else if (!m_activeHold)
        setPaused(true);
    else
        setPaused(false);
    updateActiveHold(currentHold(onBattery));
}

void TaggingControl::cancelAll()
{
    // The token rises before the pause and override are cleared, so a waiter that polls later sees
    // the cancellation and not a lifted hold.
    ++m_cancelToken;
    Q_EMIT cancelTokenChanged();
    setPaused(false);
    setBatteryOverrideActive(false);
    updateActiveHold(std::nullopt);
}

void TaggingControl::resetWhenIdle()
{
    setBatteryOverrideActive(false);
    updateActiveHold(currentHold(isOnBattery()));
}

void TaggingControl::waitWhileHeld(int token, std::function<void(bool)> done)
{
    // Tested before the hold, since cancelAll also clears the pause. Both outcomes here may call
    // done before this function returns.
    if (m_cancelToken != token) {
        done(false);
        return;
    }
    const auto hold = currentHold(isOnBattery());
    updateActiveHold(hold);
    if (!hold) {
        done(true);
        return;
    }
    m_clock.singleShot(kPollIntervalMs, this, [this, token, done = std::move(done)]() mutable {
        waitWhileHeld(token, std::move(done));
    });
}

void TaggingControl::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT isPausedChanged();
}

void TaggingControl::setBatteryOverrideActive(bool active)
{
    if (m_batteryOverride == active)
        return;
    m_batteryOverride = active;
    Q_EMIT batteryOverrideActiveChanged();
}

} // namespace kovi::analysis
