#pragma once
// Tells when the computer woke from sleep. The base class is the hand-driven
// form (tests emit didWake); LogindSleepWatcher listens to systemd-logind's
// PrepareForSleep signal on the system bus, whose "false" marks the wake.
#include <QObject>

namespace kovi {

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void didWake();
};

class LogindSleepWatcher final : public SleepWatcher {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(QObject* parent = nullptr);
    // Whether the system bus accepted the subscription.
    bool watching() const { return m_watching; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};

} // namespace kovi
