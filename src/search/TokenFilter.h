#pragma once
// The search field's tokens as a test over clips, captured once: tag and
// collection tokens (AND) by the clips they hold at that moment, source hosts
// (OR), kinds (OR) and date ranges (AND, each half-open: an instant at a
// range's end belongs to the next range; a range read from a word that text
// holds, a year or a month name, also takes the clips whose searched text or
// collection titles hold that word). A token naming a tag or collection
// that no longer exists rejects every clip. Made and used on the context's thread.
// Without a context (a window with no library) such a token rejects every clip too.
#include "SearchToken.h"

#include <QList>
#include <QSet>
#include <functional>
#include <optional>

namespace kovi::os {
class Context;
}

namespace kovi::search {

class TokenFilter {
public:
    // The clips whose search documents hold a word, when something knows
    // them without reading every clip (the search index's posting lists);
    // nothing: the context's clips are read.
    using WordHolders = std::function<std::optional<QSet<os::ObjectID>>(const QString& word)>;
    static TokenFilter make(const QList<SearchToken>& tokens, os::Context* context, const WordHolders& holders = {});
    static TokenFilter make(const QList<SearchToken>& tokens, os::Context& context, const WordHolders& holders = {})
    {
        return make(tokens, &context, holders);
    }
    bool accepts(const store::Clip& clip) const;
    // The same test from copied values: the clip's object ID, kind text, file
    // names, source address and creation date.
    bool accepts(const os::ObjectID& id, const std::optional<QString>& kind, const std::optional<QString>& fileName,
                 const std::optional<QString>& documentFileName, const std::optional<QString>& sourceURL,
                 const std::optional<QDateTime>& createdAt) const;
    bool isEmpty() const
    {
        return m_idSets.isEmpty() && m_hosts.isEmpty() && m_kinds.isEmpty() && m_intervals.isEmpty();
    }

private:
    template <typename Kind, typename Host>
    bool acceptsWith(const os::ObjectID& id, Kind matchesKind, Host host, const std::optional<QDateTime>& createdAt) const;

    QList<QSet<os::ObjectID>> m_idSets;
    QSet<QString> m_hosts;
    QList<store::KindFilter> m_kinds;
    struct Interval {
        DateInterval interval;
        // The clips that hold the range's word, which pass as well.
        std::optional<QSet<os::ObjectID>> holders;
    };
    QList<Interval> m_intervals;
};

} // namespace kovi::search
