#pragma once
// How search compares words, shared by the library's search and desktop
// search: a word is compared folded (Unicode case folding and its accents
// removed: "Zürich" is "zurich", "Straße" is "strasse", "Café" is "cafe"),
// and a typed beginning finds the longer words it starts from three letters
// on, unless it is an English function word ("sun" finds "sunset", "to"
// never "tomato"; "car", a French one, finds "card").
#include "LanguageAnalyzer.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace kovi {

// The word case-folded, its diacritics removed, composed again (NFC).
QString foldedForSearch(QStringView word);

inline constexpr qsizetype kShortestTypedBeginning = 3;
// A document word that a query word begins is that word cut short only from
// four letters on ("info" for "information"; "red" is no "redd").
inline constexpr qsizetype kShortestCutWord = 4;

// Whether a folded typed word may stand for the longer words it begins.
// The words a query keeps are words of its language or English ones (see
// queryWordsOf), so only English function words are refused, but for the
// words of the day ("tod" and "today" both find "today's").
bool findsAsTypedBeginning(const QString& typed);

// The words of a text as search keeps them: each word folded, as its
// dictionary form and its other dictionary forms ("leaves" gives "leaf" and
// "leave", "ran" gives "run"), each hyphenated word also joined ("e-mail"
// gives "e", "mail" and "email"), and so two words written apart that the
// dictionary knows as one compound ("check in" also gives "checkin", "set
// up" "setup", "well known" "wellknown"); words of one letter left out.
QStringList searchWordsOf(const LanguageAnalyzer& analyzer, const QString& text);

// One word of a typed query, folded.
struct QueryWord {
    QueryWord() = default; // not an aggregate: a list of texts is no list of words
    QString token;     // its dictionary form, else the word (hyphenated words joined)
    QString typed;     // the word as typed: only it finds the longer words it begins
    QStringList forms; // its other dictionary forms, found as the word itself
    // The shorter words it is a cut-short form of ("info" for "information"):
    // beginnings of four letters or more that end inside the word, are no
    // function word and are no other word of the dictionary ("plan" is not
    // "plants", "light" not "lighthouse").
    QStringList cuts;

    // A word known by its token alone, without a dictionary: every such
    // beginning counts as cut short.
    static QueryWord plain(const QString& token);
};

// The words of a typed query but its function words ("the", "to"). A
// hyphenated word is searched joined ("e-mail" as "email", which texts that
// hyphenate it hold too); one the dictionary does not know, by its parts as
// well. One function word of another language that is an English word is
// searched ("car" in "car repair"), and so are the words of the day
// ("tonight").
//
// An irregular comparative is not searched as its base: the analyzer gives
// "better" no form "good" (see WordNetAnalyzer::baseFormsOf).
std::vector<QueryWord> queryWordsOf(const LanguageAnalyzer& analyzer, const QString& query);

} // namespace kovi
