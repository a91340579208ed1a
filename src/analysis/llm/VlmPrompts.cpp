/*
 * Builds the two texts a vision-language model is asked with, and turns its free-form replies into
 * values. The insights prompt folds a clip's title, recognized text and labels in as hints,
 * leaving out the empty ones. On the way back a reply first loses its thinking section; then it is
 * either read as one JSON object or cleaned into a plain prompt. The functions share no state, and
 * a reply that cannot be used comes back as nullopt or an empty string.
 */
#include "VlmPrompts.h"

#include "SystemModelPrompts.h"
#include "TextCut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kovi::analysis {

namespace {

constexpr int kMaxLabels = 15;
// Counted in graphemes, because firstCharacters does the cut.
constexpr int kMaxTextChars = 600;

// A key holding null counts as absent; any other type than the expected one
// makes the whole reply undecodable.
bool readText(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key is a success that leaves out as it was, so the caller passes an empty string
    // to tell the two apart.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readTags(const QJsonObject& object, QStringList& out)
{
    const QJsonValue value = object.value(QLatin1String("tags"));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& tag : value.toArray()) {
        // One element that is not a string fails the whole array. Tags before it are already in
        // out, so the caller must drop the list on false.
        if (!tag.isString())
            return false;
        out.append(tag.toString());
    }
    return true;
}

} // namespace

QString vlmInsightsPrompt(const QString& title, const QString& recognizedText, const QStringList& labels,
                          const QStringList& vocabulary)
{
    const QString labelText = labels.mid(0, kMaxLabels).join(QStringLiteral(", "));
    // Trimmed before the cut, so leading white space does not use up the limit.
    const QString text = firstCharacters(recognizedText.trimmed(), kMaxTextChars);
    QString notes;
    if (!title.isEmpty())
        notes += QStringLiteral("Saved title (often unrelated tab text or a filename \u2014 ignore unless it clearly "
                                "matches the image): ")
                 + title + QLatin1Char('\n');
    if (!text.isEmpty())
        notes += QStringLiteral("Text found in the image: ") + text + QLatin1Char('\n');
    if (!labelText.isEmpty())
        notes += QStringLiteral("Hints from a weak classifier (may be wrong): ") + labelText + QLatin1Char('\n');
    QString spelling;
    // The vocabulary goes in apart from the notes, with its own warning, since these are tags of
    // other clips and not hints about this image.
    if (!vocabulary.isEmpty())
        spelling = QStringLiteral("Spelling reference \u2014 when a tag you already decided on means the same as one "
                                  "of these existing library tags, use the library spelling: ")
                   + vocabulary.join(QStringLiteral(", "))
                   + QStringLiteral(".\nNever add a tag from this list just because it is listed; every tag must "
                                    "describe THIS image.\n");
    return QStringLiteral("You label a visual-inspiration image (screenshot, photo, UI, art) for a personal "
                          "library.\nLook at the image first \u2014 it is the only source of truth; the notes below "
                          "are hints that may be misleading.\n")
           + notes + QLatin1Char('\n') + spelling
           + QStringLiteral(
               "Reply with ONLY a compact JSON object, no markdown, no extra text:\n{\"title\": \"<2-5 word Title "
               "Case title naming what this is>\", \"summary\": \"<one concise sentence, max ~15 words>\", "
               "\"tags\": [\"5 to 10 lowercase, specific, search-friendly tags\"]}\nTags describe content type, "
               "subject, style/mood and topic. Avoid generic tags like \"image\", \"photo\" or \"picture\".\nOnly "
               "use words like \"screenshot\", \"ui\" or \"dashboard\" when the image really shows a captured "
               "software interface.");
}

QString vlmImagePromptText()
{
    return QStringLiteral(
        "Look at the image and write one detailed prompt for an AI image generator that would recreate it: subject, "
        "composition, style, medium, color palette, lighting, mood, and any notable typography or layout. One "
        "paragraph of comma-separated descriptors, 50-90 words. Reply with ONLY the prompt text, no quotes, no "
        "markdown, no preamble.");
}

QString stripThinkingSection(const QString& reply)
{
    const QString close = QStringLiteral("</think>");
    // The last closing tag counts: "<think>a</think>b</think>c" gives "c". A closing tag without
    // an opening one is cut the same way.
    const qsizetype last = reply.lastIndexOf(close);
    if (last >= 0)
        return reply.mid(last + close.size());
    // Opened but not closed means the reply ended while still thinking, so there is no answer to
    // keep.
    if (reply.contains(QStringLiteral("<think>")))
        return {};
    return reply;
}

std::optional<ClipInsights> parseRawInsights(const QString& text)
{
    // Takes the widest span of braces, so prose or a code fence around the object does no harm: in
    // "Here: {...} Done" just the braces and what they hold are parsed. Two separate objects make
    // one span that fails to parse.
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QString title;
    QString summary;
    QStringList tags;
    if (!readText(object, "title", title) || !readText(object, "summary", summary) || !readTags(object, tags))
        return std::nullopt;
    ClipInsights insights{title.trimmed(), summary.trimmed(), normalizeTags(tags)};
    // A title alone is not enough. The test runs after trimming and normalizing, so a summary of
    // spaces counts as empty.
    if (insights.summary.isEmpty() && insights.tags.isEmpty())
        return std::nullopt;
    return boundedInsights(std::move(insights));
}

QString cleanImagePromptReply(const QString& reply)
{
    // Thinking goes first, so that quotes or fences inside it cannot affect the trimming of the
    // answer.
    QString text = stripThinkingSection(reply);
    text.remove(QStringLiteral("```"));
    text = text.trimmed();
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Quotes and the white space inside them go together, so a reply of only
    // quotes and spaces comes out empty.
    auto isTrimmed = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\'') || c.isSpace(); };
    // Quotes need not pair up: "'a red fox\"" loses both ends, while the apostrophe inside "fox's
    // den" stays.
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace kovi::analysis
