#pragma once
// Small images and clips made by the tests themselves.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

namespace kovi::media::test {

// A w × h image of one colour saved at path in the format its suffix names.
QString writeSolid(const QString& path, int w, int h, QColor color);
// An image saved through Qt in the format the suffix names.
QString writeImage(const QString& path, const QImage& image);
// A w × h JPEG whose EXIF orientation is `orientation`; its left half is red
// and its right half blue as stored.
QString writeOrientedJPEG(const QString& path, int w, int h, int orientation);
// A w × h grey-with-alpha PNG, opaque except its top-left pixel (alpha `alpha`).
QString writeGreyAlphaPNG(const QString& path, int w, int h, int alpha);
// A JPEG of one sRGB colour stored in the Display P3 space with that profile embedded.
QString writeP3JPEG(const QString& path, int w, int h, QColor srgb);
// Runs the ffmpeg tool with the arguments (quiet, overwriting). False when it fails.
bool ffmpeg(const QStringList& args);
// Runs any command; false when it fails.
bool run(const QString& program, const QStringList& args);
// Pumps the event loop until done() or about 20 s have passed.
template <typename F>
bool waitFor(F done);
void processEventsFor(int ms);

// Waits for a future on the GUI thread while pumping events.
template <typename Future>
auto awaitResult(Future future)
{
    waitFor([&] { return future.isFinished(); });
    return future.isFinished() && !future.isCanceled() && future.resultCount() > 0 ? future.result()
                                                                                     : decltype(future.result()){};
}

bool waitForImpl(const std::function<bool()>& done);
template <typename F>
bool waitFor(F done)
{
    return waitForImpl(std::function<bool()>(done));
}

} // namespace kovi::media::test
