// Prompt building and reply parsing of the language-model taggers.
#include "analysis/llm/ImagePromptGenerator.h"
#include "analysis/llm/ModelSheetTexts.h"
#include "analysis/llm/SystemModelPrompts.h"
#include "analysis/llm/VlmPrompts.h"

#include <gtest/gtest.h>

using namespace kovi::analysis;

namespace {

// Written out here rather than taken from the prompt code, so that changing a single word there
// fails the test.
const QString kVlmOpening = QStringLiteral(
    "You label a visual-inspiration image (screenshot, photo, UI, art) for a personal library.\nLook at the image "
    "first \u2014 it is the only source of truth; the notes below are hints that may be misleading.\n");
const QString kVlmInstructionsStart = QStringLiteral("Reply with ONLY a compact JSON object, no markdown");

// Counts from 1, so the last suffix equals the count: numbered("l", 3) is l1, l2, l3. A list cut
// to 15 entries therefore has to end in l15.
QStringList numbered(const QString& stem, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << stem + QString::number(i);
    return out;
}

} // namespace

// Without evidence the notes vanish together with their headings: one newline separates the
// opening from the instructions, and no spelling section appears.
TEST(VlmPrompt, EmptyEvidenceIsOpeningNewlineAndInstructions)
{
    const QString prompt = vlmInsightsPrompt({}, {}, {}, {});
    EXPECT_TRUE(prompt.startsWith(kVlmOpening + QLatin1Char('\n') + kVlmInstructionsStart));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("captured software interface.")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("Spelling reference")));
}

TEST(VlmPrompt, NotesAreBoundedAndOrdered)
{
    const QString text = QString(1000, QLatin1Char('x'));
    // Every input breaks a bound or has blanks around it: a padded title, 1000 characters of text
    // between blanks, and 20 labels.
    const QString prompt = vlmInsightsPrompt(QStringLiteral(" Tab "), QStringLiteral("  ") + text + QStringLiteral("\n"),
                                             numbered(QStringLiteral("l"), 20), {QStringLiteral("a"), QStringLiteral("b")});
    // The title is passed on untrimmed. Of the two spaces before "Tab" one belongs to the prompt
    // and one to the title, as does the space before the newline.
    const qsizetype titleAt = prompt.indexOf(QStringLiteral("matches the image):  Tab \n"));
    // The text is trimmed first and cut to 600 afterwards. Cutting first would spend two of the
    // 600 places on the leading blanks and leave 598 x's. The newline in the pattern rules out a
    // longer text.
    const qsizetype textAt = prompt.indexOf(QStringLiteral("Text found in the image: ") + QString(600, QLatin1Char('x'))
                                            + QLatin1Char('\n'));
    // The newline right after l15 shows that l16 to l20 were dropped.
    const qsizetype labelsAt = prompt.indexOf(QStringLiteral("(may be wrong): ") + numbered(QStringLiteral("l"), 15).join(QStringLiteral(", ")) + QLatin1Char('\n'));
    // indexOf gives -1 for a missing part, so this chain checks presence as well as order: each
    // position must lie beyond the one before it.
    EXPECT_GT(titleAt, 0);
    EXPECT_GT(textAt, titleAt);
    EXPECT_GT(labelsAt, textAt);
    // The spelling list stands before the reply instructions in this prompt, hence the "Reply
    // with" at the end of the pattern.
    EXPECT_TRUE(prompt.contains(QStringLiteral("use the library spelling: a, b.\nNever add a tag from this list just "
                                               "because it is listed; every tag must describe THIS image.\nReply with")));
}

TEST(VlmReply, StripThinkingSection)
{
    // Everything up to the last closing tag goes, including the "x" between two sections. An
    // opening tag that is never closed takes the rest of the reply with it, and a closing tag
    // without an opening one is still cut off.
    const struct {
        const char* reply;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"<think>a</think>x<think>b</think>{\"y\":1}", "{\"y\":1}"},
        {"<think>never closed", ""},
        {"</think>only close", "only close"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripThinkingSection(QString::fromUtf8(c.reply)), QString::fromUtf8(c.expected)) << c.reply;
}

