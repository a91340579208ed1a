#pragma once
// The CLIP encoders of one library together with the download of their
// files: construct it on the GUI thread with the storage root; `model()` is
// what analysis and search use, `installer()` what a setup view shows. The
// first encode that finds the files missing starts their download (into
// "<storageRoot>/models"); until it has finished the model reports
// unavailable.
#include "ClipModel.h"
#include "ModelInstaller.h"

#include <memory>
#include <mutex>

namespace kovi::analysis {

class TorchClipModel;

class ClipModels {
public:
    explicit ClipModels(const QString& storageRoot, DownloadOptions options = {}, int threads = 8);
    ~ClipModels(); // drains the download; callers have stopped encoding by then

    // Thread-safe; shared so that workers may hold it while they run.
    std::shared_ptr<ClipModel> model() const;
    // GUI thread only.
    ModelInstaller& installer() { return *m_installer; }

private:
    // Hands "files missing" from any thread to the installer on the GUI thread.
    struct DownloadTrigger {
        std::mutex mutex;
        ModelInstaller* installer = nullptr;
        void fire();
    };

    std::shared_ptr<DownloadTrigger> m_trigger;
    std::unique_ptr<ModelInstaller> m_installer;
    std::shared_ptr<TorchClipModel> m_model;
};

} // namespace kovi::analysis
