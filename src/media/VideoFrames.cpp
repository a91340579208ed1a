#include "VideoFrames.h"

#include "media/ImageSizing.h"
#include "media/Vips.h"

#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <mutex>
#include <vips/vips8>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using vips::VImage;

namespace kovi::media {

namespace {

// The accepted video types (mov, mp4, m4v) are all read by this demuxer.
constexpr const char* kDemuxer = "mov";
constexpr const char* kDemuxerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2";
// No frame larger than this is decoded (an 8K frame is 33 million pixels).
constexpr qint64 kMaxFramePixels = 8192LL * 8192LL;
constexpr int kPosterMaxSide = 1600;
// H.264 and HEVC show a frame at most 16 places away from where it is decoded.
constexpr int kMaxReorder = 16;

void quietFFmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

Error failureError(VideoFrames::Failure f)
{
    return Error{f, VideoFrames::description(f)};
}

// How an MP4 track's packets tell pictures that no later picture uses: the
// length of their NAL unit sizes (from the avcC or hvcC record), 0 when they
// cannot be read that way. In HEVC that holds only with a single temporal
// layer, as a higher layer may use a lower layer's "non-reference" pictures.
struct NalUnits {
    int lengthSize = 0;
    bool hevc = false;
};

NalUnits nalUnits(const AVCodecParameters* par)
{
    const uint8_t* x = par->extradata;
    if (!x || x[0] != 1)
        return {};
    if (par->codec_id == AV_CODEC_ID_H264 && par->extradata_size >= 7)
        return {(x[4] & 3) + 1, false};
    if (par->codec_id == AV_CODEC_ID_HEVC && par->extradata_size >= 23 && ((x[21] >> 3) & 7) == 1)
        return {(x[21] & 3) + 1, true};
    return {};
}

// Whether no later picture uses the picture of this packet: every slice in
// it is marked so (H.264: nal_ref_idc 0; HEVC: a sub-layer non-reference
// type). Unreadable packets count as used.
bool unreferenced(const AVPacket* packet, NalUnits units)
{
    const int size = units.lengthSize;
    const uint8_t* d = packet->data;
    qint64 left = packet->size;
    bool slice = false;
    while (size > 0 && left > size) {
        quint32 n = 0;
        for (int i = 0; i < size; ++i)
            n = (n << 8) | d[i];
        d += size;
        left -= size;
        if (n == 0 || n > left)
            return false;
        if (units.hevc) {
            const int type = (d[0] >> 1) & 0x3f;
            if (type < 32) {
                if (type > 14 || type % 2)
                    return false;
                slice = true;
            }
        } else {
            const int type = d[0] & 0x1f;
            if (type == 1 || type == 5) {
                if (d[0] & 0x60)
                    return false;
                slice = true;
            }
        }
        d += n;
        left -= n;
    }
    return slice && left == 0;
}

// One opened video file with a decoder on its first video track.
class VideoFile {
public:
    ~VideoFile()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_dec);
        avformat_close_input(&m_fmt);
    }

    // Opens the container; false when it cannot be read.
    bool open(const QString& path)
    {
        quietFFmpeg();
        if (path.isEmpty())
            return false;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        av_dict_set(&opts, "format_whitelist", kDemuxerWhitelist, 0);
        // The "file:" prefix keeps a colon in the name from choosing another protocol.
        const QByteArray url = QByteArray("file:") + QFile::encodeName(path);
        const int r = avformat_open_input(&m_fmt, url.constData(), av_find_input_format(kDemuxer), &opts);
        av_dict_free(&opts);
        if (r < 0) {
            m_fmt = nullptr;
            return false;
        }
        return true;
    }

    AVFormatContext* format() const { return m_fmt; }

