#include "StartupTrace.h"

#include "GridViewportModel.h"
#include "LibraryWindowModel.h"

#include <QFile>
#include <QQuickWindow>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace kovi::window {

StartupTrace::StartupTrace(bool print, QObject* parent) : QObject(parent), m_print(print) {}

bool StartupTrace::requestedByEnvironment() { return qEnvironmentVariableIsSet("KOVI_STARTUP_TRACE"); }

double StartupTrace::msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22: start time in clock ticks after boot
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    return (now - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000;
}

double StartupTrace::processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double StartupTrace::threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void StartupTrace::mark(const QByteArray& phase)
{
    const Mark m{phase, msSinceProcessStart(), processCpuMs()};
    m_marks.append(m);
    if (m_print)
        std::fprintf(stderr, "kovi start-up: %s at %.0f ms (CPU time %.0f ms) GUI thread %.0f ms\n", m.phase.constData(),
                     m.ms, m.cpuMs, threadCpuMs());
}

void StartupTrace::followWindow(QQuickWindow& window)
{
    m_window = &window;
    connect(&window, &QQuickWindow::frameSwapped, this, &StartupTrace::frameSwapped, Qt::QueuedConnection);
}

void StartupTrace::frameSwapped()
{
    if (!m_firstFrame) {
        m_firstFrame = true;
        mark("first frame swapped");
    }
    auto* model = m_window ? m_window->findChild<LibraryWindowModel*>() : nullptr;
    if (m_gridPainted || !model || (model->grid()->clipCount() > 0 && model->grid()->cards()->rowCount() == 0))
        return;
    m_gridPainted = true;
    mark("grid painted");
    disconnect(m_window, &QQuickWindow::frameSwapped, this, &StartupTrace::frameSwapped);
    emit gridShown();
}

} // namespace kovi::window
