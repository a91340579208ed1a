#pragma once
// Text recognition as the analysis sees it: an upright image in, the text
// lines found in it out, top to bottom. Implementations are thread-safe.
#include <QImage>
#include <QStringList>
#include <optional>

namespace kovi::analysis {

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Nothing when the recogniser could not run at all; an empty list when it
    // ran and found no text it trusts.
    virtual std::optional<QStringList> recognizeLines(const QImage& image) = 0;
    // Frees what the recogniser keeps for reuse between calls; the next call
    // makes it again. Called once analyses have gone quiet.
    virtual void releaseIdle() {}
};

} // namespace kovi::analysis
