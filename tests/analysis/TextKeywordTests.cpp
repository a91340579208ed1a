// The rules a text's keywords are chosen by, each on the smallest text that
// shows it, through the real dictionary.
#include "AnalyzerFixture.h"
#include "analysis/CodeText.h"
#include "analysis/TextKeywords.h"
#include "store/ClipModel.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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
        {"From: Greenhouse Supplies\nTo: Petra\nSubject: Order shipped\n\nDear Ms Winter,\n\nyour seed trays are on "
         "the way.\n\nThank you for shopping with us\nGreenhouse Supplies",
         "Order shipped", "your seed trays are on the way"},
        {"To: Tom\nFrom: Ana\n\nHey Tom, the tent is dry again.\n\nCheers,\nAna", "", "the tent is dry again"},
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
        for (const char* greetingOrThanks : {"Dear", "Winter", "Hey", "Tom,", "Thank you", "shopping", "Supplies"})
            EXPECT_FALSE(body.contains(QLatin1String(greetingOrThanks))) << greetingOrThanks << " in " << body.toStdString();
    }
    // A letter without headers: its greeting on a line of its own, a
    // sign-off below. A first line with a comma is no greeting without one.
    const QString letter = QStringLiteral("Darling,\n\nthe roses are in bloom.\n\nLove,\nMum");
    const QString body = analysis::withoutMailHeaders(letter);
    EXPECT_FALSE(body.contains(QLatin1String("Darling")));
    EXPECT_FALSE(body.contains(QLatin1String("Mum")));
    EXPECT_TRUE(body.contains(QLatin1String("the roses are in bloom")));
    const QString list = QStringLiteral("Tomatoes, basil,\nmint and chives by the door.");
    EXPECT_EQ(analysis::withoutMailHeaders(list), list);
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

