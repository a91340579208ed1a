/*
 * Builds the search field's tokens and gives them identity, equality and a hash. The factories
 * fill just the fields their case uses and leave the others at their defaults, so id(), operator==
 * and hash() switch on the case and read only what belongs to it. A field added to a case has to
 * be considered in all three.
 */
#include "SearchToken.h"

namespace kovi::search {

SearchToken SearchToken::tag(const os::ObjectID& id, const QString& title)
{
    SearchToken t;
    t.m_case = Case::Tag;
    t.m_objectID = id;
    t.m_text = title;
    return t;
}

SearchToken SearchToken::collection(const os::ObjectID& id, const QString& title)
{
    SearchToken t = tag(id, title);
    t.m_case = Case::Collection;
    return t;
}

SearchToken SearchToken::source(const QString& host)
{
    SearchToken t;
    t.m_case = Case::Source;
    t.m_text = host;
    return t;
}

SearchToken SearchToken::dateRange(const QString& label, const DateInterval& interval, const QString& word)
{
    SearchToken t;
    t.m_case = Case::DateRange;
    t.m_text = label;
    t.m_interval = interval;
    t.m_word = word;
    return t;
}

SearchToken SearchToken::kind(store::KindFilter kind)
{
    SearchToken t;
    t.m_case = Case::Kind;
    t.m_kind = kind;
    return t;
}

QString SearchToken::id() const
{
    switch (m_case) {
    case Case::Tag:
        return QStringLiteral("tag-") + m_objectID.uriString();
    case Case::Collection:
        return QStringLiteral("collection-") + m_objectID.uriString();
    case Case::Source:
        return QStringLiteral("source-") + m_text;
    case Case::DateRange:
        return QStringLiteral("date-") + m_text;
    case Case::Kind:
        return QStringLiteral("kind-") + store::rawValue(m_kind);
    }
    return {};
}

bool SearchToken::operator==(const SearchToken& o) const
{
    if (m_case != o.m_case)
        return false;
    switch (m_case) {
    case Case::Tag:
    case Case::Collection:
        return m_objectID == o.m_objectID && m_text == o.m_text;
    case Case::Source:
        return m_text == o.m_text;
    case Case::DateRange:
        return m_text == o.m_text && m_interval == o.m_interval;
    case Case::Kind:
        return m_kind == o.m_kind;
    }
    return false;
}

// Mixes in the fields operator== compares for the case, so equal tokens hash alike. Dates go in as
// milliseconds because DateInterval compares them that way: one instant in two time zones must
// give one hash.
size_t SearchToken::hash(size_t seed) const
{
    const SearchToken& t = *this;
    seed = qHashMulti(seed, int(t.m_case));
    switch (t.m_case) {
    case Case::Tag:
    case Case::Collection:
        return qHashMulti(seed, t.m_objectID, t.m_text);
    case Case::Source:
        return qHashMulti(seed, t.m_text);
    case Case::DateRange:
        return qHashMulti(seed, t.m_text, t.m_interval.start.toMSecsSinceEpoch(), t.m_interval.end.toMSecsSinceEpoch());
    case Case::Kind:
        return qHashMulti(seed, store::rawValue(t.m_kind));
    }
    return seed;
}

bool hostBelongsToSite(const QString& host, const QString& site)
{
    // An empty site would otherwise match a host that is empty or ends in a dot.
    if (site.isEmpty())
        return false;
    // For "old.reddit.com" (14 characters) and "reddit.com" (10) the character at 14 - 10 - 1 = 3
    // is the dot. Letter case counts, so both sides must be lower-cased alike.
    return host == site || (host.size() > site.size() && host.endsWith(site) && host.at(host.size() - site.size() - 1) == QLatin1Char('.'));
}

} // namespace kovi::search
