#pragma once
// Text recognition with tesseract 5 and its English data. One recogniser per
// concurrent call is kept for reuse (tesseract's engines are not shared
// between threads) until releaseIdle(). Lines below the confidence floor are
// dropped so that photo noise does not reach search, prompts and tag
// protection; of a photo (told from its spread of greys) the sound words of
// such lines are kept (only words of the dictionary and numbers), and the
// photo is read three ways: at the resolution its file states
// (QImage::dotsPerMeterY) or tesseract estimates, enlarged and thresholded
// by neighbourhood, and at another resolution. A picture of a few flat greys
// is read once as a screen; where its ground is noisy (a photo of a plain
// wall or of paper) or that reading finds nothing, it is read as a photo too
// and the better reading kept. Of a photo only the words read with high
// confidence in a trusted line may lend tags.
#include "OcrEngine.h"

#include <QMutex>
#include <memory>

namespace kovi::analysis {

// The kept engines and their settings; made and used only by the functions
// below, which live with the tesseract code. Safe to use from any thread.
struct TesseractEngines;
std::shared_ptr<TesseractEngines> makeTesseractEngines(const QString& language, const QString& dataPath);
// pause: called between words of the reading (see OcrEngine::setPausePoint).
std::optional<OcrReading> readText(TesseractEngines& engines, const QImage& image, const std::function<bool()>& pause);
void releaseIdleEngines(TesseractEngines& engines);
int idleEngineCount(TesseractEngines& engines);

class TesseractOcr final : public OcrEngine {
public:
    // Mean word confidence (0…100) a line needs to count as text.
    static constexpr float kLineConfidenceFloor = 60.0f;
    // Confidence a word of a photo needs when its line's mean is below the
    // floor (and it must be mostly letters and digits).
    static constexpr float kPhotoWordConfidenceFloor = 40.0f;
    // Confidence a word of a photo needs to lend tags (its line must also
    // reach the floor).
    static constexpr float kPhotoTagConfidenceFloor = 80.0f;
    // A photo is read at up to twice its size, at most this many pixels.
    static constexpr double kMaxPhotoPixels = 6'000'000.0;
    // The resolution a rendered picture (a screenshot, a page) is read at.
    static constexpr int kScreenResolution = 96;
    // Told this (its floor of credible resolutions), tesseract estimates a
    // picture's resolution from the sizes of its text.
    static constexpr int kEstimatedResolution = 70;
    // The other resolution a photo without a credible density is read at:
    // that of a page scanned for text.
    static constexpr int kPageResolution = 300;
    // The resolution a photo stating statedDpi (0: none) at the size it is
    // read is read at: its own where it is credible and not a writer's
    // default, else kEstimatedResolution.
    static int photoResolution(double statedDpi);

    // dataPath: the tessdata folder, empty for the installed default.
    explicit TesseractOcr(QString language = QStringLiteral("eng"), QString dataPath = {});
    ~TesseractOcr() override;

    std::optional<QStringList> recognizeLines(const QImage& image) override;
    std::optional<OcrReading> read(const QImage& image) override;
    // Ends the engines kept for reuse (some 15 MB each) and hands the freed
    // memory back to the system. Engines at work are kept.
    void releaseIdle() override;
    void setPausePoint(std::function<bool()> pause) override;
    int keptEngines();

private:
    // Made on first use (a recogniser that is never used starts nothing).
    std::shared_ptr<TesseractEngines> engines(bool make);

    QString m_language;
    QString m_dataPath;
    QMutex m_mutex;
    std::shared_ptr<TesseractEngines> m_engines;
    std::shared_ptr<const std::function<bool()>> m_pause; // under m_mutex
};

} // namespace kovi::analysis
