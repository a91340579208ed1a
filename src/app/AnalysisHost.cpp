/*
 * Builds the parts that analyse clips, wires them together and takes them down in a fixed order.
 * The constructor makes the small services and the encoders first, then the language models, then
 * the analyzer that borrows them all by raw pointer, and last the pill that reads the analyzer's
 * control. Signals from the encoders start label and vector work in the analyzer, whose progress
 * flows back to them. The encoder download waits for onboarding. Since the parts hold plain
 * pointers and references to one another, a new one needs its place in both the construction and
 * the destructor order.
 */
#include "AnalysisHost.h"

#include "OriginalFollowUps.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/AnalyzingPillModel.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/IngestProgress.h"
#include "analysis/MemoryPressure.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "analysis/clip/ClipModelFiles.h"
#include "analysis/clip/ClipModels.h"
#include "analysis/clip/ModelFolder.h"
#include "analysis/llm/ImagePromptGenerator.h"
#include "analysis/llm/ModelTaggers.h"
#include "analysis/llm/SystemModelTagger.h"
#include "analysis/llm/TaggerModel.h"
#include "analysis/llm/VlmTagger.h"
#include "firstrun/ReleaseNotes.h"
#include "platform/Defaults.h"
#include "platform/SingleInstanceChannel.h"
#include "search/TextTokens.h"
#include "platform/objectstore/Context.h"
#include "settings/SettingsServices.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"

#include <QThread>

namespace kovi::app {

// The AI settings tab's view of the tagging models.
class AnalysisTaggingModels final : public settings::TaggingModels {
public:
    // Holds references only; the host resets it before the tagger model it reads.
    AnalysisTaggingModels(analysis::TaggerModel& model, os::Context& context) : m_model(model), m_context(context) {}
    State state() override
    {
        return {lastTagger(), m_model.usesAdvancedModel(), m_model.systemModelAvailable(), m_model.systemModelURL()};
    }
    QString approxSizeText() override { return m_model.approxSizeText(); }
    void showModelSetup() override { m_model.refreshSystemModel(); }
    QObject* setupModel() override { return &m_model; }

private:
    // The tagger recorded on the newest analysed clip.
    std::optional<Tagger> lastTagger()
    {
        // Clips without a recorded tagger are skipped, so a newer clip not yet tagged does not
        // hide the last known one.
        auto newest = m_context.fetch<store::Clip>(os::Predicate::notNil(QStringLiteral("taggedBy")),
                                                   {{QStringLiteral("createdAt"), false}}, 1);
        // A failed fetch is treated like an empty library: no tagger is reported.
        if (!newest.ok() || newest.value().isEmpty())
            return std::nullopt;
        const QString by = newest.value().first()->taggedBy().value_or(QString());
        // The stored names fall into three groups: two mean the basic tagger, two the system
        // model, and any other value is taken as the id of an advanced model.
        if (by == QLatin1String("vision") || by == QLatin1String("keywords"))
            return Tagger::basic;
        if (by == QLatin1String("apple-fm") || by == QLatin1String("apple-fm-vision"))
            return Tagger::systemModel;
        return Tagger::advancedModel; // the visual model's id ("vlm" when it went meanwhile)
    }