// Fresh texts for each way a word is there without naming what the text is
// about: a unit that measures or counts, a word that says nothing in its
// plural, a noun used as a verb, a rating, an idiom, the verbs and
// adjectives of a sign, the greeting and thanks of a letter; and the subject
// a text names in its opening sentence and again later, which is a keyword
// even where the dictionary reads the word as a verb or an adjective.
TEST(TextKeywords, OnlyWordsThatNameWhatATextIsAboutAreItsKeywords)
{
    if (!haveDictionary())
        GTEST_SKIP() << "wordnet-base is not installed";
    const analysis::TextAnalysis& text = test::dictionaryTextAnalysis();
    const struct {
        const char* title;
        const char* text;
        QStringList holds;
        QStringList never;
        int limit = analysis::kTextKeywordTags;
        QString first = {}; // the first keyword, where the text names its subject
    } cases[] = {
        // Units of length, weight, volume, time, money and data.
        {"", "We cycled sixty kilometres along the canal and stopped after ten miles for coffee by a lock.",
         {"canal", "coffee"}, {"kilometre", "kilometer", "mile"}},
        {"", "Stir three tablespoons of sugar and half a cup of milk into the batter, then two ounces of butter and "
             "a pound of plums.",
         {"sugar", "milk", "plum"}, {"tablespoon", "cup", "ounce", "pound"}},
        {"", "The rug is nine feet by twelve feet, the hallway runner four yards; the fitter measured every inch.",
         {"rug"}, {"foot", "feet", "yard", "inch"}},
        {"", "Tickets cost forty euros, about forty-five dollars, and the hostel wants ten pounds a night.",
         {"ticket", "hostel"}, {"euro", "dollar", "pound"}},
        {"", "The backup needs two terabytes; each video is several gigabytes and every thumbnail a few kilobytes.",
         {"backup", "video", "thumbnail"}, {"terabyte", "gigabyte", "kilobyte"}},
        {"", "The crossing takes ninety minutes, the bus another hour, and we stay two fortnights on the island.",
         {"bus", "island"}, {"minute", "hour", "fortnight"}},
        // A word that says nothing, in its plural too.
        {"Things I packed", "A rain jacket, the camping stove and a paperback for the train.", {"stove"},
         {"things", "thing"}},
        {"", "Items in the attic: a sewing machine, two lamps and the old gramophone. Three items are broken.",
         {"attic", "gramophone"}, {"items", "item"}},
        {"", "People at the allotment swap seeds. Some people grow giant pumpkins, other people only beans.",
         {"allotment", "pumpkin"}, {"people", "person"}},
        // Nouns used as verbs, ratings and idioms.
        {"", "My grandfather's watch still works; the winder works again since the jeweller oiled it.",
         {"winder", "jeweller"}, {"works", "work"}},
        {"", "Roll out the pastry, then dimple it with a fork so that the base bakes flat.", {"pastry", "fork"},
         {"dimple"}},
        {"", "The drawer slides into the desk and the hinge lasts for years. It slides smoothly.", {"drawer", "hinge"},
         {"slide", "last"}},
        {"", "The keyboard works well out of the box. Three stars, because the cable is short.", {"keyboard", "cable"},
         {"work", "works", "box", "star"}},
        {"", "Two stars. The blender is loud, the jug cracked in a week and the lid leaks.", {"blender", "jug"},
         {"star", "week"}},
        {"", "The choir learnt the psalm by heart and sang it in front of the altar.", {"choir", "psalm", "altar"},
         {"heart", "front"}},
        // Signs: their verbs and adjectives, in capitals.
        {"", "NO PARKING\nKEEP ENTRANCE CLEAR", {"entrance"}, {"keep", "clear"}, analysis::kImageTextKeywordTags},
        {"", "STORE BELOW 25°C\nKEEP DRY\nKEEP AWAY FROM SUNLIGHT", {"sunlight"}, {"store", "keep", "dry"},
         analysis::kImageTextKeywordTags},
        {"", "PLEASE DO NOT BLOCK THE GATE\nDELIVERIES AT THE FRONT", {"gate", "delivery"}, {"block", "front"},
         analysis::kImageTextKeywordTags},
        {"", "ICE CREAM\nSTAY COOL\nOPENING HOURS 10-18", {"ice cream"}, {"cool", "opening", "hour"},
         analysis::kImageTextKeywordTags},
        {"", "CAUTION\nWET FLOOR", {"floor"}, {"wet"}, analysis::kImageTextKeywordTags},
        {"", "DO NOT FEED THE SWANS\nKEEP DOGS ON A LEAD", {"swan", "dog"}, {"keep", "feed"},
         analysis::kImageTextKeywordTags},
        // A letter's greeting and its thanks.
        {"", "From: Harbour Plumbing <jobs@plumbing.example>\nTo: Jonas Berg\nSubject: Boiler service\n\nHi Jonas,\n\n"
             "the engineer serviced the boiler and replaced the pressure valve.\n\nThank you for choosing us\n"
             "Best wishes,\nHarbour Plumbing",
         {"boiler", "engineer", "valve"}, {"jonas", "choosing", "plumbing"}},
        {"", "From: Lakeside Hotel\nTo: guest@example.org\nSubject: Your stay\n\nDear guest,\n\nyour room with a view "
             "of the lake is ready from two o'clock; breakfast is served on the terrace.\n\nThank you for staying "
             "with us!\nThe Lakeside Team",
         {"room", "lake", "terrace"}, {"guest", "staying", "team"}},
        {"", "Dear Mr Okafor,\n\nthe tailor has shortened the trousers and the jacket sleeves.\n\nKind regards,\n"
             "Ruth",
         {"jacket", "trouser"}, {"okafor", "ruth"}},
        {"", "From: Sam\nTo: Alex\nSubject: Tonight\n\nSweetheart,\n\nthe oven timer broke, so pick up pizza on the "
             "way home.\n\nLove,\nSam",
         {"oven", "pizza"}, {"sweetheart", "sam"}},
        // The subject its opening sentence names and the text names again.
        {"", "This blender replaced my old one. The blender crushes ice in seconds and cleans itself.", {"blender"},
         {"second"}, analysis::kTextKeywordTags, "blender"},
        {"", "A thriller set on a night ferry. The thriller drags in the middle but the twist is worth it.",
         {"thriller"}, {}, analysis::kTextKeywordTags, "thriller"},
        {"", "A lemon drizzle for the bake sale. Zest two lemons, beat butter and sugar, and pour the drizzle over "
             "the warm sponge.",
         {"drizzle", "lemon"}, {}, analysis::kTextKeywordTags, "drizzle"},
        {"", "A rhubarb crumble for Sunday lunch. Chop the rhubarb, rub the butter into the flour and bake the crumble "
             "until golden.",
         {"crumble", "rhubarb"}, {"sunday"}, analysis::kTextKeywordTags, "crumble"},
        {"", "The headphones arrived on Monday. These headphones fold flat and the pads feel soft.",
         {"headphone"}, {"monday"}, analysis::kTextKeywordTags, "headphone"},
        {"", "Our walk started at the harbour. The walk took us past the cliffs to the lighthouse.", {"walk"}, {},
         analysis::kTextKeywordTags, "walk"},
    };
    for (const auto& c : cases) {
        const QStringList keywords =
            analysis::keywordNouns(text, QString::fromUtf8(c.text), QString(), QString::fromUtf8(c.title), c.limit);
        EXPECT_LE(keywords.size(), c.limit) << c.text;
        if (!c.first.isEmpty())
            EXPECT_EQ(keywords.value(0), c.first) << shown(keywords) << " of " << c.text;
        for (const QString& word : c.holds)
            EXPECT_TRUE(keywords.contains(word)) << word.toStdString() << " in " << shown(keywords) << " of " << c.text;
        for (const QString& word : c.never)
            EXPECT_FALSE(keywords.contains(word)) << word.toStdString() << " in " << shown(keywords) << " of " << c.text;
    }
}

