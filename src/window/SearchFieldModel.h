#pragma once
// The search field of the window: its text and tokens (held by the search
// model), the suggestion rows offered while it is active, accepting a
// suggestion, Return, saving the search as a smart collection, and applying
// typed text 250 ms after the last change (cleared text resets at once).
#include "LibraryData.h"
#include "LibrarySearch.h"
#include "ReflowAnimationGate.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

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
    QList<SearchToken> tokens;
    std::optional<QString> scopeNotice;
};

struct SuggestionRow {
    enum class Type { Save, Parsed, Tag, Collection };
    Type type = Type::Save;
    QString text;
    QString symbol;
    QColor color;              // invalid: the default colour
    ParsedSuggestion parsed;   // Parsed rows
    SearchToken token;         // Tag and Collection rows
};

// The exact colour names tags may carry ("gold" → a gold dot).
std::optional<QColor> colorNamed(const QString& title);

class SearchFieldModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariantList tokens READ tokens NOTIFY tokensChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    static constexpr qint64 kDebounceMs = 250;

    struct Hooks {
        std::function<std::shared_ptr<const std::vector<ClipSnapshot>>()> clipsSnapshot;
        std::function<std::optional<store::KindFilter>()> typeFilter;
        std::function<std::optional<QString>()> selectedCollectionTitle;
        std::function<void(const SmartSaveSeed&)> requestSmartCollectionSave;
    };

    SearchFieldModel(LibrarySearch& search, LibraryData& data, Clock& clock, ReflowAnimationGate& gate,
                     Defaults& defaults, Hooks hooks, QObject* parent = nullptr);

    QString text() const { return m_search.searchText(); }
    void setText(const QString& text) { m_search.setSearchText(text); }
    QVariantList tokens() const;
    QVariantList suggestions() const;
    bool active() const { return m_active; }
    void setActive(bool active);

    // The rows for the current text and tokens.
    std::vector<SuggestionRow> suggestionRows() const;

    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void removeToken(int index) { m_search.removeTokenAt(index); }
    Q_INVOKABLE void removeLastToken() { m_search.removeTokenAt(int(m_search.searchTokens().size()) - 1); }
    Q_INVOKABLE void saveAsSmartCollection();

    void acceptSuggestion(const ParsedSuggestion& suggestion);
    void acceptToken(const SearchToken& token) { m_search.appendToken(token); }
    // Whether a query application is waiting for the debounce.
    bool applicationPending() const { return m_pendingTimer != 0; }

signals:
    void textChanged();
    void tokensChanged();
    void suggestionsChanged();
    void activeChanged();
    // The search was applied (immediately or after the debounce).
    void queryApplied();

private:
    void searchTextChanged(const QString& oldText, const QString& newText);
    QList<ParsedSuggestion> parsed(int limit) const;

    LibrarySearch& m_search;
    LibraryData& m_data;
    Clock& m_clock;
    ReflowAnimationGate& m_gate;
    Defaults& m_defaults;
    Hooks m_hooks;
    bool m_active = false;
    quint64 m_pendingTimer = 0;
};

} // namespace kovi::window
