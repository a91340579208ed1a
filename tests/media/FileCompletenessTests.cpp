// Files cut short, told from whole ones by their containers' structure.
#include "media/FileCompleteness.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace kovi::media;

namespace {

class FileCompleteness : public ::testing::Test {
protected:
    static inline kovi::test::TempRoot* root = nullptr;
    static QString file(const char* name) { return root->file(QString::fromLatin1(name)); }

    static void SetUpTestSuite()
    {
        root = new kovi::test::TempRoot;
        using test::ffmpeg;
        const QStringList still{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v", "1"};
        const QStringList moving{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1"};
        for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "photo.bmp"})
            ASSERT_TRUE(ffmpeg(still + QStringList{file(name)})) << name;
        ASSERT_TRUE(ffmpeg(moving + QStringList{file("anim.gif")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", file("clip.mp4")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                                file("indexed-first.mp4")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "mpeg4", file("clip.mov")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libvpx", file("clip.webm")}));
        // A progressive JPEG: many scans, each ended by the next one's marker.
        QImage image(120, 90, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) & 0xFF));
        QImageWriter writer(file("progressive.jpg"), "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(image));
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }

    static QByteArray bytesOf(const char* name)
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    }

    // The reason for bytes written to a file of their own.
    static std::optional<QString> reasonFor(const QByteArray& bytes)
    {
        const QString path = root->write(QStringLiteral("probe"), bytes);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto reason = incompleteFileReason(fd);
        ::close(fd);
        return reason;
    }
};

const char* const kChecked[] = {"photo.jpg", "progressive.jpg", "photo.png",         "photo.webp", "photo.bmp",
                                "anim.gif",  "clip.mp4",        "indexed-first.mp4", "clip.mov",   "clip.webm"};

} // namespace

TEST_F(FileCompleteness, WholeFilesAreWholeEvenWithBytesAfterTheirEnd)
{
    for (const char* name : kChecked) {
        SCOPED_TRACE(name);
        const QByteArray whole = bytesOf(name);
        ASSERT_GT(whole.size(), 1000);
        EXPECT_EQ(reasonFor(whole), std::nullopt);
    }
    // Trailing data after the end marker (a camera's, an editor's) is no cut.
    for (const char* name : {"photo.jpg", "photo.png", "anim.gif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reasonFor(bytesOf(name) + QByteArray(300, 'x')), std::nullopt);
    }
}

TEST_F(FileCompleteness, EveryCutIsToldWithItsReason)
{
    for (const char* name : kChecked) {
        const QByteArray whole = bytesOf(name);
        for (const qsizetype keep : {qsizetype(16), whole.size() / 4, whole.size() / 2, whole.size() * 9 / 10,
                                     whole.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            const auto reason = reasonFor(whole.left(keep));
            ASSERT_TRUE(reason);
            EXPECT_TRUE(reason->contains(QLatin1String("cut short"))) << reason->toStdString();
        }
    }
}

TEST_F(FileCompleteness, AnIsoMediaFileNeedsItsIndexAndBoxesWithinTheFile)
{
    const auto box = [](const char* type, const QByteArray& body, quint32 declared = 0) {
        QByteArray out(4, 0);
        qToBigEndian<quint32>(declared ? declared : quint32(body.size() + 8), out.data());
        return out + QByteArray(type, 4) + body;
    };
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\2\0isommp41", 16));
    const QByteArray mdat = box("mdat", QByteArray(500, 'v'));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool whole;
    };
    const Case cases[] = {
        {"index last", ftyp + mdat + moov, true},
        {"index first", ftyp + moov + mdat, true},
        {"an image's meta, no index", ftyp + box("meta", QByteArray(40, '\0')) + mdat, true},
        {"zero padding after the last box", ftyp + moov + mdat + QByteArray(4, '\0'), true},
        {"still being written: media open-ended, no index yet", ftyp + box("mdat", QByteArray(500, 'v'), 0), false},
        {"media declared longer than the file", ftyp + moov + box("mdat", QByteArray(500, 'v'), 900), false},
        {"index missing", ftyp + mdat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(!reasonFor(c.bytes).has_value(), c.whole);
    }
}

TEST_F(FileCompleteness, FormatsWithoutAStructureCheckAreLeftToTheirDecoders)
{
    for (const QByteArray& bytes : {QByteArray("just words"), QByteArray("II*\0\x08\0\0\0", 8), QByteArray()}) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_EQ(reasonFor(bytes), std::nullopt);
    }
}
