#pragma once
// The language-model taggers the pipeline asks before its own fallback: the
// downloaded vision-language model and the system language model. They are
// plugged in by the model subsystem; while none is plugged in, both count as
// unavailable and the pipeline tags from labels and recognised text.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace kovi::analysis {

// A tagger's answer for one clip (already cleaned of empty and repeated tags).
struct ClipInsights {
    QString title;
    QString summary;
    QStringList tags;
};

// What a tagger may look at.
struct TaggingEvidence {
    QString imagePath;
    QString title;
    QString recognizedText;   // "" when none
    QStringList labelNames;   // most confident first
    QStringList vocabulary;   // the library's most used tag titles
};

struct SystemModelAnswer {
    ClipInsights insights;
    bool sawImage = false; // the model was shown the image
};

class LanguageTaggers {
public:
    virtual ~LanguageTaggers() = default;

    // GUI thread. The id of the installed vision-language model, or nothing
    // when none is installed (or the system model is preferred).
    virtual std::optional<QString> installedModelID() const = 0;

    // Worker thread; blocking. Nothing when no model is installed or it
    // failed. modelLoaded runs (on any thread) once the model is in memory.
    // Raising `cancelled` (from any thread) ends the request with nothing.
    virtual std::optional<ClipInsights> visionLanguageInsights(const TaggingEvidence& evidence,
                                                               const std::function<void()>& modelLoaded,
                                                               const std::atomic<bool>* cancelled) = 0;
    // Worker thread; blocking. Nothing when the system model is unavailable
    // or `cancelled` was raised.
    virtual std::optional<SystemModelAnswer> systemModelInsights(const TaggingEvidence& evidence,
                                                                 const std::atomic<bool>* cancelled) = 0;
    // Worker thread; blocking. A summary and tags for a note's text.
    virtual std::optional<ClipInsights> noteInsights(const QString& text) = 0;
};

} // namespace kovi::analysis
