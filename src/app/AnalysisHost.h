#pragma once
// Owns on-device analysis in the running application: the clip analyzer with
// the services it is built from (progress, power source, memory pressure,
// text recognition, media, the CLIP encoders) and the analyzing pill's model.
// Made once the store is open; destroyed before the store, draining the
// analyzer's workers first. Serves what launch and the feedback mail ask of
// analysis.
#include "roles/AnalysisControlRole.h"
#include "analysis/clip/ModelDownload.h"
#include "platform/objectstore/ObjectID.h"

#include <QObject>
#include <QString>
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class LanguageAnalyzer;
} // namespace kovi
namespace kovi::analysis {
class IngestProgress;
class AnalysisMedia;
class AnalyzingPillModel;
class ClipAnalyzer;
class ClipModel;
class ClipModels;
class ImagePromptGenerator;
class MemoryPressureSource;
class ModelInstaller;
class ModelTaggers;
class OcrEngine;
class PowerSource;
class PromptGenerator;
class SystemModelTagger;
class TaggerModel;
class TextAnalysis;
class VlmTagger;
} // namespace kovi::analysis
namespace kovi::os {
class Context;
}
namespace kovi::settings {
class TaggingModels;
}
namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class OriginalTransfer;
}

namespace kovi::media {
class DecodeAdmission;
}

namespace kovi::app {

class AnalysisHost final : public AnalysisControlRole {
public:
    // clipDownload: where the CLIP files come from (the default hosts in the
    // application; a test server in tests).
    // language: the nouns and lemmas of recognised text and notes; it
    // outlives the host.
    AnalysisHost(store::PersistenceController& persistence, analysis::IngestProgress& progress, Defaults& defaults,
                 Clock& clock, const LanguageAnalyzer& language, sync::OriginalTransfer& originals,
                 media::DecodeAdmission& decodeAdmission, const analysis::DownloadOptions& clipDownload = {});
    ~AnalysisHost() override;

    analysis::ClipAnalyzer& analyzer() { return *m_analyzer; }
    // The CLIP encoders (unavailable until their files are installed).
    analysis::ClipModel* clipModel() const;
    // The CLIP files' download and load: what Settings › AI and the window
    // show of "Search by meaning", and preload() before a search. Its files
    // download by themselves once onboarding is done; every clip without a
    // vector gets one once the encoders are ready.
    analysis::ClipModels& clipModels() const { return *m_clip; }
    // The analyzing pill's model, for the library window.
    QObject* pillModel() const;
    // The visual model's download and the choice of tagging model, for the
    // model setup views (QML reads its properties).
    analysis::TaggerModel& taggerModel() const { return *m_taggerModel; }
    // Image prompts for the clip detail's image-prompt sheet.
    analysis::ImagePromptGenerator& imagePromptGenerator() const;
    // The AI settings tab's view of the tagging models.
    settings::TaggingModels* taggingModels() const { return m_taggingModels.get(); }

    // The analyzer fetches the clips on its own workers once ingest is idle.
    void resumeUnfinishedAnalysis(int limit) override;
    // A downloaded model that analysis uses (installed, and the local model
    // server not preferred over it).
    bool taggerModelInstalled() override;

private:
    void makeLanguageModels(Defaults& defaults, Clock& clock, os::Context& context);
    void startClipModelAfterOnboarding(Defaults& defaults);

    analysis::IngestProgress& m_progress;
    std::unique_ptr<analysis::PowerSource> m_power;
    std::unique_ptr<analysis::MemoryPressureSource> m_memoryPressure;
    std::unique_ptr<analysis::TextAnalysis> m_text;
    std::unique_ptr<analysis::OcrEngine> m_ocr;
    std::unique_ptr<analysis::AnalysisMedia> m_media;
    std::unique_ptr<analysis::ClipModels> m_clip;
    std::unique_ptr<analysis::ModelInstaller> m_vlmInstaller;
    std::unique_ptr<analysis::VlmTagger> m_vlm;
    std::unique_ptr<analysis::TaggerModel> m_taggerModel;
    std::unique_ptr<analysis::SystemModelTagger> m_systemTagger;
    std::unique_ptr<analysis::ModelTaggers> m_taggers;
    std::unique_ptr<analysis::PromptGenerator> m_promptGenerator;
    std::unique_ptr<settings::TaggingModels> m_taggingModels;
    std::unique_ptr<analysis::ClipAnalyzer> m_analyzer;
    std::unique_ptr<analysis::AnalyzingPillModel> m_pill;
};

} // namespace kovi::app
