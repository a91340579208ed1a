// get_clip_frames over small generated videos.
#include "McpFixture.h"

#include <QProcess>

using namespace kovi;
using namespace kovi::test;

namespace {

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With -y an existing output file is replaced instead of ffmpeg asking about it.
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    // A program that can't be started, runs over two minutes, crashes or ends with an error gives
    // false, so the callers' ASSERT_TRUE stops the test before it looks at a video that isn't
    // there.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class McpFrameTest : public McpToolTest {
protected:
    // Sets the name only. The file has to be in the library folder under that name, or on the sync
    // target, before a tool can read it.
    store::Clip* videoClip(const QString& file)
    {
        auto* clip = newClip("Clip", store::ClipKind::Video);
        clip->setVideoFileName(file);
        save();
        return clip;
    }
    // The frame labels and the summary of a result.
    static std::vector<std::string> labels(const Json& result)
    {
        std::vector<std::string> out;
        // Entry 0 is the summary, followed by pairs of label and image: labels at 1, 3, 5, images
        // at 2, 4, 6.
        for (size_t i = 1; i < result["content"].size(); i += 2)
            out.push_back(result["content"][i]["text"]);
        return out;
    }
};

} // namespace

TEST_F(McpFrameTest, OnlyVideosWithTheirFileAreWatched)
{
    auto* link = newClip("L", store::ClipKind::Link);
    auto* note = newClip("N", store::ClipKind::Note);
    auto* odd = newClip("O");
    // A kind the program doesn't know is reported as image in the error below.
    odd->setKind(QStringLiteral("hologram"));
    // This clip has no file name and is refused like one that isn't a video. The next has a name,
    // but neither the folder nor the target holds the file, so the failed download is reported.
    auto* bare = newClip("V", store::ClipKind::Video);
    auto* missing = newClip("M", store::ClipKind::Video);
    missing->setVideoFileName(QStringLiteral("missing.mp4"));
    save();
    struct Case {
        store::Clip* clip;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {link, "This clip is not a video (kind: link). Use get_clip_image to look at it."},
             {note, "This clip is not a video (kind: note). Use get_clip_image to look at it."},
             {odd, "This clip is not a video (kind: image). Use get_clip_image to look at it."},
             {bare, "This clip is not a video (kind: video). Use get_clip_image to look at it."},
             {missing, "The video isn't on this computer and couldn't be downloaded from the sync storage right now"},
         })
        EXPECT_EQ(errorOf(call("get_clip_frames", {{"id", idOf(c.clip)}})), c.error);
    EXPECT_EQ(errorOf(call("get_clip_frames", {{"id", "nope"}})), "No clip with that id");
}

