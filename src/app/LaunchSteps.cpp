/*
 * Runs the given steps in order on the calling thread, logging and announcing each one before it
 * runs.
 */
#include "LaunchSteps.h"

#include "platform/Log.h"

namespace kovi::app {

void runLaunchSteps(const std::vector<LaunchStep>& steps, const LaunchObserver& observer)
{
    for (const auto& step : steps) {
        KOVI_LOG_DEBUG("app") << "launch step" << step.name;
        if (observer)
            observer(step.name);
        step.run();
    }
}

} // namespace kovi::app
