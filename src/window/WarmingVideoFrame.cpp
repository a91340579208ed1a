/*
 * Builds a tiny black frame in memory and pushes it into a video sink; a failed mapping comes back
 * as an invalid frame, which is then not shown.
 */
#include "WarmingVideoFrame.h"

#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace kovi::window {

QVideoFrame warmingVideoFrame(bool semiPlanar)
{
    // NV12 has two planes and YUV420P three, so the fill loop below takes its count from the
    // frame.
    const QVideoFrameFormat format(QSize(18, 14), semiPlanar ? QVideoFrameFormat::Format_NV12
                                                             : QVideoFrameFormat::Format_YUV420P);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // Black in video range: luma 16, both chroma 128.
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), plane == 0 ? 16 : 128, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

void showWarmingVideoFrame(QObject* videoSink, bool semiPlanar)
{
    auto* sink = qobject_cast<QVideoSink*>(videoSink);
    if (!sink)
        return;
    const QVideoFrame frame = warmingVideoFrame(semiPlanar);
    if (frame.isValid())
        sink->setVideoFrame(frame);
}

} // namespace kovi::window
