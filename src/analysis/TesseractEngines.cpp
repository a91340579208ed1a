#include "TesseractOcr.h"

#include <QThread>
#include <QWaitCondition>
#include <malloc.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace kovi::analysis {

struct TesseractEngines {
    QString language;
    QString dataPath;
    QMutex mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle;
    // Recognitions at once: each holds an engine and its page's working
    // copies, tens of megabytes; one per core held hundreds of megabytes
    // beyond the image caches when a burst of analyses ran beside a fling.
    // The rest wait (on analysis workers) for an engine to come back.
    const int maxBusy = std::max(2, QThread::idealThreadCount() / 2);
    int busy = 0;
    QWaitCondition returned;

    ~TesseractEngines()
    {
        for (auto& engine : idle)
            engine->End();
    }
};

namespace {

std::unique_ptr<tesseract::TessBaseAPI> takeEngine(TesseractEngines& kept)
{
    {
        QMutexLocker lock(&kept.mutex);
        while (kept.busy >= kept.maxBusy)
            kept.returned.wait(&kept.mutex);
        ++kept.busy;
        if (!kept.idle.empty()) {
            auto engine = std::move(kept.idle.back());
            kept.idle.pop_back();
            return engine;
        }
    }
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = kept.dataPath.toLocal8Bit();
    const QByteArray language = kept.language.toLatin1();
    if (engine->Init(path.isEmpty() ? nullptr : path.constData(), language.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        QMutexLocker lock(&kept.mutex);
        --kept.busy;
        kept.returned.wakeOne();
        return nullptr;
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

void giveBack(TesseractEngines& kept, std::unique_ptr<tesseract::TessBaseAPI> engine)
{
    engine->Clear();
    QMutexLocker lock(&kept.mutex);
    kept.idle.push_back(std::move(engine));
    --kept.busy;
    kept.returned.wakeOne();
}

} // namespace

std::shared_ptr<TesseractEngines> makeTesseractEngines(const QString& language, const QString& dataPath)
{
    auto kept = std::make_shared<TesseractEngines>();
    kept->language = language;
    kept->dataPath = dataPath;
    return kept;
}

void releaseIdleEngines(TesseractEngines& kept)
{
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> engines;
    {
        QMutexLocker lock(&kept.mutex);
        engines.swap(kept.idle);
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

int idleEngineCount(TesseractEngines& kept)
{
    QMutexLocker lock(&kept.mutex);
    return int(kept.idle.size());
}

std::optional<QStringList> recognizeTextLines(TesseractEngines& kept, const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // tesseract's OpenMP loops ask for fixed teams of threads; on a busy
    // machine (and several recognisers run at once) the spinning teams make
    // recognition hundreds of times slower. With dynamic teams the runtime
    // sizes them to the idle processors of this moment.
    omp_set_dynamic(1);
    omp_set_num_threads(1);
    auto engine = takeEngine(kept);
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
                if (!text || confidence < TesseractOcr::kLineConfidenceFloor)
                    continue;
                const QString line = QString::fromUtf8(text.get()).simplified();
                if (!line.isEmpty())
                    lines->append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    giveBack(kept, std::move(engine));
    return lines;
}

} // namespace kovi::analysis
