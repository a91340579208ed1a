#pragma once
// What the library window asks of the search model: the field's text and
// tokens, the applied query, ranking of the fetched clips, the token
// predicate, the phrase parser behind the suggestions, and the semantic pass.
// The window owns one per window; the search subsystem provides the real
// model, PlaceholderSearch stands in until it is connected.
#include "ClipSnapshot.h"
#include "SearchToken.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

namespace kovi::window {

class LibrarySearch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString searchText() const { return m_searchText; }
    const QList<SearchToken>& searchTokens() const { return m_searchTokens; }
    QString appliedQuery() const { return m_appliedQuery; }

    // Setters notify only when the value differs.
    void setSearchText(const QString& text);
    void setSearchTokens(const QList<SearchToken>& tokens);
    void appendToken(const SearchToken& token);
    void removeTokenAt(int index);
    void setAppliedQuery(const QString& query);

    // Positions (into clips) of the clips the applied query matches, best first.
    virtual std::vector<int> rankedClips(const std::vector<ClipSnapshot>& clips) = 0;
    // One predicate for all the tokens (every token must hold).
    virtual std::function<bool(const ClipSnapshot&)> clipsMatchingTokens(const QList<SearchToken>& tokens) = 0;
    // Phrases of text that can become tokens, in the order of the text.
    virtual QList<ParsedSuggestion> parseSuggestions(const QString& text, const QStringList& knownHosts,
                                                     const QDateTime& now) = 0;
    // Hosts of the library's link clips.
    virtual QStringList knownSourceHosts() = 0;
    // Debounced rebuild of the term statistics after the clips changed.
    virtual void scheduleDFRebuild() = 0;
    // Loads the text encoder ahead of the first semantic pass.
    virtual void preloadTextEncoder() = 0;
    // Scores the clips against the applied query; results arrive later and
    // emit resultsChanged when the query is still the same.
    virtual void refreshSemanticScores(const std::vector<ClipSnapshot>& clips) = 0;
    // Drops the semantic scores and the ranking cache (the field was cleared).
    virtual void resetSemanticState() = 0;

signals:
    void searchTextChanged(const QString& oldText, const QString& newText);
    void searchTokensChanged();
    void appliedQueryChanged();
    // The ranking changed without a change of the applied query (new scores).
    void resultsChanged();

private:
    QString m_searchText;
    QList<SearchToken> m_searchTokens;
    QString m_appliedQuery;
};

} // namespace kovi::window
