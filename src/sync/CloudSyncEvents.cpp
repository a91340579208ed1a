/*
 * Turns sync events into two things: the stored last success or error, and a live answer to
 * whether an import is running. Each import event updates the running set and re-arms a single
 * timer, which announces the moments when the answer changes by time alone. Each event with an end
 * also goes to the settings, where failed uploads take precedence over a success.
 */
#include "CloudSyncEvents.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace kovi::sync {

CloudSyncEvents::CloudSyncEvents(Defaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock)
{
}

CloudSyncEvents::~CloudSyncEvents()
{
    if (m_recheckTimer)
        m_clock.cancel(m_recheckTimer);
}

void CloudSyncEvents::handle(const SyncEvent& event)
{
    if (event.type == SyncEvent::Type::import)
        followImport(event);
    if (event.endDate)
        recordOutcome(event);
}

void CloudSyncEvents::followImport(const SyncEvent& event)
{
    if (!event.endDate) {
        // A repeated start keeps the first time, so it cannot push the timeout back.
        if (!m_runningImports.contains(event.identifier))
            m_runningImports.insert(event.identifier, event.startDate);
        m_lastImportStart = event.startDate;
    } else {
        m_runningImports.remove(event.identifier);
        // Ends may arrive out of order; keeping the latest stops an older one from shortening the
        // settle period.
        if (!m_lastImportEnd || *event.endDate > *m_lastImportEnd)
            m_lastImportEnd = *event.endDate;
    }
    emit importingChanged();
    scheduleRecheck();
}

void CloudSyncEvents::recordOutcome(const SyncEvent& event)
{
    const std::optional<QString> failedUploads = m_uploadFailures ? m_uploadFailures() : std::nullopt;
    if (event.succeeded && failedUploads) {
        m_defaults.setValue(SettingsKey::SyncLastError, *failedUploads);
        m_errorFromUploads = true;
    } else if (event.succeeded) {
        m_defaults.setValue(SettingsKey::SyncLastSuccess, double(event.endDate->toMSecsSinceEpoch()) / 1000.0);
        m_defaults.remove(SettingsKey::SyncLastError);
        m_errorFromUploads = false;
    } else if (event.error) {
        m_defaults.setValue(SettingsKey::SyncLastError, *event.error);
        m_errorFromUploads = false;
    }
}

void CloudSyncEvents::uploadsChanged()
{
    const std::optional<QString> failedUploads = m_uploadFailures ? m_uploadFailures() : std::nullopt;
    // Only an error left by the uploads is cleared here; one reported by an event stays until a
    // later event replaces or clears it.
    if (!m_errorFromUploads)
        return;
    if (failedUploads) {
        m_defaults.setValue(SettingsKey::SyncLastError, *failedUploads);
        return;
    }
    m_defaults.setValue(SettingsKey::SyncLastSuccess, double(m_clock.now().toMSecsSinceEpoch()) / 1000.0);
    m_defaults.remove(SettingsKey::SyncLastError);
    m_errorFromUploads = false;
}

bool CloudSyncEvents::isImporting() const
{
    const QDateTime now = m_clock.now();
    for (const QDateTime& start : m_runningImports) {
        // Timed-out imports are skipped here, not removed, so the answer is right even before
        // scheduleRecheck() has pruned them.
        if (start.msecsTo(now) < kImportTimeoutMs)
            return true;
    }
    // An end in the future (another machine's clock) counts as recent too.
    return m_lastImportEnd && m_lastImportEnd->msecsTo(now) < kSettleMs;
}

void CloudSyncEvents::scheduleRecheck()
{
    if (m_recheckTimer) {
        m_clock.cancel(m_recheckTimer);
        m_recheckTimer = 0;
    }
    const QDateTime now = m_clock.now();
    std::optional<QDateTime> next;
    const auto consider = [&](const QDateTime& moment) {
        // Only future moments count, the nearest winning. With an end at 12:00:00 handled at
        // 12:00:03, and another import started at 11:55:00, the settle moment 12:00:10 beats the
        // expiry 12:05:00, and the timer runs 7000 ms.
        if (moment > now && (!next || moment < *next))
            next = moment;
    };
    for (auto it = m_runningImports.begin(); it != m_runningImports.end();) {
        const QDateTime expiry = it->addMSecs(kImportTimeoutMs);
        if (expiry <= now) {
            KOVI_LOG_WARN("sync") << "an import reported no end within" << kImportTimeoutMs / 60'000
                                  << "minutes; it no longer counts as running";
            it = m_runningImports.erase(it);
            continue;
        }
        consider(expiry);
        ++it;
    }
    if (m_lastImportEnd)
        consider(m_lastImportEnd->addMSecs(kSettleMs));
    if (!next)
        return;
    m_recheckTimer = m_clock.singleShot(now.msecsTo(*next), this, [this] {
        // The timer has fired, so its id is cleared before scheduleRecheck() would try to cancel
        // it.
        m_recheckTimer = 0;
        emit importingChanged();
        scheduleRecheck();
    });
}

} // namespace kovi::sync
