/*
 * Merges three sources of tag candidates, image labels, ready keywords and nouns of the text, into
 * one map keyed by the tag's text, so a word found by several sources becomes one suggestion. Each
 * entry keeps its strongest confidence and a tf·idf boost, and the weighted sum of the two sets
 * the order. The document frequencies are counted over lemma tokens, so they fit the boost only
 * when the same TextAnalysis made both. Nothing is kept between calls except constant tables.
 */
#include "TagSuggestions.h"

#include "CodeText.h"

#include "store/ClipKinds.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>

namespace kovi::analysis {

DFStats documentFrequencies(const QStringList& texts, const TextAnalysis& analysis)
{
    DFStats stats;
    stats.docCount = int(texts.size());
    for (const QString& text : texts) {
        const QStringList tokens = analysis.lemmaTokens(text);
        // The set removes repeats within a text, so df counts texts and not uses: "cat cat dog"
        // raises "cat" by one.
        for (const QString& token : QSet<QString>(tokens.begin(), tokens.end()))
            ++stats.df[token];
    }
    return stats;
}

namespace {

const QHash<QString, QStringList>& labelAliases()
{
    // Keys must have the form normalizedLabelTags looks up, lower case with spaces for underscores
    // and hyphens, or they are never found.
    static const QHash<QString, QStringList> aliases{
        {QStringLiteral("consumer electronics"), {QStringLiteral("electronics")}},
        {QStringLiteral("electronic device"), {QStringLiteral("electronics")}},
        {QStringLiteral("electronic devices"), {QStringLiteral("electronics")}},
    };
    return aliases;
}

const QSet<QString>& fileTypeWords()
{
    static const QSet<QString> words = store::imageExtensions() + store::documentExtensions();
    return words;
}

} // namespace

bool isUsableTagWord(const QString& token)
{
    static const QRegularExpression shape(QStringLiteral(u"^[a-zß-öø-ÿ]{2,}(?: [a-zß-öø-ÿ]{2,})*$"));
    static const QRegularExpression vowel(QStringLiteral(u"[aeiouà-æè-ïò-öù-ü]"));
    // Such runs can pass the shape and vowel tests, so they need a test of their own. Eight
    // letters are the minimum, which leaves a word like "facade" usable.
    static const QRegularExpression hexRun(QStringLiteral("(?:^| )[a-f]{8,}(?:$| )"));
    if (token.size() < 3 || token.size() > 24 || fileTypeWords().contains(token) || !shape.match(token).hasMatch())
        return false;
    const QStringList words = token.split(QLatin1Char(' '));
    // Each word of a name needs its own vowel; one word without any refuses the whole name.
    return std::all_of(words.begin(), words.end(), [](const QString& w) { return vowel.match(w).hasMatch(); })
        && !hexRun.match(token).hasMatch();
}

QStringList normalizedLabelTags(const QString& label, const TextAnalysis& analysis)
{
    QString key = label.toLower();
    key.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    key = key.trimmed();
    // An alias is returned as written, past the lemmas and the word test: "Consumer_Electronics"
    // becomes the key "consumer electronics" and yields "electronics".
    if (const auto it = labelAliases().constFind(key); it != labelAliases().constEnd())
        return *it;
    QStringList out;
    if (key.isEmpty())
        return out;
    for (QString token : analysis.lemmaTokens(key)) {
        token = token.trimmed();
        if ((isUsableTagWord(token) || isCodeToolName(token)) && !out.contains(token))
            out.append(token);
    }
    return out;
}

double textBoost(const QString& tag, const QStringList& tokens, int docCount, const QHash<QString, int>& df)
{
    if (tokens.isEmpty())
        return 0;
    qsizetype uses = tokens.count(tag);
    // A name of several words is rarely one token, so a window slides over the list: "new york" in
    // the tokens new, york, new, york matches at 0 and 2, two uses. A name longer than the list
    // never enters the loop.
    if (uses == 0 && tag.contains(QLatin1Char(' '))) {
        const QStringList words = tag.split(QLatin1Char(' '));
        for (qsizetype i = 0; i + words.size() <= tokens.size(); ++i)
            uses += std::equal(words.begin(), words.end(), tokens.begin() + i) ? 1 : 0;
    }
    const double tf = double(uses) / double(tokens.size());
    if (docCount <= 0)
        return tf;
    // The ones added keep the quotient finite for a tag no text has and the logarithm above zero
    // for a tag every text has. With 99 texts, 9 of them using the tag, and tf 0.1, the result is
    // 0.1 × ln(100/10 + 1), about 0.24.
    return tf * std::log(double(docCount + 1) / double(df.value(tag, 0) + 1) + 1);
}

QList<SuggestedTag> suggestTags(const QList<Label>& labels, const QString& text, const DFStats& stats, double visionWeight, double textWeight,
                                const TextAnalysis& analysis, const QList<Label>& keywords)
{
    struct Evidence {
        double vision = 0;
        double boost = 0;
    };
    // Ordered by tag text, which fixes the order of equal scores.
    std::map<QString, Evidence> evidence;
    for (const auto& [identifier, confidence] : labels)
        for (const QString& tag : normalizedLabelTags(identifier, analysis)) {
            auto& e = evidence[tag];
            // Labels that reduce to the same tag do not add up; the highest confidence counts,
            // whatever their order.
            e.vision = std::max(e.vision, double(confidence));
        }

    for (const auto& [keyword, confidence] : keywords)
        if (isUsableTagWord(keyword) || isCodeToolName(keyword)) {
            auto& e = evidence[keyword];
            e.vision = std::max(e.vision, double(confidence));
        }

    // Of the text's words only its nouns are candidates (none of code, logs
    // and configuration); every candidate the text repeats is boosted.
    for (const QString& noun : keywordNouns(analysis, text, {}, {}, kImageTextKeywordTags))
        if (isUsableTagWord(noun) || isCodeToolName(noun))
            evidence.try_emplace(noun);
    const QStringList tokens = analysis.lemmaTokens(text);
    for (auto& [tag, e] : evidence)
        e.boost = textBoost(tag, tokens, stats.docCount, stats.df);

    QList<SuggestedTag> out;
    out.reserve(qsizetype(evidence.size()));
    for (const auto& [tag, e] : evidence)
        out.append({tag, visionWeight * e.vision + textWeight * e.boost, e.vision, e.boost});
    // The sort must be stable, or equal scores would lose the map's order by tag text.
    std::stable_sort(out.begin(), out.end(), [](const SuggestedTag& a, const SuggestedTag& b) { return a.score > b.score; });
    return out;
}

} // namespace kovi::analysis