TEST(VlmReply, ParseRawInsightsTable)
{
    // Text around the object is ignored, and null counts as an absent title or an empty tag list.
    // A wrong type refuses the whole reply, be it a string in place of the list or a number inside
    // it. A reply with an empty summary and no tags is refused, while a single tag is enough
    // without a summary. Two separate objects are not merged.
    const struct {
        const char* reply;
        bool parses;
        const char* title;
        const char* summary;
        QStringList tags;
    } cases[] = {
        {"Sure! {\"title\": \" Login Screen \", \"summary\": \"A form.\", \"tags\": [\"UI\", \"ui\", \"#Form\"]} bye",
         true, "Login Screen", "A form.", {"ui", "form"}},
        {"{\"summary\": \"\", \"tags\": []}", false, "", "", {}},
        {"{\"tags\": [\"poster\"]}", true, "", "", {"poster"}},
        {"{\"title\": \"X\", \"summary\": \"S\", \"tags\": \"one\"}", false, "", "", {}},
        {"{\"title\": null, \"summary\": \"S\", \"tags\": null}", true, "", "S", {}},
        {"no json here", false, "", "", {}},
        {"} backwards {", false, "", "", {}},
        {"{\"summary\": \"S\"} and {\"tags\": []}", false, "", "", {}},
        {"{\"summary\": \"S\", \"tags\": [1]}", false, "", "", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRawInsights(QString::fromUtf8(c.reply));
        // An assertion rather than an expectation: once it holds, a missing result can only belong
        // to a case that expects none, and the loop skips that case before anything is
        // dereferenced.
        ASSERT_EQ(parsed.has_value(), c.parses) << c.reply;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->title, QString::fromUtf8(c.title)) << c.reply;
        EXPECT_EQ(parsed->summary, QString::fromUtf8(c.summary)) << c.reply;
        EXPECT_EQ(parsed->tags, c.tags) << c.reply;
    }
}

TEST(VlmReply, RunawayTitleIsCapped)
{
    // The two-argument arg() fills both places in one pass, so the inserted text is not itself
    // searched for place markers.
    const QString reply = QStringLiteral("{\"title\": \"%1\", \"summary\": \"s\", \"tags\": [\"%2\"]}")
                              .arg(QString(5000, QLatin1Char('t')), QString(500, QLatin1Char('g')));
    const auto parsed = parseRawInsights(reply);
    ASSERT_TRUE(parsed);
    // Overlong values are shortened, not refused. Equality with the limit also shows that nothing
    // shorter than the permitted length was kept.
    EXPECT_EQ(parsed->title.size(), kMaxTitleLength);
    // value(0) gives an empty string if the list is empty, so a lost tag shows as a failed
    // comparison instead of an out-of-range access.
    EXPECT_EQ(parsed->tags.value(0).size(), kMaxTagLength);
}

TEST(VlmReply, CleanImagePromptTable)
{
    // Wrappers are peeled from the outside in: the thinking section, the code fence, then blanks
    // and quotes in turn, until the second case has nothing left. Quotes inside the text stay
    // because they don't enclose it.
    const struct {
        const char* reply;
        const char* expected;
    } cases[] = {
        {"```\n\"a moody poster, neon\"\n```", "a moody poster, neon"},
        {"  ' \" '  ", ""},
        {"<think>hm</think>  'quoted'", "quoted"},
        {"inner \"quotes\" stay", "inner \"quotes\" stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanImagePromptReply(QString::fromUtf8(c.reply)), QString::fromUtf8(c.expected)) << c.reply;
}

TEST(NormalizeTags, CleansDeduplicatesAndCaps)
{
    // "#UI_Design" loses its mark, turns its underscore into a space and becomes lower case, which
    // makes it equal to the second tag. The first occurrence sets the order, and the blank tag is
    // dropped.
    EXPECT_EQ(normalizeTags({QStringLiteral("#UI_Design"), QStringLiteral("ui design"), QStringLiteral("  "),
                             QStringLiteral("Dashboard ")}),
              (QStringList{QStringLiteral("ui design"), QStringLiteral("dashboard")}));
    // Fourteen distinct tags are cut to the first ten, in their given order.
    EXPECT_EQ(normalizeTags(numbered(QStringLiteral("t"), 14)), numbered(QStringLiteral("t"), 10));
    EXPECT_TRUE(normalizeTags({QStringLiteral("###"), QStringLiteral("#")}).isEmpty());
    // Blanks inside a tag are not collapsed, unlike those at its ends.
    EXPECT_EQ(normalizeTags({QStringLiteral("a  b")}), QStringList{QStringLiteral("a  b")});
}

TEST(SystemPrompt, EvidenceFallbacksAndBounds)
{
    InsightsEvidence evidence;
    // Text made only of blanks counts as no text, so the prompt says "none" just as it does for
    // the absent labels.
    evidence.recognizedText = QStringLiteral(" \n ");
    QString prompt = evidenceInsightsPrompt(evidence);
    EXPECT_TRUE(prompt.contains(QStringLiteral("Saved title: untitled\nDetected objects/scenes: none\nText found in "
                                               "the image (OCR): none\n\n")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("Spelling reference")));

    // A blank title is not replaced by "untitled", unlike an unset one. The three spaces expected
    // below are the prompt's own space and these two.
    evidence.title = QStringLiteral("  ");
    evidence.labels = numbered(QStringLiteral("l"), 20);
    evidence.recognizedText = QString(1000, QLatin1Char('o'));
    evidence.vocabulary = {QStringLiteral("poster"), QStringLiteral("ui design")};
    prompt = visionInsightsPrompt(evidence);
    EXPECT_TRUE(prompt.contains(QStringLiteral("Saved title:   \nDetected objects/scenes (hint): ")
                                + numbered(QStringLiteral("l"), 15).join(QStringLiteral(", ")) + QLatin1Char('\n')));
    // This prompt allows 800 characters of text, where the one from vlmInsightsPrompt allows 600.
    // The limits are separate, so changing one must not move the other.
    EXPECT_TRUE(prompt.contains(QStringLiteral("(OCR, hint): ") + QString(800, QLatin1Char('o')) + QStringLiteral("\n\n")));
    // Here the spelling section closes the prompt, with a last sentence worded differently from
    // the one in vlmInsightsPrompt.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("use the library spelling: poster, ui design.\nNever add a tag from "
                                               "this list just because it is listed; every tag must be supported by "
                                               "what you see.")));
}

