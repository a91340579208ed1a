#pragma once
// Memory pressure as a signal. MemoryPressure is what subscribers hold (the
// media store drops its caches, the analysis unloads idle models);
// MemoryPressureMonitor raises it from the kernel's pressure stall
// information for memory, and FakeMemoryPressure lets tests raise it by hand.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace kovi {

class Clock;

class MemoryPressure : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The system is short of memory: let go of what can be made again.
    void pressure();
};

class FakeMemoryPressure final : public MemoryPressure {
    Q_OBJECT
public:
    using MemoryPressure::MemoryPressure;
    void raise() { Q_EMIT pressure(); }
};

// Watches "/proc/pressure/memory". It first asks the kernel for a trigger
// (tasks stalled on memory for stallMs within each window) and waits for
// its events; where triggers are refused (older kernels, restricted
// processes) it reads the file every pollMs and signals once each time the
// share of time some task stalled over the last 10 s rises to
// pollThresholdPercent. Without the file it does nothing.
class MemoryPressureMonitor final : public MemoryPressure {
    Q_OBJECT
public:
    // The kernel's pressure file, and the share of the last 10 s with some
    // task stalled on memory from which the system counts as short of it.
    static QString defaultPath() { return QStringLiteral("/proc/pressure/memory"); }
    static constexpr double kThresholdPercent = 10.0;

    struct Options {
        QString path = defaultPath();
        bool useTrigger = true;
        int stallMs = 150;
        int windowMs = 2000; // unprivileged triggers need a multiple of 2 s
        int pollMs = 5000;
        double pollThresholdPercent = kThresholdPercent;
    };

    MemoryPressureMonitor(Clock& clock, Options options, QObject* parent = nullptr);
    explicit MemoryPressureMonitor(Clock& clock, QObject* parent = nullptr)
        : MemoryPressureMonitor(clock, Options{}, parent)
    {
    }
    ~MemoryPressureMonitor() override;

    enum class Mode { off, trigger, polling };
    // Starts watching; says how.
    Mode start();
    Mode mode() const { return m_mode; }

    // The "avg10" figure of the "some" line of a pressure file; nothing when
    // the text has none.
    static std::optional<double> someAverage10(const QByteArray& text);
    // The same figure read from a pressure file; nothing when it cannot be
    // read. Any thread.
    static std::optional<double> readSomeAverage10(const QString& path);

private:
    bool startTrigger();
    void schedulePoll();
    void poll();

    Clock& m_clock;
    const Options m_options;
    Mode m_mode = Mode::off;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_above = false;
    quint64 m_timer = 0;
};

} // namespace kovi
