#pragma once
// Tags for a clip that no language model described: clean single words from
// the image's classification labels, weighted by their confidence, and the
// nouns of the clip's text (their dictionary forms, only words used mostly as
// nouns) weighted by tf·idf against the library; a text of code,
// configuration, commands or logs lends only its language or tool
// (CodeText.h). The tags a clip already has lend no words. Pure functions.
#include "TextAnalysis.h"

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

namespace kovi::analysis {

// Document frequencies of the library's clips.
struct DFStats {
    int docCount = 0;
    QHash<QString, int> df;
};

// The statistics of a set of texts (each text counts once per distinct token).
DFStats documentFrequencies(const QStringList& texts, const TextAnalysis& analysis);

struct SuggestedTag {
    QString text;
    double score = 0;
    double visionConfidence = 0;
    double textBoost = 0;
};

using Label = std::pair<QString, float>;

// Whether a word may be a tag: 3 to 24 lower-case letters (a-z and the
// accented letters of the languages Kovi reads) with a vowel, no digit
// (numbers, versions, addresses, ports), no long hex run ("deadbeef"), not
// a file type. A name's words are joined by single spaces.
bool isUsableTagWord(const QString& word);
// The distinct tag words of one label identifier.
QStringList normalizedLabelTags(const QString& label, const TextAnalysis& analysis);
// tf·idf of a tag within a token list; a tag of several words counts where
// its words follow one another.
double textBoost(const QString& tag, const QStringList& tokens, int docCount, const QHash<QString, int>& df);
// Candidates, highest score first (equal scores ordered by tag text).
// keywords are tags already (a text's keywords with the confidence they
// count with): they are taken as they are, a noun or name of several words
// whole, where labels are cleaned up and split into their words.
QList<SuggestedTag> suggestTags(const QList<Label>& labels, const QString& text, const DFStats& stats, double visionWeight, double textWeight,
                                const TextAnalysis& analysis, const QList<Label>& keywords = {});

} // namespace kovi::analysis
