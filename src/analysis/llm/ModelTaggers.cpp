/*
 * Forwards tagging requests to the downloaded model's tagger or to the system model's, and joins
 * them under one shutdown flag. Once cancelAll() has set that flag it stays set, so the object
 * cannot be used for tagging again.
 */
#include "ModelTaggers.h"

#include "TaggerModel.h"
#include "VlmTagger.h"

namespace kovi::analysis {

ModelTaggers::ModelTaggers(TaggerModel& model, VlmTagger& vlm, const SystemModelTagger& system)
    : m_model(model), m_vlm(vlm), m_system(system)
{
}

ModelTaggers::~ModelTaggers() { cancelAll(); }

void ModelTaggers::cancelAll()
{
    // Set before the running request is cancelled, so that a visual request arriving in between is
    // already refused.
    m_cancelled = true;
    m_vlm.cancelRunning();
}

std::optional<QString> ModelTaggers::installedModelID() const
{
    const std::optional<ModelSpec> spec = m_model.installedSpec();
    return spec ? std::optional<QString>(spec->id) : std::nullopt;
}

std::optional<ClipInsights> ModelTaggers::visionLanguageInsights(const TaggingEvidence& evidence,
                                                                 const std::function<void()>& modelLoaded,
                                                                 const std::atomic<bool>* cancelled)
{
    if (m_cancelled)
        return std::nullopt;
    return m_vlm.insights(evidence, std::nullopt, modelLoaded, cancelled);
}

std::optional<SystemModelAnswer> ModelTaggers::systemModelInsights(const TaggingEvidence& evidence,
                                                                   const std::atomic<bool>* cancelled)
{
    // Either flag can matter here: the shutdown of this object or the caller's own cancellation.
    return m_system.clipInsights(evidence, CancelFlags(&m_cancelled, cancelled));
}

std::optional<ClipInsights> ModelTaggers::noteInsights(const QString& text)
{
    // Notes have no flag of their own, so only the shutdown flag is passed on.
    return m_system.noteInsights(text, &m_cancelled);
}

} // namespace kovi::analysis
