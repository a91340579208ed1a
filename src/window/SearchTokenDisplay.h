#pragma once
// How the search field shows a token: its text (a tag's or collection's
// title, a source's host, a date's label, a kind's label) and its symbol.
#include "search/SearchToken.h"

namespace kovi::window {

QString tokenText(const search::SearchToken& token);
QString tokenSymbol(const search::SearchToken& token);

} // namespace kovi::window
