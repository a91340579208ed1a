#pragma once
// Code, configuration, shell sessions and logs in a clip's text. Their words
// are identifiers, keys and messages, not what a person would file the clip
// under: a text made mostly of such lines lends at most the name of its
// language or tool, and a prose text lends the nouns of its prose lines
// only. Notes and recognised text go through the same rule. Pure functions.
#include "TextAnalysis.h"

#include <QString>
#include <QStringList>

namespace kovi::analysis {

// Whether one line reads as code, configuration, a shell command or a log
// line (on its own, without the lines around it).
bool isCodeLine(QStringView line);
// Whether most of the text's non-blank lines are code, configuration,
// commands or log lines; the output lines that follow a shell prompt count
// with the command unless they read as sentences.
bool isMostlyCode(const QString& text);
// The text with those lines blanked out (each character a space, so
// positions and line breaks stay).
QString withoutCodeLines(const QString& text);
// The language, configuration format or tool a code text plainly is
// ("python", "rust", "kubernetes", "systemd", "ssh", "git", ...), from its
// shape or its commands, never from a name inside a path; empty when the
// text does not say.
QString codeToolName(const QString& text);
// Whether a word is one of the names codeToolName gives: a tag even where it
// has no vowel ("npm", "cpp", "ssh").
bool isCodeToolName(const QString& word);
// How many keywords a text of prose lends: a note's text, and the text
// recognised in an image, which may lend as many as the image's tags are.
constexpr int kTextKeywordTags = 6;
constexpr int kImageTextKeywordTags = 10;
// The keywords a text may lend as tags: for a text that is mostly code the
// name of its language or tool (or nothing), otherwise the few nouns and
// names of its prose lines it is about, at most limit, best first (see
// chooseKeywords). A
// pasted e-mail's headers lend nothing but its subject, which counts as a
// title; title is the clip's own, and a text without either is titled by its
// heading line. asWritten, when given, is the same text as its writer laid
// it out (a note with its indentation and list marks): it decides whether
// the text is code.
QStringList keywordNouns(const TextAnalysis& analysis, const QString& text, const QString& asWritten = QString(),
                         const QString& title = QString(), int limit = kTextKeywordTags);

} // namespace kovi::analysis
