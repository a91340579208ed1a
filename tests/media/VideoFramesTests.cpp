// Video facts, posters and sampled stills of clips made by the tests.
#include "media/VideoFrames.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kovi::media;
using Failure = VideoFrames::Failure;

namespace {

// The clips are encoded once for the whole suite and shared through root. The tests just read
// them; a test that changed one would affect the others. file() uses root without a check, so it
// works only between SetUpTestSuite and TearDownTestSuite.
class VideoFramesTest : public ::testing::Test {
protected:
    static inline kovi::test::TempRoot* root = nullptr;
    static QString file(const char* name) { return root->file(QString::fromLatin1(name)); }

    // The first ASSERT that fails returns from this function, leaving the later files unmade. The
    // order matters too: stored.mp4 must exist before rotated.mp4, which is copied from it.
    static void SetUpTestSuite()
    {
        root = new kovi::test::TempRoot;
        using test::ffmpeg;
        // 3 s, 160 × 120 at 25 frames per second, H.264 with a sound track.
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                            "sine=duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-c:a", "aac",
                            "-shortest", file("clip.mp4")}));
        // Stored 64 × 32 (left red, right blue), then given a display matrix
        // that turns it a quarter turn counter-clockwise.
        ASSERT_TRUE(ffmpeg({"-filter_complex",
                            "color=c=red:s=32x32:r=25:d=2[l];color=c=blue:s=32x32:r=25:d=2[r];[l][r]hstack",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", file("stored.mp4")}));
        // The stream is copied, not encoded again: the pixels stay 64 × 32 and the turn exists
        // just as metadata that the reader has to apply.
        ASSERT_TRUE(ffmpeg({"-i", file("stored.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                            file("rotated.mp4")}));
        // Shorter than the poster time.
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=0.5", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", file("short.mp4")}));
        // HEVC in a QuickTime file, larger than the poster box.
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=2000x1000:rate=10:duration=1.2", "-c:v", "libx265",
                            "-x265-params", "log-level=none", "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
                            file("hevc.mov")}));
        // Frame n is grey 4n, so a poster tells which frame it is: 25 frames
        // per second, B-frames in fixed groups (reordered, some unreferenced),
        // one key frame for the whole clip or one every 8 or 25 frames.
        const QStringList counting{"-f", "lavfi", "-i",
                                   "color=c=black:s=64x48:r=25:d=2.4,format=rgb24,geq=r='4*N':g='4*N':b='4*N'",
                                   "-pix_fmt", "yuv420p"};
        // Scene cuts and adaptive B-frames are off, so key frames fall where the set distance puts
        // them: every 8 frames gives one at frame 32, or 1.28 s. The clip has 2.4 × 25 = 60
        // frames, so a distance of 100 leaves the first as the only key, and the brightest grey is
        // 4 × 59 = 236, below 255.
        const QString fixedGroups = "bframes=3:b-adapt=0:scenecut=0";
        ASSERT_TRUE(ffmpeg(counting + QStringList{"-c:v", "libx264", "-g", "100", "-x264-params", fixedGroups,
                                                  file("counting.mp4")}));
        ASSERT_TRUE(ffmpeg(counting + QStringList{"-c:v", "libx264", "-g", "8", "-x264-params", fixedGroups,
                                                  file("counting-keys.mp4")}));
        ASSERT_TRUE(ffmpeg(counting + QStringList{"-c:v", "libx264", "-g", "25", "-x264-params", fixedGroups,
                                                  file("counting-seconds.mp4")}));
        ASSERT_TRUE(ffmpeg(counting + QStringList{"-c:v", "libx265", "-x265-params",
                                                  "log-level=none:keyint=100:" + fixedGroups, "-tag:v", "hvc1",
                                                  file("counting.mov")}));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", file("audio.m4a")}));
        // The suffix says video, the content does not. The playlist also names a network source,
        // which an opener that accepted playlists would try to reach.
        root->write("playlist.mp4", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n");
        root->write("text.mov", "just words");
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }
};

// A missing value or bytes without the PNG signature give a null image, so a size check on the
// result fails for a wrong format too.
QImage png(const std::optional<QByteArray>& bytes)
{
    QImage image;
    if (bytes && bytes->startsWith("\x89PNG"))
        image.loadFromData(*bytes, "PNG");
    return image;
}

// Success becomes nullopt, so a table can hold the expected failure, or none, in one field.
std::optional<Failure> failureOf(const kovi::Result<VideoFrames::Sampling>& r)
{
    return r.ok() ? std::nullopt : VideoFrames::failure(r.error());
}

} // namespace

