/*
 * Builds the text sent to a language model and tidies what comes back. The prompt functions put a
 * clip's title, labels, recognized text and library tags, or a note's text, into fixed wording,
 * with most inputs cut to a limit first. The instruction functions and the schema are constant and
 * accompany such a prompt. On the way back, boundedInsights() cuts title and summary to length and
 * passes the tags through normalizeTags(). No state is kept between calls.
 */
#include "SystemModelPrompts.h"

#include "TextCut.h"

#include <QJsonArray>

namespace kovi::analysis {

namespace {

constexpr int kMaxLabels = 15;
constexpr int kMaxEvidenceChars = 800;
constexpr int kMaxNoteChars = 1500;

const QString kSpellingOpening = QStringLiteral(
    "\nSpelling reference: when a tag you already decided on means the same as one of these existing library "
    "tags, use the library spelling: ");

QString titleText(const QString& title) { return title.isEmpty() ? QStringLiteral("untitled") : title; }

QString labelText(const QStringList& labels)
{
    // Only the first 15 labels are used, so the caller's order decides which ones the model sees.
    // "none" keeps the line from ending in nothing.
    return labels.isEmpty() ? QStringLiteral("none") : labels.mid(0, kMaxLabels).join(QStringLiteral(", "));
}

QString evidenceText(const QString& recognized)
{
    // Trimming before the cut keeps leading blanks from using up the 800 characters, and lets text
    // made only of blanks become "none".
    const QString text = firstCharacters(recognized.trimmed(), kMaxEvidenceChars);
    return text.isEmpty() ? QStringLiteral("none") : text;
}

// The caller's closing ends the last sentence, which breaks off after "supported by", so each
// prompt names its own kind of evidence. The vocabulary is not shortened here; its length goes
// straight into the prompt.
QString spellingReference(const QStringList& vocabulary, const QString& closing)
{
    if (vocabulary.isEmpty())
        return {};
    return kSpellingOpening + vocabulary.join(QStringLiteral(", ")) + QStringLiteral(".\nNever add a tag from this "
                                                                                      "list just because it is "
                                                                                      "listed; every tag must be "
                                                                                      "supported by ")
           + closing;
}

} // namespace

// Brings tags to one spelling and keeps the first ten different ones, in their order.
// "#Smart_Home" becomes "smart home", and a later "smart home" is then dropped as a duplicate.
QStringList normalizeTags(const QStringList& tags)
{
    QStringList kept;
    for (const QString& tag : tags) {
        QString cleaned = tag.toLower();
        cleaned.replace(QLatin1Char('_'), QLatin1Char(' '));
        // Removes the sign wherever it stands, not just in front: "c#" becomes "c".
        cleaned.remove(QLatin1Char('#'));
        // Has to follow the two replacements, which can leave blanks at the ends: "_ui_" turns
        // into " ui " and only then into "ui".
        cleaned = cleaned.trimmed();
        // The second trim removes a blank left at the end when the cut falls just after a word.
        cleaned = firstCharacters(cleaned, kMaxTagLength).trimmed();
        if (cleaned.isEmpty() || kept.contains(cleaned))
            continue;
        kept.append(cleaned);
        // Counted after empty tags and duplicates are dropped, so tags further down the list can
        // still fill the ten places.
        if (kept.size() == 10)
            break;
    }
    return kept;
}

// Title and summary are only cut, not trimmed or checked for being empty; the tags may come out as
// an empty list.
ClipInsights boundedInsights(ClipInsights insights)
{
    insights.title = firstCharacters(insights.title, kMaxTitleLength);
    insights.summary = firstCharacters(insights.summary, kMaxSummaryLength);
    insights.tags = normalizeTags(insights.tags);
    return insights;
}

// For a model that is given the image: title, labels and recognized text are presented as hints
// that rank below what it sees. The library's tags come last, after the task, so they act as a
// spelling aid and not as evidence.
QString visionInsightsPrompt(const InsightsEvidence& e)
{
    return QStringLiteral(
               "A user saved this image to their visual-inspiration library. Look at the image first \u2014\nit is "
               "the primary evidence. The hints below come from OCR and an object classifier and\nmay be noisy or "
               "incomplete; the saved title is often unrelated browser-tab text or a\nfilename, so ignore it unless "
               "it clearly matches what you see.\nSaved title: ")
           + titleText(e.title) + QStringLiteral("\nDetected objects/scenes (hint): ") + labelText(e.labels)
           + QStringLiteral("\nText found in the image (OCR, hint): ") + evidenceText(e.recognizedText)
           + QStringLiteral(
               "\n\nWrite a short Title-Case title (2 to 5 words) naming what this is, a one-sentence\nsummary of "
               "what the image shows, and 5 to 10 contextual tags a designer would\nsearch by (content type, "
               "subject, style/mood, medium, topic). Tag what you can\nactually see \u2014 fewer correct tags beat "
               "more speculative ones. Do not tag colours;\nthey are added separately.\nAvoid generic tags like "
               "\"image\", \"photo\", \"device\" or \"person\" on their own.\nOnly use words like \"screenshot\", "
               "\"ui\" or \"dashboard\" when the image shows a captured software interface.")
           + spellingReference(e.vocabulary, QStringLiteral("what you see."));
}

// The counterpart of visionInsightsPrompt() for a model without the image. Here the recognized
// text and the labels are the evidence themselves, so the wording no longer calls them hints. A
// change to the shared rules, such as the tag count or the generic tags to avoid, has to be made
// in both.
QString evidenceInsightsPrompt(const InsightsEvidence& e)
{
    return QStringLiteral(
               "A user saved a visual-inspiration image to their library. You cannot see the image \u2014\nonly "
               "this evidence. The OCR text and detected objects are the reliable signals; the\nsaved title is "
               "often unrelated browser-tab text or a filename, so ignore it unless\nit clearly matches the "
               "rest.\nSaved title: ")
           + titleText(e.title) + QStringLiteral("\nDetected objects/scenes: ") + labelText(e.labels)
           + QStringLiteral("\nText found in the image (OCR): ") + evidenceText(e.recognizedText)
           + QStringLiteral(
               "\n\nWrite a short Title-Case title (2 to 5 words) naming what this is, a one-sentence\nsummary of "
               "what the image shows, and 5 to 10 contextual tags a designer would\nsearch by (content type, "
               "subject, style/mood, topic). Only tag what the evidence\nactually supports \u2014 fewer correct "
               "tags beat more speculative ones.\nAvoid generic tags like \"image\", \"photo\", \"device\" or "
               "\"person\" on their own.\nOnly use words like \"screenshot\", \"ui\" or \"dashboard\" when the "
               "evidence shows a captured software interface.")
           + spellingReference(e.vocabulary, QStringLiteral("the evidence above."));
}

// Takes no title, labels or vocabulary, and asks for 3 to 8 tags instead of 5 to 10. A note longer
// than 1500 characters is cut after trimming, although the prompt introduces it as the full text.
QString noteInsightsPrompt(const QString& noteText)
{
    return QStringLiteral("A user wrote a note in their visual-inspiration library. Its full text:\n\n")
           + firstCharacters(noteText.trimmed(), kMaxNoteChars)
           + QStringLiteral(
               "\n\nWrite one concise sentence summarizing what the note is about, and 3 to 8 short\nlowercase "
               "contextual tags someone would search by (topic, project, content type).\nOnly tag what the text "
               "actually supports \u2014 fewer correct tags beat more\nspeculative ones. Avoid generic tags like "
               "\"note\", \"text\" or \"list\" on their own.\nSet the title to an empty string; it is not used.");
}

QString imageInstructions()
{
    return QStringLiteral("You label visual inspiration (screenshots, photos, UI, art) for a personal library by "
                          "looking at the image. Tags are lowercase, specific, search-friendly, and never prefixed "
                          "with '#'.");
}

// Differs from imageInstructions() only in not telling the model to look at the image.
QString textOnlyInstructions()
{
    return QStringLiteral("You label visual inspiration (screenshots, photos, UI, art) for a personal library. Tags "
                          "are lowercase, specific, search-friendly, and never prefixed with '#'.");
}

QString noteInstructions()
{
    return QStringLiteral("You label notes in a personal visual-inspiration library. Tags are lowercase, specific, "
                          "search-friendly, and never prefixed with '#'.");
}

// A JSON schema for an object with the same three values that boundedInsights() limits.
QJsonObject clipInsightsSchema()
{
    auto text = [](const char* description) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    // The count of 5 to 10 stands only in the description, as the schema sets no limits on the
    // array. The upper bound is applied afterwards by normalizeTags().
    QJsonObject tags{{QStringLiteral("type"), QStringLiteral("array")},
                     {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                     {QStringLiteral("description"),
                      QStringLiteral("Between 5 and 10 short lowercase contextual tags, no duplicates, no '#' "
                                     "prefix.")}};
    QJsonObject properties{
        {QStringLiteral("title"), text("A short 2-to-5-word title naming what the image is, in Title Case (e.g. "
                                       "'Smart home dashboard').")},
        {QStringLiteral("summary"),
         text("One concise sentence describing what the image shows. No more than about 15 words.")},
        {QStringLiteral("tags"), tags}};
    // With all three keys required, a value that is not wanted has to be sent as an empty string
    // and cannot be left out.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("required"), QJsonArray{QStringLiteral("title"), QStringLiteral("summary"),
                                                               QStringLiteral("tags")}}};
}

} // namespace kovi::analysis
