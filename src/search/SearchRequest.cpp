/*
 * Turns typed search text into filter tokens plus leftover query words, then runs that request
 * against the library. Field words such as "tag:" or "kind:" are taken out first, the remaining
 * words are parsed for phrases that apply as tokens, and what is left becomes the query. Names are
 * resolved through the hosts and look-up functions in SearchNames, which storeSearchNames fills
 * from the store. A search passes its candidate clips through one token filter before handing
 * their ids to the callback, which gets nullopt on failure and a list otherwise.
 */
#include "SearchRequest.h"

#include "LibrarySearch.h"
#include "SmartDrafts.h"
#include "TokenFilter.h"
#include "TextTokens.h"
#include "platform/objectstore/Context.h"
#include "platform/objectstore/Fold.h"
#include "store/TagOperations.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <memory>

namespace kovi::search {

namespace {

QString collapseDoubleSpaces(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("  "), QStringLiteral(" ")); // one pass: three spaces become two
    return out;
}

// The token "prefix:value" names, if any.
std::optional<SearchToken> namedToken(const QString& prefix, const QString& value, const SearchNames& names,
                                      const QDateTime& now, const Calendar& calendar)
{
    // A quoted value can be empty after trimming, as in tag:"", and then names nothing.
    if (value.isEmpty())
        return std::nullopt;
    if (prefix == QLatin1String("kind")) {
        // The parser's own kind words ("photo", "videos", "pdf").
        for (const ParsedSuggestion& s : parseSuggestions(value, {}, now, calendar))
            if (s.token.is(SearchToken::Case::Kind) && s.length == value.size())
                return s.token;
        return std::nullopt;
    }
    if (prefix == QLatin1String("source")) {
        if (const auto host = hostNamed(value, names.hosts))
            return SearchToken::source(*host);
        return std::nullopt;
    }
    // A look-up function that is not set falls through to the end, so the name counts as unknown.
    if (prefix == QLatin1String("tag") && names.tag)
        return names.tag(value);
    if (prefix == QLatin1String("collection") && names.collection)
        return names.collection(value);
    return std::nullopt;
}

// Expects a lower-case prefix. A new field needs a branch here, in namedToken and in unknownValue,
// whose last return would otherwise report it as a collection.
bool isFieldName(const QString& prefix)
{
    return prefix == QLatin1String("kind") || prefix == QLatin1String("source") || prefix == QLatin1String("tag")
        || prefix == QLatin1String("collection");
}

QString unknownValue(const QString& prefix, const QString& value)
{
    const QString quoted = QStringLiteral("\u201C") + value + QStringLiteral("\u201D");
    if (prefix == QLatin1String("kind"))
        return QStringLiteral("%1 is not a kind of item.").arg(quoted);
    if (prefix == QLatin1String("source"))
        return QStringLiteral("No item was saved from %1.").arg(quoted);
    if (prefix == QLatin1String("tag"))
        return QStringLiteral("No tag is named %1.").arg(quoted);
    return QStringLiteral("No collection is named %1.").arg(quoted);
}

// Unlike the nullopt prefixedToken returns for an ordinary word, a Prefixed without a token is a
// field word whose value was not found; the caller turns it into a problem message.
struct Prefixed {
    std::optional<SearchToken> token; // nothing: the value names nothing known
    qsizetype last = 0;               // the last word of the value
    QString value;
};

// What the field word at words[first] names and the index of its last word;
// nothing when the word is no field word. A quoted value runs to its closing
// quote (to the end when it has none); an unquoted tag or collection takes
// the longest run of words that names one ("collection:Travel Plans"), and
// one that names none is the word alone.
std::optional<Prefixed> prefixedToken(const QStringList& words, qsizetype first, const SearchNames& names,
                                      const QDateTime& now, const Calendar& calendar)
{
    const QString& word = words[first];
    const qsizetype colon = word.indexOf(QLatin1Char(':'));
    // No colon (-1), a leading colon or nothing after the colon leaves an ordinary word. Only the
    // first colon splits, so "tag:a:b" has the value "a:b".
    if (colon <= 0 || colon == word.size() - 1)
        return std::nullopt;
    const QString prefix = word.left(colon).toLower();
    if (!isFieldName(prefix))
        return std::nullopt;
    const QString value = word.mid(colon + 1);
    const QChar quote(u'"');
    if (value.startsWith(quote)) {
        qsizetype last = first;
        QString quoted = value.mid(1);
        // On the first word a lone quote mark is the opening one, hence the size check. For
        // tag:"to do" the words are tag:"to and do", so quoted grows from to into to do" and the
        // closing mark is then chopped.
        while (!(last == first ? value.size() > 1 && value.endsWith(quote) : words[last].endsWith(quote))
               && last + 1 < words.size())
            quoted += QLatin1Char(' ') + words[++last];
        if (quoted.endsWith(quote))
            quoted.chop(1);
        quoted = quoted.trimmed();
        return Prefixed{namedToken(prefix, quoted, names, now, calendar), last, quoted};
    }
    // Runs are bounded, so that a long text costs a few look-ups per word;
    // a longer name is quoted.
    constexpr qsizetype kMaxRunWords = 8;
    const bool runs = prefix == QLatin1String("tag") || prefix == QLatin1String("collection");
    // Longest run first: "tag:New York trip" tries "New York trip", then "New York", then "New".
    // With first = 2 and 20 words, last starts at 9, which makes eight words.
    for (qsizetype last = runs ? std::min(words.size(), first + kMaxRunWords) - 1 : first; last >= first; --last) {
        const QString run = (QStringList{value} + words.mid(first + 1, last - first)).join(QLatin1Char(' '));
        if (auto token = namedToken(prefix, run, names, now, calendar))
            return Prefixed{token, last, run};
    }
    // Only the field word itself is consumed; the words after it stay in the query.
    return Prefixed{std::nullopt, first, value};
}

} // namespace

