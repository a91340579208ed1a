#pragma once
// Text recognition with tesseract 5 and its English data. One recogniser per
// concurrent call is kept for reuse (tesseract's engines are not shared
// between threads) until releaseIdle(). Lines below the confidence floor are dropped so that
// photo noise does not reach search, prompts and tag protection.
#include "OcrEngine.h"

#include <QMutex>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace kovi::analysis {

class TesseractOcr final : public OcrEngine {
public:
    // Mean word confidence (0…100) a line needs to count as text.
    static constexpr float kLineConfidenceFloor = 60.0f;

    // dataPath: the tessdata folder, empty for the installed default.
    explicit TesseractOcr(QString language = QStringLiteral("eng"), QString dataPath = {});
    ~TesseractOcr() override;

    std::optional<QStringList> recognizeLines(const QImage& image) override;
    // Ends the engines kept for reuse (some 15 MB each) and hands the freed
    // memory back to the system. Engines at work are kept.
    void releaseIdle() override;
    int keptEngines();

private:
    std::unique_ptr<tesseract::TessBaseAPI> takeEngine();
    void giveBack(std::unique_ptr<tesseract::TessBaseAPI> engine);

    QString m_language;
    QString m_dataPath;
    QMutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_idle;
};

} // namespace kovi::analysis
