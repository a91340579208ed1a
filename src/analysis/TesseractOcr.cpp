/*
 * Passes images to readText with one shared set of engines, made for the first non-null image. The
 * mutex guards the shared pointers and is not held while an image is read.
 */
#include "TesseractOcr.h"

namespace kovi::analysis {

TesseractOcr::TesseractOcr(QString language, QString dataPath)
    : m_language(std::move(language)), m_dataPath(std::move(dataPath))
{
}

TesseractOcr::~TesseractOcr() = default;

std::shared_ptr<TesseractEngines> TesseractOcr::engines(bool make)
{
    QMutexLocker lock(&m_mutex);
    // A null result is not remembered, so the next read tries to make the engines again.
    if (!m_engines && make)
        m_engines = makeTesseractEngines(m_language, m_dataPath);
    return m_engines;
}

std::optional<QStringList> TesseractOcr::recognizeLines(const QImage& image)
{
    if (auto reading = read(image))
        return std::move(reading->lines);
    return std::nullopt;
}

std::optional<OcrReading> TesseractOcr::read(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const auto kept = engines(true);
    std::shared_ptr<const std::function<bool()>> pause;
    {
        // engines() locks this same non-recursive mutex, so it must return before this lock is
        // taken. The copied pointer keeps the callback alive if setPausePoint replaces it during
        // the reading.
        const QMutexLocker lock(&m_mutex);
        pause = m_pause;
    }
    return kept ? readText(*kept, image, pause ? *pause : std::function<bool()>{}) : std::nullopt;
}

void TesseractOcr::setPausePoint(std::function<bool()> pause)
{
    const QMutexLocker lock(&m_mutex);
    m_pause = pause ? std::make_shared<const std::function<bool()>>(std::move(pause)) : nullptr;
}

void TesseractOcr::releaseIdle()
{
    if (const auto kept = engines(false))
        releaseIdleEngines(*kept);
}

int TesseractOcr::keptEngines()
{
    const auto kept = engines(false);
    return kept ? idleEngineCount(*kept) : 0;
}

} // namespace kovi::analysis
