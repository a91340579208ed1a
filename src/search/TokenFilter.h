#pragma once
// The search field's tokens as a test over clips, captured once: tag and
// collection tokens (AND) by the clips they hold at that moment, source hosts
// (OR), kinds (OR) and date ranges (AND, each half-open: an instant at a
// range's end belongs to the next range). A token naming a tag or collection
// that no longer exists rejects every clip. Made and used on the context's thread.
#include "SearchToken.h"

#include <QList>
#include <QSet>

namespace kovi::os {
class Context;
}

namespace kovi::search {

class TokenFilter {
public:
    static TokenFilter make(const QList<SearchToken>& tokens, os::Context& context);
    bool accepts(const store::Clip& clip) const;

private:
    QList<QSet<os::ObjectID>> m_idSets;
    QSet<QString> m_hosts;
    QList<store::KindFilter> m_kinds;
    QList<DateInterval> m_intervals;
};

} // namespace kovi::search
