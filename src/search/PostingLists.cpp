/*
 * Keeps one list of postings per token id, indexed by the id itself; remove must get the same bag
 * that add got, as a token missing from it would keep its posting.
 */
#include "PostingLists.h"

#include <algorithm>

namespace kovi::search {

void PostingLists::add(uint32_t slot, const TokenBag& bag)
{
    // Ids in a bag ascend, so the last one tells the size needed.
    if (!bag.ids.empty() && bag.ids.back() >= m_postings.size())
        m_postings.resize(size_t(bag.ids.back()) + 1);
    for (size_t i = 0; i < bag.ids.size(); ++i)
        m_postings[bag.ids[i]].push_back({slot, bag.counts[i]});
}

void PostingLists::append(TokenId id, std::vector<Posting>&& postings)
{
    if (id >= m_postings.size())
        m_postings.resize(size_t(id) + 1);
    auto& list = m_postings[id];
    if (list.empty())
        list = std::move(postings); // the usual case: taken over, not copied
    else
        list.insert(list.end(), postings.begin(), postings.end());
}

void PostingLists::remove(uint32_t slot, const TokenBag& bag)
{
    for (TokenId id : bag.ids) {
        if (id >= m_postings.size())
            continue;
        auto& list = m_postings[id];
        auto it = std::find_if(list.begin(), list.end(), [slot](const Posting& p) { return p.slot == slot; });
        // The last posting fills the gap, which avoids shifting the list but gives up its order.
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
}

const std::vector<PostingLists::Posting>& PostingLists::holders(TokenId id) const
{
    // Shared empty list, so that an unknown id can return a reference too.
    static const std::vector<Posting> none;
    return id < m_postings.size() ? m_postings[id] : none;
}

} // namespace kovi::search
