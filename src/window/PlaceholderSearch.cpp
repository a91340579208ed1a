/*
 * Finds clips by plain substring tests, with no index and no scores. rankedClips tests the words
 * of the applied query against one lower-cased text per clip, clipsMatchingTokens turns tokens
 * into a predicate over clips, and parseSuggestions looks in typed text for words that can become
 * tokens. Clips, hosts and the time come in as arguments; the applied query comes from the base
 * class.
 */
#include "PlaceholderSearch.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace kovi::window {

namespace {

QString haystackOf(const ClipSnapshot& c)
{
    QStringList parts{c.title.value_or(QString()), c.aiTitle.value_or(QString()), c.note.value_or(QString()),
                      c.ocrText.value_or(QString()), c.sourceURL.value_or(QString())};
    parts += c.tagTitles;
    // The line break keeps a word from matching across the end of one field and the start of the
    // next: query words are split at white space, so none contains a line break.
    return parts.join(QLatin1Char('\n')).toLower();
}

std::optional<store::KindFilter> kindWord(const QString& word)
{
    static const QList<QPair<QStringList, store::KindFilter>> words{
        {{"image", "images", "photo", "photos"}, store::KindFilter::Image},
        {{"video", "videos"}, store::KindFilter::Video},
        {{"link", "links"}, store::KindFilter::Link},
        {{"note", "notes"}, store::KindFilter::Note},
        {{"pdf", "pdfs"}, store::KindFilter::Pdf},
        {{"svg", "svgs"}, store::KindFilter::Svg},
        {{"gif", "gifs"}, store::KindFilter::Gif},
    };
    for (const auto& [list, kind] : words) {
        if (list.contains(word))
            return kind;
    }
    return std::nullopt;
}

QString hostOf(const std::optional<QString>& url)
{
    if (!url)
        return {};
    QString host = QUrl(*url).host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

} // namespace

std::vector<int> PlaceholderSearch::rankedClips(const std::vector<ClipSnapshot>& clips)
{
    const QStringList words = appliedQuery().toLower().split(QRegularExpression(QStringLiteral("\\s+")),
                                                             Qt::SkipEmptyParts);
    std::vector<int> out;
    for (int i = 0; i < int(clips.size()); ++i) {
        const QString hay = haystackOf(clips[size_t(i)]);
        // With no words the test holds for every clip, so an empty or blank query returns all the
        // indices in order.
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return hay.contains(w); }))
            out.push_back(i);
    }
    return out;
}

std::function<bool(const ClipSnapshot&)> PlaceholderSearch::clipsMatchingTokens(const QList<SearchToken>& tokens)
{
    // The tokens are captured by copy, so the predicate may outlive the caller's list. A clip must
    // satisfy every token; an empty list accepts every clip.
    return [tokens](const ClipSnapshot& c) {
        for (const SearchToken& t : tokens) {
            bool ok = false;
            switch (t.type) {
            case SearchToken::Type::Tag: ok = c.tagTitles.contains(t.title, Qt::CaseInsensitive); break;
            case SearchToken::Type::Collection: ok = c.collectionURIs.contains(t.objectURI); break;
            case SearchToken::Type::Source: ok = hostOf(c.sourceURL) == t.host.toLower(); break;
            // The range includes its start and excludes its end: a clip made exactly at midnight
            // belongs to the day that begins then. A clip without a creation date never matches.
            case SearchToken::Type::DateRange: ok = c.createdAt && *c.createdAt >= t.from && *c.createdAt < t.to; break;
            case SearchToken::Type::Kind: ok = matchesKind(t.kind, c); break;
            }
            if (!ok)
                return false;
        }
        return true;
    };
}

QList<ParsedSuggestion> PlaceholderSearch::parseSuggestions(const QString& text, const QStringList& knownHosts,
                                                            const QDateTime& now)
{
    QList<ParsedSuggestion> out;
    static const QRegularExpression word(QStringLiteral("\\S+"));
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString w = m.captured().toLower();
        ParsedSuggestion s;
        s.matchedPhrase = m.captured();
        s.start = int(m.capturedStart());
        s.length = int(m.capturedLength());
        if (const auto kind = kindWord(w)) {
            s.token = SearchToken::ofKind(*kind);
        } else if (w == QLatin1String("today") || w == QLatin1String("yesterday")) {
            const QDate day = now.date().addDays(w == QLatin1String("today") ? 0 : -1);
            // The day starts at midnight in the time zone of now. Its end comes from addDays(1),
            // not from adding 24 hours, so a day on which the clocks change still ends at the next
            // midnight.
            const QDateTime from(day, QTime(0, 0), now.timeZone());
            s.token = SearchToken::dateRange(w == QLatin1String("today") ? QStringLiteral("Today")
                                                                         : QStringLiteral("Yesterday"),
                                             from, from.addDays(1));
        } else if (knownHosts.contains(w, Qt::CaseInsensitive)) {
            s.token = SearchToken::source(w);
        } else {
            continue;
        }
        out.append(s);
    }
    return out;
}

} // namespace kovi::window
