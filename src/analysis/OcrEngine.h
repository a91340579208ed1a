#pragma once
// Text recognition as the analysis sees it: an upright image in, the text
// lines found in it out, top to bottom. Implementations are thread-safe.
#include <QImage>
#include <QStringList>
#include <functional>
#include <optional>

namespace kovi::analysis {

// What was read of one image: every line kept (for search and the clip's
// text), and of them the words sure enough to name what the image is about.
struct OcrReading {
    QStringList lines;
    // Line by line, the words read with high confidence as part of a line of
    // text; a photo's texture read as words ("tine", "acre") is not among them.
    QStringList tagLines;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Nothing when the recogniser could not run at all; an empty list when it
    // ran and found no text it trusts.
    virtual std::optional<QStringList> recognizeLines(const QImage& image) = 0;
    // The same lines with the words of them that may become tags; a
    // recogniser that does not tell them apart trusts every line it keeps.
    virtual std::optional<OcrReading> read(const QImage& image)
    {
        auto lines = recognizeLines(image);
        if (!lines)
            return std::nullopt;
        return OcrReading{*lines, *lines};
    }
    // Frees what the recogniser keeps for reuse between calls; the next call
    // makes it again. Called once analyses have gone quiet.
    virtual void releaseIdle() {}
    // Called between words while a reading runs, on its thread: a caller
    // that must leave the processors to others for a moment waits in it, and
    // returns true to end the reading (which then reads nothing). Set before
    // the first reading; empty: no pause.
    virtual void setPausePoint(std::function<bool()> pause) { (void)pause; }
};

} // namespace kovi::analysis
