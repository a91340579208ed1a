#pragma once
// The user's control over background tagging: a pause by hand, a hold while
// the computer runs on battery (when "pauseTaggingOnBattery" is on), a "tag
// now" override of that hold, and a cancel counter that makes every waiting
// analysis give up. Owned by the clip analyzer; GUI thread.
#include <QObject>
#include <functional>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
}

namespace kovi::analysis {

class PowerSource;

class TaggingControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool batteryOverrideActive READ batteryOverrideActive NOTIFY batteryOverrideActiveChanged)
    Q_PROPERTY(int cancelToken READ cancelToken NOTIFY cancelTokenChanged)
public:
    enum class HoldReason { manual, battery };
    static constexpr qint64 kPollIntervalMs = 1000;

    TaggingControl(Defaults& defaults, PowerSource& power, Clock& clock, QObject* parent = nullptr);

    bool isPaused() const { return m_paused; }
    bool batteryOverrideActive() const { return m_batteryOverride; }
    int cancelToken() const { return m_cancelToken; }
    std::optional<HoldReason> activeHold() const { return m_activeHold; }
    bool isOnBattery() const;

    // manual when paused; battery when on battery with "pauseTaggingOnBattery"
    // on and no "tag now"; else none.
    std::optional<HoldReason> currentHold(bool onBattery) const;
    void updateActiveHold(std::optional<HoldReason> hold);
    // The one button of the pill and the clip detail: pause, resume or tag now.
    void togglePause(bool onBattery);
    void togglePause() { togglePause(isOnBattery()); }
    // Every waiting analysis gives up; pause, override and hold are cleared.
    void cancelAll();
    // When the last clip left analysis: the override ends and the hold for
    // the present power state is published.
    void resetWhenIdle();

    // Calls done(true) once no hold applies, done(false) once the cancel
    // token differs from `token`. Polls once a second on the clock; done runs
    // on the GUI thread, never after this object is gone.
    void waitWhileHeld(int token, std::function<void(bool)> done);

Q_SIGNALS:
    void isPausedChanged();
    void batteryOverrideActiveChanged();
    void cancelTokenChanged();
    void activeHoldChanged();

private:
    void setPaused(bool paused);
    void setBatteryOverrideActive(bool active);

    Defaults& m_defaults;
    PowerSource& m_power;
    Clock& m_clock;
    bool m_paused = false;
    bool m_batteryOverride = false;
    int m_cancelToken = 0;
    std::optional<HoldReason> m_activeHold;
};

} // namespace kovi::analysis
