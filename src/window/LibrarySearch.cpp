/*
 * Holds the search text, tokens and applied query; each setter ignores an equal value and stores a
 * new one before signalling, so slots already read the new state.
 */
#include "LibrarySearch.h"

namespace kovi::window {

void LibrarySearch::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    const QString old = m_searchText;
    m_searchText = text;
    emit searchTextChanged(old, text);
}

void LibrarySearch::setSearchTokens(const QList<SearchToken>& tokens)
{
    // Order counts in this comparison: the same tokens rearranged are a change.
    if (tokens == m_searchTokens)
        return;
    m_searchTokens = tokens;
    emit searchTokensChanged();
}

// Unlike the setter, this has no equality check: a duplicate token is added and signalled too.
void LibrarySearch::appendToken(const SearchToken& token)
{
    m_searchTokens.append(token);
    emit searchTokensChanged();
}

void LibrarySearch::removeTokenAt(int index)
{
    if (index < 0 || index >= m_searchTokens.size())
        return;
    m_searchTokens.removeAt(index);
    emit searchTokensChanged();
}

void LibrarySearch::setAppliedQuery(const QString& query)
{
    if (query == m_appliedQuery)
        return;
    m_appliedQuery = query;
    emit appliedQueryChanged();
}

} // namespace kovi::window
