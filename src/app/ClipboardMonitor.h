#pragma once
// Keeps one observable flag: whether the clipboard holds something the
// library can import. Once a second it reads the clipboard's change counter;
// only when the counter moved does it read the contents and test them again.
#include <QObject>
#include <limits>

namespace kovi {
class Clock;
class ClipboardSource;
}

namespace kovi::app {

class IngestDoorsRole;

class ClipboardMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importable READ importable NOTIFY importableChanged)
public:
    static constexpr qint64 pollIntervalMs = 1000;

    // Tests the clipboard at once, then every pollIntervalMs on the clock.
    ClipboardMonitor(ClipboardSource& clipboard, IngestDoorsRole& services, Clock& clock, QObject* parent = nullptr);
    ~ClipboardMonitor() override;

    bool importable() const { return m_importable; }
    // One poll: re-tests the contents when the change counter moved.
    void refresh();

signals:
    void importableChanged();

private:
    void schedule();

    ClipboardSource& m_clipboard;
    IngestDoorsRole& m_services;
    Clock& m_clock;
    bool m_importable = false;
    bool m_seen = false; // no change count seen yet: the first test always runs
    quint64 m_lastChangeCount = 0;
    quint64 m_timer = 0;
};

} // namespace kovi::app
