/*
 * Copies the start of a video into a padded buffer, lets libavformat guess the container from it,
 * and maps the demuxer's name to one of three file extensions or to nothing.
 */
#include "VideoProbe.h"

#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
}

#include <vector>

namespace kovi::servers {

std::optional<QString> probeVideoExtension(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // The probe reads at most the first megabyte, followed by the padding
    // libavformat requires.
    const qsizetype size = std::min<qsizetype>(bytes.size(), 1 << 20);
    std::vector<unsigned char> buffer(size_t(size) + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(buffer.data(), bytes.constData(), size_t(size));
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = int(size);
    // Input and output at once: a format must score above 0 to be accepted, and the score it
    // reached is written back.
    int score = 0;
    const AVInputFormat* format = av_probe_input_format2(&probe, 1, &score);
    if (!format || score < AVPROBE_SCORE_EXTENSION)
        return std::nullopt;
    // One demuxer may list several names, such as "matroska,webm", so the list is split and each
    // name is matched whole.
    const QStringList names = QString::fromLatin1(format->name).split(u',');
    if (names.contains(QLatin1String("mp4")) || names.contains(QLatin1String("mov")))
        return QStringLiteral("mp4");
    if (names.contains(QLatin1String("webm")) || names.contains(QLatin1String("matroska")))
        return QStringLiteral("webm");
    if (names.contains(QLatin1String("avi")))
        return QStringLiteral("avi");
    return std::nullopt;
}

} // namespace kovi::servers
