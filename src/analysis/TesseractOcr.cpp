#include "TesseractOcr.h"

#include <malloc.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace kovi::analysis {

TesseractOcr::TesseractOcr(QString language, QString dataPath)
    : m_language(std::move(language)), m_dataPath(std::move(dataPath))
{
}

TesseractOcr::~TesseractOcr()
{
    for (auto& engine : m_idle)
        engine->End();
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractOcr::takeEngine()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            auto engine = std::move(m_idle.back());
            m_idle.pop_back();
            return engine;
        }
    }
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = m_dataPath.toLocal8Bit();
    const QByteArray language = m_language.toLatin1();
    if (engine->Init(path.isEmpty() ? nullptr : path.constData(), language.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

void TesseractOcr::giveBack(std::unique_ptr<tesseract::TessBaseAPI> engine)
{
    engine->Clear();
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(engine));
}

void TesseractOcr::releaseIdle()
{
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> engines;
    {
        QMutexLocker lock(&m_mutex);
        engines.swap(m_idle);
    }
    if (engines.empty())
        return;
    for (auto& engine : engines)
        engine->End();
    engines.clear();
    // The engines were made on several worker threads, each allocating from
    // an arena of its own; the allocator keeps freed pages of those arenas
    // unless asked to return them.
    malloc_trim(0);
}

int TesseractOcr::keptEngines()
{
    QMutexLocker lock(&m_mutex);
    return int(m_idle.size());
}

std::optional<QStringList> TesseractOcr::recognizeLines(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // tesseract's OpenMP loops ask for fixed teams of threads; on a busy
    // machine (and several recognisers run at once) the spinning teams make
    // recognition hundreds of times slower. With dynamic teams the runtime
    // sizes them to the idle processors of this moment.
    omp_set_dynamic(1);
    omp_set_num_threads(1);
    auto engine = takeEngine();
    if (!engine)
        return std::nullopt;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    engine->SetSourceResolution(96);

    std::optional<QStringList> lines;
    if (engine->Recognize(nullptr) == 0) {
        lines.emplace();
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it) {
            do {
                const float confidence = it->Confidence(tesseract::RIL_TEXTLINE);
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text || confidence < kLineConfidenceFloor)
                    continue;
                const QString line = QString::fromUtf8(text.get()).simplified();
                if (!line.isEmpty())
                    lines->append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    giveBack(std::move(engine));
    return lines;
}

} // namespace kovi::analysis
