#include "TorchClipModel.h"

#include "ClipImagePreprocess.h"
#include "ClipModelFiles.h"
#include "ClipTorchModule.h"
#include "ModelFolder.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QList>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <utility>

namespace kovi::analysis {

namespace {

// Size and modification time of a model's file and marker: a failed load is
// retried only once these change (a new download or a repaired folder).
QString installedStamp(const QString& modelsDir, const ModelManifest& manifest, const QString& file)
{
    const QFileInfo data(file);
    const QFileInfo marker(modelsDir + QLatin1Char('/') + manifest.id + QStringLiteral("/.complete"));
    return QStringLiteral("%1:%2:%3:%4")
        .arg(data.size())
        .arg(data.lastModified().toMSecsSinceEpoch())
        .arg(marker.size())
        .arg(marker.lastModified().toMSecsSinceEpoch());
}

// Loads one part; the caller holds the load lock. Nothing while the files are
// missing; a failure is remembered until the files change. The slot and stamp
// are read and written under the state lock only.
template <typename T, typename LoadFn>
std::shared_ptr<const T> loadOnce(std::mutex& stateMutex, std::shared_ptr<const T>& slot, QString& failedStamp,
                                  const QString& modelsDir, const ModelManifest& manifest, const QString& file,
                                  LoadFn load)
{
    {
        std::lock_guard state(stateMutex);
        if (slot)
            return slot;
    }
    if (!isModelInstalled(modelsDir, manifest.id))
        return nullptr;
    {
        std::lock_guard state(stateMutex);
        if (installedStamp(modelsDir, manifest, file) == failedStamp)
            return nullptr;
    }
    std::shared_ptr<const T> loaded;
    if (verifyInstallation(manifest, modelsDir).ok())
        loaded = load();
    const QString stamp = loaded ? QString() : installedStamp(modelsDir, manifest, file);
    std::lock_guard state(stateMutex);
    if (!loaded)
        failedStamp = stamp;
    slot = loaded;
    return loaded;
}

// One image's vector on the calling thread; nothing without pixels.
std::optional<std::vector<float>> encodeOnThisThread(const ClipEncoders& model,
                                                     const std::optional<std::vector<float>>& pixels)
{
    if (!pixels)
        return std::nullopt;
    auto v = model.encodeImageOnThisThread(*pixels);
    if (v.empty())
        return std::nullopt;
    return v;
}

// The steps of one encodeImages call: every decode, largest file first, then
// every encode as its pixels arrive. At most `ahead` images wait decoded but
// not encoded (their pixels take 0.75 MB each); past that, threads encode.
class BatchSchedule {
public:
    struct Step {
        qsizetype index;
        bool decode;
    };

    BatchSchedule(const QStringList& paths, int threads)
        : m_pixels(size_t(paths.size())), m_ahead(2 * qsizetype(std::max(1, threads)))
    {
        std::vector<std::pair<qint64, qsizetype>> bySize;
        for (qsizetype i = 0; i < paths.size(); ++i)
            bySize.emplace_back(QFileInfo(paths[i]).size(), i);
        std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& entry : bySize)
            m_toDecode.push_back(entry.second);
    }

    // The next step for a thread; nothing once every image is encoded or
    // being encoded. Waits only while the images left are still decoding.
    std::optional<Step> next()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const qsizetype waiting = qsizetype(m_ready.size()) + m_decoding;
            if (m_nextDecode < qsizetype(m_toDecode.size()) && (waiting < m_ahead || m_ready.empty())) {
                ++m_decoding;
                return Step{m_toDecode[size_t(m_nextDecode++)], true};
            }
            if (!m_ready.empty()) {
                const qsizetype index = m_ready.front();
                m_ready.pop_front();
                return Step{index, false};
            }
            if (m_decoding == 0)
                return std::nullopt;
            m_arrived.wait(lock);
        }
    }

    // Runs one decode step and hands over its pixels; a decode that throws
    // still counts as done, so that no thread waits for it.
    template <typename Decode>
    void decode(qsizetype index, Decode run)
    {
        std::optional<std::vector<float>> pixels;
        try {
            pixels = run();
        } catch (...) {
            decoded(index, std::nullopt);
            throw;
        }
        decoded(index, std::move(pixels));
    }

    std::optional<std::vector<float>> takePixels(qsizetype index)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_pixels[size_t(index)], std::nullopt);
    }