    analysis::TaggerModel& m_model;
    os::Context& m_context;
};

AnalysisHost::AnalysisHost(store::PersistenceController& persistence, analysis::IngestProgress& progress,
                           Defaults& defaults, Clock& clock, const LanguageAnalyzer& language,
                           sync::OriginalTransfer& originals, media::DecodeAdmission& decodeAdmission,
                           const analysis::DownloadOptions& clipDownload)
    : m_progress(progress),
      m_power(std::make_unique<analysis::SysfsPowerSource>()),
      m_memoryPressure(std::make_unique<analysis::ProcMemoryPressure>()),
      m_text(std::make_unique<search::LanguageTextAnalysis>(language)),
      m_ocr(std::make_unique<analysis::TesseractOcr>()),
      m_media(std::make_unique<analysis::MediaStoreAnalysisMedia>(&decodeAdmission)),
      m_clip(std::make_unique<analysis::ClipModels>(
          persistence.root(), analysis::ClipModels::Options{clipDownload, 8, &clock, &defaults}))
{
    // Must come before the services are filled in, since m_taggers is made here and its pointer is
    // taken below. It also needs m_memoryPressure, which the initializer list has already made.
    makeLanguageModels(defaults, clock, persistence.mainContext());

    analysis::ClipAnalyzer::Services services;
    services.store = &persistence;
    services.defaults = &defaults;
    services.clock = &clock;
    services.progress = &m_progress;
    services.power = m_power.get();
    services.media = m_media.get();
    services.memoryPressure = m_memoryPressure.get();
    services.clip = m_clip->model().get();
    services.ocr = m_ocr.get();
    services.taggers = m_taggers.get();
    services.text = m_text.get();
    // The encoder files and label cache live under the store's root, whereas the language models
    // use the folder from PersistenceController::modelsDirectory().
    services.labelCacheFolder = analysis::modelsDirectory(persistence.root());
    services.clipModelFile = analysis::clipWeightsPath(services.labelCacheFolder);
    // The hook is looked up at each call, so one installed after this constructor still works, and
    // an empty one is skipped.
    services.followUps.offerToSmartCollections = [](const os::ObjectID& id, os::Context& context) {
        if (const auto& autoAdd = store::hooksOf(context).smartAutoAdd)
            autoAdd(id, context);
    };
    // Completes the follow-ups before the services are moved into the analyzer on the next line.
    connectOriginals(services.followUps, originals, defaults);
    m_analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(services));
    m_pill = std::make_unique<analysis::AnalyzingPillModel>(m_progress, m_analyzer->taggingControl());

    analysis::ClipModels* clip = m_clip.get();
    analysis::AnalyzingPillModel* pill = m_pill.get();
    // The pill is the context object, so the connection ends when the destructor resets it, ahead
    // of the encoders it reads from.
    QObject::connect(clip, &analysis::ClipModels::changed, pill, [clip, pill] { pill->setModelLine(clip->windowLine()); });
    // Once the encoders load, the label vectors are made in the background,
    // and clips saved while the encoders were missing get their vectors.
    analysis::ClipAnalyzer* analyzer = m_analyzer.get();
    // With the analyzer as context, a ready signal after its destruction calls nothing.
    QObject::connect(m_clip.get(), &analysis::ClipModels::ready, analyzer, [analyzer] {
        analyzer->prepareLabels();
        analyzer->embedMissingVectors();
    });
    QObject::connect(analyzer, &analysis::ClipAnalyzer::backfillProgress, clip, &analysis::ClipModels::setVectorBackfill);
    startClipModelAfterOnboarding(defaults);
}

// The encoders stand in for resources shipped with the application: their
// files download by themselves, once the person is past onboarding, from
// the event loop so that start-up never waits for them.
void AnalysisHost::startClipModelAfterOnboarding(Defaults& defaults)
{
    analysis::ClipModels* clip = m_clip.get();
    if (defaults.boolValue(SettingsKey::HasOnboarded)) {
        // Bound to clip as well, so the posted start is dropped if the encoders are destroyed
        // before the event loop reaches it.
        QMetaObject::invokeMethod(clip, [clip] { clip->start(); }, Qt::QueuedConnection);
        return;
    }
    // The signal carries just the key, so the value is read again; a change that sets it to false
    // starts nothing.
    QObject::connect(&defaults, &Defaults::changed, clip, [clip, &defaults](const QString& key) {
        if (key == SettingsKey::HasOnboarded && defaults.boolValue(SettingsKey::HasOnboarded))
            clip->start();
    });
}

