/*
 * Turns an absolute file path into a shared handle on the encoder backend: the library is loaded,
 * its entry function called once, and the returned pointer kept beside the library object.
 */
#include "ClipTorchModule.h"

#include "platform/ModuleFile.h"

#include <QFileInfo>

namespace kovi::analysis {

QString ClipTorchModule::defaultPath()
{
    return moduleFilePath(QStringLiteral("libkovi_clip_torch.so"), QStringLiteral(KOVI_CLIP_TORCH_BUILD_PATH));
}

std::shared_ptr<const ClipTorchModule> ClipTorchModule::open(const QString& path, QString* error)
{
    // Only an absolute path: QLibrary would search the loader's path otherwise.
    if (!QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("The CLIP module %1 is missing.").arg(path);
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(QFileInfo(path).absoluteFilePath());
    // resolve() loads the library first if needed, so a failed load and a missing symbol both give
    // null here.
    const auto entry = reinterpret_cast<ClipTorchEntry>(library->resolve(kClipTorchEntryName));
    const ClipEncoderBackend* backend = entry ? entry() : nullptr;
    if (!backend) {
        if (error)
            *error = QStringLiteral("The CLIP module did not load: %1").arg(library->errorString());
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it.
    auto module = std::shared_ptr<ClipTorchModule>(new ClipTorchModule);
    module->m_library = std::move(library);
    module->m_backend = backend;
    return module;
}

} // namespace kovi::analysis
