/*
 * Checks which clips a set of search tokens lets through. One small library is built, then each
 * row of a table makes a filter from its tokens and compares the titles of the accepted clips.
 * Expected titles follow the order of the clip list, so a row fails on a wrong order as well as on
 * a wrong clip.
 */
#include "search/TokenFilter.h"
#include "store/StoreFixture.h"

using namespace kovi;
using namespace kovi::search;

class TokenFilterTest : public test::StoreTest {};

TEST_F(TokenFilterTest, CombinesTokenGroups)
{
    auto* red = newTag("red");
    auto* blue = newTag("blue");
    auto* board = newCollection("Board");
    auto* sub = newCollection("Sub", board);
    auto* both = newClip("both");
    both->addTag(red);
    both->addTag(blue);
    both->setSourceURL("https://www.Example.com/a");
    // Carries one of the two tags and sits only in the sub-collection, so it separates AND from OR
    // and shows that the parent reaches down.
    auto* redOnly = newClip("red only");
    redOnly->addTag(red);
    redOnly->setSourceURL("https://other.org/b");
    redOnly->addToCollection(sub);
    auto* note = newClip("note");
    note->setKind(store::ClipKind::Note);
    note->setSourceURL("https://old.reddit.com/r/a");
    auto* pdf = newClip("pdf");
    pdf->setDocumentFileName("a.pdf");
    pdf->setSourceURL("https://notreddit.com/b");
    auto* gone = newTag("gone");
    save();
    // The id is taken before the tag is deleted, so its token points to an object that is gone.
    const os::ObjectID goneID = gone->objectID();
    ctx().deleteObject(gone);
    save();

    const QList<store::Clip*> clips = {both, redOnly, note, pdf};
    auto accepted = [&](const QList<SearchToken>& tokens) {
        const TokenFilter f = TokenFilter::make(tokens, ctx());
        QStringList out;
        for (store::Clip* c : clips)
            if (f.accepts(*c))
                out << *c->title();
        return out;
    };
    using store::KindFilter;
    // The note's own creation time serves as the end of one range and the start of the next. The
    // date rows need the first two clips to be older than the note and the pdf to be no older.
    const QDateTime boundary = *note->createdAt();
    const struct {
        const char* name;
        QList<SearchToken> tokens;
        QStringList expected;
    } cases[] = {
        {"no tokens", {}, {"both", "red only", "note", "pdf"}},
        {"tags combine with AND", {SearchToken::tag(red->objectID(), "red"), SearchToken::tag(blue->objectID(), "blue")}, {"both"}},
        {"collection includes its sub-collections", {SearchToken::collection(board->objectID(), "Board")}, {"red only"}},
        {"sources combine with OR, normalised", {SearchToken::source("WWW.EXAMPLE.COM"), SearchToken::source("other.org")},
         {"both", "red only"}},
        {"a site takes its subdomains, never a site sharing its suffix", {SearchToken::source("reddit.com")}, {"note"}},
        {"a subdomain is its own", {SearchToken::source("old.reddit.com")}, {"note"}},
        {"kinds combine with OR", {SearchToken::kind(KindFilter::Note), SearchToken::kind(KindFilter::Pdf)}, {"note", "pdf"}},
        {"a deleted tag matches nothing", {SearchToken::tag(goneID, "gone")}, {}},
        // Half-open: the note created exactly at the end belongs to the next range.
        {"date range end is excluded",
         {SearchToken::dateRange("before", DateInterval{boundary.addDays(-1), boundary})}, {"both", "red only"}},
        {"date range start is included",
         {SearchToken::dateRange("from", DateInterval{boundary, boundary.addDays(1)})}, {"note", "pdf"}},
    };
    // The row's name is printed on failure, as the loop gives the same source line for each row.
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.tokens), c.expected) << c.name;
}
