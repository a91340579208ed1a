#pragma once
// The image check for bytes from the network: a known raster format whose
// header reads, within the network limits. Only headers are read; nothing is
// decoded in full.
#include <QByteArray>
#include <QString>

namespace kovi::web {

inline constexpr qint64 kNetworkImageMaxBytes = 26'214'400;
inline constexpr int kNetworkImageMaxSide = 16'384;
inline constexpr qint64 kNetworkImageMaxPixels = 80'000'000;
inline constexpr int kNetworkImageMaxFrames = 240;
inline constexpr qint64 kNetworkImageMaxAnimationPixels = 160'000'000;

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