private:
    void decoded(qsizetype index, std::optional<std::vector<float>> pixels)
    {
        std::lock_guard lock(m_mutex);
        m_pixels[size_t(index)] = std::move(pixels);
        m_ready.push_back(index);
        --m_decoding;
        m_arrived.notify_all(); // the last decode also releases the threads with nothing left
    }

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<qsizetype> m_toDecode;
    std::vector<std::optional<std::vector<float>>> m_pixels;
    std::deque<qsizetype> m_ready;
    qsizetype m_nextDecode = 0;
    qsizetype m_decoding = 0;
    const qsizetype m_ahead;
};

} // namespace

TorchClipModel::TorchClipModel(Options options) : m_options(std::move(options))
{
    m_imagePool.setMaxThreadCount(std::max(1, m_options.threads));
}

TorchClipModel::~TorchClipModel()
{
    m_imagePool.waitForDone();
}

bool TorchClipModel::filesInstalled() const
{
    return isModelInstalled(m_options.modelsDir, QString::fromLatin1(kClipWeightsModelId))
           && isModelInstalled(m_options.modelsDir, QString::fromLatin1(kClipVocabularyModelId));
}

bool TorchClipModel::isAvailable() const
{
    QString failedStamp;
    {
        std::lock_guard state(m_stateMutex);
        if (m_encoders && m_tokenizer)
            return true;
        failedStamp = m_encodersFailedStamp;
    }
    return filesInstalled()
           && installedStamp(m_options.modelsDir, clipWeightsManifest(), clipWeightsPath(m_options.modelsDir))
                  != failedStamp;
}

int TorchClipModel::dimension() const
{
    return ClipEncoders::kEmbeddingSize;
}

// Under m_loadMutex: the module first (once), then the weights through it.
std::shared_ptr<const ClipEncoders> TorchClipModel::loadEncoders(const QString& checkpointPath)
{
    QString error;
    if (!m_module) {
        m_module = ClipTorchModule::open(
            m_options.modulePath.isEmpty() ? ClipTorchModule::defaultPath() : m_options.modulePath, &error);
        if (!m_module) {
            KOVI_LOG_WARN("clip") << qPrintable(error);
            return nullptr;
        }
    }
    ClipEncoders::LoadOptions load;
    load.threads = m_options.threads;
    std::shared_ptr<const ClipEncoders> loaded = m_module->backend().load(checkpointPath, load, &error);
    if (!loaded)
        KOVI_LOG_WARN("clip") << "the CLIP weights did not load:" << kovi::log::redact(error);
    return loaded;
}

std::shared_ptr<const ClipEncoders> TorchClipModel::encoders()
{
    std::shared_ptr<const ClipEncoders> result;
    {
        std::lock_guard load(m_loadMutex);
        const QString path = clipWeightsPath(m_options.modelsDir);
        result = loadOnce<ClipEncoders>(m_stateMutex, m_encoders, m_encodersFailedStamp, m_options.modelsDir,
                                        clipWeightsManifest(), path, [&] { return loadEncoders(path); });
    }
    if (!result)
        reportMissingFiles();
    return result;
}

void TorchClipModel::reportMissingFiles() const
{
    if (m_options.onFilesMissing && !filesInstalled())
        m_options.onFilesMissing();
}

