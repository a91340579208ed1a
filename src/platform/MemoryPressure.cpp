/*
 * Turns the kernel's memory stall figures into the pressure() signal. start() chooses one of two
 * ways for good: a kernel trigger, whose events arrive through a socket notifier, or a one-shot
 * timer that reads the file and arms itself again. Both run on the object's event loop, and the
 * destructor undoes whichever was set up.
 */
#include "MemoryPressure.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kovi {

MemoryPressureMonitor::MemoryPressureMonitor(Clock& clock, Options options, QObject* parent)
    : MemoryPressure(parent), m_clock(clock), m_options(std::move(options))
{
}

MemoryPressureMonitor::~MemoryPressureMonitor()
{
    // The notifier goes before the descriptor is closed, as it must not watch a closed number that
    // the system may hand out again.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_timer)
        m_clock.cancel(m_timer);
}

MemoryPressureMonitor::Mode MemoryPressureMonitor::start()
{
    // A repeated call changes nothing once watching has begun. After a missing file the mode is
    // still off, so a later call tries again.
    if (m_mode != Mode::off)
        return m_mode;
    if (!QFile::exists(m_options.path))
        return m_mode;
    if (m_options.useTrigger && startTrigger()) {
        m_mode = Mode::trigger;
        return m_mode;
    }
    m_mode = Mode::polling;
    schedulePoll();
    return m_mode;
}

bool MemoryPressureMonitor::startTrigger()
{
    const QByteArray path = QFile::encodeName(m_options.path);
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes microseconds: 150 ms within 2000 ms becomes "some 150000 2000000". Widening
    // to qint64 first keeps the product from overflowing an int.
    const QByteArray trigger = "some " + QByteArray::number(qint64(m_options.stallMs) * 1000) + ' '
        + QByteArray::number(qint64(m_options.windowMs) * 1000);
    // The terminating NUL is part of what the kernel expects.
    if (::write(fd, trigger.constData(), size_t(trigger.size()) + 1) < 0) {
        KOVI_LOG_INFO("app") << "memory pressure triggers unavailable, polling instead:" << strerror(errno);
        ::close(fd);
        return false;
    }
    // The trigger lasts only as long as this descriptor is open, so it is kept until destruction.
    m_fd = fd;
    // The kernel reports a trigger as an exceptional condition (POLLPRI).
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { emit pressure(); });
    return true;
}

void MemoryPressureMonitor::schedulePoll()
{
    m_timer = m_clock.singleShot(m_options.pollMs, this, [this] {
        // The timer has fired, so its number is cleared and the destructor has nothing stale to
        // cancel. The next one is armed only after the poll, so polls never overlap.
        m_timer = 0;
        poll();
        schedulePoll();
    });
}

void MemoryPressureMonitor::poll()
{
    const auto share = readSomeAverage10(m_options.path);
    if (!share)
        return;
    // Signals on the rise only: with a threshold of 10, readings of 4, 12, 15, 8 and 11 signal at
    // 12 and at 11. A failed reading returns earlier and leaves m_above as it was.
    const bool above = *share >= m_options.pollThresholdPercent;
    const bool rose = above && !m_above;
    m_above = above;
    if (rose)
        emit pressure();
}

std::optional<double> MemoryPressureMonitor::readSomeAverage10(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return someAverage10(file.read(4096));
}

std::optional<double> MemoryPressureMonitor::someAverage10(const QByteArray& text)
{
    // From "some avg10=1.53 avg60=0.87 …" this yields 1.53, a percentage. The "full" line has an
    // avg10 field too, hence the test of the line's first word.
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("some "))
            continue;
        for (const QByteArray& field : line.split(' ')) {
            if (!field.startsWith("avg10="))
                continue;
            bool ok = false;
            const double value = field.mid(6).toDouble(&ok);
            if (ok)
                return value;
        }
    }
    return std::nullopt;
}

} // namespace kovi
