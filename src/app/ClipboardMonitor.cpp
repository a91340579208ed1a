/*
 * Polls with a one-shot timer that is armed again after each check, and signals only when the
 * importable flag flips.
 */
#include "ClipboardMonitor.h"

#include "roles/IngestDoorsRole.h"
#include "platform/ClipboardSource.h"
#include "platform/Clock.h"

namespace kovi::app {

ClipboardMonitor::ClipboardMonitor(ClipboardSource& clipboard, IngestDoorsRole& services, Clock& clock, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_services(services), m_clock(clock)
{
    refresh();
    schedule();
}

ClipboardMonitor::~ClipboardMonitor()
{
    if (m_timer)
        m_clock.cancel(m_timer);
}

void ClipboardMonitor::schedule()
{
    m_timer = m_clock.singleShot(pollIntervalMs, this, [this] {
        // This shot is spent; zero keeps the destructor from cancelling it.
        m_timer = 0;
        refresh();
        schedule();
    });
}

void ClipboardMonitor::refresh()
{
    const quint64 count = m_clipboard.changeCount();
    // Without m_seen, a counter still at 0 would equal the initial m_lastChangeCount and the first
    // test would be skipped.
    if (m_seen && count == m_lastChangeCount)
        return;
    m_seen = true;
    m_lastChangeCount = count;
    const bool importable = m_services.clipboardHasImportableContent(m_clipboard.mimeData());
    if (importable != m_importable) {
        m_importable = importable;
        emit importableChanged();
    }
}

} // namespace kovi::app
