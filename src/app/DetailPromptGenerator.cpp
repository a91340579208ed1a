#include "DetailPromptGenerator.h"

#include "analysis/llm/ImagePromptGenerator.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QFileInfo>

namespace kovi::app {

namespace {

// The clip's image file in the library, when it is an image clip whose file is here.
QString localImagePath(const store::Clip& clip, const QString& storageRoot)
{
    if (clip.kind() != store::rawValue(store::ClipKind::Image))
        return {};
    const auto name = clip.fileName();
    if (!name)
        return {};
    const auto path = joinSafe(storageRoot, *name);
    return path && QFileInfo(*path).isFile() ? *path : QString();
}

} // namespace

DetailPromptGenerator::DetailPromptGenerator(analysis::ImagePromptGenerator& generator, os::Context& mainContext,
                                             QString storageRoot)
    : m_generator(generator), m_context(mainContext), m_storageRoot(std::move(storageRoot))
{
}

bool DetailPromptGenerator::isAvailable() const { return m_generator.isAvailable(); }

void DetailPromptGenerator::generate(const os::ObjectID& clipID, std::function<void(std::optional<QString>)> done)
{
    auto* clip = dynamic_cast<store::Clip*>(m_context.existingObject(clipID));
    if (!clip || clip->isDeleted()) {
        done(std::nullopt);
        return;
    }
    analysis::ImagePromptClip input;
    input.imagePath = localImagePath(*clip, m_storageRoot);
    const auto own = clip->title();
    input.title = own && !own->trimmed().isEmpty() ? *own : clip->aiTitle().value_or(QString());
    input.summary = clip->summary().value_or(QString());
    input.recognizedText = clip->ocrText().value_or(QString());
    input.tagTitles = clip->tagTitles();
    input.paletteHexes = clip->paletteHexes();
    m_generator.generate(input, std::move(done));
}

} // namespace kovi::app
