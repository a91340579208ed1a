#pragma once
// One paragraph of text for an AI image generator that would make an image
// like a saved clip: written by the downloaded visual model from the picture
// itself when it is installed, else by the local system model from the
// clip's stored texts.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace kovi::analysis {

class SystemModelTagger;
class VlmTagger;

// What the generator reads of a clip (taken on the GUI thread by the caller).
struct ImagePromptClip {
    QString imagePath;         // the clip's local image file; empty when it has none here
    QString title;
    QString summary;
    QString recognizedText;
    QStringList tagTitles;     // oldest first
    QStringList paletteHexes;  // stored order
};

// The system-model prompt built from a clip's stored texts.
QString imagePromptText(const ImagePromptClip& clip);
QString imagePromptInstructions();

// What the clip detail's image-prompt sheet calls.
class ImagePromptGenerator {
public:
    virtual ~ImagePromptGenerator() = default;
    // GUI thread. Whether the action should be offered.
    virtual bool isAvailable() const = 0;
    // GUI thread. done runs once on the GUI thread with the prompt, or
    // nothing when none could be written.
    virtual void generate(const ImagePromptClip& clip, std::function<void(std::optional<QString>)> done) = 0;
};

class PromptGenerator final : public QObject, public ImagePromptGenerator {
    Q_OBJECT
public:
    // visualModelInstalled: a downloaded model is in use and its runtime exists;
    // systemModelAvailable: the last probe found the system model.
    PromptGenerator(VlmTagger& vlm, const SystemModelTagger& system, std::function<bool()> visualModelInstalled,
                    std::function<bool()> systemModelAvailable, QObject* parent = nullptr);
    ~PromptGenerator() override; // drains running requests

    bool isAvailable() const override;
    void generate(const ImagePromptClip& clip, std::function<void(std::optional<QString>)> done) override;

    // Blocking form of generate, for a worker thread.
    std::optional<QString> generateNow(const ImagePromptClip& clip);

private:
    VlmTagger& m_vlm;
    const SystemModelTagger& m_system;
    std::function<bool()> m_visualModelInstalled;
    std::function<bool()> m_systemModelAvailable;
    QThreadPool m_pool;
};

} // namespace kovi::analysis
