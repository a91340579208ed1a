/*
 * Collects a clip's image path and texts and passes them to the image-prompt generator. Image
 * clips first go through ensureLocal, whose answer continues in generateFrom; other kinds go there
 * directly with an empty path.
 */
#include "DetailPromptGenerator.h"

#include "analysis/llm/ImagePromptGenerator.h"
#include "platform/Log.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "sync/LocalOriginals.h"

namespace kovi::app {

DetailPromptGenerator::DetailPromptGenerator(analysis::ImagePromptGenerator& generator, os::Context& mainContext,
                                             sync::LocalOriginals& originals)
    : m_generator(generator), m_context(mainContext), m_originals(originals)
{
}

bool DetailPromptGenerator::isAvailable() const { return m_generator.isAvailable(); }

void DetailPromptGenerator::generate(const os::ObjectID& clipID, std::function<void(std::optional<QString>)> done)
{
    // An unknown ID or an object that is not a clip gives null here, and is answered with nothing,
    // as is a deleted clip.
    auto* clip = dynamic_cast<store::Clip*>(m_context.existingObject(clipID));
    if (!clip || clip->isDeleted() || !clip->id()) {
        done(std::nullopt);
        return;
    }
    if (clip->clipKind() != store::ClipKind::Image)
        return generateFrom(*clip, QString(), std::move(done));
    // The callback captures the clip's ID rather than its pointer, since the clip may be gone when
    // the answer comes.
    m_originals.ensureLocal(*clip->id(), sync::LocalOriginals::Want::image, &m_alive,
                            [this, clipID, done = std::move(done)](const Result<QString>& local) mutable {
        auto* current = dynamic_cast<store::Clip*>(m_context.existingObject(clipID));
        if (!current || current->isDeleted())
            return done(std::nullopt);
        // A failed fetch doesn't end the request: the path stays empty and the prompt is made from
        // the texts.
        if (!local)
            KOVI_LOG_INFO("analysis") << "image prompt from the texts alone:" << local.error().description();
        generateFrom(*current, local ? local.value() : QString(), std::move(done));
    });
}

void DetailPromptGenerator::generateFrom(const store::Clip& clip, const QString& imagePath,
                                         std::function<void(std::optional<QString>)> done)
{
    analysis::ImagePromptClip input;
    input.imagePath = imagePath;
    const auto own = clip.title();
    // A title of only spaces counts as missing, so "  " gives way to the AI title, or to an empty
    // string without one.
    input.title = own && !own->trimmed().isEmpty() ? *own : clip.aiTitle().value_or(QString());
    input.summary = clip.summary().value_or(QString());
    input.recognizedText = clip.ocrText().value_or(QString());
    input.tagTitles = clip.tagTitles();
    input.paletteHexes = clip.paletteHexes();
    m_generator.generate(input, std::move(done));
}

} // namespace kovi::app
