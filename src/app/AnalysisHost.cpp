#include "AnalysisHost.h"

#include "analysis/AnalysisMedia.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/AnalyzingPillModel.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/MemoryPressure.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "ingest/IngestProgress.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "sync/OriginalSync.h"

namespace kovi::app {

// The analysis' view of the ingest progress the window and tray show.
class IngestAnalysisProgress final : public analysis::AnalysisProgress {
public:
    explicit IngestAnalysisProgress(ingest::IngestProgress& progress) : m_progress(progress)
    {
        connect(&progress, &ingest::IngestProgress::activeIDsChanged, this, &AnalysisProgress::changed);
        connect(&progress, &ingest::IngestProgress::phasesChanged, this, &AnalysisProgress::changed);
        connect(&progress, &ingest::IngestProgress::batchTotalChanged, this, &AnalysisProgress::changed);
    }

    bool begin(const os::ObjectID& id, os::Context& context) override { return m_progress.begin(id, context); }
    void setPhase(const os::ObjectID& id, analysis::AnalysisPhase phase) override
    {
        m_progress.setPhase(id, ingest::IngestProgress::Phase(int(phase)));
    }
    void finish(const os::ObjectID& id) override { m_progress.finish(id); }
    QSet<os::ObjectID> activeIDs() const override { return m_progress.activeIDs(); }
    int batchTotal() const override { return m_progress.batchTotal(); }

private:
    ingest::IngestProgress& m_progress;
};

AnalysisHost::AnalysisHost(ingest::IngestProgress& progress, Defaults& defaults, Clock& clock)
    : m_progress(std::make_unique<IngestAnalysisProgress>(progress)),
      m_power(std::make_unique<analysis::SysfsPowerSource>()),
      m_memoryPressure(std::make_unique<analysis::ProcMemoryPressure>()),
      m_ocr(std::make_unique<analysis::TesseractOcr>()),
      m_media(std::make_unique<analysis::MediaStoreAnalysisMedia>()),
      m_clip(std::make_unique<analysis::ClipModels>(store::PersistenceController::storageRoot()))
{
    analysis::ClipAnalyzer::Services services;
    services.store = &store::PersistenceController::shared();
    services.defaults = &defaults;
    services.clock = &clock;
    services.progress = m_progress.get();
    services.power = m_power.get();
    services.media = m_media.get();
    services.memoryPressure = m_memoryPressure.get();
    services.clip = m_clip->model().get();
    services.ocr = m_ocr.get();
    services.labelCacheFolder = store::PersistenceController::modelsDirectory();
    services.clipModelFile = analysis::clipWeightsPath(store::PersistenceController::modelsDirectory());
    services.followUps.offerToSmartCollections = [](const os::ObjectID& id, os::Context& context) {
        if (const auto& autoAdd = store::storeHooks().smartAutoAdd)
            autoAdd(id, context);
    };
    services.followUps.isSyncActive = [] { return sync::isICloudSyncActive(); };
    services.followUps.uploadOriginal = [](analysis::ClipAnalyzer::OriginalRole role, const QUuid& id,
                                           const QString& path, const QString& name) {
        const auto syncRole = role == analysis::ClipAnalyzer::OriginalRole::image ? sync::OriginalSync::Role::image
                                                                                 : sync::OriginalSync::Role::document;
        sync::OriginalSync::upload(syncRole, id, path, name, true, false, true);
    };
    m_analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(services));
    m_pill = std::make_unique<analysis::AnalyzingPillModel>(*m_progress, m_analyzer->taggingControl());
}

AnalysisHost::~AnalysisHost()
{
    // The pill reads the analyzer's control; the analyzer drains its workers,
    // which use the encoders, before the encoders go.
    m_pill.reset();
    m_analyzer.reset();
    m_clip.reset();
}

QObject* AnalysisHost::pillModel() const { return m_pill.get(); }

analysis::ClipModel* AnalysisHost::clipModel() const { return m_clip->model().get(); }

} // namespace kovi::app
