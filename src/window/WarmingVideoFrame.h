#pragma once
// Small black video frames in the layouts decoders hand over (three planes,
// or luma and interleaved chroma), shown ahead of the first flight so that
// the driver has compiled how a video's frames are drawn before the detail
// plays one.
#include <QVideoFrame>

class QObject;

namespace kovi::window {

// A black frame of 18×14 (sizes that are not powers of two, as a video's are not).
QVideoFrame warmingVideoFrame(bool semiPlanar);
// Shows the frame in a QML VideoOutput's sink; anything else is left alone.
void showWarmingVideoFrame(QObject* videoSink, bool semiPlanar);

} // namespace kovi::window
