#pragma once
// How search compares words, shared by the library's search and desktop
// search: a word is compared folded (Unicode case folding and its accents
// removed: "Zürich" is "zurich", "Straße" is "strasse", "Café" is "cafe"),
// and a typed beginning finds the longer words it starts from three letters
// on, unless it is a function word ("sun" finds "sunset", "to" never
// "tomato").
#include <QString>
#include <QStringView>

namespace kovi {

// The word case-folded, its diacritics removed, composed again (NFC).
QString foldedForSearch(QStringView word);

inline constexpr qsizetype kShortestTypedBeginning = 3;

// Whether a folded typed word may stand for the longer words it begins.
bool findsAsTypedBeginning(const QString& typed);

} // namespace kovi
