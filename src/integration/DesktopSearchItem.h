#pragma once
// One clip as the desktop search index holds it: the snapshot read from the
// clip inside the context that fetched it (plain values only, so it can
// travel to other threads), and the searchable item made from it.
#include "IntentEntities.h"
#include "platform/LanguageAnalyzer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::integration {

// The one domain every clip item lives in.
inline const QString kDesktopSearchDomain = QStringLiteral("clips");

struct DesktopSearchSnapshot {
    QString identifier; // the clip's object URI
    store::ClipKind kind = store::ClipKind::Image;
    std::optional<QString> title;
    std::optional<QString> summary;
    std::optional<QString> noteText;
    std::optional<QString> ocrText;
    QStringList keywords; // tag titles (oldest first), then collection titles
    std::optional<QDateTime> createdAt;
    std::optional<QString> filePath; // the clip's file in the storage root
    std::optional<QString> sourceURL;

    // On the thread of the clip's context.
    static DesktopSearchSnapshot of(const store::Clip& clip, const QString& storageRoot);
};

struct SearchableItem {
    QString identifier;
    QString domain = kDesktopSearchDomain;
    QString contentType; // "image", "movie", "url" or "text"
    std::optional<QString> title;
    std::optional<QString> contentDescription;
    QStringList keywords;
    std::optional<QString> textContent;
    std::optional<QDateTime> createdAt;
    std::optional<QString> url;
    std::optional<QByteArray> thumbnailJPEG; // a small picture the desktop may show

    bool operator==(const SearchableItem&) const = default;
};

// The thumbnail of an item: a JPEG at most kDesktopSearchThumbnailSide pixels on
// its longer side made from the clip's file, for every kind but notes;
// nothing when the file is missing or no image. Decodes, so it runs off the
// GUI thread (as searchableItem does).
inline constexpr int kDesktopSearchThumbnailSide = 256;
inline constexpr double kDesktopSearchThumbnailQuality = 0.8;
std::optional<QByteArray> desktopSearchThumbnail(const DesktopSearchSnapshot& snapshot);

// With an analyzer, the item's text ends with a line of the words search
// reads in the clip (see searchWordsOf: folded, with their dictionary forms
// and joined hyphenations) and the year the clip was made, so that the index
// finds a word as the library's own search does.
SearchableItem searchableItem(const DesktopSearchSnapshot& snapshot, const LanguageAnalyzer* analyzer = nullptr);

} // namespace kovi::integration
