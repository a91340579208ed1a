#pragma once
// Animations that advance only when a test steps this clock, so that a test
// draws an animation frame by frame. Its time counts from when animations
// last started running, as the animation timer expects. install() it before
// the view is made; it uninstalls itself when destroyed.
#include <QAnimationDriver>

namespace kovi::test {

class SteppedAnimations final : public QAnimationDriver {
public:
    ~SteppedAnimations() override { uninstall(); }
    qint64 elapsed() const override { return m_elapsed; }
    void step(int ms)
    {
        m_elapsed += ms;
        if (isRunning())
            advance();
    }

protected:
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

} // namespace kovi::test
