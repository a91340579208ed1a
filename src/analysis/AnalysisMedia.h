#pragma once
// What the analysis reads of one clip's image: the input of text
// recognition, the input of the CLIP encoder, the micro preview, the card
// thumbnail and the dominant colours, all made from a single decode of the file at the largest size any
// of them needs. Blocking; called on worker threads. Tests use a fake.
#include "media/DominantColors.h"

namespace kovi::media {
class DecodeAdmission;
}

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace kovi::analysis {

class AnalysisMedia {
public:
    struct Needs {
        // Pixel count of the text-recognition input; 0: none wanted.
        double textPixels = 0;
        bool preview = false;
        bool thumbnail = false;
        // Shortest side the CLIP input needs (the decode is at least that
        // large unless the file is smaller); 0: no CLIP input wanted.
        int clipShortSide = 0;
    };
    struct Measures {
        // Upright, 8-bit sRGB (RGB888; 8-bit grey when the image has alpha),
        // at most Needs::textPixels pixels; null when not wanted or the file
        // could not be read.
        QImage textImage;
        // Upright, 8-bit sRGB (with alpha when the image has it), its short
        // side at least Needs::clipShortSide unless the file is smaller; null
        // when not wanted or unreadable.
        QImage clipImage;
        std::optional<QByteArray> preview;
        std::optional<QByteArray> thumbnail;
        // At most 3 colour tags and a palette of at most 5 "#RRGGBB" colours.
        media::DominantColors::Analysis colors;
    };

    virtual ~AnalysisMedia() = default;
    virtual Measures measure(const QString& imagePath, const Needs& needs) = 0;
};

// The media store's decoder, encoders and colour analysis. Each decode waits
// for its bytes in the admission, when there is one, beside the imports'.
class MediaStoreAnalysisMedia final : public AnalysisMedia {
public:
    explicit MediaStoreAnalysisMedia(media::DecodeAdmission* admission = nullptr) : m_admission(admission) {}
    Measures measure(const QString& imagePath, const Needs& needs) override;

private:
    media::DecodeAdmission* m_admission;
};

} // namespace kovi::analysis