void AnalysisHost::makeLanguageModels(Defaults& defaults, Clock& clock, os::Context& context)
{
    const QString modelsDir = store::PersistenceController::modelsDirectory();
    // Made first, because the tagger model below keeps working with this installer.
    m_vlmInstaller = std::make_unique<analysis::ModelInstaller>(
        std::vector<analysis::ModelManifest>{analysis::defaultModelSpec().manifest}, modelsDir,
        analysis::DownloadOptions{});
    analysis::VlmTagger::Services vlm;
    vlm.clock = &clock;
    vlm.memoryPressure = m_memoryPressure.get();
    vlm.modelsDir = modelsDir;
    vlm.runtime.executable = analysis::findLlamaServer();
    // Half of the threads are left to the rest of the system, with at least one for the runtime: 8
    // gives 4, while 1 would give 0 and is raised to 1.
    vlm.runtime.threads = std::max(1, QThread::idealThreadCount() / 2);
    // A runtime left by a Kovi that crashed is ended now; the records live in
    // the private runtime folder.
    if (const auto runtime = SingleInstanceChannel::runtimeFolder())
        vlm.runtimeRecordsFolder = *runtime + QStringLiteral("/llama-server");
    // The folder is captured by value, as the function outlives this call.
    vlm.verify = [modelsDir](const analysis::ModelSpec& spec) {
        return analysis::verifyInstallation(spec.manifest, modelsDir);
    };
    // Read now, because vlm is moved into the tagger a few lines below.
    const bool runtimeAvailable = !vlm.runtime.executable.isEmpty();
    // The tagger model is made right after the tagger; the lambda runs only on use.
    vlm.installedSpec = [this] { return m_taggerModel->installedSpec(); };
    m_vlm = std::make_unique<analysis::VlmTagger>(std::move(vlm));
    m_taggerModel = std::make_unique<analysis::TaggerModel>(defaults, modelsDir, *m_vlmInstaller, m_vlm.get(),
                                                            runtimeAvailable);
    // The lambdas below capture this plain pointer, so their owners must be destroyed before the
    // tagger model.
    analysis::TaggerModel* model = m_taggerModel.get();
    m_systemTagger = std::make_unique<analysis::SystemModelTagger>([model] { return model->systemModelSettings(); });
    m_taggers = std::make_unique<analysis::ModelTaggers>(*m_taggerModel, *m_vlm, *m_systemTagger);
    // The first test allows the advanced model when the runtime was found and the model is in use;
    // the second covers the system model. Both are evaluated when called, so a change in the
    // settings takes effect without rebuilding the generator.
    m_promptGenerator = std::make_unique<analysis::PromptGenerator>(
        *m_vlm, *m_systemTagger, [model, runtimeAvailable] { return runtimeAvailable && model->usesAdvancedModel(); },
        [model] { return model->systemModelAvailable(); });
    m_taggingModels = std::make_unique<AnalysisTaggingModels>(*m_taggerModel, context);
    // Comes last, once everything that reads the tagger model exists.
    m_taggerModel->refreshSystemModel();
}

AnalysisHost::~AnalysisHost()
{
    // Model requests in progress give up first, so that the analyzer's
    // workers drain quickly; the pill reads the analyzer's control; the
    // analyzer drains its workers, which use the encoders and the taggers,
    // before those go.
    m_taggers->cancelAll();
    m_pill.reset();
    m_analyzer.reset();
    m_promptGenerator.reset();
    m_taggingModels.reset();
    m_taggers.reset();
    m_systemTagger.reset();
    // Goes before the tagger model, which its installedSpec function reads. Its destructor also
    // waits for a running generation and for the runtime to stop.
    m_vlm.reset();
    m_taggerModel.reset();
    // Follows the tagger model, which was given a reference to it.
    m_vlmInstaller.reset();
    // The analyzer held a raw pointer to the encoder model, so the encoders go after it.
    m_clip.reset();
}

analysis::ImagePromptGenerator& AnalysisHost::imagePromptGenerator() const { return *m_promptGenerator; }

QObject* AnalysisHost::pillModel() const { return m_pill.get(); }

analysis::ClipModel* AnalysisHost::clipModel() const { return m_clip->model().get(); }

void AnalysisHost::resumeUnfinishedAnalysis(int limit) { m_analyzer->resumeUnfinishedAnalysis(limit); }

// Answers whether the advanced model is in use, the same test the prompt generator makes, without
// its check for the runtime.
bool AnalysisHost::taggerModelInstalled() { return m_taggerModel->usesAdvancedModel(); }

} // namespace kovi::app
