#pragma once
// Interned lemma tokens: each distinct token text gets a small integer id, so
// documents hold ids and scoring compares integers. Safe to use from several
// threads; ids are never reused.
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace kovi::search {

using TokenId = uint32_t;

class TokenVocabulary {
public:
    TokenId intern(const QString& token);
    // The ids of many tokens, in their order, taking each lock once: a
    // document's tokens are interned together.
    std::vector<TokenId> internAll(const QStringList& tokens);
    std::optional<TokenId> find(const QString& token) const;
    size_t size() const;

    // Calls fn(id, text) for every token while holding the read lock.
    template <typename Fn>
    void forEach(Fn&& fn) const
    {
        std::shared_lock lock(m_lock);
        for (size_t i = 0; i < m_texts.size(); ++i)
            fn(TokenId(i), m_texts[i]);
    }

private:
    mutable std::shared_mutex m_lock;
    QHash<QString, TokenId> m_ids;
    std::vector<QString> m_texts;
};

} // namespace kovi::search
