#pragma once
// A language analyzer for logic tests: words are runs of letters and digits,
// lemmas come from a table, nouns and names from sets; two words separated by
// one space that form a name of the joined set become one word (the second
// begins with a capital letter, as in every name).
#include "platform/LanguageAnalyzer.h"

#include <QHash>
#include <QSet>

namespace kovi::test {

class FakeLanguageAnalyzer final : public LanguageAnalyzer {
public:
    QHash<QString, QString> lemmas; // lower-cased word -> lemma
    QSet<QString> nouns;            // lower-cased
    QSet<QString> names;            // as written
    QSet<QString> joined;           // two-word names, as written

    std::vector<AnalyzedWord> words(const QString& text) const override
    {
        std::vector<AnalyzedWord> out;
        QString current;
        QChar before; // what separated the last word from the current one
        int gap = 0;
        auto flush = [&] {
            if (current.isEmpty())
                return;
            if (!out.empty() && gap == 1 && before == QLatin1Char(' ') && current.at(0).isUpper()
                && joined.contains(out.back().text + QLatin1Char(' ') + current)) {
                out.back().text += QLatin1Char(' ') + current;
                out.back().lemma.clear();
                out.back().lexicalClass = AnalyzedWord::Class::Name;
                current.clear();
                gap = 0;
                return;
            }
            gap = 0;
            AnalyzedWord w;
            w.text = current;
            const QString lower = current.toLower();
            w.lemma = lemmas.value(lower);
            if (names.contains(current))
                w.lexicalClass = AnalyzedWord::Class::Name;
            else if (nouns.contains(lower)) {
                w.lexicalClass = AnalyzedWord::Class::Noun;
                w.mostlyNoun = true;
            }
            out.push_back(w);
            current.clear();
        };
        for (QChar c : text) {
            if (c.isLetterOrNumber()) {
                current += c;
            } else {
                flush();
                before = c;
                ++gap;
            }
        }
        flush();
        return out;
    }
};

} // namespace kovi::test
