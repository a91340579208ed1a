#pragma once
// Until when the grid animates a new arrangement: actions that change what
// the grid shows open the gate for 1.5 s; other changes redraw at once.
#include "platform/Clock.h"

namespace kovi::window {

class ReflowAnimationGate {
public:
    explicit ReflowAnimationGate(Clock& clock) : m_clock(clock) {}

    static constexpr qint64 kWindowMs = 1500;

    void open() { m_animateUntil = m_clock.now().toMSecsSinceEpoch() + kWindowMs; }
    bool isOpen() const { return m_clock.now().toMSecsSinceEpoch() < m_animateUntil; }
    qint64 animateUntil() const { return m_animateUntil; }

private:
    Clock& m_clock;
    qint64 m_animateUntil = 0;
};

} // namespace kovi::window
