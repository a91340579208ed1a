#pragma once
// How much the system is short of memory, read from the kernel's pressure
// stall information (/proc/pressure/memory). The language-model tagger
// unloads its model when pressure is high; tests use a fake.
#include <QString>
#include <optional>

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
    // Stall share (percent of the last 10 s with some task waiting for
    // memory) from which the system counts as under pressure.
    static constexpr double kSomeAvg10Floor = 10.0;

    explicit ProcMemoryPressure(QString path = QStringLiteral("/proc/pressure/memory"));
    bool isUnderPressure() const override;
    // The "some avg10" figure of a pressure file's text; nothing when absent.
    static std::optional<double> someAvg10(const QByteArray& text);

private:
    QString m_path;
};

} // namespace kovi::analysis
