#include "ClipSnapshot.h"

namespace kovi::window {

store::ClipKind ClipSnapshot::clipKind() const
{
    if (!kind)
        return store::ClipKind::Image;
    return store::clipKindFromRaw(*kind).value_or(store::ClipKind::Image);
}

void ClipSnapshot::setObjectURI(const QString& uri)
{
    objectURI = uri;
    objectURIHash = qHash(uri);
}

std::optional<QString> ClipSnapshot::titleAndNote() const
{
    QStringList parts;
    for (const auto& part : {title, note}) {
        const QString trimmed = part.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

bool matchesKind(store::KindFilter filter, const ClipSnapshot& clip)
{
    using store::KindFilter;
    switch (filter) {
    case KindFilter::Image: return clip.clipKind() == store::ClipKind::Image;
    case KindFilter::Video: return clip.clipKind() == store::ClipKind::Video;
    case KindFilter::Link: return clip.clipKind() == store::ClipKind::Link;
    case KindFilter::Note: return clip.clipKind() == store::ClipKind::Note;
    case KindFilter::Pdf: return clip.documentFileName && clip.documentFileName->endsWith(QLatin1String(".pdf"));
    case KindFilter::Svg:
        return clip.documentFileName && clip.documentFileName->toLower().endsWith(QLatin1String(".svg"));
    case KindFilter::Gif: return clip.fileName && clip.fileName->toLower().endsWith(QLatin1String(".gif"));
    }
    return false;
}

ClipSnapshot snapshotOf(const store::Clip& clip)
{
    ClipSnapshot s;
    s.setObjectURI(clip.objectID().uriString());
    if (const auto id = clip.id())
        s.id = id->toString(QUuid::WithoutBraces).toUpper();
    s.createdAt = clip.createdAt();
    s.kind = clip.kind();
    s.fileName = clip.fileName();
    s.videoFileName = clip.videoFileName();
    s.documentFileName = clip.documentFileName();
    s.title = clip.title();
    s.aiTitle = clip.aiTitle();
    s.note = clip.note();
    s.ocrText = clip.ocrText();
    s.sourceURL = clip.sourceURL();
    s.tagTitles = clip.tagTitles();
    for (const store::ClipCollection* c : clip.clipCollections())
        s.collectionURIs << c->objectID().uriString();
    s.hasPreview = clip.previewData().has_value();
    s.hasAsset = clip.asset() != nullptr;
    return s;
}

} // namespace kovi::window
