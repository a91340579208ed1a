// Over the real WordNet dictionary files of the wordnet-base package.
#include "platform/WordNetAnalyzer.h"
#include "search/TextTokens.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kovi;

TEST(WordNetAnalyzer, LemmasNounsAndNames)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    ASSERT_TRUE(analyzer.loaded());

    const struct {
        const char* word;
        const char* lemma;
    } lemmas[] = {{"cats", "cat"}, {"mice", "mouse"}, {"went", "go"}, {"boxes", "box"}, {"cities", "city"},
                  {"glasses", "glasses"}, {"sunset", "sunset"}, {"xqzzy", ""}};
    for (const auto& c : lemmas)
        EXPECT_EQ(analyzer.lemmaOf(QString::fromLatin1(c.word)), QString::fromLatin1(c.lemma)) << c.word;

    EXPECT_EQ(search::lemmaTokens(analyzer, "The cats went to New York, with Zorblax Quimby!"),
              (QStringList{"the", "cat", "go", "to", "new york", "with", "zorblax quimby"}));
    // Title case of ordinary words is not a name.
    EXPECT_EQ(search::lemmaTokens(analyzer, "Red Cars Poster"), (QStringList{"red", "car", "poster"}));

    QStringList nouns = search::nounKeywords(analyzer, "The cat and the cats sat on a mat in New York");
    EXPECT_TRUE(nouns.contains("cat"));
    EXPECT_TRUE(nouns.contains("cats"));
    EXPECT_TRUE(nouns.contains("mat"));
    EXPECT_TRUE(nouns.contains("new york"));
    EXPECT_FALSE(nouns.contains("the"));
    EXPECT_FALSE(nouns.contains("and"));
    EXPECT_EQ(nouns.count("cat"), 1);
}

// A text lends as tags only the dictionary forms of words used mostly as
// nouns: not closed-class words (some have noun senses: "while", "mine"), not
// words whose verb, adjective or adverb senses are the more used ("run",
// "own", "quickly"), not names.
TEST(WordNetAnalyzer, TagNounsAreDictionaryFormsOfWordsUsedMostlyAsNouns)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    const struct {
        const char* text;
        QStringList nouns;
    } cases[] = {
        {"eggs", {"egg"}},
        {"Lemons", {"lemon"}},
        {"children", {"child"}},
        {"server", {"server"}},
        {"the and on while mine yours although", {}},
        {"quickly slowly happily", {}},
        {"beautiful distant own", {}},
        {"run runs walked painted", {}},
        {"listening walking", {}},
        {"building painting seconds", {"building", "painting", "second"}},
        {"Zorblax", {}},
        {"eggs egg EGGS", {"egg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::tagNouns(analyzer, QString::fromLatin1(c.text)), c.nouns) << c.text;
    // The rule on dictionary forms, and what the index files give it.
    EXPECT_TRUE(analyzer.isMostlyNoun(QStringLiteral("egg")));  // noun senses tagged 2, verb 0
    EXPECT_FALSE(analyzer.isMostlyNoun(QStringLiteral("run"))); // noun 7, verb 29
    EXPECT_FALSE(analyzer.isMostlyNoun(QStringLiteral("own"))); // no noun sense
    EXPECT_FALSE(analyzer.isMostlyNoun(QStringLiteral("while"))) << "a conjunction first";
    EXPECT_TRUE(analyzer.isNoun(QStringLiteral("run"))) << "still a noun for search";
}

TEST(WordNetAnalyzer, MissingDictionaryGivesPlainWords)
{
    const WordNetAnalyzer analyzer(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(analyzer.loaded());
    EXPECT_EQ(search::lemmaTokens(analyzer, "Cats went home"), (QStringList{"cats", "went", "home"}));
}

