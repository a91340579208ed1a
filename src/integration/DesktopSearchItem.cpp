/*
 * Turns a library clip into the record the search index stores, in two steps. The first copies the
 * clip's fields into plain values while its context is at hand. The second needs neither clip nor
 * context: it shapes the texts, adds the analyzer's words and has the thumbnail made from the
 * clip's file.
 */
#include "DesktopSearchItem.h"

#include "DesktopSearchIndexDatabase.h"

#include "media/ImageEncoders.h"
#include "platform/SafePath.h"
#include "platform/SearchWords.h"

#include <QFileInfo>
#include <QUrl>

namespace kovi::integration {

namespace {
QString contentTypeOf(store::ClipKind kind)
{
    switch (kind) {
    case store::ClipKind::Image: return QStringLiteral("image");
    case store::ClipKind::Video: return QStringLiteral("movie");
    case store::ClipKind::Link: return QStringLiteral("url");
    case store::ClipKind::Note: return QStringLiteral("text");
    }
    return QStringLiteral("image");
}

bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }
} // namespace

DesktopSearchSnapshot DesktopSearchSnapshot::of(const store::Clip& clip, const QString& storageRoot)
{
    DesktopSearchSnapshot s;
    s.identifier = clip.objectID().uriString();
    s.kind = clip.clipKind();
    const auto own = clip.title();
    // The clip's own title wins; the AI title steps in only when the own one is absent or empty. A
    // title that trims to nothing leaves s.title unset.
    const auto chosen = own && !own->isEmpty() ? own : clip.aiTitle();
    if (chosen && !chosen->trimmed().isEmpty())
        s.title = chosen->trimmed();
    s.summary = clip.summary();
    s.noteText = clip.note();
    s.ocrText = clip.ocrText();
    s.keywords = clip.tagTitles();
    for (const store::ClipCollection* c : clip.clipCollections())
        if (const auto t = c->title())
            s.keywords << *t;
    s.createdAt = clip.createdAt();
    if (const auto name = clip.fileName())
        s.filePath = joinSafe(storageRoot, *name); // only one safe name inside the root
    s.sourceURL = clip.sourceURL();
    return s;
}

SearchableItem searchableItem(const DesktopSearchSnapshot& s, const LanguageAnalyzer* analyzer)
{
    SearchableItem item;
    item.identifier = s.identifier;
    item.contentType = contentTypeOf(s.kind);
    item.title = s.title;
    if (s.summary)
        item.contentDescription = s.summary; // also when empty
    else if (s.noteText)
        item.contentDescription = s.noteText;
    item.keywords = s.keywords;
    QStringList text;
    for (const auto& part : {s.ocrText, s.noteText, s.summary})
        if (hasText(part))
            text << *part;
    if (analyzer) {
        QStringList parts = {s.title.value_or(QString()), s.ocrText.value_or(QString()), s.summary.value_or(QString()),
                             s.noteText.value_or(QString())};
        // Only the host joins the words, so a site's name can be found but not the words of the
        // path or query.
        if (s.sourceURL)
            parts << QUrl(*s.sourceURL, QUrl::StrictMode).host(QUrl::FullyDecoded);
        parts << s.keywords;
        QStringList words = searchWordsOf(*analyzer, parts.join(QLatin1Char(' ')));
        if (s.createdAt && s.createdAt->isValid()) {
            // The date is taken in local time, as the user saw it: a clip made on 31 March at
            // 23:30 UTC counts as April where clocks are two hours ahead. Year and month word are
            // added even when the clip has no text of its own.
            const QDate made = s.createdAt->toLocalTime().date();
            words << QString::number(made.year()) << DesktopSearchIndexDatabase::monthWord(made.year(), made.month());
        }
        if (!words.isEmpty())
            text << words.join(QLatin1Char(' '));
    }
    if (!text.isEmpty())
        item.textContent = text.join(QLatin1Char('\n'));
    item.createdAt = s.createdAt;
    if (s.sourceURL) {
        // An address that strict parsing rejects is left out of the item's url, while the rest of
        // the item is still built.
        const QUrl url(*s.sourceURL, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            item.url = *s.sourceURL;
    }
    item.thumbnailJPEG = desktopSearchThumbnail(s);
    return item;
}

std::optional<QByteArray> desktopSearchThumbnail(const DesktopSearchSnapshot& s)
{
    if (s.kind == store::ClipKind::Note || !s.filePath || !QFileInfo(*s.filePath).isFile())
        return std::nullopt;
    return media::makeJPEGThumbnail(*s.filePath, kDesktopSearchThumbnailSide, kDesktopSearchThumbnailQuality);
}

} // namespace kovi::integration
