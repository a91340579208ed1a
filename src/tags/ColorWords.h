#pragma once
// The 18 colour words that colour analysis writes as tags. They tell colour
// tags from content tags wherever tags are shown, merged or grouped.
#include <QSet>
#include <QString>
#include <QStringList>

namespace kovi {

// The words in their order: fourteen hue words, then four summary words.
const QStringList& colorWordList();
// The same words as a set, built once per process; compare titles against it
// exactly (case matters).
const QSet<QString>& colorWords();

} // namespace kovi