    double duration() const
    {
        double d = 0;
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
            const AVStream* st = m_fmt->streams[i];
            if (st->duration > 0)
                d = std::max(d, double(st->duration) * av_q2d(st->time_base));
        }
        if (d <= 0 && m_fmt->duration > 0)
            d = double(m_fmt->duration) / AV_TIME_BASE;
        return d;
    }

    bool hasAudio() const
    {
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
            if (m_fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                return true;
        return false;
    }

    // The first video track (attached cover pictures are not video).
    AVStream* videoStream()
    {
        if (m_video)
            return m_video;
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
            AVStream* st = m_fmt->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                m_video = st;
                break;
            }
        }
        return m_video;
    }

    // The track's display matrix as the affine (a b c d), identity when absent.
    std::array<double, 4> transform()
    {
        std::array<double, 4> t{1, 0, 0, 1};
        AVStream* st = videoStream();
        if (!st)
            return t;
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (data && size >= 9 * sizeof(int32_t)) {
            const auto* m = reinterpret_cast<const int32_t*>(data);
            t = {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
        }
        return t;
    }

    // Clockwise quarter turns that make the frame upright.
    int quarterTurns()
    {
        AVStream* st = videoStream();
        if (!st)
            return 0;
        const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (!data)
            return 0;
        const double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
        if (std::isnan(theta))
            return 0;
        return int(((std::lround(theta / 90.0) % 4) + 4) % 4);
    }

    // The natural size: coded size with the sample aspect ratio applied.
    std::pair<double, double> naturalSize()
    {
        AVStream* st = videoStream();
        double w = st->codecpar->width, h = st->codecpar->height;
        const AVRational sar = st->codecpar->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
            w = w * sar.num / sar.den;
        return {w, h};
    }

    double frameRate()
    {
        AVStream* st = videoStream();
        AVRational r = st->avg_frame_rate;
        if (r.num <= 0 || r.den <= 0)
            r = st->r_frame_rate;
        return (r.num > 0 && r.den > 0) ? double(float(av_q2d(r))) : 0.0;
    }

    // Opens a decoder for the video track; false when there is none or the
    // frames are larger than the decode bound.
    bool openDecoder()
    {
        AVStream* st = videoStream();
        if (!st)
            return false;
        const AVCodecParameters* par = st->codecpar;
        if (par->width <= 0 || par->height <= 0 || qint64(par->width) * par->height > kMaxFramePixels)
            return false;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        m_dec = avcodec_alloc_context3(codec);
        if (!m_dec || avcodec_parameters_to_context(m_dec, par) < 0)
            return false;
        m_dec->max_pixels = kMaxFramePixels;
        // Frame threads: the frames from a key frame up to the wanted time are
        // decoded in parallel.
        m_dec->thread_count = std::min(8, std::max(1, QThread::idealThreadCount()));
        m_dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        m_dec->pkt_timebase = st->time_base;
        if (avcodec_open2(m_dec, codec, nullptr) < 0)
            return false;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_units = nalUnits(par);
        // The H.264 decoder's frame threads lose the last frames when drained
        // early (FFmpeg 5.1), so there the poster is fed on instead.
        m_drainLosesFrames = par->codec_id == AV_CODEC_ID_H264 && (m_dec->active_thread_type & FF_THREAD_FRAME);
        return m_packet && m_frame;
    }

    qint64 toStreamTime(double seconds)
    {
        return av_rescale_q(qint64(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, videoStream()->time_base);
    }

    double seconds(const AVFrame* f) { return seconds(timestamp(f)); }
    double seconds(qint64 ts)
    {
        if (ts == AV_NOPTS_VALUE)
            return NAN;
        return double(ts) * av_q2d(videoStream()->time_base);
    }

    // Seeks to a key frame: forward to one inside [minS, maxS] aimed at ts, or
    // backward to the last one at or before ts.
    bool seekForward(double ts, double maxS)
    {
        const int r = avformat_seek_file(m_fmt, videoStream()->index, toStreamTime(ts), toStreamTime(ts),
                                         toStreamTime(maxS), 0);
        avcodec_flush_buffers(m_dec);
        m_eof = false;
        return r >= 0;
    }
    bool seekBackward(double ts)
    {
        const int r = av_seek_frame(m_fmt, videoStream()->index, toStreamTime(ts), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_dec);
        m_eof = false;
        return r >= 0;
    }

    // The next decoded frame in presentation order, or null at the end.
    AVFrame* nextFrame()
    {
        for (;;) {
            const int r = avcodec_receive_frame(m_dec, m_frame);
            if (r == 0)
                return m_frame;
            if (r == AVERROR_EOF)
                return nullptr;
            if (r != AVERROR(EAGAIN))
                return nullptr;
            if (m_eof)
                return nullptr;
            const int rr = av_read_frame(m_fmt, m_packet);
            if (rr < 0) {
                m_eof = true;
                avcodec_send_packet(m_dec, nullptr); // drain
                continue;
            }
            if (m_packet->stream_index == videoStream()->index)
                avcodec_send_packet(m_dec, m_packet); // a broken packet is skipped
            av_packet_unref(m_packet);
        }
    }

    // The frame the forward seek landed on, decoded alone.
    AVFrame* keyFrame()
    {
        while (av_read_frame(m_fmt, m_packet) >= 0) {
            if (m_packet->stream_index != videoStream()->index) {
                av_packet_unref(m_packet);
                continue;
            }
            const qint64 pts = m_packet->pts;
            const bool sent = avcodec_send_packet(m_dec, m_packet) >= 0;
            av_packet_unref(m_packet);
            if (!sent || pts == AV_NOPTS_VALUE)
                return nullptr;
            m_eof = true;
            if (feed(nullptr, -INFINITY) && avcodec_receive_frame(m_dec, m_frame) < 0)
                return nullptr;
            return timestamp(m_frame) == pts ? m_frame : nullptr;
        }
        return nullptr;
    }

    // The first frame shown at or after `from` seconds, from the current
    // position. The packets are read ahead until the frame with the earliest
    // time from then on is known (frames are reordered by at most
    // kMaxReorder places); only the packets up to it are decoded, frames
    // before `from` that no other frame uses are left out, and the decoder
    // is drained instead of being fed until all its threads are busy. Null
    // when that frame is not found this way (a packet without a time, a
    // frame the decoder drops); the caller then decodes frame by frame.
    AVFrame* firstFrameFrom(double from)
    {
        const int index = videoStream()->index;
        auto before = [&](const AVPacket* p) { return seconds(p->pts) < from; };
        // A frame before `from` that no other frame uses is not decoded at all.
        auto skipped = [&](const AVPacket* p) {
            return before(p) && unreferenced(p, m_units);
        };
        std::vector<AVPacket*> ahead; // from the first packet shown at or after `from`
        const auto freeAhead = qScopeGuard([&] {
            for (AVPacket* p : ahead)
                av_packet_free(&p);
        });
        int read = -1;
        while (read < kMaxReorder && av_read_frame(m_fmt, m_packet) >= 0) {
            const auto unref = qScopeGuard([&] { av_packet_unref(m_packet); });
            if (m_packet->stream_index != index)
                continue;
            if (m_packet->pts == AV_NOPTS_VALUE)
                return nullptr;
            if (read >= 0 || !before(m_packet)) {
                ahead.push_back(av_packet_clone(m_packet));
                ++read;
            } else if (!skipped(m_packet) && !feed(m_packet, from)) {
                return nullptr; // a frame came out early: not what this path expects
            }
        }
        int wanted = -1;
        for (int i = 0; i < int(ahead.size()); ++i) {
            const AVPacket* p = ahead[size_t(i)];
            if (p && !(p->flags & AV_PKT_FLAG_DISCARD) && !before(p)
                && (wanted < 0 || p->pts < ahead[size_t(wanted)]->pts))
                wanted = i;
        }
        if (wanted < 0)
            return nullptr;
        // Up to the last packet shown no later than it: a decoder may hold
        // a frame back until every earlier one has come.
        const qint64 pts = ahead[size_t(wanted)]->pts;
        int last = wanted;
        for (int i = wanted + 1; i < int(ahead.size()); ++i)
            if (ahead[size_t(i)]->pts <= pts)
                last = i;
        for (int i = 0; i <= last; ++i) {
            AVPacket* p = ahead[size_t(i)];
            if (!skipped(p) && !feed(p, from))
                return timestamp(m_frame) == pts ? m_frame : nullptr;
        }
        if (m_drainLosesFrames) {
            // Fed on until the frame comes out; frames nothing uses are left out.
            auto next = [&](const AVPacket* p) {
                return p->stream_index != index || unreferenced(p, m_units) || feed(p, from);
            };
            for (int i = last + 1; i < int(ahead.size()); ++i)
                if (!next(ahead[size_t(i)]))
                    return timestamp(m_frame) == pts ? m_frame : nullptr;
            while (av_read_frame(m_fmt, m_packet) >= 0) {
                const bool more = next(m_packet);
                av_packet_unref(m_packet);
                if (!more)
                    return timestamp(m_frame) == pts ? m_frame : nullptr;
            }
        }
        m_eof = true;
        if (!feed(nullptr, from)) // drains
            return timestamp(m_frame) == pts ? m_frame : nullptr;
        while (avcodec_receive_frame(m_dec, m_frame) == 0) {
            if (seconds(m_frame) >= from)
                return timestamp(m_frame) == pts ? m_frame : nullptr;
        }
        return nullptr;
    }

private:
    static qint64 timestamp(const AVFrame* f)
    {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    // Sends one packet, taking frames out while the decoder is full. False
    // when a frame shown at `from` seconds or later came out: it is in
    // m_frame. Frames before it are dropped; a broken packet is skipped.
    bool feed(const AVPacket* packet, double from)
    {
        while (avcodec_send_packet(m_dec, packet) == AVERROR(EAGAIN)) {
            if (avcodec_receive_frame(m_dec, m_frame) < 0)
                return true;
            const double s = seconds(m_frame);
            if (std::isnan(s) || s >= from)
                return false;
        }
        return true;
    }

    AVFormatContext* m_fmt = nullptr;
    AVStream* m_video = nullptr;
    AVCodecContext* m_dec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_eof = false;
    NalUnits m_units;
    bool m_drainLosesFrames = false;
};

// The decoded frame as upright 8-bit RGB that fits in maxW × maxH (never
// enlarged): scaled to its display shape, then turned.
std::optional<VImage> uprightImage(VideoFile& file, const AVFrame* f, int maxW, int maxH)
{
    if (f->width <= 0 || f->height <= 0)
        return std::nullopt;
    const int turns = file.quarterTurns();
    auto [nw, nh] = file.naturalSize();
    if (nw <= 0 || nh <= 0) {
        nw = f->width;
        nh = f->height;
    }
    // Fit the upright size into the box, then map back to the unturned frame.
    const double uw = (turns % 2) ? nh : nw, uh = (turns % 2) ? nw : nh;
    const double scale = std::min({1.0, double(maxW) / uw, double(maxH) / uh});
    const int tw = int(std::max<long long>(1, roundHalfAway(nw * scale)));
    const int th = int(std::max<long long>(1, roundHalfAway(nh * scale)));

    SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), tw, th, AV_PIX_FMT_RGB24,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return std::nullopt;
    // Colour matrix and range of the source, so HD video is not converted as SD.
    const int cs = f->colorspace == AVCOL_SPC_UNSPECIFIED ? (f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_DEFAULT)
                                                          : int(f->colorspace);
    const int srcRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(sws, sws_getCoefficients(cs), srcRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    QByteArray rgb;
    rgb.resize(qsizetype(tw) * th * 3);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(rgb.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {tw * 3, 0, 0, 0};
    const int rows = sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    sws_freeContext(sws);
    if (rows != th)
        return std::nullopt;
    try {
        VImage img = imageFromPixels(rgb.constData(), size_t(rgb.size()), tw, th, 3);
        static const VipsAngle angles[4] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
        if (turns)
            img = img.rot(angles[turns]);
        return img.copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

struct Decoded {
    VImage image;
    double seconds;
};

// The poster request at `t`: a frame shown in [t, t + after].
std::optional<Decoded> posterAt(VideoFile& file, double t, double after)
{
    const double eps = 1e-6;
    auto upright = [&](const AVFrame* f) -> std::optional<Decoded> {
        if (auto img = uprightImage(file, f, kPosterMaxSide, kPosterMaxSide))
            return Decoded{*img, file.seconds(f)};
        return std::nullopt;
    };
    // A key frame inside the window needs no decoding of earlier frames.
    if (file.seekForward(t, t + after)) {
        if (AVFrame* f = file.keyFrame()) {
            const double s = file.seconds(f);
            if (s >= t - eps && s <= t + after + eps)
                return upright(f);
        }
    }
    if (!file.seekBackward(t))
        return std::nullopt;
    AVFrame* f = file.firstFrameFrom(t - eps);
    if (!f) {
        // The short path could not tell; decode frame by frame instead.
        if (!file.seekBackward(t))
            return std::nullopt;
        while ((f = file.nextFrame())) {
            const double s = file.seconds(f);
            if (!std::isnan(s) && s >= t - eps)
                break;
        }
    }
    if (!f || file.seconds(f) > t + after + eps)
        return std::nullopt;
    return upright(f);
}

// The still for a sample time: a frame within the tolerance, else the frame
// shown at that time.
std::optional<Decoded> stillAt(VideoFile& file, double t, double tol, int maxPixel)
{
    if (!file.seekBackward(t))
        file.seekBackward(0);
    std::optional<Decoded> previous;
    while (AVFrame* f = file.nextFrame()) {
        const double s = file.seconds(f);
        if (std::isnan(s))
            continue;
        if (s < t - tol) {
            if (auto img = uprightImage(file, f, maxPixel, maxPixel))
                previous = Decoded{*img, s};
            continue;
        }
        if (s <= t + tol || !previous) {
            if (auto img = uprightImage(file, f, maxPixel, maxPixel))
                return Decoded{*img, s};
            return previous;
        }
        return previous;
    }
    return previous;
}

} // namespace

std::optional<QByteArray> VideoFrames::posterFrameData(const QString& path)
{
    ensureVips();
    VideoFile file;
    if (!file.open(path) || !file.openDecoder())
        return std::nullopt;
    auto still = posterAt(file, 1.0, 2.0);
    if (!still)
        still = posterAt(file, 0.0, 2.0);
    if (!still)
        return std::nullopt;
    return encodePNG(still->image, 3);
}

Result<VideoFrames::Info> VideoFrames::info(const QString& path)
{
    VideoFile file;
    if (!file.open(path))
        return failureError(Failure::unreadable);
    const double duration = file.duration();
    if (!std::isfinite(duration) || duration <= 0)
        return failureError(Failure::unreadable);
    if (!file.videoStream())
        return failureError(Failure::noVideoTrack);
    auto [w, h] = file.naturalSize();
    if (w <= 0 || h <= 0)
        return Error{QStringLiteral("FFmpeg"), AVERROR_INVALIDDATA, QStringLiteral("The video track has no size.")};
    const auto t = file.transform();
    Info info;
    info.duration = duration;
    info.width = int(roundHalfAway(std::abs(t[0] * w + t[2] * h)));
    info.height = int(roundHalfAway(std::abs(t[1] * w + t[3] * h)));
    info.frameRate = file.frameRate();
    info.hasAudio = file.hasAudio();
    return info;
}

Result<VideoFrames::Sampling> VideoFrames::sampleData(const QString& path, std::optional<double> start,
                                                      std::optional<double> end, int count, int maxPixel,
                                                      qint64 maxBytes)
{
    ensureVips();
    auto facts = info(path);
    if (!facts)
        return facts.error();
    const Info videoInfo = facts.value();
    const double duration = videoInfo.duration;
    auto clamp = [duration](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, duration); };
    const double s = clamp(start.value_or(0.0));
    const double e = clamp(end.value_or(duration));
    if (!(e > s))
        return failureError(Failure::emptyWindow);
    maxPixel = std::max(1, maxPixel);

    const auto times = sampleTimes(count, s, e);
    const double tol = std::min(0.25 * (e - s) / std::max(count, 1), 0.1);
    std::vector<Decoded> kept;
    VideoFile file;
    if (!times.empty() && file.open(path) && file.openDecoder()) {
        for (double t : times) {
            if (auto still = stillAt(file, t, tol, maxPixel)) {
                if (std::isnan(still->seconds) || !std::isfinite(still->seconds))
                    still->seconds = t;
                kept.push_back(std::move(*still));
            }
        }
    }

    int pixel = maxPixel;
    double quality = 0.75;
    std::vector<Frame> frames;
    for (;;) {
        frames.clear();
        qint64 total = 0;
        for (const Decoded& d : kept) {
            VImage img = d.image;
            const int longest = std::max(img.width(), img.height());
            if (longest > pixel) {
                try {
                    const double f = double(pixel) / longest;
                    const int nw = int(std::max<long long>(1, roundHalfAway(img.width() * f)));
                    const int nh = int(std::max<long long>(1, roundHalfAway(img.height() * f)));
                    img = img.resize(double(nw) / img.width(),
                                     VImage::option()->set("vscale", double(nh) / img.height()));
                } catch (const vips::VError&) {
                    vips_error_clear();
                    img = d.image;
                }
            }
            auto jpeg = encodeJPEG(img, quality);
            if (!jpeg)
                continue;
            total += jpeg->size();
            frames.push_back(Frame{d.seconds, *jpeg, img.width(), img.height()});
        }
        if (total <= maxBytes || pixel <= 160)
            break;
        pixel = std::max(160, int(pixel * 0.75));
        quality = std::max(quality - 0.1, 0.5);
    }
    if (frames.empty())
        return failureError(Failure::noFrames);
    return Sampling{videoInfo, s, e, pixel, std::move(frames)};
}

} // namespace kovi::media
