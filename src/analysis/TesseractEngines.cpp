#include "TesseractOcr.h"

#include <QThread>
#include <array>
#include <cmath>
#include <algorithm>
#include <QWaitCondition>
#include <malloc.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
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
    // Its notes ("Estimating resolution as 158", one for each photo read)
    // are not the application's to print.
    engine->SetVariable("debug_file", "/dev/null");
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

namespace {

// What a grey image looks like: a rendered page or window spends most of its
// pixels on a few flat greys (background, panels, ink), a photograph spreads
// them over many. A photo of a plain wall or a sheet of paper is flat too,
// but a camera's noise leaves a share of neighbouring pixels of its ground
// unequal even after JPEG's smoothing (a fifth of them or more), where
// nearly all of a rendered picture's are the very same grey, saved as PNG or
// as JPEG. Read from about 40,000 pixels and their right-hand neighbours.
enum class Look { rendered, unsure, photo };

Look lookOf(const QImage& gray)
{
    std::array<int, 64> histogram{};
    const int step = std::max(1, int(std::sqrt(double(gray.width()) * gray.height() / 40'000.0)));
    int counted = 0;
    int equalNeighbours = 0;
    for (int y = 0; y < gray.height(); y += step) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); x += step) {
            ++histogram[line[x] >> 2];
            ++counted;
            if (x + 1 < gray.width() && line[x + 1] == line[x])
                ++equalNeighbours;
        }
    }
    if (counted == 0)
        return Look::rendered;
    std::sort(histogram.begin(), histogram.end(), std::greater<>());
    const int flat = histogram[0] + histogram[1] + histogram[2] + histogram[3];
    if (flat < counted * 6 / 10)
        return Look::photo;
    return equalNeighbours >= counted * 9 / 10 ? Look::rendered : Look::unsure;
}

// A photo's text is often small: up to twice the size, bounded so that the
// copy stays within kMaxPhotoPixels.
QImage upscaledForText(const QImage& gray)
{
    const double pixels = double(gray.width()) * gray.height();
    const double scale = std::min(2.0, std::sqrt(TesseractOcr::kMaxPhotoPixels / pixels));
    if (scale < 1.25)
        return gray;
    return gray.scaled(int(gray.width() * scale), int(gray.height() * scale), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

// A word recognised with little confidence is still text when it is mostly
// letters and digits (noise reads as runs of marks: "|", "=~", "';").
bool soundWord(const QString& word)
{
    int alnum = 0;
    for (const QChar c : word)
        alnum += c.isLetterOrNumber() ? 1 : 0;
    return alnum >= 2 && alnum * 5 >= word.size() * 4;
}

// A number as signs and labels write them: digits with their separators,
// a currency or a percent sign ("4.50", "12:30", "£3", "20%").
bool numberWord(const QString& word)
{
    int digits = 0;
    for (const QChar c : word) {
        if (c.isDigit())
            ++digits;
        else if (!QStringLiteral(".,:/-%$\u00a3\u20ac").contains(c))
            return false;
    }
    return digits > 0;
}

struct RecognisedWord {
    QString text;
    float confidence = 0;
    bool dictionary = false;
};

// The recognised lines, each with its mean confidence and its words.
struct RecognisedLine {
    float confidence = 0;
    std::vector<RecognisedWord> words;
};

// The caller's pause between words, and whether it ended the reading.
struct Pause {
    const std::function<bool()>& fn;
    bool stopped = false;
};

std::optional<std::vector<RecognisedLine>> recognise(tesseract::TessBaseAPI& engine, const QImage& pixels,
                                                     int resolution, Pause& pause)
{
    engine.SetImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8,
                    int(pixels.bytesPerLine()));
    engine.SetSourceResolution(resolution);
    // The recogniser asks its monitor whether to cancel between words: the
    // pause waits there, and the reading goes on whole unless it ends it.
    if (pause.stopped)
        return std::nullopt;
    tesseract::ETEXT_DESC monitor;
    if (pause.fn) {
        monitor.cancel_this = &pause;
        monitor.cancel = [](void* self, int) {
            auto* p = static_cast<Pause*>(self);
            p->stopped = p->stopped || p->fn();
            return p->stopped;
        };
    }
    if (engine.Recognize(pause.fn ? &monitor : nullptr) != 0 || pause.stopped)
        return std::nullopt;
    std::vector<RecognisedLine> out;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it)
        return out;
    do {
        if (out.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            out.push_back({it->Confidence(tesseract::RIL_TEXTLINE), {}});
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text)
            continue;
        QString word = QString::fromUtf8(text.get()).simplified();
        if (!word.isEmpty())
            out.back().words.push_back({std::move(word), it->Confidence(tesseract::RIL_WORD), it->WordIsFromDictionary()});
    } while (it->Next(tesseract::RIL_WORD));
    return out;
}

// The text kept of one reading. A line of trusted text is kept whole. In a
// photo the sound words of the other lines are kept too: signs and labels
// are read with less confidence than a page, and dropping their lines whole
// lost most of their text. Such words are searched for, but only a word read
// with high confidence in a trusted line names what the photo shows: the
// texture of a wall or of foliage makes words too ("ear", "pan").
struct Reading {
    QStringList lines;
    QStringList tagLines;
    double weight = 0; // the kept words' letters and digits, each by its confidence
};

// photo: read as a photo (its words filtered as a photo's); mayBePhoto:
// its words lend tags only as a photo's do.
Reading kept(const std::vector<RecognisedLine>& recognised, bool photo, bool mayBePhoto)
{
    Reading out;
    for (const RecognisedLine& line : recognised) {
        const bool trusted = line.confidence >= TesseractOcr::kLineConfidenceFloor;
        QStringList words;
        QStringList tagWords;
        for (const RecognisedWord& w : line.words) {
            // A photo's texture and blur make words of fragments and marks
            // that tesseract trusts; of a photo only words of its
            // dictionary and numbers are kept.
            if (photo && !w.dictionary && !numberWord(w.text))
                continue;
            if (trusted || (photo && w.confidence >= TesseractOcr::kPhotoWordConfidenceFloor && soundWord(w.text))) {
                words << w.text;
                if (trusted && (!mayBePhoto || w.confidence >= TesseractOcr::kPhotoTagConfidenceFloor))
                    tagWords << w.text;
                for (const QChar c : w.text)
                    out.weight += c.isLetterOrNumber() ? w.confidence / 100.0 : 0.0;
            }
        }
        if (!words.isEmpty())
            out.lines << words.join(QLatin1Char(' '));
        if (!tagWords.isEmpty())
            out.tagLines << tagWords.join(QLatin1Char(' '));
    }
    return out;
}

// The density an image states, in dots per inch; 0 when it states none (it
// has the density every new image is given).
double statedDensity(const QImage& image)
{
    const int unstated = QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterY();
    return image.dotsPerMeterY() == unstated ? 0.0 : image.dotsPerMeterY() * 0.0254;
}

} // namespace