TEST(SystemPrompt, NotePromptCarriesTrimmedCutText)
{
    // Trimmed before it is cut: 1600 characters after the blanks give a full 1500, with the
    // instructions following after an empty line.
    const QString prompt = noteInsightsPrompt(QStringLiteral("\n ") + QString(1600, QLatin1Char('n')));
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("A user wrote a note in their visual-inspiration library. Its full "
                                                 "text:\n\n")
                                  + QString(1500, QLatin1Char('n')) + QStringLiteral("\n\nWrite one concise")));
    // Commas, hyphens, repeated blanks and a final exclamation mark separate words without
    // producing empty ones, so "two-three" counts as two.
    EXPECT_EQ(splitIntoWords(QStringLiteral("one, two-three  four!")).size(), 4);
}

TEST(ImagePrompt, SystemPromptFallbacksAndTextCut)
{
    ImagePromptClip clip;
    // Compared as a whole, so this fixes the fallback of every metadata line and the closing
    // instruction at once.
    EXPECT_EQ(imagePromptText(clip),
              QStringLiteral("A user saved a visual-inspiration image. Known metadata:\nTitle: untitled\nSummary: "
                             "none\nTags: none\nDominant colors (hex): unknown\nText visible in the image: none\n\n"
                             "Write one detailed prompt for an AI image generator that would recreate an image like "
                             "this: subject, composition, style, medium, color palette, lighting, mood."));
    // 700 characters are cut to 500 here, a third limit for recognized text beside the 600 and 800
    // of the tagging prompts.
    clip.recognizedText = QString(700, QLatin1Char('r'));
    clip.tagTitles = {QStringLiteral("poster"), QStringLiteral("neon")};
    clip.paletteHexes = {QStringLiteral("#FF0000")};
    const QString prompt = imagePromptText(clip);
    EXPECT_TRUE(prompt.contains(QStringLiteral("Tags: poster, neon\nDominant colors (hex): #FF0000\nText visible in "
                                               "the image: ")
                                + QString(500, QLatin1Char('r')) + QStringLiteral("\n\n")));
}

TEST(ModelSheets, TextsFollowState)
{
    // The percentage is cut off, not rounded: 42.6 shows as 42%.
    EXPECT_EQ(downloadingLabel(0.426), QStringLiteral("Downloading\u2026 42%"));
    EXPECT_EQ(downloadingLabel(0), QStringLiteral("Downloading\u2026 0%"));
    EXPECT_EQ(downloadButtonText(BetterTagsContext::settings, QStringLiteral("~3 GB")), QStringLiteral("Download (~3 GB)"));
    // In onboarding the size is left out of the button text, although it is passed in.
    EXPECT_EQ(downloadButtonText(BetterTagsContext::onboarding, QStringLiteral("~3 GB")),
              QStringLiteral("Download Advanced Visual Tagging"));
    // The two contexts differ only in the capital A of "Again", so the texts must not be merged
    // into one.
    EXPECT_EQ(retryButtonText(BetterTagsContext::settings), QStringLiteral("Try again"));
    EXPECT_EQ(retryButtonText(BetterTagsContext::onboarding), QStringLiteral("Try Again"));
    EXPECT_EQ(modelSizeLabel(true, QStringLiteral("~3 GB")), QStringLiteral("Downloaded \u00b7 ~3 GB"));
    EXPECT_EQ(modelSizeLabel(false, QStringLiteral("~3 GB")), QStringLiteral("One-time download, ~3 GB"));
    // Sizes use decimal units. With 1024-based ones the same counts would read about 1.4 and 2.8.
    EXPECT_EQ(byteCountsText(1'500'000'000, 3'000'000'000), QStringLiteral("1.5 GB / 3.0 GB"));
    const OfferTexts ready = offerTexts(true, QStringLiteral("~3 GB"));
    EXPECT_EQ(ready.title, QStringLiteral("Visual model is ready"));
    EXPECT_EQ(ready.sizeRow, QStringLiteral("Installed and ready"));
    const OfferTexts offer = offerTexts(false, QStringLiteral("~3 GB"));
    EXPECT_EQ(offer.badgeSymbol, QStringLiteral("sparkles"));
    EXPECT_EQ(offer.sizeRow, QStringLiteral("One-time download, ~3 GB"));
}
