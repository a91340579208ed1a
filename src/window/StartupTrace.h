#pragma once
// The library window's opening, phase by phase: milliseconds since the
// process started (the kernel's start time, so loading the libraries counts)
// at "main entered", "QML engine created", "root component loaded", "first
// frame swapped" and "grid painted", each with the CPU time the process has
// used until then (which, unlike the wall clock, other load does not stretch).
// Kovi prints one line per phase on stderr
// when KOVI_STARTUP_TRACE is set; the window benchmark reads the same marks.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace kovi::window {

class StartupTrace : public QObject {
    Q_OBJECT
public:
    // print: each mark goes to stderr as it is made.
    explicit StartupTrace(bool print, QObject* parent = nullptr);
    // A trace that prints when KOVI_STARTUP_TRACE is set in the environment.
    static bool requestedByEnvironment();
    // Milliseconds from the process's start to now (-1 when unknown).
    static double msSinceProcessStart();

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
    // The process's CPU time so far (user and system, every thread).
    static double processCpuMs();
    // The CPU time of the calling thread so far (the GUI thread's, for the marks).
    static double threadCpuMs();
    bool gridPainted() const { return m_gridPainted; }

signals:
    void gridShown();

private:
    void frameSwapped();

    bool m_print;
    QList<Mark> m_marks;
    QPointer<QQuickWindow> m_window;
    bool m_firstFrame = false;
    bool m_gridPainted = false;
};

} // namespace kovi::window