// The look-ups capture the context by reference, so it must outlive the returned names. When the
// clips cannot be fetched, hosts are built from an empty count.
SearchNames storeSearchNames(os::Context& context)
{
    SearchNames names;
    QHash<QString, int> byHost;
    if (auto clips = context.fetch<store::Clip>(); clips.ok())
        for (const store::Clip* clip : clips.value())
            if (const auto host = normalizedSourceHost(*clip))
                ++byHost[*host];
    names.hosts = hostsByUse(byHost);
    names.tag = [&context](const QString& title) -> std::optional<SearchToken> {
        const auto tag = store::fetchTag(title, context);
        if (!tag.ok() || !tag.value())
            return std::nullopt;
        // The token carries the stored title, and the typed one only if the tag has none.
        return SearchToken::tag(tag.value()->objectID(), tag.value()->title().value_or(title));
    };
    names.collection = [&context](const QString& title) -> std::optional<SearchToken> {
        auto all = context.fetch<store::ClipCollection>();
        if (!all.ok())
            return std::nullopt;
        for (const store::ClipCollection* c : all.value())
            if (c->title() && c->title()->compare(title, Qt::CaseInsensitive) == 0)
                return SearchToken::collection(c->objectID(), *c->title());
        return std::nullopt;
    };
    return names;
}

