// The write step of one clip's analysis: the results of the run go into the
// clip on the GUI thread, in the main context.
#include "AnalysisRun.h"
#include "media/ImageEncoders.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "store/TagOperations.h"

#include <QFileInfo>

namespace kovi::analysis {

namespace {

// Trimmed and cut to at most maxLength characters (never inside a pair).
QString capped(const QString& text, int maxLength)
{
    QString t = text.trimmed();
    if (t.size() > maxLength) {
        t.truncate(maxLength);
        if (t.back().isHighSurrogate())
            t.chop(1);
        t = t.trimmed();
    }
    return t;
}

QString taggedByValue(ClipAnalyzer::Run::Tagger tagger, LanguageTaggers* taggers)
{
    using T = ClipAnalyzer::Run::Tagger;
    switch (tagger) {
    case T::visionLanguage:
        // The installed model is read again now: it may have been removed.
        return (taggers ? taggers->installedModelID() : std::nullopt).value_or(QStringLiteral("vlm"));
    case T::systemModel:
        return QStringLiteral("apple-fm");
    case T::systemModelWithImage:
        return QStringLiteral("apple-fm-vision");
    case T::fallback:
        break;
    }
    return QStringLiteral("vision");
}

void storeThumbnail(store::Clip& clip, const std::optional<QByteArray>& thumbnail, os::Context& context)
{
    store::ClipAsset* asset = clip.asset();
    const auto bytes = media::assetImageDataToStore(asset ? asset->imageData() : std::nullopt, thumbnail);
    if (!bytes)
        return;
    if (!asset) {
        asset = context.insert<store::ClipAsset>();
        clip.setAsset(asset);
    }
    asset->setImageData(bytes);
}

// Adds tags by title through the library's vocabulary, recorded as the
// analysis's suggestions; stops at the first tag that cannot be found or made.
// A tag the clip has already stays whoever gave it.
void addTags(store::Clip& clip, const QStringList& titles, os::Context& context)
{
    QStringList added;
    for (const QString& raw : titles) {
        const QString title = capped(raw, ClipAnalyzer::kMaxTagLength);
        if (title.isEmpty())
            continue;
        auto tag = store::findOrCreateTag(title, context);
        if (!tag.ok() || !tag.value())
            break;
        if (!clip.hasTag(tag.value())) {
            clip.addTag(tag.value());
            added.append(tag.value()->title().value_or(title));
        }
    }
    clip.markTagsSuggested(added);
}

} // namespace

bool ClipAnalyzer::applyResults(Run& run)
{
    os::Context& ctx = context();
    auto* clip = dynamic_cast<store::Clip*>(ctx.existingObject(run.id));
    if (!clip || clip->isDeleted())
        return false;

    if (run.replaceResults) {
        clip->removeSuggestedTags();
        clip->setSummary(std::nullopt);
        clip->setAiTitle(std::nullopt);
    }
    if (run.insights) {
        const QString summary = run.insights->summary.trimmed();
        if (!summary.isEmpty() && clip->summary().value_or(QString()).isEmpty())
            clip->setSummary(summary);
        const QString title = capped(run.insights->title, kMaxTitleLength);
        if (!title.isEmpty()) {
            clip->setAiTitle(title);
            if (clip->hasPlaceholderTitle())
                clip->setTitle(title);
        }
    }
    const QString palette = run.colors.palette.join(QLatin1Char(','));
    if (run.drawnCard)
        clip->setPaletteData(std::nullopt); // one an earlier analysis took from the card
    else if (!palette.isEmpty())
        clip->setPaletteData(palette);
    if (run.pass.featurePrintBase64) {
        clip->setEmbeddingData(run.pass.featurePrintBase64);
        clip->setClipEmbedding(run.pass.featurePrintBase64);
    }
    clip->setTaggedBy(taggedByValue(run.tagger, m_services.taggers));
    if (!clip->previewData() && run.preview)
        clip->setPreviewData(run.preview);
    storeThumbnail(*clip, run.thumbnail, ctx);
    addTags(*clip, run.tags + run.colors.tags, ctx);
    (void)ctx.save(); // a failed save keeps the edits for the next one
    uploadOriginals(*clip);
    return true;
}

void ClipAnalyzer::applyEmbedding(Run& run)
{
    os::Context& ctx = context();
    auto* clip = dynamic_cast<store::Clip*>(ctx.existingObject(run.id));
    // An analysis that ended meanwhile wrote a vector of its own.
    if (!clip || clip->isDeleted() || clip->clipEmbedding() || !run.pass.featurePrintBase64)
        return;
    clip->setEmbeddingData(run.pass.featurePrintBase64);
    clip->setClipEmbedding(run.pass.featurePrintBase64);
    addTags(*clip, run.tags, ctx);
    (void)ctx.save();
}

void ClipAnalyzer::uploadOriginals(store::Clip& clip)
{
    const FollowUps& f = m_services.followUps;
    if (!f.isSyncActive || !f.uploadOriginal || !clip.id())
        return;
    const QUuid id = *clip.id();
    auto offer = [&](OriginalRole role, const std::optional<QString>& name) {
        if (!f.isSyncActive() || !name || name->isEmpty())
            return;
        if (f.isUploaded && f.isUploaded(role, id))
            return;
        const auto path = store::fileInStorageRoot(*name, context());
        if (path && QFileInfo::exists(*path))
            f.uploadOriginal(role, id, *path, *name);
    };
    offer(OriginalRole::image, clip.fileName());
    offer(OriginalRole::document, clip.documentFileName());
}

} // namespace kovi::analysis
