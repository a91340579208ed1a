// Posters of 20 short H.264 and HEVC clips through the media store, against
// the same work done plainly with FFmpeg's libraries in this process (open,
// seek to the key frame at or before 1 s, decode that one frame, convert to RGB in the same
// 1600 × 1600 box, encode the PNG with the same encoder), and for reference the `ffmpeg -ss 1 -i <clip>
// -frames:v 1 <png>` command, in one run.
//
//   kovi_bench_media_posters [--dir DIR] [--rounds R] [--clips N]
//
// The clips (1920 × 1080, 30 fps, 5 s, grainy test pattern) are made on the
// first run and reused. Half keep the encoders' default key-frame interval
// (one key frame in the whole clip), half use a key frame every second as
// cameras do; four carry a portrait display matrix.
#include "BenchSupport.h"

#include "media/VideoFrames.h"
#include "media/Vips.h"

#include <vips/vips8>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>

using namespace kovi;

namespace {

// Makes the missing fixture clips in parallel, then times three ways of getting a poster from each
// clip. Within a round each clip goes through the ffmpeg command, plainPoster and the media store
// back to back, and the seconds are summed per contender. The clip list decides file names and
// encoding, so makeClip can reuse what an earlier run left. Failures of any contender are counted
// together and decide the exit code; the speed goal is only printed.
struct Clip {
    QString name;
    bool hevc;
    bool shortGop;
    bool portrait;
};

// count clips, half H.264 and half HEVC.
QList<Clip> clips(int count)
{
    QList<Clip> out;
    for (int i = 0; i < count; ++i) {
        // With an odd count the extra clip is HEVC: 5 clips give 2 H.264 and 3 HEVC, which matches
        // the halves printed by main.
        const bool hevc = i >= count / 2;
        const bool shortGop = i % 2 == 1;
        // Of 20 clips, 0, 5, 10 and 15 are portrait, which pairs each codec once with the default
        // key-frame interval and once with the short one.
        const bool portrait = i % 5 == 0;
        // Clip 5 of 20 becomes clip-05-h264-gop30.mp4. Portrait is not in the name, but it follows
        // from the number, so a name stands for one set of properties.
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
    // Existence alone decides, so after a change to the arguments below the old clips must be
    // deleted before it takes effect.
    if (QFileInfo::exists(path))
        return true;
    // The suffix is repeated at the end, as in clip-00-h264.mp4.stored.mp4, because ffmpeg picks
    // the container from it.
    const QString raw = path + (c.portrait ? ".stored" + QFileInfo(path).suffix().prepend('.') : QString());
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=size=1920x1080:rate=30:duration=5", "-vf", "noise=alls=12:allf=t",
                     "-pix_fmt", "yuv420p"};
    if (c.hevc)
        args << "-c:v" << "libx265" << "-x265-params" << "log-level=none" << "-tag:v" << "hvc1" << "-preset" << "fast";
    else
        args << "-c:v" << "libx264" << "-preset" << "fast";
    // 30 frames are one second at 30 fps. Without the option the encoders' default limit of 250
    // frames is longer than the clip's 150.
    if (c.shortGop)
        args << "-g" << "30";
    args << "-movflags" << "+faststart" << (c.portrait ? raw : path);
    if (!bench::run("ffmpeg", args))
        return false;
    if (c.portrait) {
        // Stream copy leaves the coded pixels landscape; the turn is asked for in metadata only,
        // which is why it takes a second pass.
        const bool ok = bench::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", raw, "-c", "copy",
                                              "-metadata:s:v:0", "rotate=90", path});
        QFile::remove(raw);
        return ok;
    }
    return true;
}

} // namespace

