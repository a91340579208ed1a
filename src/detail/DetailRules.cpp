/*
 * Answers the detail's questions from a clip's stored fields, the key pressed or the analysis
 * state, and changes nothing. The path functions share existingFile(), so they return a path only
 * for a file present at that moment, and the result can differ on the next call. The text
 * functions lean on trimmed(), which turns an absent value into an empty string, so that one
 * isEmpty() test covers absent and blank. kindWord() feeds both copyHelp() and the copy toasts,
 * which keeps their wording the same.
 */
#include "DetailRules.h"

#include "store/Persistence.h"
#include "store/ZoomRule.h"
#include "web/AddressRules.h"

#include <QFileInfo>

namespace kovi::detail {

std::optional<qsizetype> stepTarget(const QStringList& ordered, const QString& current, int offset)
{
    // indexOf() finds the first match, so a URI listed twice steps from its first place. With
    // three entries and the current one at index 2, an offset of 1 gives 3, which is outside, and
    // nothing is returned.
    const qsizetype at = ordered.indexOf(current);
    if (at < 0)
        return std::nullopt;
    const qsizetype target = at + offset;
    if (target < 0 || target >= ordered.size())
        return std::nullopt;
    return target;
}

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, bool blocked)
{
    if (blocked)
        return KeyAction::PassOn;
    // Masking drops the keypad flag, which some platforms set on arrow keys; comparing the raw
    // modifiers would make those arrows pass on.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Has to come before the next test, which passes on every key with a held modifier.
    // Control+Shift+C is not equal to Control alone and so passes on.
    if (held == Qt::ControlModifier && key == Qt::Key_C)
        return KeyAction::Copy;
    if (held != Qt::NoModifier)
        return KeyAction::PassOn;
    switch (key) {
    case Qt::Key_Escape: return KeyAction::Close;
    case Qt::Key_Left: return KeyAction::Previous;
    case Qt::Key_Right: return KeyAction::Next;
    default: return KeyAction::PassOn;
    }
}

namespace {

std::optional<QString> existingFile(const std::optional<QString>& name, const os::Context& context)
{
    // An empty name is refused before it is resolved against the storage root, as it names no
    // file.
    if (!name || name->isEmpty())
        return std::nullopt;
    const auto path = store::fileInStorageRoot(*name, context);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    return path;
}

bool isKind(const store::Clip& clip, store::ClipKind kind) { return clip.clipKind() == kind; }

} // namespace

bool zoomableFor(const store::Clip& clip)
{
    return store::zoomable(store::KindFacts{clip.kind(), clip.fileName(), clip.documentFileName()});
}

std::optional<QString> pdfPath(const store::Clip& clip, const os::Context& context)
{
    if (!store::matches(store::KindFilter::Pdf, clip))
        return std::nullopt;
    return existingFile(clip.documentFileName(), context);
}

std::optional<QString> gifPath(const store::Clip& clip, const os::Context& context)
{
    if (!isKind(clip, store::ClipKind::Image) || !store::matches(store::KindFilter::Gif, clip))
        return std::nullopt;
    return existingFile(clip.fileName(), context);
}

std::optional<QString> videoPath(const store::Clip& clip, const os::Context& context)
{
    if (!isKind(clip, store::ClipKind::Video))
        return std::nullopt;
    return existingFile(clip.videoFileName(), context);
}

QString kindWord(const store::Clip& clip)
{
    // Tested before the media file, so a video clip whose file name is absent still reads "video"
    // and not "image".
    if (isKind(clip, store::ClipKind::Video))
        return QStringLiteral("video");
    if (!clip.mediaFileName())
        return QStringLiteral("image");
    return QStringLiteral("document");
}

QString copyHelp(const store::Clip& clip)
{
    // Notes are handled first because kindWord() has no word for them: one without a media file
    // would read "Copy image".
    if (isKind(clip, store::ClipKind::Note))
        return QStringLiteral("Copy text (Ctrl+C)");
    return QStringLiteral("Copy %1 (Ctrl+C)").arg(kindWord(clip));
}

QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

std::optional<QUrl> sourceLink(const std::optional<QString>& source)
{
    const QString text = trimmed(source);
    if (text.isEmpty())
        return std::nullopt;
    // StrictMode rejects malformed text, where the default mode would try to repair it into some
    // other address.
    const QUrl url(text, QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return std::nullopt;
    return url;
}

std::optional<QString> aiTitleOffer(const store::Clip& clip)
{
    if (!clip.hasPlaceholderTitle())
        return std::nullopt;
    const QString suggestion = trimmed(clip.aiTitle());
    if (suggestion.isEmpty())
        return std::nullopt;
    // A suggestion "Sunset" for the title "sunset" is not offered, as accepting it would change
    // only the case.
    if (suggestion.compare(clip.title().value_or(QString()), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return suggestion;
}

QColor swatchColor(const QString& entry)
{
    QString hex = entry.trimmed();
    hex.remove(QLatin1Char('#'));
    bool ok = false;
    // ok stays false when the length is not 6, so a wrong length and bad digits both end as
    // transparent, while "000000" is still a valid black. "#FF8000" gives 0xFF8000, split below
    // into 255, 128 and 0.
    const uint value = hex.size() == 6 ? hex.toUInt(&ok, 16) : 0;
    if (!ok)
        return QColor(Qt::transparent);
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

PanelSections panelSections(const store::Clip& clip)
{
    const bool note = isKind(clip, store::ClipKind::Note);
    PanelSections s;
    // Uses the same test as the link itself, so a source that is not a web address gets no
    // section.
    s.source = sourceLink(clip.sourceURL()).has_value();
    s.summary = !trimmed(clip.summary()).isEmpty();
    s.noteField = !note;
    s.colours = !clip.paletteHexes().isEmpty();
    s.sameLook = clip.embeddingVector().has_value();
    s.getPrompt = !note;
    return s;
}

QString analysisStatusText(std::optional<analysis::IngestProgress::Phase> phase)
{
    using Phase = analysis::IngestProgress::Phase;
    // An empty optional equals no phase, so a clip without one falls through to the last text, as
    // does any phase not named here.
    if (phase == Phase::loadingModel)
        return QStringLiteral("Loading the tagging model\u2026");
    if (phase == Phase::tagging)
        return QStringLiteral("Tagging your media");
    return QStringLiteral("Getting ready\u2026");
}

QString suggestedSaveName(const std::optional<QString>& title, const QString& kindWord, const QString& storedFileName)
{
    QString base = trimmed(title);
    if (base.isEmpty())
        base = kindWord;
    // suffix() is the part after the last dot: "Beach" with a stored "x1.jpg" becomes "Beach.jpg",
    // and a stored name without a dot adds nothing.
    const QString extension = QFileInfo(storedFileName).suffix();
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

EmptyState sameLookEmptyState(int analysing, AnalysisHold hold)
{
    // With nothing under analysis the hold is ignored, as there is no work to resume.
    if (analysing <= 0)
        return {QStringLiteral("Nothing similar yet"),
                QStringLiteral("Same Look compares this against everything you have saved. Save a few more images "
                               "and it will start finding matches."),
                {}};
    const QString items = analysing == 1 ? QStringLiteral("item is") : QStringLiteral("items are");
    if (hold == AnalysisHold::None)
        return {QStringLiteral("Still analyzing"),
                QStringLiteral("%1 %2 being analyzed right now. Matches appear here as soon as that finishes.")
                    .arg(analysing)
                    .arg(items),
                {}};
    // Reached only while analysis is held: 3 clips with Manual read "3 saved items are waiting"
    // and offer "Resume", while Battery offers "Tag now".
    return {QStringLiteral("Nothing to compare yet"),
            QStringLiteral("%1 saved %2 waiting to be analyzed. Same Look can only compare items the AI has seen.")
                .arg(analysing)
                .arg(items),
            hold == AnalysisHold::Manual ? QStringLiteral("Resume") : QStringLiteral("Tag now")};
}

} // namespace kovi::detail
