#pragma once
// The language-model taggers the analysis pipeline asks: the downloaded
// visual model through its runtime, then the local system model.
#include "SystemModelTagger.h"
#include "analysis/LanguageTaggers.h"

#include <atomic>

namespace kovi::analysis {

class TaggerModel;
class VlmTagger;

class ModelTaggers final : public LanguageTaggers {
public:
    ModelTaggers(TaggerModel& model, VlmTagger& vlm, const SystemModelTagger& system);
    ~ModelTaggers() override;

    std::optional<QString> installedModelID() const override;
    std::optional<ClipInsights> visionLanguageInsights(const TaggingEvidence& evidence,
                                                       const std::function<void()>& modelLoaded,
                                                       const std::atomic<bool>* cancelled) override;
    std::optional<SystemModelAnswer> systemModelInsights(const TaggingEvidence& evidence,
                                                         const std::atomic<bool>* cancelled) override;
    std::optional<ClipInsights> noteInsights(const QString& text) override;

    // Makes every request in progress give up (at shutdown).
    void cancelAll();

private:
    TaggerModel& m_model;
    VlmTagger& m_vlm;
    const SystemModelTagger& m_system;
    std::atomic<bool> m_cancelled{false};
};

} // namespace kovi::analysis
