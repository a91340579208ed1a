/*
 * Connects the search field to the search model, which holds the text and the tokens; the chips
 * and suggestion rows here are derived from them. User actions change the search model, and its
 * signals then rebuild the rows. suggestionRows() builds the rows in a fixed order (save, parsed
 * phrases, tags, collections), and choose() builds them again to turn an index into an action, so
 * the index is only right while text, tokens and library are as they were when the rows were
 * shown. Saving as a smart collection submits the text first.
 */
#include "SearchFieldModel.h"

#include "SearchTokenDisplay.h"
#include "SymbolTable.h"
#include "collections/CollectionIcon.h"
#include "search/SearchRequest.h"

#include <QSet>
#include <algorithm>

namespace kovi::window {

namespace {

QString trimmedBlanks(const QString& text)
{
    // Spaces and tabs only; line breaks stay.
    int start = 0, end = int(text.size());
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    // For " red " start stops at 1 and end at 4, which gives "red". A text of blanks alone leaves
    // start equal to end and gives an empty string.
    return text.mid(start, end - start);
}

QVariantMap rowMap(const QString& type, const SuggestionRow& row)
{
    // An invalid colour is sent as an empty string, because name() of an invalid QColor would read
    // as black.
    return {{QStringLiteral("type"), type},
            {QStringLiteral("text"), row.text},
            {QStringLiteral("symbol"), row.symbol},
            {QStringLiteral("glyph"), row.glyph.isEmpty() ? symbolGlyph(row.symbol) : row.glyph},
            {QStringLiteral("color"), row.color.isValid() ? row.color.name() : QString()}};
}

} // namespace

// The tags and collections a typed "tag:" or "collection:" names, by title
// with letter case aside, as the window's library lists them.
search::SearchNames searchNames(const LibraryData& data, QStringList hosts)
{
    search::SearchNames names;
    names.hosts = std::move(hosts);
    // Both lookups keep a reference to data, so the returned names must not outlive the library.
    // The first entry with the title wins, and the token carries the title as the library spells
    // it, not as it was typed.
    names.tag = [&data](const QString& title) -> std::optional<search::SearchToken> {
        for (const TagInfo& t : data.tags())
            if (t.title && t.title->compare(title, Qt::CaseInsensitive) == 0)
                return search::SearchToken::tag(t.objectID, *t.title);
        return std::nullopt;
    };
    names.collection = [&data](const QString& title) -> std::optional<search::SearchToken> {
        for (const CollectionInfo& c : data.collections())
            if (c.title && c.title->compare(title, Qt::CaseInsensitive) == 0)
                return search::SearchToken::collection(c.objectID, *c.title);
        return std::nullopt;
    };
    return names;
}

std::optional<QColor> colorNamed(const QString& title)
{
    static const QHash<QString, QColor> table{
        {QStringLiteral("black"), QColor(0, 0, 0)},
        {QStringLiteral("white"), QColor(255, 255, 255)},
        {QStringLiteral("gray"), QColor(142, 142, 147)},
        {QStringLiteral("brown"), QColor::fromRgbF(0.55f, 0.40f, 0.26f)},
        {QStringLiteral("gold"), QColor::fromRgbF(0.85f, 0.68f, 0.21f)},
        {QStringLiteral("red"), QColor(255, 59, 48)},
        {QStringLiteral("orange"), QColor(255, 149, 0)},
        {QStringLiteral("beige"), QColor::fromRgbF(0.87f, 0.80f, 0.66f)},
        {QStringLiteral("yellow"), QColor(255, 204, 0)},
        {QStringLiteral("green"), QColor(52, 199, 89)},
        {QStringLiteral("teal"), QColor(48, 176, 199)},
        {QStringLiteral("blue"), QColor(0, 122, 255)},
        {QStringLiteral("purple"), QColor(175, 82, 222)},
        {QStringLiteral("pink"), QColor(255, 45, 85)},
    };
    // The lookup is exact: "gold" has a colour, "Gold" has none.
    const auto it = table.constFind(title);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

SearchFieldModel::SearchFieldModel(search::ContentViewModel& search, LibraryData& data, Clock& clock,
                                   ReflowAnimationGate& gate, Defaults& defaults, Hooks hooks,
                                   std::optional<Calendar> calendar, QObject* parent)
    : QObject(parent), m_search(search), m_data(data), m_clock(clock), m_gate(gate), m_defaults(defaults),
      m_hooks(std::move(hooks)), m_calendar(calendar ? std::move(*calendar) : Calendar::current())
{
    using search::ContentViewModel;
    connect(&m_search, &ContentViewModel::searchTextChanged, this, &SearchFieldModel::textChanged);
    connect(&m_search, &ContentViewModel::problemChanged, this, &SearchFieldModel::problemChanged);
    connect(&m_search, &ContentViewModel::searchTextChanged, this, &SearchFieldModel::refreshSuggestions);
    // The suggestions depend on the tokens too: a token just chosen must leave the rows, and one
    // just removed may come back.
    connect(&m_search, &ContentViewModel::searchTokensChanged, this, [this] {
        refreshTokens();
        refreshSuggestions();
    });
    // The grid animates into the results of a query that takes effect.
    connect(&m_search, &ContentViewModel::appliedQueryChanged, this, [this] { m_gate.open(); });
    connect(&m_data, &LibraryData::tagsChanged, this, &SearchFieldModel::refreshSuggestions);
    connect(&m_data, &LibraryData::collectionsChanged, this, &SearchFieldModel::refreshSuggestions);
    // Shows the tokens the search model already holds. The suggestions need no such call, since
    // the field starts inactive and has none.
    refreshTokens();
}

void SearchFieldModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    // Needed in both directions: it fills the rows when the field becomes active and empties them
    // when it stops being so.
    refreshSuggestions();
}

void SearchFieldModel::refreshTokens()
{
    QVariantList out;
    for (const search::SearchToken& t : m_search.searchTokens())
        out.append(QVariantMap{{QStringLiteral("text"), tokenText(t)}, {QStringLiteral("symbol"), tokenSymbol(t)}});
    m_tokens.setEntries(out);
}

QList<search::ParsedSuggestion> SearchFieldModel::parsed(int limit) const
{
    QSet<QString> chosen;
    // Starting from the ids already chosen keeps a phrase from being offered when its token is
    // there.
    for (const search::SearchToken& t : m_search.searchTokens())
        chosen.insert(t.id());
    QList<search::ParsedSuggestion> out;
    const QStringList hosts = m_hooks.knownHosts ? m_hooks.knownHosts() : QStringList();
    const auto all = search::parseSuggestions(m_search.searchText(), hosts, m_clock.now(), m_calendar);
    for (const auto& s : all) {
        // Only accepted suggestions count towards the limit. With a limit of 2 and phrases for
        // tokens A, A, B, C, the second A is skipped and the result is A, B. A limit of 0 gives
        // none.
        if (limit >= 0 && out.size() >= limit)
            break;
        const QString id = s.token.id();
        if (chosen.contains(id))
            continue;
        chosen.insert(id); // the same token twice in the text is one suggestion
        out.append(s);
    }
    return out;
}

std::vector<SuggestionRow> SearchFieldModel::suggestionRows() const
{
    std::vector<SuggestionRow> rows;
    const QString text = m_search.searchText();
    const QString query = trimmedBlanks(text).toLower();
    QSet<QString> chosen;
    for (const search::SearchToken& t : m_search.searchTokens())
        chosen.insert(t.id());

    // This tests the text before trimming, so blanks alone still offer the row, while the empty
    // query makes the tags and collections below list without a filter.
    if (!text.isEmpty() || !m_search.searchTokens().isEmpty())
        rows.push_back({SuggestionRow::Type::Save, QStringLiteral("Save as Smart Collection"), QStringLiteral("bolt.fill"), {}, {}, {}, {}});

    for (const search::ParsedSuggestion& s : parsed(3)) {
        SuggestionRow row{SuggestionRow::Type::Parsed, tokenText(s.token), tokenSymbol(s.token), {}, {}, {}, {}};
        row.parsed = s;
        rows.push_back(row);
    }

    // Tags: by substring, prefix matches first, then by lower-cased title.
    std::vector<std::pair<const TagInfo*, QString>> tags;
    if (!query.isEmpty()) {
        for (const TagInfo& t : m_data.tags()) {
            const QString lower = t.title.value_or(QString()).toLower();
            if (lower.contains(query))
                tags.emplace_back(&t, lower);
        }
        // For the query "ed", "edit" comes before "bed", although "bed" sorts first by title.
        std::stable_sort(tags.begin(), tags.end(), [&](const auto& a, const auto& b) {
            const bool pa = a.second.startsWith(query), pb = b.second.startsWith(query);
            if (pa != pb)
                return pa;
            return a.second < b.second;
        });
    } else {
        // With nothing typed, the tags follow the order of tagVocabulary(). The map finds the tag
        // for each title; where two tags share a title the first is kept, and a vocabulary title
        // without a tag is passed over.
        QHash<QString, const TagInfo*> byTitle;
        for (const TagInfo& t : m_data.tags()) {
            if (t.title && !byTitle.contains(*t.title))
                byTitle.insert(*t.title, &t);
        }
        for (const QString& title : m_data.tagVocabulary()) {
            if (const TagInfo* t = byTitle.value(title))
                tags.emplace_back(t, QString());
        }
    }
    int tagCount = 0;
    for (const auto& [tag, lower] : tags) {
        const auto token = search::SearchToken::tag(tag->objectID, tag->title.value_or(QString()));
        if (chosen.contains(token.id()))
            continue;
        // Counted after the check for chosen tokens, so a tag already chosen takes none of the six
        // places. The seventh candidate ends the loop.
        if (++tagCount > 6)
            break;
        const auto color = colorNamed(token.text());
        rows.push_back({SuggestionRow::Type::Tag, token.text(), color ? QStringLiteral("circle.fill") : QStringLiteral("number"),
                        {}, color.value_or(QColor()), {}, token});
    }

    int collectionCount = 0;
    for (const CollectionInfo& c : m_data.collections()) {
        // A collection without a title is never offered. Matches stay in the library's order;
        // unlike tags, those that begin with the query are not moved to the front.
        if (!c.title || (!query.isEmpty() && !c.title->toLower().contains(query)))
            continue;
        const auto token = search::SearchToken::collection(c.objectID, *c.title);
        if (chosen.contains(token.id()))
            continue;
        if (++collectionCount > 4)
            break;
        const QString hex = c.colorHex.value_or(QStringLiteral("#8E8E93"));
        rows.push_back({SuggestionRow::Type::Collection, *c.title, c.iconName.value_or(QStringLiteral("folder")),
                        collections::CollectionIcon::glyph(c.iconName), QColor(hex), {}, token});
    }
    return rows;
}

void SearchFieldModel::refreshSuggestions()
{
    QVariantList out;
    if (m_active) {
        // The row's type is used as an index here, so the names must stay in the order of
        // SuggestionRow::Type; a new type needs its name at the same place.
        static const char* types[] = {"save", "parsed", "tag", "collection"};
        for (const SuggestionRow& row : suggestionRows())
            out.append(rowMap(QLatin1String(types[int(row.type)]), row));
    }
    m_suggestions.setEntries(out);
}

void SearchFieldModel::choose(int index)
{
    // Built anew because the entries shown in the field hold only what is drawn, not the token or
    // the parsed phrase an action needs. An index outside the rows is ignored.
    const auto rows = suggestionRows();
    if (index < 0 || index >= int(rows.size()))
        return;
    // The reference stays valid while the calls below change the search and rebuild the shown
    // suggestions, because rows belongs to this call alone.
    const SuggestionRow& row = rows[size_t(index)];
    switch (row.type) {
    case SuggestionRow::Type::Save: saveAsSmartCollection(); break;
    case SuggestionRow::Type::Parsed: acceptSuggestion(row.parsed); break;
    case SuggestionRow::Type::Tag:
    case SuggestionRow::Type::Collection:
        acceptToken(row.token);
        // The typed text was the completion's query; the field drops it.
        m_search.setSearchText(QString());
        break;
    }
}

void SearchFieldModel::acceptSuggestion(const search::ParsedSuggestion& suggestion)
{
    m_search.appendSearchToken(suggestion.token);
    m_search.setSearchText(search::withoutPhrases(m_search.searchText(), {suggestion}));
}

// Return: everything the text names becomes a chip ("kind:", "tag:" and
// "collection:" words too), the words left are the query.
void SearchFieldModel::submit()
{
    const QString text = m_search.searchText();
    const search::SearchRequest request = search::readSearchRequest(
        text, searchNames(m_data, m_hooks.knownHosts ? m_hooks.knownHosts() : QStringList()), m_clock.now(),
        m_calendar);
    QSet<QString> chosen;
    for (const search::SearchToken& t : m_search.searchTokens())
        chosen.insert(t.id());
    for (const search::SearchToken& token : request.tokens)
        if (!chosen.contains(token.id())) {
            // Recorded at once, so a token the text names twice is added only once.
            chosen.insert(token.id());
            m_search.appendSearchToken(token);
        }
    // When the text names no token it stays in the field exactly as typed.
    if (!request.tokens.isEmpty())
        m_search.setSearchText(request.query);
    // Opened before the text is applied, so that a new arrangement that follows at once already
    // falls within the animated time.
    m_gate.open();
    m_search.applySearchText();
}

void SearchFieldModel::saveAsSmartCollection()
{
    // Must come first: the tokens, the problem and the applied query read below then belong to the
    // text in the field now, not to an earlier one.
    submit();
    // The search as it was read: the dates and kinds the text names are
    // filters there ("2024" also finds the clips holding the word), the
    // other words its text.
    QList<search::SearchToken> tokens = m_search.searchTokens();
    // Decides what is saved. Without a problem the seed takes the applied query and the tokens
    // read from the text; with one it takes the search text as it stands and leaves those tokens
    // out.
    const bool read = m_search.problem().isEmpty();
    if (read)
        for (const search::SearchToken& t : m_search.textTokens())
            if (!tokens.contains(t))
                tokens.append(t);
    // A missing hook and a hook that returns nothing are treated alike: no kind is added.
    // Otherwise the type filter becomes a kind token, unless the same one is already in the list.
    if (const auto kind = m_hooks.typeFilter ? m_hooks.typeFilter() : std::nullopt) {
        const auto kindToken = search::SearchToken::kind(*kind);
        if (!tokens.contains(kindToken))
            tokens.append(kindToken);
    }
    SmartSaveSeed seed{QUuid::createUuid(), read ? m_search.appliedQuery() : m_search.searchText(), tokens,
                       m_hooks.selectedCollectionTitle ? m_hooks.selectedCollectionTitle() : std::nullopt};
    if (m_hooks.requestSmartCollectionSave)
        m_hooks.requestSmartCollectionSave(seed);
}

} // namespace kovi::window
