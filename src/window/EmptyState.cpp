/*
 * Picks what an empty grid says by trying the cases in order of precedence, so the first match
 * wins and a grid with cards keeps type None.
 */
#include "EmptyState.h"

#include "SearchTokenDisplay.h"

#include <QStringList>

namespace kovi::window {

EmptyState chooseEmptyState(bool gridEmpty, const QString& searchText, const QList<search::SearchToken>& tokens,
                            bool syncImporting, bool firstItemSaved)
{
    EmptyState s;
    if (!gridEmpty)
        return s;
    // Typed text hides the tokens: "cat" plus two tokens reports just "cat", while tokens alone
    // give their labels joined by commas.
    if (!searchText.isEmpty() || !tokens.isEmpty()) {
        s.type = EmptyState::Type::NoResults;
        if (!searchText.isEmpty()) {
            s.searchText = searchText;
        } else {
            QStringList labels;
            for (const search::SearchToken& t : tokens)
                labels << tokenText(t);
            s.searchText = labels.join(QStringLiteral(", "));
        }
        return s;
    }
    // Reached without an active search, so a search during an import still reports NoResults.
    if (syncImporting) {
        s.type = EmptyState::Type::Syncing;
        return s;
    }
    s.type = EmptyState::Type::Coach;
    s.showSamples = !firstItemSaved;
    s.title = firstItemSaved ? QStringLiteral("No cards") : QStringLiteral("Add your first image");
    return s;
}

} // namespace kovi::window
