#pragma once
// Titles, summaries and tags from the person's own local model server (an
// OpenAI-compatible server on this computer, by default Ollama's). The image
// is attached when the server reports that the model can see; otherwise, or
// when the image request fails for another reason than a cancel, the model
// works from the evidence in text. Blocking; worker threads. Stateless apart
// from its settings.
#include "ChatClient.h"
#include "analysis/LanguageTaggers.h"

#include <QUrl>
#include <functional>

namespace kovi::analysis {

struct SystemModelSettings {
    QUrl baseUrl; // ".../v1"
    QString model;
};

class SystemModelTagger {
public:
    static constexpr int kMaxResponseTokens = 400;
    static constexpr int kMaxImagePixels = 2'500'000;

    explicit SystemModelTagger(std::function<SystemModelSettings()> settings, ChatClientOptions options = {});

    // The server answers on the loopback address and lists the model.
    bool isAvailable(CancelFlags cancelled = {}) const;
    // The server reports the vision capability for the model.
    bool supportsVision(CancelFlags cancelled = {}) const;

    std::optional<SystemModelAnswer> clipInsights(const TaggingEvidence& evidence,
                                                  CancelFlags cancelled = {}) const;
    // Nothing for fewer than four words.
    std::optional<ClipInsights> noteInsights(const QString& text, CancelFlags cancelled = {}) const;
    // A structured reply of one text field: the trimmed field, or nothing.
    std::optional<QString> respondText(const QString& prompt, const QString& instructions, const QString& field,
                                       const QString& fieldDescription,
                                       CancelFlags cancelled = {}) const;

private:
    struct Request;
    Result<ClipInsights> askInsights(const Request& request, const SystemModelSettings& settings,
                                     CancelFlags cancelled) const;
    Result<QJsonObject> askStructured(const Request& request, const SystemModelSettings& settings,
                                      CancelFlags cancelled) const;
    ChatClient client(const SystemModelSettings& settings) const;

    std::function<SystemModelSettings()> m_settings;
    ChatClientOptions m_options;
};

// The reply object as ClipInsights: "title" and "summary" texts and "tags"
// an array of texts (each checked here, as servers do not always enforce the
// schema); tags normalised, lengths capped.
std::optional<ClipInsights> decodeClipInsights(const QJsonObject& object);

} // namespace kovi::analysis
