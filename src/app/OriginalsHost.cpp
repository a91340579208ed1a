#include "OriginalsHost.h"

#include "SyncEngineHost.h"
#include "analysis/IngestProgress.h"
#include "platform/Events.h"
#include "platform/Log.h"
#include "platform/synctarget/SyncTarget.h"
#include "store/Persistence.h"
#include "sync/CloudSyncEvents.h"
#include "sync/LocalOriginals.h"
#include "sync/MediaBackfill.h"
#include "sync/SyncInstall.h"
#include "sync/SyncTargetSetting.h"
#include "sync/TargetOriginalTransfer.h"

#include <algorithm>
#include <utility>

namespace kovi::app {

namespace {
std::unique_ptr<platform::SyncTarget> configuredTarget(const Defaults& defaults)
{
    if (!sync::configuredSyncTarget(defaults))
        return nullptr;
    auto made = sync::makeConfiguredSyncTarget(defaults);
    if (made)
        return std::move(made).value();
    KOVI_LOG_WARN("sync") << "Originals cannot reach the sync target:" << made.error().description();
    return nullptr;
}
} // namespace

OriginalsHost::OriginalsHost(store::PersistenceController& persistence, Defaults& defaults, Clock& clock,
                             Events& events, SyncEngineHost& sync, analysis::IngestProgress& progress,
                             SyncTargetSource source)
    : m_persistence(persistence),
      m_defaults(defaults),
      m_clock(clock),
      m_events(events),
      m_sync(sync),
      m_progress(progress),
      m_transfer(std::make_unique<sync::UnavailableOriginalTransfer>())
{
    if (auto target = source.makeTarget ? source.makeTarget() : configuredTarget(defaults))
        useTarget(std::move(target), source);
    m_local = std::make_unique<sync::LocalOriginals>(*m_transfer, persistence.mainContext(), persistence.root());
    if (auto* transfer = dynamic_cast<sync::TargetOriginalTransfer*>(m_transfer.get()))
        QObject::connect(transfer, &sync::TargetOriginalTransfer::originalArrived, m_local.get(),
                         &sync::LocalOriginals::originalArrived);
    m_mediaBackfill = std::make_unique<sync::MediaBackfill>(persistence.container(), defaults, clock, *m_transfer);
}

OriginalsHost::~OriginalsHost()
{
    m_sync.stopEngine();
    if (m_retryTimer)
        m_clock.cancel(m_retryTimer);
    m_mediaBackfill.reset();
    sync::TargetOriginalTransfer::removeStoreHooks(m_persistence.hooks());
    m_sync.events().setUploadFailures({});
    m_local.reset();
    m_transfer.reset();
}

void OriginalsHost::useTarget(std::unique_ptr<platform::SyncTarget> target, const SyncTargetSource& source)
{
    sync::TargetOriginalTransfer::Services services;
    services.defaults = &m_defaults;
    services.clock = &m_clock;
    services.store = &m_persistence.container();
    services.storageRoot = m_persistence.root();
    services.target = std::move(target);
    sync::CloudSyncEvents* events = &m_sync.events();
    services.isImporting = source.isImporting ? source.isImporting
                                              : std::function<bool()>([events] { return events->isImporting(); });
    analysis::IngestProgress* progress = &m_progress;
    services.clipsInAnalysis = [progress] { return progress->activeIDs(); };
    auto transfer = std::make_unique<sync::TargetOriginalTransfer>(std::move(services));
    // A different target than last time: every original is checked again.
    transfer->checkEnvironment();
    transfer->installStoreHooks(m_persistence.hooks());
    sync::TargetOriginalTransfer* uploads = transfer.get();
    events->setUploadFailures([uploads]() -> std::optional<QString> {
        const auto failures = uploads->uploadFailures();
        if (failures.count == 0)
            return std::nullopt;
        const QString count = failures.count == 1 ? QStringLiteral("1 original")
                                                  : QStringLiteral("%1 originals").arg(failures.count);
        return QStringLiteral("%1 could not be uploaded: %2").arg(count, failures.lastError);
    });
    QObject::connect(uploads, &sync::TargetOriginalTransfer::originalArrived, &m_events, &Events::syncFilesMaterialized);
    QObject::connect(uploads, &sync::TargetOriginalTransfer::uploadMarkersReset, uploads, [this] { scheduleMediaBackfill(); });
    QObject::connect(uploads, &sync::TargetOriginalTransfer::uploadEnded, uploads, [this] { uploadEnded(); },
                     Qt::QueuedConnection);
    transfer->scheduleCollection();
    m_transfer = std::move(transfer);
}

void OriginalsHost::uploadEnded()
{
    auto* uploads = dynamic_cast<sync::TargetOriginalTransfer*>(m_transfer.get());
    if (!uploads)
        return;
    m_sync.events().uploadsChanged();
    if (uploads->uploadFailures().count == 0) {
        if (m_retryTimer)
            m_clock.cancel(std::exchange(m_retryTimer, 0));
        m_retryPauseMs = kFirstRetryMs;
        return;
    }
    if (m_retryTimer)
        return;
    m_retryTimer = m_clock.singleShot(m_retryPauseMs, uploads, [this] {
        m_retryTimer = 0;
        m_retryPauseMs = std::min(m_retryPauseMs * 2, kMaxRetryMs);
        scheduleMediaBackfill();
    });
}

void OriginalsHost::scheduleMediaBackfill()
{
    if (m_mediaBackfill)
        m_mediaBackfill->scheduleMediaBackfill();
}

} // namespace kovi::app
