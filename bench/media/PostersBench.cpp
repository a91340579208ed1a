// Posters of 20 short H.264 and HEVC clips through the media store, against
// `ffmpeg -ss 1 -i <clip> -frames:v 1 <png>` for each file, in one run.
//
//   kovi_bench_media_posters [--dir DIR] [--rounds R]
//
// The clips (1920 × 1080, 30 fps, 5 s, grainy test pattern) are made on the
// first run and reused. Half keep the encoders' default key-frame interval
// (one key frame in the whole clip), half use a key frame every second as
// cameras do; four carry a portrait display matrix.
#include "BenchSupport.h"

#include "media/VideoFrames.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>

using namespace kovi;

namespace {

struct Clip {
    QString name;
    bool hevc;
    bool shortGop;
    bool portrait;
};

QList<Clip> clips()
{
    QList<Clip> out;
    for (int i = 0; i < 20; ++i) {
        const bool hevc = i >= 10;
        const bool shortGop = i % 2 == 1;
        const bool portrait = i % 5 == 0;
        out.push_back({QString("clip-%1-%2%3.%4")
                           .arg(i, 2, 10, QChar('0'))
                           .arg(hevc ? "hevc" : "h264")
                           .arg(shortGop ? "-gop30" : "")
                           .arg(hevc ? "mov" : "mp4"),
                       hevc, shortGop, portrait});
    }
    return out;
}

bool makeClip(const QString& dir, const Clip& c)
{
    const QString path = QDir(dir).filePath(c.name);
    if (QFileInfo::exists(path))
        return true;
    const QString raw = path + (c.portrait ? ".stored" + QFileInfo(path).suffix().prepend('.') : QString());
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=1920x1080:rate=30:duration=5", "-vf", "noise=alls=12:allf=t",
                     "-pix_fmt", "yuv420p"};
    if (c.hevc)
        args << "-c:v" << "libx265" << "-x265-params" << "log-level=none" << "-tag:v" << "hvc1" << "-preset" << "fast";
    else
        args << "-c:v" << "libx264" << "-preset" << "fast";
    if (c.shortGop)
        args << "-g" << "30";
    args << "-movflags" << "+faststart" << (c.portrait ? raw : path);
    if (!bench::run("ffmpeg", args))
        return false;
    if (c.portrait) {
        const bool ok = bench::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", raw, "-c", "copy",
                                              "-metadata:s:v:0", "rotate=90", path});
        QFile::remove(raw);
        return ok;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"dir", "fixture folder", "dir", QDir::tempPath() + "/kovi-bench-media/posters"});
    parser.addOption({"rounds", "rounds of each contender", "r", "3"});
    parser.process(app);
    const QString dir = parser.value("dir");
    QDir().mkpath(dir);
    const QList<Clip> list = clips();
    std::atomic<int> failures = 0;
    QtConcurrent::blockingMap(list, [&](const Clip& c) {
        if (!makeClip(dir, c))
            ++failures;
    });
    if (failures) {
        std::fprintf(stderr, "could not make %d clips\n", int(failures));
        return 1;
    }
    QStringList files;
    for (const Clip& c : list)
        files << QDir(dir).filePath(c.name);
    bench::warmUp(files);
    const QString out = QDir::tempPath() + "/kovi-bench-media/posters-out";
    QDir().mkpath(out);

    std::printf("posters: 20 clips (10 H.264 .mp4, 10 HEVC .mov), 1920x1080 30 fps 5 s, %d cores\n",
                QThread::idealThreadCount());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    QList<double> ours, theirs;
    QSize sample;
    int missing = 0;
    QList<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        // The two contenders alternate clip by clip, so that load from other
        // processes falls on both alike.
        double mine = 0, tool = 0;
        QElapsedTimer timer;
        for (const QString& f : files) {
            const QString png = QDir(out).filePath(QFileInfo(f).completeBaseName() + ".png");
            timer.start();
            if (!bench::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", "1", "-i", f, "-frames:v",
                                       "1", png}))
                ++missing;
            tool += timer.nsecsElapsed() / 1e9;

            timer.start();
            const auto poster = media::VideoFrames::posterFrameData(f);
            mine += timer.nsecsElapsed() / 1e9;
            if (!poster)
                ++missing;
            else if (sample.isEmpty())
                sample = QImage::fromData(*poster, "PNG").size();
        }
        ours << mine;
        theirs << tool;
        ratios << mine / tool;
        std::printf("  round %d: media store %.3f s, ffmpeg %.3f s, ratio %.2f\n", r + 1, mine, tool, mine / tool);
        std::fflush(stdout);
    }
    double o = 0, t = 0, ratio = 0;
    bench::median(ours, &o);
    bench::median(theirs, &t);
    bench::median(ratios, &ratio);
    std::printf("median: media store %.3f s (%.1f ms per poster), ffmpeg %.3f s (%.1f ms per poster); median ratio "
                "%.2f (goal <= 0.5)\n",
                o, o * 1000 / files.size(), t, t * 1000 / files.size(), ratio);
    std::printf("first poster %dx%d; failures %d\n", sample.width(), sample.height(), missing);
    return missing ? 1 : 0;
}
