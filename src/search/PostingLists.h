#pragma once
// The inverted index of the search documents: for every token id, the index
// slots whose document holds it. Ranking marks the slots holding a token
// related to the query and scores only those.
#include "KeywordScoring.h"

#include <cstdint>
#include <vector>

namespace kovi::search {

class PostingLists {
public:
    void add(uint32_t slot, const TokenBag& bag);
    void remove(uint32_t slot, const TokenBag& bag);

    struct Posting {
        uint32_t slot;
        uint32_t count; // of the token in the slot's document
    };
    // The highest token id with postings, plus one.
    size_t idCount() const { return m_postings.size(); }
    // Adds the postings of a token id in bulk (an index read back from its file).
    void append(TokenId id, std::vector<Posting>&& postings);
    // The documents holding the token, in no particular order.
    const std::vector<Posting>& holders(TokenId id) const;

private:
    std::vector<std::vector<Posting>> m_postings; // by token id
};

} // namespace kovi::search
