#pragma once
// A language analyzer for logic tests: words are runs of letters and digits,
// lemmas come from a table, nouns and names from sets.
#include "platform/LanguageAnalyzer.h"

#include <QHash>
#include <QSet>

namespace kovi::test {

class FakeLanguageAnalyzer final : public LanguageAnalyzer {
public:
    QHash<QString, QString> lemmas; // lower-cased word -> lemma
    QSet<QString> nouns;            // lower-cased
    QSet<QString> names;            // as written

    std::vector<AnalyzedWord> words(const QString& text) const override
    {
        std::vector<AnalyzedWord> out;
        QString current;
        auto flush = [&] {
            if (current.isEmpty())
                return;
            AnalyzedWord w;
            w.text = current;
            const QString lower = current.toLower();
            w.lemma = lemmas.value(lower);
            if (names.contains(current))
                w.lexicalClass = AnalyzedWord::Class::Name;
            else if (nouns.contains(lower))
                w.lexicalClass = AnalyzedWord::Class::Noun;
            out.push_back(w);
            current.clear();
        };
        for (QChar c : text) {
            if (c.isLetterOrNumber())
                current += c;
            else
                flush();
        }
        flush();
        return out;
    }
};

} // namespace kovi::test
