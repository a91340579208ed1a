/*
 * Makes test images on disk, runs outside commands and pumps the Qt event loop while a test waits.
 * The image writers return the path they were given, so a call can stand where a path is wanted.
 * Those built on libvips call `ensureVips` before any of its operations, and `ffmpeg` adds its
 * common flags and goes through `run`.
 */
#include "Fixtures.h"

#include "media/Vips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <vips/vips8>

namespace kovi::media::test {

QString writeSolid(const QString& path, int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return writeImage(path, image);
}

QString writeImage(const QString& path, const QImage& image)
{
    image.save(path);
    return path;
}

QString writeOrientedJPEG(const QString& path, int w, int h, int orientation)
{
    ensureVips();
    using vips::VImage;
    VImage left = VImage::black(w / 2, h, VImage::option()->set("bands", 3)).new_from_image({255, 0, 0});
    // Takes the remainder, so an odd width still adds up: 5 gives 2 and 3.
    VImage right = VImage::black(w - w / 2, h, VImage::option()->set("bands", 3)).new_from_image({0, 0, 255});
    VImage image = left.join(right, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR);
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    image.set("orientation", orientation);
    image.jpegsave(path.toUtf8().constData(), VImage::option()->set("Q", 95));
    return path;
}

QString writeGreyAlphaPNG(const QString& path, int w, int h, int alpha)
{
    ensureVips();
    using vips::VImage;
    VImage grey = VImage::black(w, h).new_from_image({128.0});
    // `draw_rect` paints into the image itself, so the alpha band needs a memory copy of its own.
    VImage a = VImage::black(w, h).new_from_image({255.0}).cast(VIPS_FORMAT_UCHAR).copy_memory();
    a.draw_rect({double(alpha)}, 0, 0, 1, 1);
    VImage image = VImage::bandjoin({grey, a}).cast(VIPS_FORMAT_UCHAR);
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    image.pngsave(path.toUtf8().constData());
    return path;
}

QString writeP3JPEG(const QString& path, int w, int h, QColor srgb)
{
    ensureVips();
    using vips::VImage;
    VImage image = VImage::black(w, h, VImage::option()->set("bands", 3))
                       .new_from_image({double(srgb.red()), double(srgb.green()), double(srgb.blue())})
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // The fresh pixels carry no profile, so sRGB is named as the source.
    image = image.icc_transform("p3", VImage::option()->set("input_profile", "srgb")->set("embedded", false));
    image.jpegsave(path.toUtf8().constData(), VImage::option()->set("Q", 95));
    return path;
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // False also when the program can't be started. After a timeout, `QProcess`'s destructor kills
    // the process.
    if (!p.waitForFinished(120000))
        return false;
    // The exit code means something only after a normal exit.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool ffmpeg(const QStringList& args)
{
    // Without `-y` ffmpeg would ask before overwriting.
    return run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

bool waitForImpl(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so a late success still counts.
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void processEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace kovi::media::test
