#include "StartupTrace.h"

#include "GridViewportModel.h"
#include "LibraryWindowModel.h"

#include <QQuickWindow>

namespace kovi::window {

StartupTrace::StartupTrace(bool print, QObject* parent) : QObject(parent), m_print(print) {}

bool StartupTrace::requestedByEnvironment() { return qEnvironmentVariableIsSet("KOVI_STARTUP_TRACE"); }

void StartupTrace::mark(const QByteArray& phase) { record(phase, m_clock.now()); }

void StartupTrace::record(const QByteArray& phase, const StartupStamp& stamp)
{
    m_marks.append({phase, stamp.ms, stamp.cpuMs});
    if (m_print)
        StartupClock::print(phase, stamp);
}

bool StartupTrace::gridShownNow() const
{
    auto* model = m_window ? m_window->findChild<LibraryWindowModel*>() : nullptr;
    return model && (model->grid()->clipCount() == 0 || model->grid()->cards()->rowCount() > 0);
}

void StartupTrace::followWindow(QQuickWindow& window)
{
    m_window = &window;
    // Both run on the render thread when it has one. At the sync the GUI
    // thread waits, so its scene can be read; the swap is stamped where it
    // happens, then handed to the GUI thread.
    connect(&window, &QQuickWindow::afterSynchronizing, this, [this] { m_syncedGrid = gridShownNow(); },
            Qt::DirectConnection);
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        const StartupStamp stamp = m_clock.now();
        const bool showsGrid = m_syncedGrid;
        QMetaObject::invokeMethod(this, [this, stamp, showsGrid] { frameSwapped(stamp, showsGrid); },
                                  Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

void StartupTrace::frameSwapped(const StartupStamp& stamp, bool showsGrid)
{
    if (!m_firstFrame) {
        m_firstFrame = true;
        record("first frame swapped", stamp);
    }
    if (m_gridPainted || !showsGrid)
        return;
    m_gridPainted = true;
    record("grid painted", stamp);
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    emit gridShown();
}

} // namespace kovi::window
