#pragma once
// The operations on a smart collection's stored query (its JSON lives with
// the store's StoredSearchQuery): building one from search tokens, its date
// range, its one-line summary, its emptiness, and turning it back into tokens.
#include "SearchToken.h"
#include "store/StoredSearchQuery.h"

#include <QList>

namespace kovi::os {
class Context;
}

namespace kovi::search {

using store::StoredSearchQuery;

// Tags by title, sources lower-cased without "www.", kinds by raw value,
// date ranges intersected (the first range alone when they do not overlap),
// collections dropped, the text trimmed.
StoredSearchQuery queryFromTokens(const QList<SearchToken>& tokens, const QString& text);

// The half-open range [dateStart, dateEnd) when both are set and the end is
// later than the start.
std::optional<DateInterval> dateRangeOf(const StoredSearchQuery& query);
// The stored label, else the two dates in the locale's abbreviated style.
std::optional<QString> dateRangeLabel(const StoredSearchQuery& query);
// The kinds that name a kind filter, in stored order.
QList<store::KindFilter> kindFilters(const StoredSearchQuery& query);
// "#tag · host · Images · This week · “text”".
QString summary(const StoredSearchQuery& query);
bool isEmpty(const StoredSearchQuery& query);

// Tag tokens for the stored titles that name a tag (case ignored, the tag's
// own spelling kept), then sources, kinds and the date range.
QList<SearchToken> searchTokens(const StoredSearchQuery& query, os::Context& context);

// newQuery plus the previous query's tag titles that name no tag and are not
// already in newQuery (case ignored).
StoredSearchQuery carryingUnresolvedTags(const StoredSearchQuery& newQuery, const StoredSearchQuery& previous,
                                         os::Context& context);

} // namespace kovi::search
