#pragma once
// The library window's opening, phase by phase: milliseconds since the
// process started at "main entered", "QML engine created", "root component
// loaded", "first frame swapped" and "grid painted", each with the CPU time
// the process has used until then (which, unlike the wall clock, other load
// does not stretch). The two frame marks are stamped on the thread that
// swaps the frame, at the swap, not when the GUI thread next gets to them.
// Kovi prints one line per phase on stderr (StartupClock::print) when
// KOVI_STARTUP_TRACE is set; the window benchmark reads the same marks.
#include "StartupClock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <atomic>

class QQuickWindow;

namespace kovi::window {

class StartupTrace : public QObject {
    Q_OBJECT
public:
    // print: each mark goes to stderr as it is made.
    explicit StartupTrace(bool print, QObject* parent = nullptr);
    // A trace that prints when KOVI_STARTUP_TRACE is set in the environment.
    static bool requestedByEnvironment();

    void mark(const QByteArray& phase);
    // Marks the window's first swapped frame, then the first frame that shows
    // the grid's cards, or the empty state of an empty library.
    void followWindow(QQuickWindow& window);

    struct Mark {
        QByteArray phase;
        double ms = 0;    // since the process started
        double cpuMs = 0; // the process's CPU time until then
    };
    const QList<Mark>& marks() const { return m_marks; }
    bool gridPainted() const { return m_gridPainted; }

signals:
    void gridShown();

private:
    void record(const QByteArray& phase, const StartupStamp& stamp);
    // On the GUI thread, or on the render thread while the GUI thread waits for the sync.
    bool gridShownNow() const;
    void frameSwapped(const StartupStamp& stamp, bool showsGrid);

    bool m_print;
    StartupClock m_clock;
    QList<Mark> m_marks;
    QPointer<QQuickWindow> m_window;
    // Whether the scene last synchronised to the render thread shows the grid.
    std::atomic<bool> m_syncedGrid = false;
    bool m_firstFrame = false;
    bool m_gridPainted = false;
};

} // namespace kovi::window
