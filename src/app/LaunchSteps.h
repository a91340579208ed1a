#pragma once
// A start-up sequence as a list of named steps, run in order. Each run is
// logged at debug level; an observer may watch the steps go by.
#include <functional>
#include <vector>

namespace kovi::app {

struct LaunchStep {
    const char* name;
    std::function<void()> run;
};

using LaunchObserver = std::function<void(const char* stepName)>;

void runLaunchSteps(const std::vector<LaunchStep>& steps, const LaunchObserver& observer = {});

} // namespace kovi::app
