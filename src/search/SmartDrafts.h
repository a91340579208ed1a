#pragma once
// The draft of a smart collection's rule in the smart-collection sheet: a row
// of chips, each a search token or free text. Typed text becomes chips
// reading by reading (dates, kinds and sites from the search-text parser, then
// a matching tag, then the text itself); the chips become a stored query.
// Used on the GUI thread with the main context.
#include "ClipMatcher.h"
#include "SearchTextParser.h"

#include <QHash>

#include <functional>

namespace kovi {
class Clock;
}

namespace kovi::search {

class SmartDraftChip {
public:
    enum class Case { Token = 0, Text = 1 };
    static SmartDraftChip token(const SearchToken& token);
    static SmartDraftChip text(const QString& text);

    Case chipCase() const { return m_case; }
    const std::optional<SearchToken>& searchToken() const { return m_token; }
    const QString& freeText() const { return m_text; }

    // "text-<text>" or the token's id.
    QString id() const;
    QString label() const;
    QString displayText() const;
    // hostIcon names the icon of a source site; without one sites show "globe".
    QString iconName(const std::function<QString(const QString&)>& hostIcon = {}) const;

    bool operator==(const SmartDraftChip& o) const { return m_case == o.m_case && m_token == o.m_token && m_text == o.m_text; }

private:
    Case m_case = Case::Text;
    std::optional<SearchToken> m_token;
    QString m_text;
};

struct SmartDraftCandidate {
    SmartDraftChip chip;
    QString matchedPhrase;
    QString id() const { return chip.id(); }
    bool operator==(const SmartDraftCandidate& o) const { return chip == o.chip && matchedPhrase == o.matchedPhrase; }
};

// Everything the readings of typed text need.
struct DraftContext {
    os::Context& context;
    TagLemmaCache& tags;
    QStringList knownHosts;
    QDateTime now;
    Calendar calendar;
};

// A chip per token, then one per word of the text; repeated ids dropped.
QList<SmartDraftChip> draftChips(const QString& text, const QList<SearchToken>& tokens);
// The readings of the text, best first.
QList<SmartDraftCandidate> draftCandidates(const QString& text, DraftContext& draft);
// The tag the text most likely names: exact title, lemma and spelling
// variants, then tags whose title begins like the text's first lemma.
std::optional<SmartDraftChip> draftTagProposal(const QString& text, DraftContext& draft);
// The whole text as chips, reading after reading (at most eight).
QList<SmartDraftChip> draftChipsParsing(const QString& text, DraftContext& draft);
// The text without the first occurrence of the reading's phrase (case
// ignored), words joined by single spaces.
QString textRemovingMatchedPhrase(const QString& text, const SmartDraftCandidate& candidate);
StoredSearchQuery draftQuery(const QList<SmartDraftChip>& chips);

// Normalized source hosts counted by clips, most clips first, then by name.
QStringList hostsByUse(const QHash<QString, int>& clipsByHost);

// The library's source sites, most clips first, cached for 120 seconds.
class KnownSourceHosts {
public:
    explicit KnownSourceHosts(Clock& clock) : m_clock(clock) {}
    QStringList hosts(os::Context& context);

private:
    Clock& m_clock;
    QStringList m_cache;
    std::optional<QDateTime> m_cachedAt;
};

} // namespace kovi::search
