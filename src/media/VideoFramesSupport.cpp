// The parts of VideoFrames that read no video: failures, sample times and
// the runs on a pool.
#include "VideoFrames.h"

#include <QtConcurrent/QtConcurrentRun>

namespace kovi::media {

QString VideoFrames::description(Failure failure)
{
    switch (failure) {
    case Failure::unreadable:
        return QStringLiteral("The video file can't be read.");
    case Failure::noVideoTrack:
        return QStringLiteral("The file has no video track.");
    case Failure::emptyWindow:
        return QStringLiteral("start/end select nothing inside the video.");
    case Failure::noFrames:
        return QStringLiteral("No frame could be decoded from the video.");
    }
    // The switch has no default, so compilers can warn when a new enumerator lacks a case; a value
    // outside the enum ends here with a null string.
    return {};
}

std::optional<VideoFrames::Failure> VideoFrames::failure(const Error& error)
{
    // The bounds are the first and last enumerators, so a Failure added before or after them must
    // be reflected here.
    return error.codeIn(Failure::unreadable, Failure::noFrames);
}

QFuture<std::optional<QByteArray>> VideoFrames::posterFrame(QThreadPool& pool, const QString& path)
{
    // The path is captured by value because the task may run after the caller's string is gone.
    return QtConcurrent::run(&pool, [path] { return posterFrameData(path); });
}

std::vector<double> VideoFrames::sampleTimes(int count, double start, double end)
{
    std::vector<double> times;
    // Written as a negation so that a NaN bound also gives an empty list.
    if (count <= 0 || !(start < end))
        return times;
    const double step = (end - start) / count;
    times.reserve(size_t(count));
    // Four samples of 0 to 8 have step 2 and give 1, 3, 5 and 7.
    for (int i = 0; i < count; ++i)
        times.push_back(start + (i + 0.5) * step);
    return times;
}

QFuture<Result<VideoFrames::Sampling>> VideoFrames::sample(QThreadPool& pool, const QString& path, std::optional<double> start,
                                                           std::optional<double> end, int count, int maxPixel,
                                                           qint64 maxBytes)
{
    return QtConcurrent::run(&pool, [=] {
        return sampleData(path, start, end, count, maxPixel, maxBytes);
    });
}

} // namespace kovi::media
