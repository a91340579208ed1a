#pragma once
// The hold state of background tagging: paused by hand, or held while the
// computer runs on battery unless the user chose to tag now. GUI thread.
#include <QObject>
#include <optional>

namespace kovi::analysis {

class TaggingControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool batteryOverrideActive READ batteryOverrideActive WRITE setBatteryOverrideActive NOTIFY batteryOverrideActiveChanged)
public:
    enum class HoldReason { manual, battery };

    static TaggingControl& shared();

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    bool batteryOverrideActive() const { return m_batteryOverride; }
    void setBatteryOverrideActive(bool active);
    std::optional<HoldReason> activeHold() const { return m_activeHold; }
    void updateActiveHold(std::optional<HoldReason> hold);
    // manual when paused; battery when on battery, "pauseTaggingOnBattery" is
    // set and the user has not chosen to tag now; else none.
    std::optional<HoldReason> currentHold(bool onBattery) const;

Q_SIGNALS:
    void batteryOverrideActiveChanged();
    void activeHoldChanged();

private:
    bool m_paused = false;
    bool m_batteryOverride = false;
    std::optional<HoldReason> m_activeHold;
};

} // namespace kovi::analysis
