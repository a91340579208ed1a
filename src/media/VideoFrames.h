#pragma once
#include <QThreadPool>
// Facts, posters and stills of local video files through FFmpeg. Files are
// opened with the "file" protocol only and the MP4/QuickTime demuxer only;
// frames larger than the decode bound are refused before decoding.
// Stateless; calls are independent and may run concurrently.
#include "platform/Result.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <optional>
#include <vector>

namespace kovi::media {

struct VideoFrames {
    struct Info {
        double duration = 0;      // seconds, finite and > 0
        int width = 0, height = 0; // display size of the first video track, upright
        double frameRate = 0;      // nominal frame rate
        bool hasAudio = false;
        bool operator==(const Info&) const = default;
    };
    struct Frame {
        double seconds = 0; // presentation time of the decoded frame
        QByteArray jpeg;
        int width = 0, height = 0; // pixel size of the JPEG
    };
    struct Sampling {
        Info info;
        double start = 0, end = 0; // the window sampled, after clamping
        int pixel = 0;             // longest-side limit the stills were encoded with
        std::vector<Frame> frames; // in time order
    };
    enum class Failure { unreadable = 1, noVideoTrack, emptyWindow, noFrames };

    static constexpr const char* kErrorDomain = "VideoFrames";
    friend constexpr const char* errorDomain(Failure) { return kErrorDomain; }
    static QString description(Failure failure);
    // The Failure an error of sample() stands for, if it is one.
    static std::optional<Failure> failure(const Error& error);

    // A PNG still near 1 s (from 1 s to 3 s; else from the first 2 s), upright,
    // at most 1600 × 1600 pixels. Nothing on any failure.
    static std::optional<QByteArray> posterFrameData(const QString& path);
    // The same on the caller's pool (its owner drains it before it goes).
    static QFuture<std::optional<QByteArray>> posterFrame(QThreadPool& pool, const QString& path);

    // The video's facts; the errors are those of sample().
    static Result<Info> info(const QString& path);

    // `count` evenly spaced JPEG stills between start and end (whole video
    // when absent), longest side at most maxPixel, all together within
    // maxBytes when possible by lowering size and quality.
    static Result<Sampling> sampleData(const QString& path, std::optional<double> start, std::optional<double> end,
                                       int count, int maxPixel, qint64 maxBytes);
    static QFuture<Result<Sampling>> sample(QThreadPool& pool, const QString& path, std::optional<double> start,
                                            std::optional<double> end, int count, int maxPixel, qint64 maxBytes);

    // The midpoints of `count` equal slices of [start, end).
    static std::vector<double> sampleTimes(int count, double start, double end);
};

} // namespace kovi::media
