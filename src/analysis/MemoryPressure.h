#pragma once
// How much the system is short of memory, asked when it matters (the
// language-model tagger unloads its model when pressure is high); tests use
// a fake. The kernel's figure is read through the platform's monitor.
#include "platform/MemoryPressure.h"

#include <QString>

namespace kovi::analysis {

class MemoryPressureSource {
public:
    virtual ~MemoryPressureSource() = default;
    // Any thread. True when tasks stalled on memory for a noticeable share
    // of the last ten seconds.
    virtual bool isUnderPressure() const = 0;
};

class ProcMemoryPressure final : public MemoryPressureSource {
public:
    explicit ProcMemoryPressure(QString path = MemoryPressureMonitor::defaultPath()) : m_path(std::move(path)) {}
    bool isUnderPressure() const override
    {
        const auto share = MemoryPressureMonitor::readSomeAverage10(m_path);
        return share && *share >= MemoryPressureMonitor::kThresholdPercent;
    }

private:
    QString m_path;
};

} // namespace kovi::analysis
