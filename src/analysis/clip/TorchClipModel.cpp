#include "TorchClipModel.h"

#include "ClipImagePreprocess.h"
#include "ClipModelFiles.h"
#include "ClipTorchModule.h"
#include "ModelFolder.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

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
    // Several: each thread of our pool decodes and encodes one image at a
    // time, taking the next when done. No thread waits on another between
    // layers, and decoding overlaps encoding.
    const QList<std::optional<std::vector<float>>> encoded = QtConcurrent::blockingMapped(
        &m_imagePool, imagePaths,
        [&model](const QString& path) { return encodeOnThisThread(*model, clipImagePixels(path)); });
    for (qsizetype i = 0; i < encoded.size(); ++i)
        results[size_t(i)] = encoded[i];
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

} // namespace kovi::analysis
