#pragma once
// The record of the sync engine's events: the outcome of every finished event
// goes to the settings "iCloudSyncLastSuccess" and "iCloudSyncLastError"
// (shown by the Data tab), and imports are followed so that the library
// window can show "importing" instead of an empty library.
//
// Imports are followed by their identifier: an import counts as running from
// its start until its own end arrives, so overlapping imports keep the state
// until the last one ends. An import whose end never arrives stops counting
// kImportTimeoutMs after its start. After the last end the state stays on for
// kSettleMs, while the window catches up with what arrived.
#include "SyncEvent.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::sync {

class CloudSyncEvents : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSettleMs = 10'000;
    static constexpr qint64 kImportTimeoutMs = 10 * 60'000;

    CloudSyncEvents(Defaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~CloudSyncEvents() override;

    // Why the originals' uploads are not all done (uploads that failed and
    // were not done since); none when they are. While it answers, no event
    // is recorded as a success: its message is the last error instead.
    void setUploadFailures(std::function<std::optional<QString>()> failures) { m_uploadFailures = std::move(failures); }
    // Uploads ended: once none has failed, an error they left gives way to
    // success (the sync itself succeeded when it was recorded).
    void uploadsChanged();

    // GUI thread.
    bool isImporting() const;
    std::optional<QDateTime> lastImportStart() const { return m_lastImportStart; }
    std::optional<QDateTime> lastImportEnd() const { return m_lastImportEnd; }

public slots:
    // One event of the sync engine, its start (no end) or its end.
    void handle(const kovi::sync::SyncEvent& event);

signals:
    // isImporting() may have a new value.
    void importingChanged();

private:
    void followImport(const SyncEvent& event);
    void recordOutcome(const SyncEvent& event);
    // Forgets imports past the timeout and arms a timer for the next moment
    // the state can change by itself.
    void scheduleRecheck();

    Defaults& m_defaults;
    Clock& m_clock;
    std::function<std::optional<QString>()> m_uploadFailures;
    bool m_errorFromUploads = false; // the recorded error is the uploads'
    QHash<QUuid, QDateTime> m_runningImports; // identifier → start
    std::optional<QDateTime> m_lastImportStart;
    std::optional<QDateTime> m_lastImportEnd;
    quint64 m_recheckTimer = 0;
};

} // namespace kovi::sync
