/*
 * Copies a stored clip's fields into a plain value, which the window can then compare and filter
 * without the clip itself. snapshotOf fills the value; the other functions work on the copied
 * fields.
 */
#include "ClipSnapshot.h"

#include <algorithm>

namespace kovi::window {

store::ClipKind ClipSnapshot::clipKind() const { return store::storedKind(kind); }

store::KindFacts ClipSnapshot::kindFacts() const { return {kind, fileName, documentFileName}; }

bool clipsDifferForWindow(const std::vector<ClipSnapshot>& a, const std::vector<ClipSnapshot>& b)
{
    // Given both ends, std::equal also compares lengths, so an added, removed or moved clip counts
    // as a difference. A change in a field not listed here, such as ocrText, does not.
    return !std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ClipSnapshot& x, const ClipSnapshot& y) {
        return x.objectURI == y.objectURI && x.title == y.title && x.note == y.note && x.tagTitles == y.tagTitles
            && x.fileName == y.fileName && x.kind == y.kind && x.collectionURIs == y.collectionURIs
            && x.hasAsset == y.hasAsset;
    });
}

void ClipSnapshot::setObjectURI(const QString& uri)
{
    // The hash is stored beside the URI; assigning objectURI directly would leave the old hash
    // behind.
    objectURI = uri;
    objectURIHash = qHash(uri);
}

std::optional<QString> ClipSnapshot::titleAndNote() const
{
    QStringList parts;
    for (const auto& part : {title, note}) {
        const QString trimmed = part.value_or(QString()).trimmed();
        // Blank parts are dropped, so the title "Cat" with an empty note gives "Cat" without
        // trailing blank lines.
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

bool matchesKind(store::KindFilter filter, const ClipSnapshot& clip)
{
    return store::matches(filter, clip.kindFacts());
}

ClipSnapshot snapshotOf(const store::Clip& clip)
{
    ClipSnapshot s;
    s.objectID = clip.objectID();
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
    // Only the presence of the preview and the asset is kept, not their bytes.
    s.hasPreview = clip.previewData().has_value();
    s.hasAsset = clip.asset() != nullptr;
    return s;
}

} // namespace kovi::window