TEST_F(VideoFramesTest, FactsOfClips)
{
    const auto clip = VideoFrames::info(file("clip.mp4"));
    ASSERT_TRUE(clip.ok()) << clip.error().description().toStdString();
    EXPECT_NEAR(clip.value().duration, 3.0, 0.1);
    EXPECT_EQ(clip.value().width, 160);
    EXPECT_EQ(clip.value().height, 120);
    EXPECT_NEAR(clip.value().frameRate, 25.0, 0.01);
    EXPECT_TRUE(clip.value().hasAudio);

    const auto turned = VideoFrames::info(file("rotated.mp4"));
    ASSERT_TRUE(turned.ok());
    EXPECT_EQ(turned.value().width, 32); // upright size
    EXPECT_EQ(turned.value().height, 64);
    EXPECT_FALSE(turned.value().hasAudio);
}

TEST_F(VideoFramesTest, PostersAreUprightPNGWithinTheBox)
{
    const QImage plain = png(VideoFrames::posterFrameData(file("clip.mp4")));
    EXPECT_EQ(plain.size(), QSize(160, 120));

    const QImage turned = png(VideoFrames::posterFrameData(file("rotated.mp4")));
    ASSERT_EQ(turned.size(), QSize(32, 64));
    // Turned counter-clockwise: the stored right (blue) half is now on top.
    EXPECT_GT(turned.pixelColor(16, 8).blue(), 200);
    EXPECT_LT(turned.pixelColor(16, 8).red(), 60);
    EXPECT_GT(turned.pixelColor(16, 56).red(), 200);

    // 2000 × 1000 is scaled by 0.8 so that its longer side fits 1600.
    const QImage big = png(VideoFrames::posterFrameData(file("hevc.mov")));
    EXPECT_EQ(big.size(), QSize(1600, 800));

    // Shorter than a second: the poster comes from the start.
    EXPECT_EQ(png(VideoFrames::posterFrameData(file("short.mp4"))).size(), QSize(96, 64));

    // The asynchronous form gives the same.
    QThreadPool pool;
    auto future = VideoFrames::posterFrame(pool, file("clip.mp4"));
    future.waitForFinished();
    EXPECT_EQ(png(future.result()).size(), QSize(160, 120));
}

TEST_F(VideoFramesTest, PosterIsTheFirstFrameFromOneSecondOrAKeyFrameUpToThree)
{
    struct Case {
        const char* file;
        int frame;
    };
    // A key frame after 1 s but inside the window is preferred to decoding on from an earlier one:
    // with keys every 8 frames the poster is frame 32, grey 128, not frame 25, grey 100. With a
    // single key at 0 s, the frames up to 25 have to be decoded to reach the one at 1 s.
    const Case cases[] = {
        {"counting.mp4", 25},         // decoded from the only key frame, at 0 s
        {"counting.mov", 25},         // the same in HEVC
        {"counting-keys.mp4", 32},    // the key frame at 1.28 s is inside the window
        {"counting-seconds.mp4", 25}, // the key frame at 1 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage poster = png(VideoFrames::posterFrameData(file(c.file)));
        ASSERT_EQ(poster.size(), QSize(64, 48));
        // Neighbouring frames are 4 apart in grey, so a margin of 2 tells them apart. The second
        // point, near a corner, catches a frame that is right only in part.
        EXPECT_NEAR(poster.pixelColor(32, 24).green(), 4 * c.frame, 2);
        EXPECT_NEAR(poster.pixelColor(5, 5).green(), 4 * c.frame, 2);
    }
}