QString withoutPhrases(QString text, QList<ParsedSuggestion> suggestions)
{
    // Removing from the back keeps the earlier starts valid: cutting at 10 does not move a phrase
    // at 2.
    std::sort(suggestions.begin(), suggestions.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
    for (const auto& s : suggestions) {
        if (s.start >= 0 && s.start + s.length <= text.size())
            text.remove(s.start, s.length);
    }
    // In text with single spaces, n neighbouring phrases leave at most n + 1 spaces together, and
    // n passes reduce those to one: three phrases leave 4, then 2, then 1.
    for (qsizetype i = 0; i < suggestions.size(); ++i)
        text = collapseDoubleSpaces(text);
    return text.trimmed();
}

SearchRequest readSearchRequest(const QString& text, const SearchNames& names, const QDateTime& now,
                                const Calendar& calendar)
{
    SearchRequest request;
    auto add = [&](const SearchToken& token) {
        if (!request.tokens.contains(token))
            request.tokens.append(token);
    };
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList typed = text.split(blanks, Qt::SkipEmptyParts);
    QStringList words;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (const auto named = prefixedToken(typed, i, names, now, calendar)) {
            if (named->token)
                add(*named->token);
            else if (request.problem.isEmpty())
                request.problem = unknownValue(typed[i].left(typed[i].indexOf(QLatin1Char(':'))).toLower(), named->value);
            // The loop's own increment then moves past the value's last word.
            i = named->last;
        } else {
            words.append(typed[i]);
        }
    }
    const QString rest = words.join(QLatin1Char(' '));
    // Proposed phrases (a site's name, or a word that begins one) stay words of the query.
    QList<ParsedSuggestion> phrases = parseSuggestions(rest, names.hosts, now, calendar);
    // Must come before both uses below, so that a phrase is cut from the query exactly when its
    // token is added. The starts count from rest, the string withoutPhrases must therefore be
    // given.
    phrases.removeIf([](const ParsedSuggestion& s) { return !s.applies; });
    for (const ParsedSuggestion& s : phrases)
        add(s.token);
    request.query = withoutPhrases(rest, phrases);
    return request;
}

void searchLibrary(LibrarySearch& search, os::Context& context, const QString& text, int limit, const QDateTime& now,
                   const Calendar& calendar, std::function<void(std::optional<QList<os::ObjectID>>)> done)
{
    const SearchRequest request = readSearchRequest(text, storeSearchNames(context), now, calendar);
    // An unknown name finds nothing, which is an empty list and not the nullopt of a failed
    // search.
    if (!request.problem.isEmpty())
        return done(QList<os::ObjectID>{});
    const SearchIndex* index = &search.index();
    auto filter = std::make_shared<TokenFilter>(TokenFilter::make(
        request.tokens, context, [index](const QString& word) { return index->clipsHoldingWord(word); }));
    // Keeps the order of the ids. Ids that no longer resolve to a live clip are dropped. The
    // context is held by reference until the results arrive and must last that long.
    auto accepted = [filter, &context](const QList<os::ObjectID>& ids) {
        QList<os::ObjectID> out;
        for (const os::ObjectID& id : ids) {
            const auto* clip = dynamic_cast<const store::Clip*>(context.existingObject(id));
            if (clip && !clip->isDeleted() && filter->accepts(*clip))
                out << id;
        }
        return out;
    };
    // Text such as "kind:photo" can leave no words to rank, so the clips come straight from the
    // store, ordered by createdAt, and done runs before this function returns.
    if (request.query.isEmpty()) {
        auto clips = context.fetch<store::Clip>({}, {{QStringLiteral("createdAt"), false}});
        if (!clips.ok())
            return done(std::nullopt);
        QList<os::ObjectID> ids;
        for (const store::Clip* clip : clips.value())
            ids << clip->objectID();
        return done(accepted(ids));
    }
    // Tokens drop ranked clips: then every match is ranked.
    const int ranked = request.tokens.isEmpty() ? limit : std::numeric_limits<int>::max() / 2;
    search.searchClips(request.query, ranked, std::nullopt, true,
                       [done = std::move(done), accepted](const Result<QList<LibrarySearch::Row>>& rows) {
                           if (!rows.ok())
                               return done(std::nullopt);
                           QList<os::ObjectID> ids;
                           for (const auto& row : rows.value())
                               ids << row.clip;
                           done(accepted(ids));
                       });
}

} // namespace kovi::search
