#pragma once
// Loads the torch module of the CLIP encoders (libkovi_clip_torch.so) with
// QLibrary and resolves its one entry function. The module is looked for next
// to the executable, then at the place the build put it; never in the current
// folder or on a search path. It stays loaded for the rest of the process
// (torch does not support being unloaded).
#include "ClipEncoders.h"

#include <QLibrary>
#include <memory>

namespace kovi::analysis {

class ClipTorchModule {
public:
    // Nothing, with a reason in *error, when the file is missing, does not
    // load (a missing libtorch, say) or lacks the entry function.
    static std::shared_ptr<const ClipTorchModule> open(const QString& path, QString* error = nullptr);

    // Next to the executable when there, else where the build wrote it.
    static QString defaultPath();

    const ClipEncoderBackend& backend() const { return *m_backend; }

private:
    ClipTorchModule() = default;
    std::unique_ptr<QLibrary> m_library;
    const ClipEncoderBackend* m_backend = nullptr;
};

} // namespace kovi::analysis