TEST_F(VideoFramesTest, OnlyLocalQuickTimeFilesAreOpened)
{
    for (const char* name : {"playlist.mp4", "text.mov", "audio.m4a", "missing.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(VideoFrames::posterFrameData(file(name)).has_value());
    }
    EXPECT_EQ(VideoFrames::failure(VideoFrames::info(file("playlist.mp4")).error()), Failure::unreadable);
    EXPECT_EQ(VideoFrames::failure(VideoFrames::info(file("text.mov")).error()), Failure::unreadable);
    // The sound file can be opened, so it fails for a different reason than the two above.
    EXPECT_EQ(VideoFrames::failure(VideoFrames::info(file("audio.m4a")).error()), Failure::noVideoTrack);
    // Other protocols are never reached, whatever the path says.
    EXPECT_FALSE(VideoFrames::info("http://127.0.0.1:9/a.mp4").ok());
}

TEST_F(VideoFramesTest, SampleTimesAreSliceMidpoints)
{
    struct Case {
        int count;
        double start, end;
        std::vector<double> times;
    };
    // The window is cut into count equal slices: 0 to 8 in four gives slices of 2 with midpoints
    // 1, 3, 5 and 7. A count of zero, an empty window or a reversed one gives no times. The values
    // are exact in binary, so they are compared without a margin.
    const Case cases[] = {
        {4, 0, 8, {1, 3, 5, 7}},
        {1, 2, 4, {3}},
        {0, 0, 8, {}},
        {3, 5, 5, {}},
        {2, 6, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoFrames::sampleTimes(c.count, c.start, c.end), c.times);
}

TEST_F(VideoFramesTest, SamplingWindowAndFailures)
{
    const QString clip = file("clip.mp4");
    // No start and no end mean the whole clip; 512 limits the longer side of a still and 600000 is
    // the byte budget.
    const auto whole = VideoFrames::sampleData(clip, std::nullopt, std::nullopt, 4, 512, 600000);
    ASSERT_TRUE(whole.ok()) << whole.error().description().toStdString();
    const auto& s = whole.value();
    EXPECT_EQ(s.start, 0.0);
    EXPECT_NEAR(s.end, 3.0, 0.1);
    // This is the limit in force, not the size of the stills, which stay 160 wide here.
    EXPECT_EQ(s.pixel, 512);
    ASSERT_EQ(s.frames.size(), 4u);
    // Worked out from the window that sampleData reports, since the encoded length may differ
    // slightly from 3 s. At 3 s the slices are 0.75 long and the times 0.375, 1.125, 1.875 and
    // 2.625; a still sits on a real frame, hence the margin.
    const auto times = VideoFrames::sampleTimes(4, s.start, s.end);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(s.frames[i].seconds, times[i], 0.1);
        EXPECT_EQ(s.frames[i].width, 160); // smaller than the limit: own size
        EXPECT_EQ(s.frames[i].height, 120);
        EXPECT_TRUE(s.frames[i].jpeg.startsWith("\xFF\xD8"));
    }

    struct Case {
        std::optional<double> start, end;
        int count;
        std::optional<Failure> failure;
    };
    const Case cases[] = {
        {10.0, std::nullopt, 2, Failure::emptyWindow}, // both ends become the duration
        {1.0, 1.0, 2, Failure::emptyWindow},
        {-4.0, 1.0, 2, std::nullopt},                  // a negative start counts as 0
        {0.0, 2.0, 0, Failure::noFrames},              // the window passes, no still is asked for
    };
    for (const Case& c : cases) {
        const auto r = VideoFrames::sampleData(clip, c.start, c.end, c.count, 256, 600000);
        EXPECT_EQ(failureOf(r), c.failure);
        // Of these cases the one from -4 to 1 succeeds, and its reported start shows the clamping
        // to 0.
        if (r.ok()) {
            EXPECT_EQ(r.value().start, 0.0);
        }
    }
    EXPECT_EQ(failureOf(VideoFrames::sampleData(file("audio.m4a"), {}, {}, 2, 256, 600000)), Failure::noVideoTrack);
    EXPECT_EQ(failureOf(VideoFrames::sampleData(file("text.mov"), {}, {}, 2, 256, 600000)), Failure::unreadable);
    EXPECT_EQ(VideoFrames::description(Failure::emptyWindow), "start/end select nothing inside the video.");
}

TEST_F(VideoFramesTest, ByteBudgetShrinksStillsDownTo160)
{
    const auto fits = VideoFrames::sampleData(file("hevc.mov"), std::nullopt, std::nullopt, 3, 512, 10'000'000);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.value().pixel, 512);
    EXPECT_EQ(fits.value().frames.front().width, 512);
    EXPECT_EQ(fits.value().frames.front().height, 256);

    // A budget of one byte cannot be met. Each try takes three quarters of the last size, from 512
    // to 384 and on to 162; the next, about 121, would fall below the floor, so 160 is used. At
    // the floor the stills are returned although they exceed the budget.
    const auto over = VideoFrames::sampleData(file("hevc.mov"), std::nullopt, std::nullopt, 3, 512, 1);
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(over.value().pixel, 160); // 384, 288, 216, 162, 160
    ASSERT_EQ(over.value().frames.size(), 3u);
    for (const auto& f : over.value().frames) {
        EXPECT_EQ(f.width, 160);
        EXPECT_EQ(f.height, 80);
    }

    // The limit does not enlarge, and the turn is applied to stills as well: the stored 64 × 32
    // comes out as 32 × 64.
    const auto turned = VideoFrames::sampleData(file("rotated.mp4"), std::nullopt, std::nullopt, 1, 512, 600000);
    ASSERT_TRUE(turned.ok());
    EXPECT_EQ(turned.value().frames.front().width, 32);
    EXPECT_EQ(turned.value().frames.front().height, 64);
}
