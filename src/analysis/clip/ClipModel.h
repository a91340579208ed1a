#pragma once
// The CLIP image and text encoders as the rest of Kovi sees them: plain
// vectors, no torch types. Results are L2-normalised float32 vectors of
// `dimension()` values (512 for the shipped model). Every call may run on a
// worker thread; implementations are thread-safe. When the model files are
// missing or failed to load the encoders report unavailable and every encode
// returns nothing; callers skip the steps that need vectors.
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

namespace kovi::analysis {

class ClipModel {
public:
    virtual ~ClipModel() = default;

    // Whether the encoders are loaded (or can be loaded from installed files).
    virtual bool isAvailable() const = 0;
    // Loads what is not loaded yet, ahead of the first encode (a person
    // started typing a search); when the files are missing this reports them
    // as an encode would. Slow: call it off the GUI thread.
    virtual void preload() {}
    virtual int dimension() const = 0;

    // One image file, decoded with its orientation applied.
    virtual std::optional<std::vector<float>> encodeImage(const QString& imagePath) = 0;
    // An image already decoded, upright and in sRGB, its short side at least
    // the encoder's input size (256) for the same vector as from its file;
    // encoded on the calling thread. Nothing for a null image.
    virtual std::optional<std::vector<float>> encodeDecodedImage(const QImage& image) = 0;
    // Several image files in one batch; one entry per path, nothing for a
    // file that could not be decoded.
    virtual std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& imagePaths) = 0;
    // One text (a search query or a label prompt), tokenised to 77 tokens.
    virtual std::optional<std::vector<float>> encodeText(const QString& text) = 0;
    // Several texts through the encoders' batch path; one entry per text.
    // Once *stop is raised (when given) no further text begins, and those
    // not encoded come back as nothing. The default encodes them one by one.
    virtual std::vector<std::optional<std::vector<float>>> encodeTexts(const QStringList& texts,
                                                                       const std::atomic<bool>* stop = nullptr)
    {
        std::vector<std::optional<std::vector<float>>> out;
        out.reserve(size_t(texts.size()));
        for (const QString& text : texts)
            out.push_back(stop && stop->load() ? std::nullopt : encodeText(text));
        return out;
    }
};

} // namespace kovi::analysis