std::shared_ptr<const ClipTokenizer> TorchClipModel::tokenizer()
{
    std::lock_guard load(m_loadMutex);
    const QString path = clipVocabularyPath(m_options.modelsDir);
    return loadOnce<ClipTokenizer>(m_stateMutex, m_tokenizer, m_tokenizerFailedStamp, m_options.modelsDir,
                                   clipVocabularyManifest(), path, [&]() -> std::shared_ptr<const ClipTokenizer> {
                                       auto t = ClipTokenizer::fromFile(path);
                                       return t ? std::make_shared<const ClipTokenizer>(std::move(*t)) : nullptr;
                                   });
}

void TorchClipModel::preload()
{
    encoders();
    tokenizer();
}

std::optional<std::vector<float>> TorchClipModel::encodeImage(const QString& imagePath)
{
    return encodeImages(QStringList{imagePath}).front();
}

std::vector<std::optional<std::vector<float>>> TorchClipModel::encodeImages(const QStringList& imagePaths)
{
    std::vector<std::optional<std::vector<float>>> results(size_t(imagePaths.size()));
    const auto model = encoders();
    if (!model || imagePaths.isEmpty())
        return results;

    if (imagePaths.size() == 1) {
        // One image: decoded and encoded on the calling thread alone. Callers
        // of a single image are the analysis workers, several at once; a
        // thread team for each would put several teams of spinning threads
        // on the same cores and slow every one of them to a crawl.
        results.front() = encodeOnThisThread(*model, clipImagePixels(imagePaths.front()));
        return results;
    }
    // Several: the threads of our pool decode first, costliest first (the
    // largest files), and encode once nothing is left to decode. The encodes,
    // all of the same cost, then fill the end of the call evenly, where
    // decoding and encoding one image per thread left threads idle behind
    // the slowest decode.
    BatchSchedule schedule(imagePaths, m_options.threads);
    const int workers = int(std::min<qsizetype>(std::max(1, m_options.threads), imagePaths.size()));
    QtConcurrent::blockingMap(&m_imagePool, QList<int>(workers, 0), [&](int) {
        while (const auto step = schedule.next()) {
            if (step->decode)
                schedule.decode(step->index, [&] { return clipImagePixels(imagePaths[step->index]); });
            else
                results[size_t(step->index)] = encodeOnThisThread(*model, schedule.takePixels(step->index));
        }
    });
    return results;
}

std::optional<std::vector<float>> TorchClipModel::encodeDecodedImage(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const auto model = encoders();
    if (!model)
        return std::nullopt;
    return encodeOnThisThread(*model, clipImagePixels(image));
}

std::optional<std::vector<float>> TorchClipModel::encodeText(const QString& text)
{
    const auto tok = tokenizer();
    if (!tok) {
        reportMissingFiles();
        return std::nullopt;
    }
    const auto model = encoders();
    if (!model)
        return std::nullopt;
    auto vector = model->encodeText(tok->encode(text));
    if (vector.empty())
        return std::nullopt;
    return vector;
}

std::vector<std::optional<std::vector<float>>> TorchClipModel::encodeTexts(const QStringList& texts,
                                                                           const std::atomic<bool>* stop)
{
    std::vector<std::optional<std::vector<float>>> results(size_t(texts.size()));
    const auto tok = tokenizer();
    if (!tok) {
        reportMissingFiles();
        return results;
    }
    const auto model = encoders();
    if (!model || texts.isEmpty())
        return results;
    std::vector<int32_t> tokens;
    tokens.reserve(size_t(texts.size()) * size_t(ClipEncoders::kContextLength));
    for (const QString& text : texts) {
        const std::vector<int32_t> ids = tok->encode(text);
        tokens.insert(tokens.end(), ids.begin(), ids.end());
    }
    const auto vectors = model->encodeTexts(tokens, int(texts.size()), stop);
    for (size_t i = 0; i < vectors.size() && i < results.size(); ++i)
        if (!vectors[i].empty())
            results[i] = vectors[i];
    return results;
}

} // namespace kovi::analysis