int TesseractOcr::photoResolution(double statedDpi)
{
    const int dpi = int(std::lround(statedDpi));
    // 72 and 96 dpi are what cameras, editors and screens write whatever
    // the picture shows; outside tesseract's credible range a density is
    // damaged or made up.
    const bool real = dpi > kEstimatedResolution && dpi <= 2400 && std::abs(dpi - 72) > 1 && std::abs(dpi - 96) > 1;
    return real ? dpi : kEstimatedResolution;
}

namespace {

// A photo is read three times, the best reading kept: in colour at its
// size (tesseract thresholds the channel that best parts ink from ground,
// where grey may lose coloured letters on a coloured plate), in grey
// enlarged for small text, and in colour again at another resolution.
// tesseract judges text sizes by the resolution (a line too tall or too
// small for it is taken for a picture or for noise). The first goes by the
// density the file states, or where it states none that is credible, by
// tesseract's estimate from the text; the enlarged copy by the estimate; the
// third by the estimate when the first went by the file, else by a page's
// 300 dpi: the reading does not hang on one judgement of the text's size.
void readAsPhoto(tesseract::TessBaseAPI& engine, const QImage& image, const QImage& gray,
                 std::optional<Reading>& best, Pause& pause)
{
    const QImage colour = image.format() == QImage::Format_RGB888 ? image : gray;
    const QImage enlarged = upscaledForText(gray);
    const int resolution = TesseractOcr::photoResolution(statedDensity(image));
    struct Pass {
        const QImage* pixels;
        int resolution;
        const char* thresholding;
    };
    const int other = resolution == TesseractOcr::kEstimatedResolution ? TesseractOcr::kPageResolution
                                                                       : TesseractOcr::kEstimatedResolution;
    const Pass passes[] = {{&colour, resolution, "0"},
                           {&enlarged, TesseractOcr::kEstimatedResolution, "2"},
                           {&colour, other, "0"}};
    for (const Pass& pass : passes) {
        // The enlarged grey is thresholded by neighbourhood (Sauvola's
        // method): a photo's light varies across it, and one threshold for
        // the whole picture may part its shade from its light instead of
        // ink from ground.
        engine.SetVariable("thresholding_method", pass.thresholding);
        if (const auto lines = recognise(engine, *pass.pixels, pass.resolution, pause)) {
            Reading reading = kept(*lines, true, true);
            if (!best || reading.weight > best->weight)
                best = std::move(reading);
        }
        engine.Clear();
    }
    engine.SetVariable("thresholding_method", "0");
}

} // namespace

std::optional<OcrReading> readText(TesseractEngines& engines, const QImage& image, const std::function<bool()>& pauseFn)
{
    Pause pause{pauseFn};
    if (image.isNull())
        return std::nullopt;
    // tesseract's OpenMP loops ask for fixed teams of threads; on a busy
    // machine (and several recognisers run at once) the spinning teams make
    // recognition hundreds of times slower. With dynamic teams the runtime
    // sizes them to the idle processors of this moment.
    omp_set_dynamic(1);
    omp_set_num_threads(1);
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image
                                                                     : image.convertToFormat(QImage::Format_Grayscale8);
    const Look look = lookOf(gray);
    auto engine = takeEngine(engines);
    if (!engine)
        return std::nullopt;
    std::optional<Reading> best;
    // A rendered picture is read once at a screen's resolution, keeping
    // only lines tesseract is sure of. The reading does not hang on the
    // guess: a picture that may be a photo of a plain ground, and one whose
    // screen reading found nothing, are read as a photo too, and the better
    // reading is kept.
    if (look != Look::photo) {
        if (const auto lines = recognise(*engine, gray, TesseractOcr::kScreenResolution, pause))
            best = kept(*lines, false, look == Look::unsure);
        engine->Clear();
    }
    if (look != Look::rendered || !best || best->lines.isEmpty())
        readAsPhoto(*engine, image, gray, best, pause);
    giveBack(engines, std::move(engine));
    if (!best || pause.stopped)
        return std::nullopt;
    return OcrReading{std::move(best->lines), std::move(best->tagLines)};
}

} // namespace kovi::analysis
