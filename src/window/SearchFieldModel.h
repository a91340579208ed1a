#pragma once
// The search field of the window: its text and tokens (held by the search
// model, which applies typed text after its debounce), the suggestion rows
// offered while it is active, accepting a suggestion, Return, and saving the
// search as a smart collection. Phrases come from the search-text parser, as
// in the smart-collection sheet. Tokens and suggestions are row models that
// change in place as the text changes.
#include "platform/EntryRows.h"
#include "LibraryData.h"
#include "ReflowAnimationGate.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "search/ContentViewModel.h"
#include "search/SearchRequest.h"
#include "search/SearchTextParser.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace kovi::window {

// What the smart-collection save sheet starts from.
struct SmartSaveSeed {
    QUuid id;
    QString text;
    QList<search::SearchToken> tokens;
    std::optional<QString> scopeNotice;
};

struct SuggestionRow {
    enum class Type { Save, Parsed, Tag, Collection };
    Type type = Type::Save;
    QString text;
    QString symbol;
    QString glyph;             // the icon drawn: a collection's own icon, else the symbol's
    QColor color;              // invalid: the default colour
    search::ParsedSuggestion parsed; // Parsed rows
    search::SearchToken token;       // Tag and Collection rows
};

// The tags and collections a typed "tag:" or "collection:" names, by title
// with letter case aside, as the window's library lists them; and its hosts.
search::SearchNames searchNames(const LibraryData& data, QStringList hosts);

// The exact colour names tags may carry ("gold" → a gold dot).
std::optional<QColor> colorNamed(const QString& title);

class SearchFieldModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Rows of "rowEntry" maps: tokens {text, symbol}; suggestions {type, text,
    // symbol, glyph, color}, none while the field is inactive.
    Q_PROPERTY(QAbstractItemModel* tokens READ tokenRows CONSTANT)
    Q_PROPERTY(QAbstractItemModel* suggestions READ suggestionModel CONSTANT)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Why the applied text finds nothing ("No collection is named …"), or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
public:
    struct Hooks {
        // The library's source hosts, most clips first.
        std::function<QStringList()> knownHosts;
        std::function<std::optional<store::KindFilter>()> typeFilter;
        std::function<std::optional<QString>()> selectedCollectionTitle;
        std::function<void(const SmartSaveSeed&)> requestSmartCollectionSave;
    };

    // calendar: the boundaries of days, weeks, months and years; the user's when absent.
    SearchFieldModel(search::ContentViewModel& search, LibraryData& data, Clock& clock, ReflowAnimationGate& gate,
                     Defaults& defaults, Hooks hooks, std::optional<Calendar> calendar = std::nullopt,
                     QObject* parent = nullptr);

    QString text() const { return m_search.searchText(); }
    void setText(const QString& text) { m_search.setSearchText(text); }
    const QVariantList& tokens() const { return m_tokens.entries(); }
    const QVariantList& suggestions() const { return m_suggestions.entries(); }
    QAbstractItemModel* tokenRows() { return &m_tokens; }
    QAbstractItemModel* suggestionModel() { return &m_suggestions; }
    bool active() const { return m_active; }
    QString problem() const { return m_search.problem(); }
    void setActive(bool active);

    // The rows for the current text and tokens.
    std::vector<SuggestionRow> suggestionRows() const;

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void removeToken(int index) { m_search.removeSearchTokenAt(index); }
    Q_INVOKABLE void removeLastToken() { m_search.removeSearchTokenAt(m_search.searchTokens().size() - 1); }
    Q_INVOKABLE void saveAsSmartCollection();

    void acceptSuggestion(const search::ParsedSuggestion& suggestion);
    void acceptToken(const search::SearchToken& token) { m_search.appendSearchToken(token); }
    // The phrases of the text that can become tokens, without those chosen
    // already; at most limit of them (all for a negative limit).
    QList<search::ParsedSuggestion> parsed(int limit) const;

signals:
    void textChanged();
    void activeChanged();
    void problemChanged();

private:
    void refreshTokens();
    void refreshSuggestions();

    search::ContentViewModel& m_search;
    LibraryData& m_data;
    Clock& m_clock;
    ReflowAnimationGate& m_gate;
    Defaults& m_defaults;
    Hooks m_hooks;
    Calendar m_calendar;
    bool m_active = false;
    platform::EntryRows m_tokens;
    platform::EntryRows m_suggestions;
};

} // namespace kovi::window
