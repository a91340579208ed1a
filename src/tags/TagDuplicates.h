#pragma once
// Rules that see through different spellings of one tag: word tokens,
// English plural folding, suffix stemming, comparison keys and signatures,
// grouping of a tag list into likely duplicates, pairwise similarity, and the
// groups the user declared not to be duplicates ("tagDuplicatesDismissed").
// Everything but dismiss() is a pure function and safe on any thread.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace kovi {
class Defaults;
}

namespace kovi::tags::TagDuplicates {

// One tag as grouping sees it.
struct Entry {
    QString title; // empty when the tag has none
    int count = 0; // clips carrying the tag
    bool operator==(const Entry&) const = default;
};

enum class Kind {
    Spelling, // connected through equal keys or plural signatures alone
    Related,  // connected only when stem signatures count too
};

struct Group {
    Kind kind = Kind::Spelling;
    QList<int> members; // indices into the grouped entries, in member order
    QString id;         // lower-cased member titles, sorted, joined by U+0001
    bool operator==(const Group&) const = default;
};

// "+", "#", "@", "$", "%": a title holding one of them stays one token.
const QList<QChar>& literalSymbols();
// "and", "&".
const QStringList& stopWords();
// "xes", "ches", "shes", "sses", "zes".
const QStringList& esEndings();
// The 37 suffixes stem() strips, in the order they are tried.
const QStringList& stemSuffixes();

// The word tokens of a title, folded for case and diacritics.
QStringList tokens(const QString& title);
// The maximal runs of letters, digits and "&".
QStringList words(const QString& text);
// The word with an English plural ending folded.
QString singular(const QString& word);
// The duplicate key: titles with equal keys are spellings of one tag.
QString key(const QString& title);
// The key of each title (in no particular order).
QStringList keys(const QSet<QString>& titles);
// The word with plural and common derivational suffixes removed.
QString stem(const QString& word);
// fn applied to every token, sorted, joined with single blanks.
QString signature(const QString& title, const std::function<QString(const QString&)>& fn);

// Groups of likely duplicates among entries, in group order. Entries whose
// key is empty or equals the key of an excluded title are never grouped.
QList<Group> groups(const QList<Entry>& entries, const QSet<QString>& excludedTitles);

// 3 for spelling variants, 2 for related words, 1 for a shared token, else 0.
int similarity(const QString& a, const QString& b);

// Ascending string order: Unicode scalar values of the NFC texts.
bool lessByScalars(const QString& a, const QString& b);

// Remembers a group id as not duplicates (stored sorted, without repeats).
void dismiss(const QString& groupID, Defaults& defaults);
// The dismissed group ids; empty when absent or not a list of strings.
QSet<QString> dismissed(const Defaults& defaults);

} // namespace kovi::tags::TagDuplicates
