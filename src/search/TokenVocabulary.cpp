#include "TokenVocabulary.h"

#include <mutex>

namespace kovi::search {

TokenId TokenVocabulary::intern(const QString& token)
{
    {
        std::shared_lock lock(m_lock);
        auto it = m_ids.constFind(token);
        if (it != m_ids.constEnd())
            return *it;
    }
    std::unique_lock lock(m_lock);
    auto it = m_ids.constFind(token);
    if (it != m_ids.constEnd())
        return *it;
    const TokenId id = TokenId(m_texts.size());
    m_texts.push_back(token);
    m_ids.insert(token, id);
    return id;
}

std::optional<TokenId> TokenVocabulary::find(const QString& token) const
{
    std::shared_lock lock(m_lock);
    auto it = m_ids.constFind(token);
    if (it == m_ids.constEnd())
        return std::nullopt;
    return *it;
}

size_t TokenVocabulary::size() const
{
    std::shared_lock lock(m_lock);
    return m_texts.size();
}

} // namespace kovi::search
