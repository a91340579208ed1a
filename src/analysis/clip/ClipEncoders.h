#pragma once
// The CLIP image and text towers behind a torch-free interface. The torch
// implementation lives in a module of its own (libkovi_clip_torch.so) that
// ClipTorchModule loads on the first model load, so that the executable does
// not link, and does not pay the start-up of, libtorch. Everything crossing
// the module boundary is plain C++ and Qt types.
#include <QString>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kovi::analysis {

class ClipEncoders {
public:
    static constexpr int kImageSize = 256;
    static constexpr int kEmbeddingSize = 512;
    static constexpr int kContextLength = 77;
    static constexpr int kVocabularySize = 49408;

    struct LoadOptions {
        bool fold = true; // false keeps the training-time branches (tests compare both)
        int threads = 0;  // threads of one image batch; 0: torch's default. A text query uses up to 4 of them.
    };

    virtual ~ClipEncoders() = default;

    // `count` images as planar RGB floats in 0…1, 3 × 256 × 256 each, one
    // after the other; one L2-normalised vector per image, on the encoder's
    // threads. Thread-safe.
    virtual std::vector<std::vector<float>> encodeImages(const std::vector<float>& pixels, int count) const = 0;
    // One image (3 × 256 × 256 floats) on the calling thread alone: for
    // callers that run one image on each of several threads. Thread-safe.
    virtual std::vector<float> encodeImageOnThisThread(const std::vector<float>& pixels) const = 0;
    // 77 token ids (start token, text, end token, zeros). Thread-safe.
    virtual std::vector<float> encodeText(const std::vector<int32_t>& tokens) const = 0;
    // `count` texts of 77 token ids each, one after the other, in one batch
    // on the encoder's threads; one vector per text. Once *stop is raised
    // (when given) no further text of the batch begins: those not encoded
    // come back empty. Thread-safe.
    virtual std::vector<std::vector<float>> encodeTexts(const std::vector<int32_t>& tokens, int count,
                                                        const std::atomic<bool>* stop = nullptr) const = 0;

    // The L2-normalised copy of a vector (all zeros stay zeros).
    static std::vector<float> normalized(std::vector<float> v)
    {
        float sum = 0.0f;
        for (float x : v)
            sum += x * x;
        if (sum > 0.0f) {
            const float norm = std::sqrt(sum);
            for (float& x : v)
                x /= norm;
        }
        return v;
    }
};

// What the torch module offers: loading the encoders from a checkpoint, and
// writing a random-weight checkpoint of the real names and shapes (tests and
// benchmarks: the published file is not shipped).
class ClipEncoderBackend {
public:
    // Nothing, with a reason in *error, when the file is unreadable or a
    // parameter is missing or of the wrong shape.
    virtual std::unique_ptr<ClipEncoders> load(const QString& checkpointPath, const ClipEncoders::LoadOptions& options,
                                               QString* error) const = 0;
    virtual bool writeRandomCheckpoint(const QString& path, uint64_t seed, QString* error) const = 0;

protected:
    ~ClipEncoderBackend() = default;
};

// The module's one exported function: returns its backend, which lives as
// long as the module stays loaded (it is never unloaded).
inline constexpr char kClipTorchEntryName[] = "kovi_clip_torch_backend";
using ClipTorchEntry = const ClipEncoderBackend* (*)();

} // namespace kovi::analysis
