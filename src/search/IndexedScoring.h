#pragma once
// Keyword scores of every document of the index at once, driven by the
// posting lists: only the documents holding a token related to the query
// gather term statistics, then each document's score is combined exactly as
// PreparedQuery::keywordScore combines it.
#include "SearchIndex.h"

#include <vector>

namespace kovi::search {

// By index slot; free slots score 0. Scores every clip's one search
// document (doc.tokens), for the library window and the library search alike.
std::vector<double> keywordScoresBySlot(const SearchIndex::Data& data, const PreparedQuery& query);

} // namespace kovi::search
