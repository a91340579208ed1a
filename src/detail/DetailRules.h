#pragma once
// The small decisions of the clip detail, kept out of the views so that they
// can be checked on their own: stepping through the opened sequence, what a
// key press does, which media branch and panel sections a clip gets, the
// words used in the action bar, the AI title offer and the swatch colours.
#include "analysis/IngestProgress.h"
#include "store/ClipModel.h"

#include <QColor>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace kovi::detail {

// The position `offset` steps away from `current` in `ordered`; nothing when
// `current` is not in the list or the step leaves it (no wrap-around).
std::optional<qsizetype> stepTarget(const QStringList& ordered, const QString& current, int offset);

enum class KeyAction { PassOn, Copy, Close, Previous, Next };

// What the overlay does with a key press. `blocked` is true while a sheet or
// explainer is open or a text field is being edited; then every key passes on.
// Copy is Control+C with no other modifier; Escape and the arrows act only
// without Shift, Control, Alt or Meta (the keypad flag does not count).
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, bool blocked);

// Whether the window's zoom controls apply: not for notes and videos, and not
// for a clip whose document is a PDF (".pdf", case-sensitive).
bool zoomableFor(const store::Clip& clip);

// The local PDF of a clip (".pdf", case-sensitive), when its file exists.
std::optional<QString> pdfPath(const store::Clip& clip, const os::Context& context);
// The local animated GIF of an image clip (or one of unknown kind).
std::optional<QString> gifPath(const store::Clip& clip, const os::Context& context);
// The local video file of a video clip.
std::optional<QString> videoPath(const store::Clip& clip, const os::Context& context);

// "video" for video clips, "document" for clips with a video or document
// file, "image" otherwise.
QString kindWord(const store::Clip& clip);
QString copyHelp(const store::Clip& clip);

// The source as a web link: trimmed, parsed, scheme http or https.
std::optional<QUrl> sourceLink(const std::optional<QString>& source);
QString trimmed(const std::optional<QString>& text);

// The AI title offered in place of a placeholder title, trimmed; nothing when
// the title is not a placeholder, the suggestion is blank or equals the title
// ignoring case.
std::optional<QString> aiTitleOffer(const store::Clip& clip);

// A palette entry's colour: six hexadecimal digits (with or without "#",
// surrounding white space ignored); transparent otherwise.
QColor swatchColor(const QString& entry);

// The sections of the information panel that a clip shows.
struct PanelSections {
    bool source = false;
    bool summary = false;
    bool noteField = false;
    bool colours = false;
    bool sameLook = false;  // the clip has an image embedding
    bool getPrompt = false; // the clip is not a note
};
PanelSections panelSections(const store::Clip& clip);

// The text of the analysis capsule for a clip's phase (none: getting ready).
QString analysisStatusText(std::optional<analysis::IngestProgress::Phase> phase);

// The file name offered when saving an original: the trimmed title (or the
// kind word) plus the stored file's extension.
QString suggestedSaveName(const std::optional<QString>& title, const QString& kindWord, const QString& storedFileName);

// The empty state of the Same Look sheet for n clips under analysis.
struct EmptyState {
    QString title;
    QString description;
    QString action; // empty: no button
};
enum class AnalysisHold { None, Manual, Battery };
EmptyState sameLookEmptyState(int analysing, AnalysisHold hold);

} // namespace kovi::detail