TEST_F(McpFrameTest, AVideoOnlyTheSyncTargetHoldsIsFetchedFirst)
{
    // Made under another name than the clip's file, so the tool doesn't find elsewhere.mp4 in the
    // folder and has to fetch it.
    const QString made = root.file(QStringLiteral("made.mp4"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", made}));
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto* clip = videoClip(QStringLiteral("elsewhere.mp4"));
    onTargetOnly(clip, sync::OriginalSync::Role::video, QStringLiteral("elsewhere.mp4"), file.readAll());

    const Json result = call("get_clip_frames", {{"id", idOf(clip)}, {"count", 2}});
    ASSERT_FALSE(result.contains("isError")) << result.dump().substr(0, 300);
    EXPECT_EQ(recordOf(Json{{"content", Json::array({result["content"][0]})}})["frameCount"], 2);
    // The fetched video stays in the library folder under the clip's own file name.
    EXPECT_TRUE(QFileInfo::exists(root.file(QStringLiteral("elsewhere.mp4"))));
}

TEST_F(McpFrameTest, FramesAreLabelledAndSpreadOverTheWindow)
{
    // Four seconds at 25 frames a second, with a tone as second input so that hasAudio has
    // something to find.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", root.file(QStringLiteral("v.mp4"))}));
    auto* clip = videoClip(QStringLiteral("v.mp4"));

    const Json result = call("get_clip_frames", {{"id", idOf(clip)}});
    ASSERT_FALSE(result.contains("isError")) << result.dump().substr(0, 300);
    const Json summary = recordOf(Json{{"content", Json::array({result["content"][0]})}});
    EXPECT_EQ(summary["frameCount"], 8);
    EXPECT_EQ(summary["width"], 320);
    EXPECT_EQ(summary["height"], 240);
    EXPECT_EQ(summary["frameRate"], 25.0);
    EXPECT_EQ(summary["hasAudio"], true);
    EXPECT_EQ(summary["window"], Json::parse(R"({"start":0.0,"end":4.0})"));
    // The video is 320 by 240, so 768 is the bound for the frame size and not the size of the
    // images.
    EXPECT_EQ(summary["framePixel"], 768);
    EXPECT_EQ(summary["title"], "Clip");
    // One summary and eight pairs of label and image: 1 + 2 × 8.
    ASSERT_EQ(result["content"].size(), 17u);
    // Stills near the midpoints of eight half-second slices, each labelled
    // with the time of the frame decoded.
    const auto l = labels(result);
    const Json seconds = summary["frameSeconds"];
    ASSERT_EQ(seconds.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        // The slices are half a second long, so the midpoints run from 0.25 to 3.75. The tolerance
        // lets the decoder settle on a nearby frame; frames are 0.04 s apart.
        EXPECT_NEAR(seconds[i].get<double>(), 0.25 + 0.5 * double(i), 0.11);
        // The label has the shortest digits that give the same number back, and a whole number
        // keeps a decimal: 1 is written as 1.0.
        QString shortest = QString::number(seconds[i].get<double>(), 'g', QLocale::FloatingPointShortest);
        if (!shortest.contains(QLatin1Char('.')))
            shortest += QStringLiteral(".0");
        EXPECT_EQ(QString::fromStdString(l[i]), QStringLiteral("Frame %1/8 at %2 s").arg(i + 1).arg(shortest));
    }
    EXPECT_EQ(result["content"][2]["type"], "image");
    EXPECT_EQ(result["content"][2]["mimeType"], "image/jpeg");

    struct Case {
        Json arguments;
        int frames;
        std::string error;
    };
    // Counts are held between 1 and 16, 2.5 is rounded up to 3 and a number in a string is read.
    // 2000000 isn't cut to 16 but gives the default of 8. Bounds outside the video are moved to
    // its ends. Start 4 is the very end of a four-second video, so nothing is left to select.
    const std::vector<Case> cases{
        {{{"count", 0}}, 1, ""},
        {{{"count", 100}}, 16, ""},
        {{{"count", 2.5}}, 3, ""},
        {{{"count", "5"}}, 5, ""},
        {{{"count", 2000000}}, 8, ""},
        {{{"count", 2}, {"start", -3}, {"end", 99}}, 2, ""},
        {{{"count", 1}, {"start", "1"}, {"end", 3}}, 1, ""},
        {{{"start", 3}, {"end", 1}}, 0, "start/end select nothing inside the video."},
        {{{"start", 4}}, 0, "start/end select nothing inside the video."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        Json arguments = c.arguments;
        arguments["id"] = idOf(clip);
        const Json r = call("get_clip_frames", arguments);
        EXPECT_EQ(errorOf(r), c.error);
        // A count of 5 makes 11 entries. A refused call has just its error text, so the size isn't
        // checked there.
        if (c.error.empty())
            EXPECT_EQ(r["content"].size(), size_t(1 + 2 * c.frames));
    }
    const Json window = recordOf(call("get_clip_frames", {{"id", idOf(clip)}, {"count", 1}, {"start", -3}, {"end", 99}}));
    EXPECT_EQ(window["window"], Json::parse(R"({"start":0.0,"end":4.0})"));
    // A string with spaces around the number is read too, and 50 is raised to the smallest size,
    // 128.
    const Json small = recordOf(call("get_clip_frames", {{"id", idOf(clip)}, {"count", 1}, {"max_pixel", " 50 "}}));
    EXPECT_EQ(small["framePixel"], 128);
}

TEST_F(McpFrameTest, LargeNoisyFramesShrinkToTheByteBudget)
{
    // Random noise hardly compresses, so the sixteen frames in these two seconds make large JPEGs
    // that go over the budget at the size asked for.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "nullsrc=size=960x540:rate=8:duration=2,geq=random(1)*255:random(2)*255:random(3)*255",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", root.file(QStringLiteral("n.mp4"))}));
    auto* clip = videoClip(QStringLiteral("n.mp4"));
    const Json result = call("get_clip_frames", {{"id", idOf(clip)}, {"count", 16}, {"max_pixel", 1024}}, 120000);
    ASSERT_FALSE(result.contains("isError")) << result.dump().substr(0, 300);
    const Json summary = recordOf(Json{{"content", Json::array({result["content"][0]})}});
    // The summary must give the reduced size, not the 1024 of the request.
    EXPECT_LT(summary["framePixel"].get<int>(), 1024);
    EXPECT_EQ(summary["hasAudio"], false);
    // The budget applies to the decoded JPEG bytes. The base64 text in the result is about a third
    // longer and may exceed it.
    qint64 bytes = 0;
    for (size_t i = 2; i < result["content"].size(); i += 2)
        bytes += QByteArray::fromBase64(QByteArray::fromStdString(result["content"][i]["data"].get<std::string>())).size();
    EXPECT_LE(bytes, servers::McpTools::kFrameByteBudget);
}
