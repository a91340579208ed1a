#pragma once
// Where originals live in the running application: their transport over the
// configured sync target (unavailable without one), the local copies every
// reader fetches through (AI-client tools, prompts, Copy, Quick Look), and
// the backfill of previews and card thumbnails made from them.
#include <QObject>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class Events;
} // namespace kovi
namespace kovi::platform {
class SyncTarget;
}
namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class LocalOriginals;
class MediaBackfill;
class OriginalTransfer;
} // namespace kovi::sync

namespace kovi::analysis {
class IngestProgress;
}

namespace kovi::app {

class SyncEngineHost;

class OriginalsHost {
public:
    static constexpr qint64 kFirstRetryMs = 30'000;
    static constexpr qint64 kMaxRetryMs = 30 * 60'000;

    // Where originals travel; by default the target the settings configure.
    struct SyncTargetSource {
        // The configured target; none: sync is not configured.
        std::function<std::unique_ptr<platform::SyncTarget>()> makeTarget;
        // Whether other machines' changes are being applied now (GUI thread).
        std::function<bool()> isImporting;
    };

    // On the opened store.
    OriginalsHost(store::PersistenceController& persistence, Defaults& defaults, Clock& clock, Events& events,
                  SyncEngineHost& sync, analysis::IngestProgress& progress, SyncTargetSource source = {});
    // Stops the sync engine first, so that nothing it applies reaches the
    // transfer while it goes.
    ~OriginalsHost();

    // Over the sync target when one is configured, else unavailable.
    sync::OriginalTransfer& transfer() const { return *m_transfer; }
    sync::LocalOriginals& local() const { return *m_local; }
    // Fills in missing previews and card thumbnails, off the start-up path.
    void scheduleMediaBackfill();

private:
    void useTarget(std::unique_ptr<platform::SyncTarget> target, const SyncTargetSource& source);
    // After an upload ended: while some have failed, the backfill offers
    // them again after a pause that doubles up to kMaxRetryMs; once none has,
    // the pause starts over.
    void uploadEnded();

    store::PersistenceController& m_persistence;
    Defaults& m_defaults;
    Clock& m_clock;
    Events& m_events;
    SyncEngineHost& m_sync;
    analysis::IngestProgress& m_progress;
    std::unique_ptr<sync::OriginalTransfer> m_transfer;
    std::unique_ptr<sync::LocalOriginals> m_local; // uses m_transfer
    std::unique_ptr<sync::MediaBackfill> m_mediaBackfill;
    quint64 m_retryTimer = 0;
    qint64 m_retryPauseMs = kFirstRetryMs;
};

} // namespace kovi::app
