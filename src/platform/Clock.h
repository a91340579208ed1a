#pragma once
// Time as a service: the current moment and one-shot timers. Code that waits
// or stamps dates takes a Clock so tests can move time by hand instead of sleeping.
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <functional>
#include <map>

namespace kovi {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Runs fn on context's thread after ms milliseconds, unless context is gone.
    // Returns an id that cancel() accepts.
    virtual quint64 singleShot(qint64 ms, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(quint64 id) = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    quint64 singleShot(qint64 ms, QObject* context, std::function<void()> fn) override;
    void cancel(quint64 id) override;

private:
    quint64 m_next = 1;
    std::map<quint64, QPointer<QObject>> m_timers;
};

// A clock for tests: time stands still until advance() moves it, and timers
// due by then run in order. now() may be read from any thread (workers stamp
// and log with it); the rest belongs to the thread that drives the test.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    QDateTime now() const override;
    quint64 singleShot(qint64 ms, QObject* context, std::function<void()> fn) override;
    void cancel(quint64 id) override;
    void advance(qint64 ms);
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Timer {
        QDateTime due;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
    };
    void setNow(const QDateTime& moment);

    mutable QMutex m_nowMutex;
    QDateTime m_now;
    quint64 m_next = 1;
    std::map<quint64, Timer> m_timers;
};

} // namespace kovi
