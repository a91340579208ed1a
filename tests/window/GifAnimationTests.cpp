// The GIF animation of cards and the detail: every frame decoded at a size
// that keeps all of them within the memory budget (nothing when even the
// smallest size would not fit), nothing for files with fewer than two frames
// or that are no GIF, nothing once cancelled; the view plays only its
// newest source and lets go of a decode under way.
#include "support/TempRoot.h"
#include "window/GifAnimationView.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;

namespace {

// An animated GIF of frames × (width × height), frame i filled with colour i % 2
// (black, white), 0.1 s per frame. The LZW data clears the table every two
// pixels, so every code stays 3 bits wide.
QByteArray animatedGif(quint16 width, quint16 height, int frames)
{
    QByteArray out("GIF89a");
    auto le16 = [&](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    le16(width);
    le16(height);
    out.append(char(0x80)); // a global colour table of two entries
    out.append(char(0));
    out.append(char(0));
    out.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    for (int f = 0; f < frames; ++f) {
        out.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8));
        out.append(char(0x2C));
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        out.append(char(0));
        out.append(char(2)); // LZW minimum code size
        QList<int> codes;
        const int pixels = width * height;
        for (int p = 0; p < pixels; p += 2) {
            codes << 4 << f % 2;
            if (p + 1 < pixels)
                codes << f % 2;
        }
        codes << 5;
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            data.append(char(bits & 0xFF));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

struct GifFiles : ::testing::Test {
    test::TempRoot root;
    QString gif(const QString& name, quint16 width, quint16 height, int frames)
    {
        return root.write(name, animatedGif(width, height, frames));
    }
};

} // namespace

TEST_F(GifFiles, EveryFrameWithItsDelay)
{
    const std::atomic<bool> going{false};
    const auto decoded = gif::decode(gif("three.gif", 40, 20, 3), 900, gif::kCoverBudget, going);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->frames.size(), 3u);
    EXPECT_EQ(decoded->delays, (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_EQ(decoded->frames[0].size(), QSize(40, 20));
    EXPECT_EQ(decoded->frames[0].pixelColor(39, 19), QColor(Qt::black));
    EXPECT_EQ(decoded->frames[1].pixelColor(0, 0), QColor(Qt::white));
    const std::vector<double> starts = gif::keyTimes(decoded->delays);
    ASSERT_EQ(starts.size(), 3u);
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], double(i) / 3, 1e-9);
}

TEST_F(GifFiles, FramesShrinkToTheBudgetAndNothingBeyondIt)
{
    const std::atomic<bool> going{false};
    const QString big = gif("big.gif", 400, 200, 4);
    struct Case {
        int maxPixel;
        qint64 budget;
        std::optional<QSize> frame;
    };
    const Case cases[] = {
        {900, gif::kCoverBudget, QSize(400, 200)}, // fits as it is
        {100, gif::kCoverBudget, QSize(100, 50)},  // the asked-for long side
        {900, 4 * 200 * 100 * 4 + 100, QSize(200, 100)}, // four frames of 200 × 100 fill the budget
        {900, 4 * 64 * 32 * 4 - 1, std::nullopt},  // even 64 on the long side is over it
    };
    for (const Case& c : cases) {
        const auto decoded = gif::decode(big, c.maxPixel, c.budget, going);
        ASSERT_EQ(decoded.has_value(), c.frame.has_value()) << c.maxPixel << " " << c.budget;
        if (!decoded)
            continue;
        qint64 bytes = 0;
        for (const QImage& frame : decoded->frames) {
            EXPECT_EQ(frame.size(), *c.frame);
            bytes += frame.sizeInBytes();
        }
        EXPECT_EQ(decoded->frames.size(), 4u);
        EXPECT_LE(bytes, c.budget);
    }
    EXPECT_EQ(gif::decodeLongSide(4, 400, 200, 900, 1), 64); // never below 64
}

TEST_F(GifFiles, NothingForOneFrameOtherFilesOrACancelledDecode)
{
    const std::atomic<bool> going{false};
    const std::atomic<bool> cancelled{true};
    const QString still = gif("still.gif", 20, 20, 1);
    const QString text = root.write("not.gif", "plain text");
    EXPECT_FALSE(gif::decode(still, 900, gif::kCoverBudget, going));
    EXPECT_FALSE(gif::decode(text, 900, gif::kCoverBudget, going));
    EXPECT_FALSE(gif::decode(root.file("missing.gif"), 900, gif::kCoverBudget, going));
    EXPECT_FALSE(gif::decode(gif("two.gif", 20, 20, 2), 900, gif::kCoverBudget, cancelled));
}

TEST_F(GifFiles, TheViewPlaysOnlyItsNewestSource)
{
    const QString moving = gif("moving.gif", 60, 40, 3);
    const QString still = gif("still.gif", 60, 40, 1);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Kovi.Window\nGifAnimationView { width: 60; height: 40 }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    auto* view = qobject_cast<GifAnimationView*>(object.get());
    ASSERT_TRUE(view);
    QSignalSpy playing(view, &GifAnimationView::playingChanged);
    auto waitUntil = [&](bool wanted) {
        QDeadlineTimer deadline(5000);
        while (view->playing() != wanted && !deadline.hasExpired())
            playing.wait(50);
        return view->playing() == wanted;
    };

    view->setSource(QUrl::fromLocalFile(moving).toString()); // a file URL names the same file
    ASSERT_TRUE(waitUntil(true));
    view->setSource(still); // the next source stops the last one at once
    EXPECT_FALSE(view->playing());
    EXPECT_FALSE(waitUntil(true)) << "one frame never plays";

    // A decode left behind by a newer source never shows.
    view->setSource(moving);
    view->setSource(QString());
    EXPECT_FALSE(waitUntil(true));
    view->setSource(moving);
    object.reset(); // gone while decoding: the decode is let go
}
