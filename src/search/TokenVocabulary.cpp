/*
 * Maps token texts to dense ids through a hash, with a vector for the way back. An id is the
 * text's index in m_texts, so both containers must grow together under the exclusive lock, and
 * entries must not be removed or reordered. Lookups take the shared lock, so known tokens don't
 * block one another.
 */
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
    // Another thread may have added the token between the two locks; without this second look it
    // would get two ids.
    auto it = m_ids.constFind(token);
    if (it != m_ids.constEnd())
        return *it;
    const TokenId id = TokenId(m_texts.size());
    m_texts.push_back(token);
    m_ids.insert(token, id);
    return id;
}

std::vector<TokenId> TokenVocabulary::internAll(const QStringList& tokens)
{
    std::vector<TokenId> ids(size_t(tokens.size()));
    std::vector<size_t> missing;
    {
        std::shared_lock lock(m_lock);
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            auto it = m_ids.constFind(tokens[i]);
            if (it != m_ids.constEnd())
                ids[size_t(i)] = *it;
            else
                missing.push_back(size_t(i));
        }
    }
    if (missing.empty())
        return ids;
    std::unique_lock lock(m_lock);
    // Looking again also covers repeats within one call: for two new "cat" tokens, the first
    // inserts and the second finds that id.
    for (size_t i : missing) {
        const QString& token = tokens[qsizetype(i)];
        auto it = m_ids.constFind(token);
        if (it == m_ids.constEnd()) {
            it = m_ids.insert(token, TokenId(m_texts.size()));
            m_texts.push_back(token);
        }
        ids[i] = *it;
    }
    return ids;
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