// Units by the dictionary's own hierarchy: the commonest sense decides, and
// a counted word is a unit in any of its senses.
TEST(TextKeywords, TheDictionaryKnowsItsUnits)
{
    if (!haveDictionary())
        GTEST_SKIP() << "wordnet-base is not installed";
    const WordNetAnalyzer& dictionary = test::dictionary();
    for (const char* unit : {"metre", "mile", "ounce", "gallon", "minute", "euro", "dollar", "byte", "gigabyte", "tablespoon"})
        EXPECT_TRUE(dictionary.namesUnit(QString::fromLatin1(unit), false)) << unit;
    for (const char* unit : {"cup", "foot", "week", "glass"})
        EXPECT_TRUE(dictionary.namesUnit(QString::fromLatin1(unit), true)) << unit;
    for (const char* thing : {"cup", "foot", "glass", "lake", "pancake", "star"})
        EXPECT_FALSE(dictionary.namesUnit(QString::fromLatin1(thing), false)) << thing;
    EXPECT_FALSE(dictionary.namesUnit(QStringLiteral("lake"), true));
    EXPECT_FALSE(WordNetAnalyzer(QStringLiteral("/nonexistent")).namesUnit(QStringLiteral("mile"), false));
}

// A small dictionary: a line of data.noun is trusted only where it begins
// with its own offset, and the walk up its hypernyms ends at a cycle.
TEST(TextKeywords, UnitsAreReadOnlyFromLinesThatAreWhereTheIndexSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Synsets at their byte offsets: the root, a unit under it, a thing of
    // its own, and two that are each other's hypernym.
    QByteArray data = "  licence header line\n";
    const auto synset = [&](const char* word, const QList<qsizetype>& hypernyms) {
        const qsizetype at = data.size();
        QByteArray line = QByteArray::number(at).rightJustified(8, '0') + " 23 n 01 " + word + " 0 "
            + QByteArray::number(hypernyms.size()).rightJustified(3, '0');
        for (qsizetype h : hypernyms)
            line += " @ " + QByteArray::number(h).rightJustified(8, '0') + " n 0000";
        data += line + " | a gloss\n";
        return at;
    };
    const qsizetype root = synset("unit_of_measurement", {});
    const qsizetype furlong = synset("furlong", {root});
    const qsizetype pebble = synset("pebble", {});
    // A forward reference is fine: offsets are positions, known here ahead.
    const qsizetype loopA = data.size();
    synset("loop_a", {loopA + 58}); // the next line, whose length is fixed
    const qsizetype loopB = synset("loop_b", {loopA});
    ASSERT_EQ(loopB, loopA + 58);
    const auto offset = [](qsizetype at) { return QByteArray::number(at).rightJustified(8, '0'); };
    QByteArray index = "  licence header line\n";
    index += "furlong n 1 1 @ 1 0 " + offset(furlong) + "\n";
    index += "loop_a n 1 1 @ 1 0 " + offset(loopA) + "\n";
    index += "pebble n 1 0 1 0 " + offset(pebble) + "\n";
    index += "stray n 1 0 1 0 " + offset(furlong + 3) + "\n"; // inside another line
    index += "unit_of_measurement n 1 0 1 0 " + offset(root) + "\n";
    for (const auto& [name, bytes] : {std::pair{"index.noun", index}, std::pair{"data.noun", data}}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const WordNetAnalyzer dictionary(dir.path());
    EXPECT_TRUE(dictionary.namesUnit(QStringLiteral("furlong"), false));
    EXPECT_FALSE(dictionary.namesUnit(QStringLiteral("pebble"), true));
    EXPECT_FALSE(dictionary.namesUnit(QStringLiteral("stray"), true));
    EXPECT_FALSE(dictionary.namesUnit(QStringLiteral("loop_a"), true));
    EXPECT_FALSE(dictionary.namesUnit(QStringLiteral("nothing"), true));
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
