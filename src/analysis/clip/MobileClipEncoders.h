#pragma once
// The MobileCLIP-S0 image and text towers on libtorch (inside the torch
// module only): weights are read from the published checkpoint (a state dict
// in a ZIP archive), the reparameterisable branches are folded into single
// convolutions at load time, and every result is an L2-normalised vector.
// After loading, the encoders may be called from several threads at once.
#include "ClipEncoders.h"

namespace kovi::analysis {

class MobileClipEncoders final : public ClipEncoders {
public:
    static std::unique_ptr<MobileClipEncoders> load(const QString& checkpointPath, const LoadOptions& options,
                                                    QString* error = nullptr);
    ~MobileClipEncoders() override;

    std::vector<std::vector<float>> encodeImages(const std::vector<float>& pixels, int count) const override;
    std::vector<float> encodeImageOnThisThread(const std::vector<float>& pixels) const override;
    std::vector<float> encodeText(const std::vector<int32_t>& tokens) const override;
    std::vector<std::vector<float>> encodeTexts(const std::vector<int32_t>& tokens, int count,
                                                const std::atomic<bool>* stop = nullptr) const override;

    static bool writeRandomCheckpoint(const QString& path, uint64_t seed, QString* error = nullptr);

private:
    struct Towers;
    explicit MobileClipEncoders(std::unique_ptr<Towers> towers);
    std::unique_ptr<Towers> m_towers;
    int m_imageThreads = 0;
    int m_textThreads = 1;
    // Forward passes under way, on any thread (see encodeText).
    mutable std::atomic<int> m_running{0};
};

} // namespace kovi::analysis
