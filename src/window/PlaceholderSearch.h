#pragma once
// The smallest search model: every word of the applied query must occur,
// case-insensitively, in the clip's title, AI title, note, tags, recognised
// text or source address; matches keep the fetch order. The parser knows the
// kind words, the known source hosts and "today"/"yesterday". Stands in until
// the search subsystem's model is connected.
#include "LibrarySearch.h"

namespace kovi::window {

class PlaceholderSearch : public LibrarySearch {
    Q_OBJECT
public:
    using LibrarySearch::LibrarySearch;

    // Hosts reported by knownSourceHosts(); the window fills them from the clips.
    void setKnownHosts(const QStringList& hosts) { m_hosts = hosts; }

    std::vector<int> rankedClips(const std::vector<ClipSnapshot>& clips) override;
    std::function<bool(const ClipSnapshot&)> clipsMatchingTokens(const QList<SearchToken>& tokens) override;
    QList<ParsedSuggestion> parseSuggestions(const QString& text, const QStringList& knownHosts,
                                             const QDateTime& now) override;
    QStringList knownSourceHosts() override { return m_hosts; }
    void scheduleDFRebuild() override {}
    void preloadTextEncoder() override {}
    void refreshSemanticScores(const std::vector<ClipSnapshot>&) override {}
    void resetSemanticState() override {}

private:
    QStringList m_hosts;
};

} // namespace kovi::window
