#include "TextAnalysis.h"

#include <QSet>

namespace kovi::analysis {

QStringList splitIntoWords(const QString& text)
{
    QStringList words;
    QString current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            current.append(c);
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

namespace {

const QSet<QString>& functionWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w : {"the", "and", "for", "with", "that", "this", "from", "are", "was", "were", "you",
                              "your", "our", "but", "not", "all", "any", "can", "has", "have", "had", "its", "into",
                              "out", "over", "will", "would", "should", "could", "about", "they", "them", "their",
                              "there", "then", "than", "what", "when", "where", "which", "who", "why", "how", "also",
                              "just", "more", "most", "some", "such", "very", "been", "being", "here", "these",
                              "those", "each", "only", "other", "off", "via", "per", "yes", "www", "http", "https",
                              "com"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

} // namespace

QStringList PlainTextAnalysis::lemmaTokens(const QString& text) const
{
    QStringList tokens;
    for (const QString& word : splitIntoWords(text))
        tokens.append(word.toLower());
    return tokens;
}

QStringList PlainTextAnalysis::nounKeywords(const QString& text) const
{
    QStringList nouns;
    QSet<QString> seen;
    for (const QString& token : lemmaTokens(text)) {
        if (token.size() < 3 || functionWords().contains(token) || seen.contains(token))
            continue;
        bool letters = true;
        for (const QChar c : token)
            letters = letters && c.isLetter();
        if (!letters)
            continue;
        seen.insert(token);
        nouns.append(token);
    }
    return nouns;
}

} // namespace kovi::analysis
