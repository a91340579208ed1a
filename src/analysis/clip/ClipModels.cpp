#include "ClipModels.h"

#include "ClipModelFiles.h"
#include "TorchClipModel.h"

namespace kovi::analysis {

void ClipModels::DownloadTrigger::fire()
{
    std::lock_guard lock(mutex);
    if (installer)
        QMetaObject::invokeMethod(installer, &ModelInstaller::startDownload, Qt::QueuedConnection);
}

ClipModels::ClipModels(const QString& storageRoot, DownloadOptions options, int threads)
    : m_trigger(std::make_shared<DownloadTrigger>())
{
    const QString models = modelsDirectory(storageRoot);
    m_installer = std::make_unique<ModelInstaller>(clipManifests(), models, std::move(options));
    m_trigger->installer = m_installer.get();
    TorchClipModel::Options modelOptions;
    modelOptions.modelsDir = models;
    modelOptions.threads = threads;
    modelOptions.onFilesMissing = [trigger = m_trigger] { trigger->fire(); };
    m_model = std::make_shared<TorchClipModel>(std::move(modelOptions));
}

ClipModels::~ClipModels()
{
    {
        std::lock_guard lock(m_trigger->mutex);
        m_trigger->installer = nullptr;
    }
    m_installer.reset();
}

std::shared_ptr<ClipModel> ClipModels::model() const
{
    return m_model;
}

} // namespace kovi::analysis
