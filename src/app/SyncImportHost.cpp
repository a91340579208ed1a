/*
 * Wires the sync import processor to the rest of the application: store, settings, originals,
 * analysis, network policy and sleep watcher. The services go in as pointers and callbacks, so the
 * parts given to the constructor must outlive the processor. Changes applied by the sync engine
 * reach the processor by signal, and its finished files go on to the application's events.
 */
#include "SyncImportHost.h"

#include "AnalysisHost.h"
#include "OriginalsHost.h"
#include "SyncEngineHost.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/llm/TaggerModel.h"
#include "analysis/IngestProgress.h"
#include "platform/Events.h"
#include "platform/SleepWatcher.h"
#include "store/Persistence.h"
#include "sync/NetworkPolicy.h"
#include "sync/OriginalTransfer.h"
#include "sync/SyncEngine.h"
#include "sync/SyncImportProcessor.h"

#include <QPointer>

namespace kovi::app {

SyncImportHost::SyncImportHost(const Parts& parts) : m_parts(parts) {}

SyncImportHost::~SyncImportHost() = default;

void SyncImportHost::startNetworkPolicy() { m_parts.sync.networkPolicy().start(); }

void SyncImportHost::startSyncImportProcessor()
{
    // A second call changes nothing, so the signals are never connected twice.
    if (m_processor)
        return;
    // Declared before the processor in the class, so it is destroyed after it; the processor holds
    // a bare pointer to it.
    m_sleepWatcher = std::make_unique<LogindSleepWatcher>();
    sync::SyncImportProcessor::Services s;
    s.store = &m_parts.persistence.container();
    s.defaults = &m_parts.defaults;
    s.clock = &m_parts.clock;
    sync::OriginalTransfer* originals = &m_parts.originals.transfer();
    s.originals = originals;
    s.evictIfOptimizing = [originals] { originals->evictIfOptimizing(); };
    s.network = &m_parts.sync.networkPolicy();
    s.sleep = m_sleepWatcher.get();
    s.scheduleMediaBackfill = [this] { scheduleMediaBackfill(); };
    s.fallbackTaggers = analysis::fallbackTaggerIDs();
    AnalysisHost* analysis = &m_parts.analysis;
    analysis::IngestProgress* progress = &m_parts.progress;
    // Asked anew at each call, so a model installed after launch counts too.
    s.apply.retagModelInstalled = [analysis] { return analysis->taggerModel().installedSpec().has_value(); };
    s.apply.isAnalysing = [progress](const os::ObjectID& id) { return progress->activeIDs().contains(id); };
    s.apply.reanalyze = [analysis](const os::ObjectID& id) { analysis->analyzer().reanalyzeClip(id); };
    // Duplicates with equal dates keep the one whose sync key is smaller:
    // the same survivor on every machine.
    QPointer<sync::SyncEngine> engine(m_parts.sync.engine());
    // The guarded pointer turns null when the engine is stopped before the processor; the answer
    // is then simply no name, as it is when there never was an engine.
    s.apply.recordName = [engine](const os::ObjectID& id) -> std::optional<QString> {
        return engine ? engine->recordName(id) : std::nullopt;
    };
    m_processor = std::make_unique<sync::SyncImportProcessor>(std::move(s));
    QObject::connect(m_processor.get(), &sync::SyncImportProcessor::syncFilesMaterialized, &m_parts.events,
                     &Events::syncFilesMaterialized);
    if (engine)
        QObject::connect(engine, &sync::SyncEngine::remoteChangesApplied, m_processor.get(),
                         &sync::SyncImportProcessor::remoteChangesArrived);
    // Started last, with both connections in place, so no signal sent from here on is missed.
    m_processor->start();
}

void SyncImportHost::scheduleMediaBackfill() { m_parts.originals.scheduleMediaBackfill(); }

} // namespace kovi::app
