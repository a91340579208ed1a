/*
 * Writes a prompt for an AI image generator from a saved clip. generate queues the work on a pool
 * and generateNow does it: the visual model gets the picture first, and when there is no picture
 * or it gives nothing, the system model gets the text that imagePromptText builds from the stored
 * metadata. The result travels back to the object's own thread. Both models are held by reference
 * and must outlive the generator.
 */
#include "ImagePromptGenerator.h"

#include "SystemModelTagger.h"
#include "TextCut.h"
#include "VlmTagger.h"


namespace kovi::analysis {

namespace {
constexpr int kMaxTextChars = 500;

QString orElse(const QString& value, const char* fallback)
{
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
} // namespace

QString imagePromptText(const ImagePromptClip& clip)
{
    // Trimming before the cut keeps leading blanks from using up the limit.
    const QString text = firstCharacters(clip.recognizedText.trimmed(), kMaxTextChars);
    return QStringLiteral("A user saved a visual-inspiration image. Known metadata:\nTitle: ")
           + orElse(clip.title, "untitled") + QStringLiteral("\nSummary: ") + orElse(clip.summary, "none")
           + QStringLiteral("\nTags: ") + orElse(clip.tagTitles.join(QStringLiteral(", ")), "none")
           + QStringLiteral("\nDominant colors (hex): ") + orElse(clip.paletteHexes.join(QStringLiteral(", ")), "unknown")
           + QStringLiteral("\nText visible in the image: ") + orElse(text, "none")
           + QStringLiteral("\n\nWrite one detailed prompt for an AI image generator that would recreate an image "
                            "like this: subject, composition, style, medium, color palette, lighting, mood.");
}

QString imagePromptInstructions()
{
    return QStringLiteral("You write prompts for AI image generators. Output is one paragraph of comma-separated "
                          "descriptors, concrete and visual, never mentioning the metadata fields themselves.");
}

PromptGenerator::PromptGenerator(VlmTagger& vlm, const SystemModelTagger& system,
                                 std::function<bool()> visualModelInstalled, std::function<bool()> systemModelAvailable,
                                 QObject* parent)
    : QObject(parent), m_vlm(vlm), m_system(system), m_visualModelInstalled(std::move(visualModelInstalled)),
      m_systemModelAvailable(std::move(systemModelAvailable))
{
    m_pool.setMaxThreadCount(2);
}

// Tasks in the pool use this object and both models, so the wait has to come before any member
// goes away.
PromptGenerator::~PromptGenerator() { m_pool.waitForDone(); }

// Both functions are called without a check, so neither may be empty.
bool PromptGenerator::isAvailable() const { return m_visualModelInstalled() || m_systemModelAvailable(); }

std::optional<QString> PromptGenerator::generateNow(const ImagePromptClip& clip)
{
    if (!clip.imagePath.isEmpty())
        if (std::optional<QString> prompt = m_vlm.imagePrompt(clip.imagePath))
            return prompt;
    return m_system.respondText(imagePromptText(clip), imagePromptInstructions(), QStringLiteral("prompt"),
                                QStringLiteral("One paragraph of comma-separated visual descriptors for an AI image "
                                               "generator, 50 to 90 words: subject, composition, style, medium, "
                                               "color palette, lighting, mood."));
}

void PromptGenerator::generate(const ImagePromptClip& clip, std::function<void(std::optional<QString>)> done)
{
    // clip is captured by value because the caller's reference may be gone when the task runs.
    m_pool.start([this, clip, done = std::move(done)] {
        std::optional<QString> prompt = generateNow(clip);
        // Queued to this object's thread, so done does not run on a pool thread.
        QMetaObject::invokeMethod(this, [done, prompt] { done(prompt); }, Qt::QueuedConnection);
    });
}

} // namespace kovi::analysis
