// Over the real WordNet dictionary files of the wordnet-base package.
#include "platform/WordNetAnalyzer.h"
#include "platform/SearchWords.h"
#include "search/KeywordScoring.h"
#include "search/TextTokens.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

    EXPECT_EQ(search::tagNouns(analyzer, "The cat and the cats sat on a mat in New York"),
              (QStringList{"cat", "mat", "new york"}));
}

// A run of capitalised words is one name only inside an English sentence (or
// as a phrase WordNet knows); the first words of lines and sentences, capitals
// and every word of another language stay words of their own.
TEST(WordNetAnalyzer, NamesJoinOnlyInsideEnglishSentences)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    const struct {
        const char* text;
        QStringList tokens;
    } cases[] = {
        {"Die Katze Schläft", {"die", "katze", "schläft"}},
        {"Wir waren mit Anna Bergmann im Schwarzwald", {"wir", "waren", "mit", "anna", "bergmann", "im", "schwarzwald"}},
        {"On va chez Marie Dubois demain", {"on", "va", "chez", "marie", "dubois", "demain"}},
        {"We met Zorblax Quimby there", {"we", "meet", "zorblax quimby", "there"}},
        {"Zorblax Quimby left", {"zorblax", "quimby", "left"}},
        {"It rained. Zorblax Quimby left", {"it", "rain", "zorblax", "quimby", "left"}},
        {"Qwerty Blorp\nZorblax Daemon", {"qwerty", "blorp", "zorblax", "daemon"}},
        {"ERROR Zorblax Quimby", {"error", "zorblax quimby"}},
        {"New York is big", {"new york", "is", "big"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::lemmaTokens(analyzer, QString::fromUtf8(c.text)), c.tokens) << c.text;

    using L = WordNetAnalyzer::Language;
    const struct {
        const char* text;
        L language;
    } languages[] = {
        {"The cat sat on the mat", L::English},
        {"red shoes", L::English},
        {"Die Katze schläft auf dem Sofa", L::German},
        {"Katze Hund Käse", L::German},
        {"Le chat dort sur le canapé", L::French},
        {"El gato duerme en el sofá", L::Spanish},
        {"Il gatto dorme sul divano", L::Italian},
        {"Notes from the café de Paris", L::English},
    };
    for (const auto& c : languages)
        EXPECT_EQ(analyzer.languageOf(QString::fromUtf8(c.text)), c.language) << c.text;
}

// One rule gives the keywords of notes and of recognised text: the nouns of
// the text's language and its names, never a function word, a number, an
// address, a path, an identifier or a line of code or of a log.
TEST(WordNetAnalyzer, KeywordTagsAreNounsAndNamesOnly)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    const struct {
        const char* text;
        QStringList tags;
    } cases[] = {
        {"We will run the whole set of tests again yesterday", {"test"}},
        {"Die Katze schläft mit dem Hund auf dem Sofa", {"katze", "hund", "sofa"}},
        {"Le chat dort sur le canapé avec une souris", {}},
        {"Il gatto dorme con il cane", {}},
        {"if (value == null) return total;\nconst items = fetchItems(user_id);", {}},
        {"2025-03-14 08:12:01 INFO server listening on 127.0.0.1:8080 v2.4.1", {}},
        {"see https://www.example.com/garden/roses or anna@example.org", {}},
        {"printer deadbeef failed in src/main.cpp at item.price", {"printer"}},
        {"snake_case and camelCase and GitHub", {}},
        {"Dinner in New York with Zorblax Quimby and a cat", {"dinner", "new york", "zorblax quimby", "cat"}},
        {"The ox ate", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::tagNouns(analyzer, QString::fromUtf8(c.text)), c.tags) << c.text;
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
        {"building painting paintings", {"building", "painting"}},
        // A unit is no tag, in any form.
        {"seconds kilometres", {}},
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


// A dictionary folder of a few lines, in no order, one word listed twice (the
// later line counts), words that begin other words, plurals listed before
// and after their singulars: each is found exactly, with the senses of its
// own line, and a listed plural with no sense of its own has its singular
// as its dictionary form.
TEST(WordNetAnalyzer, ReadsAnyDictionaryFolderExactly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto write = [&](const char* name, const char* text) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("index.noun", "  1 a licence header line\n"
                        "zebra n 1 0 1 0 02391049\n"
                        "run n 16 0 16 3 00000001 00000002\n"
                        "cat n 1 0 1 5 02121620\n"
                        "ca n 1 0 1 0 09999999\n"
                        "run n 16 0 16 9 00000001 00000002\n"
                        "walk n 4 0 4 1 00000003\n"
                        "eggs n 1 0 1 0 00000010\n"
                        "egg n 2 0 2 0 00000011 00000010\n"
                        "glasses n 2 0 2 0 00000020 00000021\n"
                        "glass n 1 0 1 0 00000020\n"
                        "check-in n 1 0 1 0 00141669\n"
                        "jack-in-the-box n 1 0 1 0 03588951\n");
    write("index.verb", "walk v 10 0 10 7 01904930\n"
                        "set_up v 1 0 1 1 02427103\n"
                        "run v 41 0 41 8 01926311\n");
    const WordNetAnalyzer analyzer(folder.path());
    ASSERT_TRUE(analyzer.loaded());

    const struct {
        const char* word;
        const char* lemma;
        bool noun;
    } cases[] = {{"cat", "cat", true},    {"cats", "cat", true},    {"ca", "ca", true},      {"c", "", false},
                 {"cab", "", false},      {"zebras", "zebra", true}, {"zebra", "zebra", true}, {"zz", "", false},
                 {"walked", "walk", false}, {"runs", "run", true},   {"eggs", "egg", true},   {"glasses", "glasses", true},
                 {"glass", "glass", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(analyzer.lemmaOf(QString::fromLatin1(c.word)), QString::fromLatin1(c.lemma)) << c.word;
        EXPECT_EQ(analyzer.isNoun(QString::fromLatin1(c.word)), c.noun) << c.word;
    }
    // Compounds of two words, hyphenated or written apart; none of three.
    const struct {
        const char* first;
        const char* second;
        bool compound;
    } pairs[] = {{"check", "in", true}, {"set", "up", true}, {"set", "in", false},   {"check", "up", false},
                 {"in", "check", false}, {"jack", "in", false}, {"in", "the", false}, {"checki", "n", false},
                 {"", "in", false}};
    for (const auto& p : pairs)
        EXPECT_EQ(analyzer.isCompound(QString::fromLatin1(p.first), QString::fromLatin1(p.second)), p.compound)
            << p.first << " " << p.second;
    // "run": the noun's later line (9 tagged senses) beats the verb's 8; "walk": the verb's 7 beat the noun's 1.
    EXPECT_TRUE(analyzer.isMostlyNoun(QStringLiteral("run")));
    EXPECT_FALSE(analyzer.isMostlyNoun(QStringLiteral("walk")));
}

// A query searches its words without the function words of its language; a
// query of function words alone searches no word.
TEST(WordNetAnalyzer, QueriesLeaveTheirLanguagesFunctionWordsOut)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    const struct {
        const char* query;
        QStringList tokens;
    } cases[] = {
        {"the tomato soup", {"tomato", "soup"}},
        {"to be or not to be", {}},
        {"the", {}},
        {"die Katze und der Hund", {"katze", "hund"}},
        {"il faut un fauteuil pour le salon", {"fauteuil", "salon"}},
        {"information", {"information"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::queryTokens(analyzer, QString::fromUtf8(c.query)), c.tokens) << c.query;
}

// Whether a typed query finds a text, by the words alone: letter case and
// accents aside, by every dictionary form the two share, by joined and
// hyphenated spellings, and by a shorter word only when it is the query's
// word cut short, never another word of the dictionary.
TEST(WordNetAnalyzer, QueryWordsFindTheirFormsAndOnlyTheWordsTheyAreCutShortTo)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer analyzer;
    const struct {
        const char* query;
        const char* text;
        bool finds;
    } cases[] = {
        {"cafe", "Café Sperl", true},
        {"café", "the corner cafe", true},
        {"cafe", "Cafés of Lisbon", true},
        {"zurich", "ZÜRICH AIRPORT", true},
        {"Zürich", "Zurich tram", true},
        {"strasse", "Hauptstraße and Straße", true},
        {"Straße", "strasse", true},
        {"alesund", "Ålesund fjord", true},
        {"smorgasbord", "Smörgåsbord night", true},
        {"running", "ran the half marathon", true},
        {"ran", "running shoes", true},
        {"runs", "a morning run", true},
        {"ran", "Runtime errors", false},
        {"leaf", "autumn leaves", true},
        {"leaves", "leave request", true},
        {"mouse", "mice in the attic", true},
        {"plants", "Travel Plans", false},
        {"plants", "a tomato plant", true},
        {"information", "Info sheet", true},
        {"lighthouse", "light study", false},
        {"cartoon", "shopping cart", false},
        {"tomato", "Tom and me", false},
        {"email", "e-mail templates", true},
        {"e-mail", "Email signature", true},
        {"checkin", "Check-in at the hotel", true},
        {"mail", "e-mail templates", true},
        {"email", "mail merge", false},
        {"car", "Car Repair", true},
        // A function word of another language is an English word here.
        {"car", "carrot cake", true},
        {"car", "Card games and cardio", true},
        {"con", "concert tickets", true},
        {"the", "theatre tickets", false},
        {"und", "under the bridge", false},
        // Compounds the dictionary knows, joined, hyphenated and apart, both ways.
        {"setup", "set up the saddle height", true},
        {"setup", "Setting up the tent", true},
        {"set up", "Studio setup", true},
        {"well-known", "Well known myths", true},
        {"wellknown", "well known myths", true},
        {"well known", "a well-known fact", true},
        {"checkin", "check in at noon", true},
        {"check in", "Checkin kiosk", true},
        {"icecream", "ice creams on the pier", true},
        {"setup", "sets of teacups", false},
        // Irregular comparatives are words of their own; regular ones are forms.
        {"well", "the best meteor shower", false},
        {"well", "better late", false},
        {"good", "better days", false},
        {"good", "best of", false},
        {"better", "good news", false},
        {"bad", "worse than ever", false},
        {"worst", "bad weather", false},
        {"big", "bigger boats", true},
        {"happy", "happier times", true},
        {"ran", "run club", true},
        // The words of the day.
        {"tonight", "the gig is TONIGHT", true},
        {"tomorrow", "Tomorrow: dentist", true},
        {"today", "today's menu", true},
        {"yesterday", "swam forty laps yesterday", true},
        {"gig tonight", "the gig is tonight", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.text);
        search::TokenVocabulary vocabulary;
        const search::TokenBag doc =
            search::TokenBag::from(search::searchTokens(analyzer, QString::fromUtf8(c.text)), vocabulary);
        const QString query = QString::fromUtf8(c.query);
        const search::PreparedQuery prepared(search::queryWords(analyzer, query), query, vocabulary);
        EXPECT_EQ(prepared.anyPrefixMatch(doc), c.finds);
    }
    EXPECT_EQ(foldedForSearch(u"ÆØŁ ß Å Ñ"), QStringLiteral("aeol ss a n"));
}
