#pragma once
// The image check for bytes from the network: a known raster format whose
// header reads, within the network limits. Only headers are read; nothing is
// decoded in full.
#include "media/ImageValidation.h"

#include <QByteArray>
#include <QString>

namespace kovi::web {

// The network limits are the media layer's profile; only their names live here.
inline constexpr const media::ImageValidation::Limits& kNetworkImageLimits = media::ImageValidation::network;
inline constexpr qint64 kNetworkImageMaxBytes = kNetworkImageLimits.maxEncodedBytes;
inline constexpr qint64 kNetworkImageMaxSide = kNetworkImageLimits.maxDimension;
inline constexpr qint64 kNetworkImageMaxPixels = kNetworkImageLimits.maxPixels;
inline constexpr qint64 kNetworkImageMaxFrames = kNetworkImageLimits.maxFrames;
inline constexpr qint64 kNetworkImageMaxAnimationPixels = kNetworkImageLimits.maxAnimationPixels;

struct ImageCheck {
    bool ok = false;
    QString format; // the loader's short name ("png", "jpeg", "ico", ...)
    int width = 0;
    int height = 0;
    int frames = 0;
};

ImageCheck checkNetworkImage(const QByteArray& bytes);
inline bool isAcceptableNetworkImage(const QByteArray& bytes) { return checkNetworkImage(bytes).ok; }

} // namespace kovi::web
