#pragma once
// What the grid shows when it has nothing to show: no results for an active
// search, the library still arriving from sync, or the first-save coach.
#include "search/SearchToken.h"

#include <QList>
#include <QString>

namespace kovi::window {

struct EmptyState {
    enum class Type { None, NoResults, Syncing, Coach };
    Type type = Type::None;
    QString searchText;  // NoResults: the text or the tokens' labels
    QString title;       // Coach: "Add your first image" or "No cards"
    bool showSamples = false;
};

EmptyState chooseEmptyState(bool gridEmpty, const QString& searchText, const QList<search::SearchToken>& tokens,
                            bool syncImporting, bool firstItemSaved);

} // namespace kovi::window
