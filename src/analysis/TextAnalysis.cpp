/*
 * Holds the default that turns a noun list into keyword uses, and a splitter needing no
 * dictionary.
 */
#include "TextAnalysis.h"

namespace kovi::analysis {

QList<KeywordUse> TextAnalysis::keywordUses(const QString& text) const
{
    QList<KeywordUse> out;
    // Three nouns get first = 0, 1, 2: ranks in this list, not word positions.
    for (const QString& noun : tagNouns(text))
        out.append({noun, 1, int(out.size()), -1, noun.contains(QLatin1Char(' '))});
    return out;
}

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

} // namespace kovi::analysis