// The floor: one poster with FFmpeg's libraries, nothing else.
std::optional<QByteArray> plainPoster(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    // These start out null so that the one clean-up at the end serves every way out after the
    // open; FFmpeg's free functions accept null.
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    const AVCodec* decoder = nullptr;
    // A failed probe and a file without video both end as a negative index, and the decoding is
    // skipped.
    const int stream = avformat_find_stream_info(format, nullptr) < 0
        ? -1
        : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream >= 0 && (codec = avcodec_alloc_context3(decoder))
        && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0) {
        // Zero lets libavcodec choose the number of threads; it has to be set before
        // avcodec_open2.
        codec->thread_count = 0;
        const AVRational base = format->streams[stream]->time_base;
        // AV_TIME_BASE is one second in microseconds. In a stream with a time base of 1/15360 the
        // target becomes 15360.
        const int64_t target = av_rescale_q(AV_TIME_BASE, AV_TIME_BASE_Q, base);
        if (avcodec_open2(codec, decoder, nullptr) >= 0
            && av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            bool got = false;
            // A decoder may take several packets before it gives its first frame, so a receive
            // that yields nothing just leads to the next packet.
            while (!got && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) {
                    got = avcodec_receive_frame(codec, frame) >= 0;
                }
                // Packets of other streams hold a reference too, so each one read is released
                // here.
                av_packet_unref(packet);
            }
            if (got) {
                // Scaled into the posters' 1600 × 1600 box, as the media store's are.
                const double scale = std::min(1.0, 1600.0 / std::max(frame->width, frame->height));
                // 1920 × 1080 gives a scale of 0.833 and 1600 × 900. The lower bound of 1 keeps a
                // very thin frame from shrinking to nothing.
                const int w = std::max(1, int(frame->width * scale)), h = std::max(1, int(frame->height * scale));
                sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
                // Rows are packed without padding, 1600 × 900 × 3 = 4,320,000 bytes. The buffer
                // may start uninitialised because a poster is made only when sws_scale reports all
                // h rows written.
                QByteArray rgb(qsizetype(w) * h * 3, Qt::Uninitialized);
                uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rgb.data())};
                const int strides[1] = {w * 3};
                if (sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == h)
                    out = media::encodePNG(media::imageFromPixels(rgb.constData(), size_t(rgb.size()), w, h, 3), 3);
            }
        }
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"dir", "fixture folder", "dir", QDir::tempPath() + "/kovi-bench-media/posters"});
    parser.addOption({"rounds", "rounds of each contender", "r", "3"});
    parser.addOption({"clips", "number of clips", "n", "20"});
    parser.process(app);
    const QString dir = parser.value("dir");
    QDir().mkpath(dir);
    // At least two clips, so that both codecs occur; text that is not a number reads as 0 and also
    // gives two.
    const QList<Clip> list = clips(std::max(2, parser.value("clips").toInt()));
    // Atomic because the lambda runs on several pool threads; blockingMap returns when all are
    // done, so the count is final below.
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

    std::printf("posters: %d clips (%d H.264 .mp4, %d HEVC .mov), 1920x1080 30 fps 5 s, %d cores\n", int(list.size()),
                int(list.size() / 2), int(list.size() - list.size() / 2), QThread::idealThreadCount());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    QList<double> ours, floors, tools;
    QSize sample;
    int missing = 0;
    QList<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        // The contenders alternate clip by clip, so that load from other
        // processes falls on all alike.
        double mine = 0, floor = 0, tool = 0;
        QElapsedTimer timer;
        for (const QString& f : files) {
            const QString png = QDir(out).filePath(QFileInfo(f).completeBaseName() + ".png");
            timer.start();
            if (!bench::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", "1", "-i", f, "-frames:v",
                                       "1", png}))
                ++missing;
            // The command's time includes starting a process and writing the PNG to disk, while
            // the other two keep theirs in memory.
            tool += timer.nsecsElapsed() / 1e9;

            timer.start();
            if (!plainPoster(f))
                ++missing;
            floor += timer.nsecsElapsed() / 1e9;

            timer.start();
            const auto poster = media::VideoFrames::posterFrameData(f);
            // Read before the result is looked at, so that decoding the sample image does not
            // count as the media store's time.
            mine += timer.nsecsElapsed() / 1e9;
            if (!poster)
                ++missing;
            else if (sample.isEmpty())
                sample = QImage::fromData(*poster, "PNG").size();
        }
        ours << mine;
        floors << floor;
        tools << tool;
        // Taken per round, so that load during one round weighs on both sides. Times of 1.0, 2.2
        // and 1.5 s against 1.0, 2.0 and 1.2 s give a median ratio of 1.10, though the medians
        // themselves divide to 1.25.
        ratios << mine / floor;
        std::printf("  round %d: media store %.3f s, FFmpeg in process %.3f s (ratio %.2f), ffmpeg command %.3f s\n",
                    r + 1, mine, floor, mine / floor, tool);
        std::fflush(stdout);
    }
    double o = 0, f = 0, t = 0, ratio = 0;
    bench::median(ours, &o);
    bench::median(floors, &f);
    bench::median(tools, &t);
    bench::median(ratios, &ratio);
    std::printf("median: media store %.3f s (%.1f ms per poster), FFmpeg in process %.3f s (%.1f ms per poster); "
                "median ratio %.2f (goal <= 1.1); ffmpeg command %.3f s (%.1f ms per poster)\n",
                o, o * 1000 / files.size(), f, f * 1000 / files.size(), ratio, t, t * 1000 / files.size());
    std::printf("first poster %dx%d; failures %d\n", sample.width(), sample.height(), missing);
    return missing ? 1 : 0;
}
