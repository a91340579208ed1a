// The rules a text's keywords are chosen by, each on the smallest text that
// shows it, through the real dictionary.
#include "AnalyzerFixture.h"
#include "analysis/CodeText.h"
#include "analysis/TextKeywords.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

bool haveDictionary() { return QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")); }

std::string shown(const QStringList& list) { return list.join(QLatin1Char(',')).toStdString(); }

} // namespace

// Header lines in any capitals are blanked and only the subject, without its
// reply marks, is kept; a text with one header-like line is no e-mail.
TEST(TextKeywords, AnEmailsHeadersAreLeftOutAndItsSubjectKept)
{
    const struct {
        const char* text;
        const char* subject; // nullptr: the text is no e-mail and comes back unchanged
        const char* bodyHolds;
    } cases[] = {
        {"From: Anna Berg <anna@example.org>\nTo: Tom\nDate: Mon, 3 Mar\nSubject: Re: Fwd: garden party\n\nHi Tom, the "
         "party is on.",
         "garden party", "the party is on"},
        {"SUBJECT: Boiler repair\nFROM: P. Novak\n\nThe boiler is fixed.", "Boiler repair", "The boiler is fixed"},
        {"subject: invoice\nfrom: tom\n\nAttached is the invoice.", "invoice", "Attached is the invoice"},
        {"Subject: Talk accepted\n\nYour talk is in.\n\nBest regards,\nThe Program Committee", "Talk accepted",
         "Your talk is in"},
        {"To: buy milk and bread", nullptr, "buy milk"},
        {"Date: the harbour festival is in June", nullptr, "harbour festival"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QString subject;
        const QString body = analysis::withoutMailHeaders(text, &subject);
        EXPECT_EQ(body.size(), text.size()) << c.text;
        EXPECT_TRUE(body.contains(QLatin1String(c.bodyHolds))) << c.text;
        if (!c.subject) {
            EXPECT_EQ(body, text);
            continue;
        }
        EXPECT_EQ(subject, QString::fromUtf8(c.subject)) << c.text;
        for (const char* header : {"From", "FROM", "from", "To:", "Date", "Subject", "SUBJECT", "subject"})
            EXPECT_FALSE(body.contains(QLatin1String(header))) << header << " in " << body.toStdString();
        EXPECT_FALSE(body.contains(QLatin1String("Committee"))) << "the sign-off goes: " << body.toStdString();
    }
}

TEST(TextKeywords, AShortFirstLineAboveTheTextIsItsHeading)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Banana bread\nMash three bananas.", "Banana bread"},
        {"# Garden plan\nTomatoes by the fence.", "Garden plan"},
        {"Mash three bananas.\nStir in the flour.", ""},
        {"Banana bread", ""},
        {"- oat milk\n- bananas", ""},
        {"[ ] renew passport\n[ ] adapter plugs", ""},
        {"1. prune the roses\n2. mow the lawn", ""},
        {"Ingredients:\n2 eggs", ""},
        {"Notes from the long walk along the coast\nIt rained.", ""},
    };
    for (const auto& [text, heading] : cases)
        EXPECT_EQ(analysis::headingOf(QString::fromUtf8(text)), QString::fromUtf8(heading)) << text;
}

