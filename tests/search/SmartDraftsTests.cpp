/*
 * Checks how typed text becomes search chips and how chips become a stored query. Typed text goes
 * through the candidate readings, the best of which the parser takes in turn, while a finished
 * search is split into chips directly. The fixture supplies one fixed moment, one calendar and one
 * tag cache, so relative dates read the same on every run. The last test covers the site list that
 * such readings can draw on, with its order and its lifetime under a fake clock.
 */
#include "SearchFixture.h"
#include "search/SmartDrafts.h"

#include <QTimeZone>

using namespace kovi;
using namespace kovi::search;

class SmartDraftsTest : public test::SearchTest {
protected:
    DraftContext draft(const QStringList& hosts = {})
    {
        // Noon UTC on a fixed Tuesday, so phrases such as "last week" don't depend on the day or
        // the time zone of the machine.
        return DraftContext{ctx(), tags, hosts, QDateTime(QDate(2026, 3, 17), QTime(12, 0), Qt::UTC), Calendar("en_US", "UTC")};
    }
    static QStringList ids(const QList<SmartDraftChip>& chips)
    {
        QStringList out;
        for (const auto& c : chips)
            out << c.id();
        return out;
    }
    // One cache serves a whole test, so TagProposals also shows that a tag saved after the first
    // look-up is still found.
    TagLemmaCache tags{analyzer};
};

TEST_F(SmartDraftsTest, ChipsFromASearch)
{
    const auto kind = SearchToken::kind(store::KindFilter::Video);
    // The token leads, then the words in typed order, and the second "red" adds no chip.
    EXPECT_EQ(ids(draftChips("red red car", {kind})), (QStringList{"kind-video", "text-red", "text-car"}));
    EXPECT_EQ(SmartDraftChip::text("Red").id(), QStringLiteral("text-Red"));
    // Case counts in both the id and equality, so "Red" and "red" are two different text chips.
    EXPECT_FALSE(SmartDraftChip::text("Red") == SmartDraftChip::text("red"));
    EXPECT_EQ(SmartDraftChip::text("sea").displayText(), QStringLiteral("\u201Csea\u201D"));
    EXPECT_EQ(SmartDraftChip::token(kind).label(), QStringLiteral("Video"));
    EXPECT_EQ(SmartDraftChip::token(kind).iconName(), QStringLiteral("play.rectangle"));
    EXPECT_EQ(SmartDraftChip::token(SearchToken::source("a.com")).iconName(), QStringLiteral("globe"));

    auto* tag = newTag("Street");
    save();
    // Chips are given out of order on purpose: tags and kinds go to their own lists, and the text
    // chips on either side of the kind are joined with one space.
    const auto query = draftQuery({SmartDraftChip::token(SearchToken::tag(tag->objectID(), "Street")), SmartDraftChip::text("blue"),
                                   SmartDraftChip::token(kind), SmartDraftChip::text("car")});
    EXPECT_EQ(query.tags, QStringList{"Street"});
    EXPECT_EQ(query.kinds, QStringList{"video"});
    EXPECT_EQ(query.text, QStringLiteral("blue car"));
}

TEST_F(SmartDraftsTest, ReadingsOfTypedText)
{
    auto d = draft();
    EXPECT_TRUE(draftCandidates(" \t ", d).isEmpty());
    const auto readings = draftCandidates("  photos   last week  ", d);
    // The date phrase comes first, then the kind, then the whole text with its outer spaces cut
    // and inner runs reduced to one.
    ASSERT_EQ(readings.size(), 3);
    EXPECT_EQ(readings[0].matchedPhrase, QStringLiteral("last week"));
    EXPECT_EQ(readings[1].id(), QStringLiteral("kind-image"));
    EXPECT_EQ(readings[2].id(), QStringLiteral("text-photos last week"));

    // The phrase is found despite its capitals and double space. Text without the phrase still
    // gets its spaces reduced, as the next check shows.
    EXPECT_EQ(textRemovingMatchedPhrase("Last  Week photos", readings[0]), QStringLiteral("photos"));
    EXPECT_EQ(textRemovingMatchedPhrase("a   b", readings[0]), QStringLiteral("a b"));
}

TEST_F(SmartDraftsTest, TagProposals)
{
    auto* cat = newTag("cat");
    save();
    auto d = draft();
    // No tag "cats": reached through the lemma.
    auto proposal = draftTagProposal("cats", d);
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->searchToken()->objectID(), cat->objectID());
    // "cats" now equals a title apart from case, and that beats the lemma route to "cat".
    auto* cats = newTag("Cats");
    save();
    EXPECT_EQ(draftTagProposal("cats", d)->searchToken()->objectID(), cats->objectID());
    // A first lemma of two letters gets no prefix look-up.
    EXPECT_FALSE(draftTagProposal("ox", d));
}

TEST_F(SmartDraftsTest, ParsingWholeTexts)
{
    auto d = draft({"moodboard.example.com"});
    // "from" leaves no chip, and "moodboard" is enough to name the whole host.
    EXPECT_EQ(ids(draftChipsParsing("pdf from moodboard sunset", d)),
              (QStringList{"kind-pdf", "source-moodboard.example.com", "text-sunset"}));
    // A word that only begins a site's name stays text; the site is offered last.
    EXPECT_EQ(ids(draftChipsParsing("mood photos", d)), (QStringList{"kind-image", "text-mood"}));
    const auto readings = draftCandidates("mood", d);
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[0].id(), QStringLiteral("text-mood"));
    EXPECT_EQ(readings[1].id(), QStringLiteral("source-moodboard.example.com"));
    // Eight passes at most: the ninth reading is never taken.
    const auto chips = draftChipsParsing("today yesterday 2020 2021 2022 2023 2024 2025 photos", d);
    EXPECT_EQ(chips.size(), 8);
    EXPECT_FALSE(ids(chips).contains("kind-image"));
}

TEST_F(SmartDraftsTest, KnownHostsAreCachedForTwoMinutes)
{
    newClip("a")->setSourceURL("https://www.Example.com/1");
    newClip("b")->setSourceURL("https://example.com/2");
    newClip("c")->setSourceURL("https://other.org/3");
    save();
    KnownSourceHosts known(clock);
    EXPECT_EQ(known.hosts(ctx()), (QStringList{"example.com", "other.org"}));
    newClip("d")->setSourceURL("https://new.net/1");
    newClip("e")->setSourceURL("https://new.net/2");
    newClip("f")->setSourceURL("https://new.net/3");
    save();
    // After 60 s the old list still stands, although new.net is saved. At exactly 120 s it is read
    // again, and new.net leads with three clips against two and one.
    clock.advance(60'000);
    EXPECT_EQ(known.hosts(ctx()).size(), 2);
    clock.advance(60'000);
    EXPECT_EQ(known.hosts(ctx()), (QStringList{"new.net", "example.com", "other.org"}));
}
