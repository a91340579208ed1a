#pragma once
// The CLIP encoders of Kovi: MobileCLIP-S0 on libtorch with the CLIP
// tokenizer, loaded on first use from the verified files in the models folder.
// The torch code is a module of its own, loaded (with libtorch) only then.
// Until those files are installed, or while loading fails (the module
// included), the model reports unavailable and every encode gives nothing; a
// load that failed is tried again once the installed files change.
#include "ClipEncoders.h"
#include "ClipModel.h"
#include "ClipTokenizer.h"

#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>

namespace kovi::analysis {

class ClipTorchModule;

class TorchClipModel : public ClipModel {
public:
    struct Options {
        QString modelsDir;
        int threads = 8; // threads of one image or text, and of the image pool (one image each)
        // Called (on the calling thread) when an encode finds the files not
        // installed, so that the owner can start the download.
        std::function<void()> onFilesMissing;
        // The torch module; empty: ClipTorchModule::defaultPath().
        QString modulePath;
    };

    explicit TorchClipModel(Options options);
    ~TorchClipModel() override;

    bool isAvailable() const override;
    int dimension() const override;
    std::optional<std::vector<float>> encodeImage(const QString& imagePath) override;
    std::optional<std::vector<float>> encodeDecodedImage(const QImage& image) override;
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& imagePaths) override;
    std::optional<std::vector<float>> encodeText(const QString& text) override;
    std::vector<std::optional<std::vector<float>>> encodeTexts(const QStringList& texts,
                                                               const std::atomic<bool>* stop = nullptr) override;

    // Loads whatever is not loaded yet (before the first search); never fails.
    void preload() override;

private:
    std::shared_ptr<const ClipEncoders> encoders();
    std::shared_ptr<const ClipEncoders> loadEncoders(const QString& checkpointPath);
    std::shared_ptr<const ClipTokenizer> tokenizer();
    bool filesInstalled() const;
    void reportMissingFiles() const;

    const Options m_options;
    // Loading (hashing and reading hundreds of MB) runs under m_loadMutex,
    // one load at a time. The loaded parts and failure stamps are guarded by
    // m_stateMutex, held only for a moment, so that isAvailable() (asked on
    // the GUI thread) never waits for a load.
    std::mutex m_loadMutex;
    mutable std::mutex m_stateMutex;
    std::shared_ptr<const ClipTorchModule> m_module; // under m_loadMutex; kept loaded while encoders from it live
    std::shared_ptr<const ClipEncoders> m_encoders;
    std::shared_ptr<const ClipTokenizer> m_tokenizer;
    QString m_encodersFailedStamp; // the installed files' state when loading last failed
    QString m_tokenizerFailedStamp;
    QThreadPool m_imagePool; // decodes and encodes the images of a batch, each thread one image at a time
};

} // namespace kovi::analysis
