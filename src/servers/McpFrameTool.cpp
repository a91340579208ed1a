// get_clip_frames: evenly spaced stills of a video clip.
#include "McpRecords.h"
#include "McpTools.h"
#include "media/VideoFrames.h"
#include "platform/Log.h"
#include "platform/SafePath.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "sync/LocalOriginals.h"

#include <QFile>
#include <QPointer>
#include <cmath>

namespace kovi::servers {

using namespace mcp;

namespace {

// A number rounded half away from zero and clamped; the default for anything
// unreadable or of magnitude 1,000,000 or more.
int roundedArgument(const Json* value, int fallback, int low, int high)
{
    // Takes numeric text and booleans as well as JSON numbers. With the frame count's fallback 8
    // and range 1 to 16, 2.5 gives 3, 0 gives 1, 40 gives 16 and "abc" gives 8. The magnitude test
    // comes before the cast to int, which could not hold a huge double.
    const auto n = number(value);
    if (!n || std::abs(*n) >= 1'000'000)
        return fallback;
    return std::clamp(int(std::round(*n)), low, high);
}

// The shortest decimal form of a double: 2.0, 12.35.
QString secondsText(double seconds)
{
    // Rounding comes first, so 12.349 becomes "12.35". A whole number such as 2 prints as "2" and
    // gets ".0" added, while a text in exponent form is left as it is.
    QString text = QString::number(hundredths(seconds), 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Describes what was really sampled: window, frame size and times come from the sampling result,
// not from the caller's request. A null clip or one without an id gives empty strings, and the
// clip's own title wins over the AI title.
Json summaryRecord(const store::Clip* clip, const media::VideoFrames::Sampling& s)
{
    Json frameSeconds = Json::array();
    for (const auto& f : s.frames)
        frameSeconds.push_back(hundredths(f.seconds));
    const auto id = clip ? clip->id() : std::nullopt;
    const QString title = !clip ? QString() : clip->title() ? *clip->title() : clip->aiTitle().value_or(QString());
    return Json{{"id", id ? upperUuid(*id).toStdString() : std::string()},
                {"title", title.toStdString()},
                {"durationSeconds", hundredths(s.info.duration)},
                {"width", s.info.width},
                {"height", s.info.height},
                {"frameRate", hundredths(s.info.frameRate)},
                {"hasAudio", s.info.hasAudio},
                {"window", Json{{"start", hundredths(s.start)}, {"end", hundredths(s.end)}}},
                {"frameCount", s.frames.size()},
                {"framePixel", s.pixel},
                {"frameSeconds", std::move(frameSeconds)}};
}

} // namespace

// Validates the clip and reads the arguments at once, then goes on in callbacks: the original is
// made local first, and sampleFrames takes over with its path. Every refusal is a tool error
// passed to done.
void McpTools::getClipFrames(const Json& arguments, Done done)
{
    store::Clip* clip = clipFromArgument(member(arguments, "id"), m_parts.context);
    if (!clip)
        return done(errorResult(kNoClipMessage));
    const auto kind = clip->clipKind();
    const QString videoName = clip->videoFileName().value_or(QString());
    if (kind != store::ClipKind::Video || videoName.isEmpty())
        return done(errorResult(QStringLiteral("This clip is not a video (kind: %1). Use get_clip_image to look at it.")
                                    .arg(store::rawValue(kind))));
    const int count = roundedArgument(member(arguments, "count"), 8, 1, 16);
    // "max_pixel" wins whenever the key is present, even with an unreadable value; that then gives
    // 768 and "max_pixels" is not consulted.
    const Json* sizeValue = member(arguments, "max_pixel") ? member(arguments, "max_pixel") : member(arguments, "max_pixels");
    const int maxPixel = roundedArgument(sizeValue, 768, 128, 1024);
    // Both bounds stay optional: an absent or unreadable one reaches the sampler as no value, not
    // as 0.
    const auto start = number(member(arguments, "start"));
    const auto end = number(member(arguments, "end"));
    const QUuid clipID = *clip->id();
    QPointer<McpTools> self(this);
    // The callback carries the clip's id and not its pointer, since the clip may be deleted while
    // the original is being fetched.
    m_originals.ensureLocal(clipID, sync::LocalOriginals::Want::videoOrDocument, this,
                            [self, clipID, start, end, count, maxPixel, done](const Result<QString>& local) {
        if (!local && local.error().is(sync::LocalOriginalsError::clipDeleted))
            return done(errorResult(kNoClipMessage));
        if (!local && local.error().is(sync::LocalOriginalsError::noFile))
            return done(errorResult(QStringLiteral("The video file is unavailable")));
        // The two errors with their own message are handled above. The rest share one general
        // reply, and their description goes to the log only.
        if (!local) {
            KOVI_LOG_INFO("mcp") << "get_clip_frames: the original is not here:" << local.error().description();
            return done(errorResult(QStringLiteral("The video isn't on this computer and couldn't be downloaded from the sync storage right now")));
        }
        self->sampleFrames(clipID, local.value(), start, end, count, maxPixel, done);
    });
}

// Starts sampling on the workers and returns; the continuation runs on this object's thread, where
// the clip store may be read again and the answer is built.
void McpTools::sampleFrames(const QUuid& clipID, const QString& path, std::optional<double> start,
                            std::optional<double> end, int count, int maxPixel, Done done)
{
    QPointer<McpTools> self(this);
    media::VideoFrames::sample(m_workers, path, start, end, count, maxPixel, kFrameByteBudget)
        .then(this, [self, clipID, done](Result<media::VideoFrames::Sampling> sampled) {
            if (!sampled.ok())
                return done(errorResult(sampled.error().description()));
            // Read again after the wait: the clip may have changed or gone.
            const store::Clip* current = self ? store::fetchClip(clipID, self->m_parts.context) : nullptr;
            if (!current)
                return done(errorResult(kNoClipMessage));
            const auto& s = sampled.value();
            Json result = textResult(summaryRecord(current, s));
            Json& content = result["content"];
            const size_t n = s.frames.size();
            // Each frame adds a caption and then its image, so a reader can match them by order.
            // With the summary in front, 8 frames make 1 + 2 * 8 = 17 content items. The caption
            // counts from 1.
            for (size_t i = 0; i < n; ++i) {
                content.push_back(textItem(QStringLiteral("Frame %1/%2 at %3 s").arg(i + 1).arg(n).arg(secondsText(s.frames[i].seconds))));
                content.push_back(imageItem(s.frames[i].jpeg));
            }
            done(std::move(result));
        });
}

} // namespace kovi::servers
