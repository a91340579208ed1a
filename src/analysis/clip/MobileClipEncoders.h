#pragma once
// The MobileCLIP-S0 image and text towers on libtorch, behind a torch-free
// interface: weights are read from the published checkpoint (a state dict in
// a ZIP archive), the reparameterisable branches are folded into single
// convolutions at load time, and every result is an L2-normalised vector.
// After loading, the encoders may be called from several threads at once.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kovi::analysis {

class MobileClipEncoders {
public:
    static constexpr int kImageSize = 256;
    static constexpr int kEmbeddingSize = 512;
    static constexpr int kContextLength = 77;
    static constexpr int kVocabularySize = 49408;

    struct LoadOptions {
        bool fold = true;  // false keeps the training-time branches (tests compare both)
        int threads = 0;   // threads of one image batch; 0: torch's default. A text query uses up to 4 of them.
    };

    // Nothing, with a reason in *error, when the file is unreadable or a
    // parameter is missing or of the wrong shape.
    static std::unique_ptr<MobileClipEncoders> load(const QString& checkpointPath, const LoadOptions& options,
                                                    QString* error = nullptr);
    ~MobileClipEncoders();

    // `count` images as planar RGB floats in 0…1, 3 × 256 × 256 each, one
    // after the other; one vector per image.
    std::vector<std::vector<float>> encodeImages(const std::vector<float>& pixels, int count) const;
    // 77 token ids (start token, text, end token, zeros).
    std::vector<float> encodeText(const std::vector<int32_t>& tokens) const;

    // Writes a checkpoint of the real parameter names and shapes with random
    // weights (tests and benchmarks: the published file is not shipped).
    static bool writeRandomCheckpoint(const QString& path, uint64_t seed, QString* error = nullptr);

    // The L2-normalised copy of a vector (all zeros stay zeros).
    static std::vector<float> normalized(std::vector<float> v);

private:
    struct Towers;
    explicit MobileClipEncoders(std::unique_ptr<Towers> towers);
    std::unique_ptr<Towers> m_towers;
    int m_imageThreads = 0;
    int m_textThreads = 1;
};

} // namespace kovi::analysis
