#pragma once
// The window's search tokens as the search engine's tokens, for seeding the
// smart-collection sheet from the search field. Tags and collections whose
// object no longer resolves are left out.
#include "SearchToken.h"
#include "search/SearchToken.h"

#include <QList>

namespace kovi::os {
class PersistentStore;
}

namespace kovi::window {

QList<search::SearchToken> engineTokens(const QList<SearchToken>& tokens, os::PersistentStore& store);

} // namespace kovi::window
