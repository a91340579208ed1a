/*
 * Reads typed text as draft chips and turns chips into a stored query. The parsing loop asks for
 * the readings of the remaining text, takes the first, cuts its phrase out and repeats on the
 * rest, so the order in which readings are listed decides the result. Tag readings come from
 * library lookups that go from strict to loose. Chips are told apart by id throughout, and the
 * first with an id wins. The list of known sites is counted from the clips and kept for a while,
 * because counting fetches every clip.
 */
#include "SmartDrafts.h"

#include "TextTokens.h"
#include "platform/Clock.h"
#include "platform/objectstore/Context.h"
#include "store/TagOperations.h"

#include <QRegularExpression>
#include <QSet>

namespace kovi::search {

namespace {

QStringList wordsOf(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

// Keeps the first item of each id and the order of the rest, so a best-first list stays best
// first. T needs an id() that gives a QString.
template <typename T>
QList<T> withoutRepeatedIds(const QList<T>& items)
{
    QList<T> out;
    QSet<QString> seen;
    for (const T& item : items) {
        const QString id = item.id();
        if (!seen.contains(id)) {
            seen.insert(id);
            out << item;
        }
    }
    return out;
}

// A missing tag or one without a title gives nothing, which lets the caller go on to its next
// lookup.
std::optional<SmartDraftChip> tagChip(store::Tag* tag)
{
    if (!tag || !tag->title())
        return std::nullopt;
    return SmartDraftChip::token(SearchToken::tag(tag->objectID(), *tag->title()));
}

QString spaced(QString s)
{
    return s.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

// Sets the case and the token together. The other methods test m_token rather than m_case, so the
// two must agree.
SmartDraftChip SmartDraftChip::token(const SearchToken& token)
{
    SmartDraftChip c;
    c.m_case = Case::Token;
    c.m_token = token;
    return c;
}

SmartDraftChip SmartDraftChip::text(const QString& text)
{
    SmartDraftChip c;
    c.m_case = Case::Text;
    c.m_text = text;
    return c;
}

QString SmartDraftChip::id() const
{
    // Case counts in a text id: "Red" and "red" are two chips.
    return m_token ? m_token->id() : QStringLiteral("text-") + m_text;
}

QString SmartDraftChip::label() const
{
    if (!m_token)
        return m_text;
    if (m_token->is(SearchToken::Case::Kind))
        return store::label(m_token->kindFilter());
    return m_token->text();
}

QString SmartDraftChip::displayText() const
{
    return m_token ? label() : QStringLiteral("\u201C") + m_text + QStringLiteral("\u201D");
}

QString SmartDraftChip::iconName(const std::function<QString(const QString&)>& hostIcon) const
{
    if (!m_token)
        return QStringLiteral("textformat");
    switch (m_token->kindOfToken()) {
    case SearchToken::Case::Tag:
        return QStringLiteral("number");
    case SearchToken::Case::Collection:
        return QStringLiteral("folder");
    case SearchToken::Case::Source:
        return hostIcon ? hostIcon(m_token->text()) : QStringLiteral("globe");
    case SearchToken::Case::DateRange:
        return QStringLiteral("calendar");
    case SearchToken::Case::Kind:
        return store::symbolName(m_token->kindFilter());
    }
    return {};
}

QList<SmartDraftChip> draftChips(const QString& text, const QList<SearchToken>& tokens)
{
    QList<SmartDraftChip> chips;
    for (const SearchToken& t : tokens)
        chips << SmartDraftChip::token(t);
    for (const QString& w : wordsOf(text))
        chips << SmartDraftChip::text(w);
    return withoutRepeatedIds(chips);
}

std::optional<SmartDraftChip> draftTagProposal(const QString& text, DraftContext& draft)
{
    // A failed fetch is treated like no match and falls through to the looser lookups.
    if (auto exact = store::fetchTag(text, draft.context); exact.ok())
        if (auto chip = tagChip(exact.value()))
            return chip;
    const QStringList lemmas = draft.tags.tokens(text);
    if (lemmas.isEmpty())
        return std::nullopt;
    const QString lemmaText = lemmas.join(QLatin1Char(' '));
    const QString lower = text.toLower();
    const QString normal = spaced(lower);

    // The lemma form is tried first. The lower-cased text itself is left out of the spelling
    // variants, since the exact lookup has already tried the typed text.
    QStringList variants{lemmaText};
    for (const QString& v : store::tagTitleVariants(lower))
        if (v != lower)
            variants << v;
    for (const QString& v : variants) {
        const QString vNormal = spaced(v);
        // The lemma form always passes. Another variant must read like the text once dashes and
        // underscores are spaces, or be its plural variant: "road_trip" passes for "road-trip", as
        // both become "road trip".
        if (!(v == lemmaText || vNormal == normal || isPluralVariant(vNormal, normal)))
            continue;
        const QString trimmed = v.trimmed();
        if (trimmed.isEmpty())
            continue;
        auto found = draft.context.fetch<store::Tag>(
            os::Predicate::equals(QStringLiteral("title"), trimmed, os::FoldCase), {}, 1);
        if (found.ok() && !found.value().isEmpty())
            if (auto chip = tagChip(found.value().first()))
                return chip;
    }

    // The last lookup fetches by a short prefix and then compares lemmas. Four letters leave room
    // for endings that differ: "story" searches for "stor", which also reaches a title like
    // "Stories". A first lemma under three characters is given up, as it would match too widely.
    const QString first = lemmaText.section(QLatin1Char(' '), 0, 0);
    if (first.size() < 3)
        return std::nullopt;
    auto prefixed = draft.context.fetch<store::Tag>(
        os::Predicate::beginsWith(QStringLiteral("title"), first.left(4), os::FoldCaseDiacritics), {}, 40);
    if (!prefixed.ok())
        return std::nullopt;
    // The whole lemma lists must be equal, in number and order, so a title with an extra lemma is
    // not taken. Only the 40 fetched tags are compared.
    for (store::Tag* tag : prefixed.value())
        if (tag->title() && draft.tags.tokens(*tag->title()) == lemmas)
            return tagChip(tag);
    return std::nullopt;
}

QList<SmartDraftCandidate> draftCandidates(const QString& text, DraftContext& draft)
{
    const QStringList words = wordsOf(text);
    if (words.isEmpty())
        return {};
    const QString joined = words.join(QLatin1Char(' '));
    QList<SmartDraftCandidate> out;
    // A site that a word only begins ("red") is offered after the words
    // themselves, so that committing the text never takes it.
    QList<SmartDraftCandidate> offered;
    for (const ParsedSuggestion& s : parseSuggestions(joined, draft.knownHosts, draft.now, draft.calendar))
        (s.applies ? out : offered).append({SmartDraftChip::token(s.token), s.matchedPhrase});
    if (auto tag = draftTagProposal(joined, draft))
        out.append({*tag, joined});
    // The plain text is always a reading, so text with at least one word never gives an empty
    // list, and an entry of this list always stands before the merely offered sites.
    out.append({SmartDraftChip::text(joined), joined});
    return withoutRepeatedIds(out + offered);
}

QList<SmartDraftChip> draftChipsParsing(const QString& text, DraftContext& draft)
{
    QList<SmartDraftChip> chips;
    QSet<QString> ids;
    QString remaining = text.trimmed();
    // Each pass works on what the last one left. If the best reading of "beach this week" covers
    // "this week", the next pass reads "beach". A tag or plain text reading covers the whole
    // remainder and so ends the loop.
    for (int pass = 0; pass < 8 && !remaining.isEmpty(); ++pass) {
        const QList<SmartDraftCandidate> readings = draftCandidates(remaining, draft);
        if (readings.isEmpty())
            break;
        const SmartDraftCandidate& best = readings.first();
        // A repeated reading adds no chip, but its phrase is still removed below so that the loop
        // moves on.
        if (!ids.contains(best.id())) {
            ids.insert(best.id());
            chips << best.chip;
        }
        const QString rest = textRemovingMatchedPhrase(remaining, best);
        // Unchanged text means the phrase was not found; another pass would only give the same
        // reading again.
        if (rest == remaining || rest.isEmpty())
            break;
        remaining = rest;
    }
    return chips;
}

QString textRemovingMatchedPhrase(const QString& text, const SmartDraftCandidate& candidate)
{
    QStringList words = wordsOf(text);
    QStringList phrase = wordsOf(candidate.matchedPhrase);
    for (QString& w : phrase)
        w = w.toLower();
    if (!phrase.isEmpty() && phrase.size() <= words.size()) {
        // Compares whole words in a row. For "photos this week" and the phrase "this week", start
        // 0 fails, start 1 matches, and removing two words leaves "photos". Without a match the
        // text comes back with only its spacing changed.
        for (qsizetype start = 0; start + phrase.size() <= words.size(); ++start) {
            bool same = true;
            for (qsizetype i = 0; i < phrase.size() && same; ++i)
                same = words[start + i].toLower() == phrase[i];
            if (same) {
                words.remove(start, phrase.size());
                break;
            }
        }
    }
    return words.join(QLatin1Char(' '));
}

// Text chips are joined in chip order: "red" and "car" become the text "red car". Token order is
// kept too, because the first date range wins when ranges do not overlap.
StoredSearchQuery draftQuery(const QList<SmartDraftChip>& chips)
{
    QList<SearchToken> tokens;
    QStringList texts;
    for (const SmartDraftChip& c : chips) {
        if (c.searchToken())
            tokens << *c.searchToken();
        else
            texts << c.freeText();
    }
    return queryFromTokens(tokens, texts.join(QLatin1Char(' ')));
}

QStringList KnownSourceHosts::hosts(os::Context& context)
{
    const QDateTime now = m_clock.now();
    // New clips can change the list only once 120 seconds have passed since the last count.
    if (m_cachedAt && m_cachedAt->msecsTo(now) < 120'000)
        return m_cache;
    QHash<QString, int> counts;
    auto fetched = context.fetch<store::Clip>();
    if (fetched.ok()) {
        for (store::Clip* clip : fetched.value()) {
            if (auto host = normalizedSourceHost(*clip))
                ++counts[*host];
        }
    }
    m_cache = hostsByUse(counts);
    m_cachedAt = now;
    return m_cache;
}

QStringList hostsByUse(const QHash<QString, int>& clipsByHost)
{
    QStringList hosts = clipsByHost.keys();
    // Hash keys come in no fixed order, so ties need the name to give a stable list: a with 2, b
    // with 5 and c with 2 sort as b, a, c.
    std::sort(hosts.begin(), hosts.end(), [&](const QString& a, const QString& b) {
        const int ca = clipsByHost.value(a), cb = clipsByHost.value(b);
        return ca != cb ? ca > cb : a < b;
    });
    return hosts;
}

} // namespace kovi::search