// What the keywords of one text are: the title first, then words the text
// repeats and words rare in general language; never a word that says
// nothing, a verb that looks like a noun, a cut name or the headers of an
// e-mail.
TEST(TextKeywords, ATextLendsTheNounsItIsAbout)
{
    if (!haveDictionary())
        GTEST_SKIP() << "wordnet-base is not installed";
    const analysis::TextAnalysis& text = test::dictionaryTextAnalysis();
    const struct {
        const char* title;
        const char* text;
        QStringList holds;
        QStringList never;
    } cases[] = {
        // The subject named late, after six common nouns, still wins: the
        // text repeats it.
        {"", "Mix the eggs, milk, flour, sugar, salt and butter. Fry the pancakes, turn the pancakes, stack the pancakes.",
         {"pancake"}, {}},
        // A title's noun wins even where the text never says it.
        {"Lisbon", "Tram through the old town, custard tarts at the bakery, sunset over the river.", {"lisbon"}, {}},
        // A noun that is used as a verb before an article is that verb.
        {"", "Sweat the shallots in butter, then add the rice and the stock.", {"shallot", "rice"}, {"sweat"}},
        // Nouns that say nothing of a text.
        {"", "On Monday morning the people at the place said the thing needs time: the date is in March.", {},
         {"monday", "morning", "people", "place", "thing", "need", "needs", "time", "date", "march"}},
        // A name of several words is whole, inside a sentence and after a
        // connecting word; where a sentence begins with it, it is no name and
        // none of its words is a keyword.
        {"", "We walked up to the Old Man of Storr in the rain.", {"old man of storr"}, {"old man", "man", "storr"}},
        {"", "Old Man of Storr was lost in the rain.", {"rain"}, {"old man", "man", "old man of storr"}},
        {"", "Next year we drive past Eilean Donan to the lighthouse.", {"eilean donan", "lighthouse"}, {"eilean", "donan"}},
        // A title is where names begin: there the capitals make the name.
        {"Old Man of Storr", "Misty at the top, a steep path.", {"old man of storr"}, {"old man", "man"}},
        // A noun of two words is one keyword, however it is written.
        {"", "We hung the bird feeders in the apple tree.", {"bird feeder"}, {"bird", "feeder"}},
        {"Bird Feeder", "Two robins came to it today.", {"bird feeder"}, {"bird", "feeder"}},
        // An e-mail's headers lend nothing; its subject is its title.
        {"",
         "From: Lena Fischer <lena@example.org>\nTo: Design team\nDate: Fri, 20 Jun 2025\nSubject: Logo feedback\n\n"
         "The second sketch works best; the serif feels dated.\n\nBest regards,\nLena Fischer",
         {"logo", "feedback"}, {"subject", "date", "fri", "fischer", "lena fischer", "team"}},
    };
    for (const auto& c : cases) {
        const QStringList keywords =
            analysis::keywordNouns(text, QString::fromUtf8(c.text), QString(), QString::fromUtf8(c.title));
        EXPECT_LE(keywords.size(), analysis::kTextKeywordTags) << c.text;
        for (const QString& word : c.holds)
            EXPECT_TRUE(keywords.contains(word)) << word.toStdString() << " in " << shown(keywords) << " of " << c.text;
        for (const QString& word : c.never)
            EXPECT_FALSE(keywords.contains(word)) << word.toStdString() << " in " << shown(keywords) << " of " << c.text;
    }
}

// Rare words weigh more than the words every text has, by the dictionary's
// sense counts.
TEST(TextKeywords, TheDictionaryTellsRareWordsFromCommonOnes)
{
    if (!haveDictionary())
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer& dictionary = test::dictionary();
    EXPECT_GT(dictionary.nounUsage(QStringLiteral("time")), 100);
    EXPECT_GT(dictionary.nounUsage(QStringLiteral("thing")), dictionary.nounUsage(QStringLiteral("pancake")));
    EXPECT_EQ(dictionary.nounUsage(QStringLiteral("risotto")), 0);
    EXPECT_EQ(dictionary.nounUsage(QStringLiteral("zorblax")), 0);
    EXPECT_TRUE(dictionary.knowsNounPhrase(QStringLiteral("bird feeder")));
    EXPECT_FALSE(dictionary.knowsNounPhrase(QStringLiteral("garden feeder")));
    EXPECT_EQ(WordNetAnalyzer(QStringLiteral("/nonexistent")).nounUsage(QStringLiteral("time")), -1);

    // Once each, the rarer noun comes first.
    const QStringList keywords = analysis::keywordNouns(test::dictionaryTextAnalysis(),
                                                        QStringLiteral("A man, a woman, a house and a risotto."));
    ASSERT_FALSE(keywords.isEmpty());
    EXPECT_EQ(keywords.front(), QStringLiteral("risotto")) << shown(keywords);
}

namespace {

class NoteTitles : public test::AnalyzerTest {};

} // namespace

// Through the note path: a note's own title counts as its heading, a
// placeholder title ("Clipboard", "Untitled") does not.
TEST_F(NoteTitles, ANotesTitleNamesWhatItIsAboutUnlessItIsAPlaceholder)
{
    if (!haveDictionary())
        GTEST_SKIP() << "wordnet-base is not installed";
    makeAnalyzer(false);
    const auto tagsOf = [&](const QString& title, const QString& text) {
        store::Clip* note = newClip(title);
        note->setKind(store::ClipKind::Note);
        note->setNote(text);
        save();
        const int before = progress.finished;
        analyzer->analyzeNote(note->objectID(), false);
        EXPECT_TRUE(test::waitUntil([&] { return progress.finished > before; }));
        return reread(note)->tagTitles();
    };
    const QString text = QStringLiteral("Tram through the old town, custard tarts at the bakery, sunset over the river.");
    EXPECT_TRUE(tagsOf(QStringLiteral("Lisbon"), text).contains(QStringLiteral("lisbon")));
    const QStringList placeholder = tagsOf(QStringLiteral("Clipboard"), text);
    EXPECT_FALSE(placeholder.isEmpty());
    EXPECT_FALSE(placeholder.contains(QStringLiteral("clipboard"))) << shown(placeholder);
}
