// Files cut short or damaged, told from whole ones by their containers'
// structure.
#include "media/FileCompleteness.h"

#include "Fixtures.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

using namespace kovi::media;

namespace {

// All tests share one temporary directory of samples, encoded once per suite. A test reads a
// sample with `bytesOf`, changes the bytes in memory and hands them to `faultOf`, which writes
// them to a separate probe file, so the samples stay as `SetUpTestSuite` made them for the next
// test.
class FileCompleteness : public ::testing::Test {
protected:
    // Static because the suite's set-up and tear-down are static and run with no test object. It
    // is valid only between those two calls.
    static inline kovi::test::TempRoot* root = nullptr;
    static QString file(const char* name) { return root->file(QString::fromLatin1(name)); }

    // A failed ASSERT returns from this function at once, so the samples after it are not written.
    static void SetUpTestSuite()
    {
        root = new kovi::test::TempRoot;
        using test::ffmpeg;
        // One frame for the still formats; `moving` gives ten frames, one second at 10 per second.
        // The output file's suffix picks the container.
        const QStringList still{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v", "1"};
        const QStringList moving{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1"};
        for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "photo.bmp"})
            ASSERT_TRUE(ffmpeg(still + QStringList{file(name)})) << name;
        ASSERT_TRUE(ffmpeg(moving + QStringList{file("anim.gif")}));
        // ffmpeg puts an MP4's index after the media by default, and `+faststart` moves it to the
        // front. The two clips therefore cover both orders.
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", file("clip.mp4")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                                file("indexed-first.mp4")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "mpeg4", file("clip.mov")}));
        ASSERT_TRUE(ffmpeg(moving + QStringList{"-c:v", "libvpx", file("clip.webm")}));
        // A progressive JPEG: many scans, each ended by the next one's marker.
        QImage image(120, 90, QImage::Format_RGB32);
        // `y * 3` passes 255 from y = 86 on (258), where `qRgb` keeps the low eight bits and green
        // starts again at 2.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) & 0xFF));
        QImageWriter writer(file("progressive.jpg"), "jpeg");
        // Has to be set before `write`, which reads the option as it encodes.
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(image));
        ASSERT_TRUE(ffmpeg(still + QStringList{file("photo.tif")}));
        {
            // The block matters: leaving it destroys the painter first and then the writer, which
            // completes the PDF on disk before `rewriteTrimmed` reads it.
            QPdfWriter pdf(file("paper.pdf"));
            QPainter painter(&pdf);
            painter.drawText(100, 100, QStringLiteral("A page"));
        }
        // Written ending with the end marker, so that any cut takes some of it.
        rewriteTrimmed(file("paper.pdf"));
        // The text ends exactly at `</svg>` with no newline, so dropping a single byte already
        // breaks the root's end tag. The comment before the root and the escaped `>` in the text
        // are there for the check to read past.
        root->write(QStringLiteral("drawing.svg"),
                    "<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">\n"
                    "  <g><rect width=\"40\" height=\"30\" fill=\"#3366cc\"/></g>\n"
                    "  <text x=\"2\" y=\"20\">a &gt; b</text>\n</svg>");
    }
    static void rewriteTrimmed(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll().trimmed();
        // Shrinking the file also moves the position back from the end to 0, so the write below
        // starts at the beginning.
        f.resize(0);
        f.write(bytes);
    }
    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
    }

    static QByteArray bytesOf(const char* name)
    {
        QFile f(file(name));
        // EXPECT, not ASSERT, because an ASSERT can only be used in a function returning void.
        // When the open fails the caller gets empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    }

    // The fault of bytes written to a file of their own.
    static std::optional<StructureFault> faultOf(const QByteArray& bytes)
    {
        // The probe's name has no suffix and `structureFault` is given only a descriptor, so the
        // format has to be told from the bytes.
        const QString path = root->write(QStringLiteral("probe"), bytes);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto fault = structureFault(fd);
        ::close(fd);
        return fault;
    }
    // Both the kind and the wording of the reason must agree. No fault gives false here and in
    // `isDamaged`, so one of them being false does not make the other true.
    static bool isCutShort(const std::optional<StructureFault>& fault)
    {
        return fault && fault->kind == StructureFault::Kind::cutShort && fault->reason.contains(QLatin1String("cut short"));
    }
    static bool isDamaged(const std::optional<StructureFault>& fault)
    {
        return fault && fault->kind == StructureFault::Kind::damaged && fault->reason.contains(QLatin1String("damaged"));
    }
};

// Each name here must be written by `SetUpTestSuite`. A new format needs a line in both places,
// and then gets the whole-file test and the cuts together.
const char* const kChecked[] = {"photo.jpg", "progressive.jpg", "photo.png",         "photo.webp", "photo.bmp",
                                "anim.gif",  "clip.mp4",        "indexed-first.mp4", "clip.mov",   "clip.webm",
                                "photo.tif", "paper.pdf",       "drawing.svg"};

} // namespace

TEST_F(FileCompleteness, WholeFilesAreWholeEvenWithBytesAfterTheirEnd)
{
    for (const char* name : kChecked) {
        SCOPED_TRACE(name);
        const QByteArray whole = bytesOf(name);
        // Keeps the five cuts of the next test distinct and in rising order: at 151 bytes they are
        // 16, 37, 75, 135 and 150. It also stops on a sample that could not be read.
        ASSERT_GT(whole.size(), 150);
        const auto fault = faultOf(whole);
        // The message is evaluated only when the check fails, which is when there is a fault to
        // dereference.
        EXPECT_FALSE(fault) << fault->reason.toStdString();
    }
    // Trailing data after the end marker (a camera's, an editor's) is no cut.
    for (const char* name : {"photo.jpg", "photo.png", "anim.gif", "photo.tif", "paper.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(faultOf(bytesOf(name) + QByteArray(300, 'x')));
    }
}

TEST_F(FileCompleteness, EveryCutIsToldWithItsReason)
{
    for (const char* name : kChecked) {
        const QByteArray whole = bytesOf(name);
        // The casts give the braced list a single element type. The cuts run from little more than
        // a signature to the hardest case, a file short of just its last byte.
        for (const qsizetype keep : {qsizetype(16), whole.size() / 4, whole.size() / 2, whole.size() * 9 / 10,
                                     whole.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            const auto fault = faultOf(whole.left(keep));
            // Must stop here when there is no fault, since the message below would dereference an
            // empty optional.
            ASSERT_TRUE(fault);
            EXPECT_TRUE(isCutShort(fault)) << fault->reason.toStdString();
        }
    }
}

TEST_F(FileCompleteness, AnIsoMediaFileNeedsItsIndexAndBoxesWithinTheFile)
{
    // A box is a four-byte big-endian length, a four-letter type and the body, and the length
    // counts those eight header bytes: a 500-byte body declares 508. A nonzero `declared` is
    // written in place of the true length.
    const auto box = [](const char* type, const QByteArray& body, quint32 declared = 0) {
        QByteArray out(4, 0);
        qToBigEndian<quint32>(declared ? declared : quint32(body.size() + 8), out.data());
        return out + QByteArray(type, 4) + body;
    };
    // The length is passed because the text holds zero bytes, at which a plain C string would end.
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\2\0isommp41", 16));
    const QByteArray mdat = box("mdat", QByteArray(500, 'v'));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool whole;
    };
    // In the case of media declared too long, the media box starts at 24 + 116 = 140 and claims
    // 900 bytes, so it would end at 1040 in a file of 648. The four padding zeros are fewer than a
    // box header needs.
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
        EXPECT_EQ(!faultOf(c.bytes).has_value(), c.whole);
    }
}

TEST_F(FileCompleteness, FormatsWithoutAStructureCheckAreLeftToTheirDecoders)
{
    // No fault means either whole or not checked, so callers can't read it as proof that a file is
    // complete. The last sample opens like an SVG, but its root is another element.
    for (const QByteArray& bytes : {QByteArray("just words"), QByteArray(), QByteArray("<html><body>a page"),
                                    QByteArray("<?xml version=\"1.0\"?><feed>not a drawing")}) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_FALSE(faultOf(bytes));
    }
}

namespace {

// A PNG's chunks, with the length of chunk `index` changed by `off`.
QByteArray pngWithChunkLengthOff(const QByteArray& png, int index, int off)
{
    QByteArray out = png;
    // Chunks begin after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and checksum. With the 13-byte IHDR first, chunk 1 starts at 8 + 25 = 33. The PNG must
    // have more than `index` chunks.
    qsizetype at = 8;
    for (int i = 0; i < index; ++i)
        at += 12 + qFromBigEndian<quint32>(out.constData() + at);
    // Only the number changes and no byte moves, so a reader following it lands one byte beside
    // the next chunk. The sum is done in signed 64 bits to let `off` be negative.
    qToBigEndian<quint32>(quint32(qint64(qFromBigEndian<quint32>(out.constData() + at)) + off), out.data() + at);
    return out;
}

} // namespace

// A file whose structure contradicts itself says it is damaged; one cut
// short never does.
TEST_F(FileCompleteness, ADamagedFileIsToldFromOneCutShort)
{
    const QByteArray png = bytesOf("photo.png");
    const QByteArray pdf = bytesOf("paper.pdf");
    // The last one counts, as the trailer closes the file. The result is -1 when the word is
    // absent, and the cuts made at it below would mean nothing.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    ASSERT_GT(startxref, 0);
    // The end marker stays while the offset points far past the end: finished, though its
    // cross-reference can't be found.
    QByteArray pdfXrefPastEnd = pdf.left(startxref) + "startxref\n99999999\n%%EOF\n";
    QByteArray pngBadType = png;
    // Eight bytes of signature and four of length come before the type. Chunk types are made of
    // ASCII letters, which 0x01 is not.
    pngBadType[8 + 4] = '\x01'; // IHDR's type
    struct Case {
        const char* what;
        QByteArray bytes;
        bool damaged;
    };
    const Case cases[] = {
        {"a PNG chunk one byte longer than it is", pngWithChunkLengthOff(png, 0, +1), true},
        {"a PNG chunk one byte shorter than it is", pngWithChunkLengthOff(png, 0, -1), true},
        {"the PNG's image data one byte longer", pngWithChunkLengthOff(png, 1, +1), true},
        {"a PNG chunk type that is no name", pngBadType, true},
        {"a PNG cut within its image data", png.left(png.size() / 2), false},
        {"a PDF cut before its end marker", pdf.left(pdf.size() - 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fault = faultOf(c.bytes);
        ASSERT_TRUE(fault);
        // Both predicates are checked, so a fault of the right kind with the wrong wording fails
        // too.
        EXPECT_EQ(isDamaged(fault), c.damaged) << fault->reason.toStdString();
        EXPECT_EQ(isCutShort(fault), !c.damaged) << fault->reason.toStdString();
    }
    // A finished PDF whose cross-reference is missing or points wrong goes to
    // the renderer, which rebuilds it.
    for (const QByteArray& finished : {QByteArray(pdf.left(startxref) + "%%EOF\n"), pdfXrefPastEnd})
        EXPECT_FALSE(faultOf(finished));
}

namespace {

// A 4 × 4 grey TIFF in one strip: classic or BigTIFF, either byte order, its
// directory before or after the strip.
QByteArray tiff(bool bigEndian, bool big, bool directoryFirst)
{
    QByteArray out;
    // Appends the low `n` bytes of `v` in the chosen order: `put(42, 2)` gives 00 2A for MM and 2A
    // 00 for II.
    const auto put = [&](quint64 v, int n) {
        for (int i = 0; i < n; ++i)
            out.append(char(bigEndian ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    };
    const int offsetBytes = big ? 8 : 4, entryBytes = big ? 20 : 12;
    const int header = big ? 16 : 8, entries = 8;
    // Entry count, entries and the offset of the next directory: 2 + 96 + 4 = 102 bytes in a
    // classic file, 8 + 160 + 8 = 176 in a BigTIFF.
    const int directoryBytes = (big ? 8 : 2) + entries * entryBytes + offsetBytes;
    // Both positions are worked out before anything is written, because the header and the entries
    // refer forward. In a classic file the directory is at 8 or 24 and the strip at 110 or 8.
    const quint64 directoryAt = directoryFirst ? header : header + 16;
    const quint64 stripAt = directoryFirst ? header + directoryBytes : header;
    out.append(bigEndian ? "MM" : "II");
    put(big ? 43 : 42, 2);
    if (big) {
        put(8, 2);
        put(0, 2);
    }
    put(directoryAt, offsetBytes);
    const auto directory = [&] {
        put(entries, big ? 8 : 2);
        // Each row is tag, type and value; type 3 is a 16-bit value and type 4 a 32-bit one. Tags
        // have to ascend, and the number of rows must equal `entries`, from which the sizes above
        // are derived.
        const quint64 tags[][3] = {{256, 3, 4}, {257, 3, 4}, {258, 3, 8}, {259, 3, 1},
                                   {262, 3, 1}, {273, 4, stripAt}, {278, 3, 4}, {279, 4, 16}};
        for (const auto& t : tags) {
            put(t[0], 2);
            put(t[1], 2);
            put(1, offsetBytes);
            // A value smaller than its field sits at the field's start.
            const int width = t[1] == 3 ? 2 : 4;
            put(t[2], width);
            put(0, offsetBytes - width);
        }
        // A next-directory offset of zero ends the chain.
        put(0, offsetBytes);
    };
    // The order of writing here has to match `directoryAt` and `stripAt`.
    if (directoryFirst)
        directory();
    out.append(QByteArray(16, '\x80'));
    if (!directoryFirst)
        directory();
    return out;
}

} // namespace

TEST_F(FileCompleteness, ATiffNeedsItsDirectoriesAndDataWithinTheFile)
{
    for (const bool bigEndian : {false, true})
        for (const bool big : {false, true})
            for (const bool directoryFirst : {false, true}) {
                SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") + (big ? " BigTIFF" : " TIFF")
                             + (directoryFirst ? ", directory first" : ", directory last"));
                const QByteArray whole = tiff(bigEndian, big, directoryFirst);
                EXPECT_FALSE(faultOf(whole));
                EXPECT_FALSE(faultOf(whole + QByteArray(100, '\0')));
                // The header alone, a cut at 30 bytes, and all but the last byte. That last byte
                // belongs to the strip when the directory comes first, and to the next-directory
                // offset when it comes last.
                for (const qsizetype keep : {qsizetype(big ? 16 : 8), qsizetype(30), whole.size() - 1})
                    EXPECT_TRUE(isCutShort(faultOf(whole.left(keep)))) << "cut to " << keep;
            }
    // The header points at no directory yet (a writer puts it last), or at
    // one past the end.
    QByteArray noDirectory = tiff(false, false, false), farDirectory = noDirectory;
    // A classic header keeps its directory offset at byte 4, little-endian here. Calling `data()`
    // detaches the two arrays, so each gets its own change.
    qToLittleEndian<quint32>(0, noDirectory.data() + 4);
    qToLittleEndian<quint32>(0x7FFFFFF0, farDirectory.data() + 4);
    EXPECT_TRUE(isCutShort(faultOf(noDirectory)));
    EXPECT_TRUE(isCutShort(faultOf(farDirectory)));
}

TEST_F(FileCompleteness, AnSvgNeedsItsRootElementClosed)
{
    // The quoted `>` in the last attribute would end the start tag too early for a scan that
    // ignores quotes.
    const QByteArray svgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\" data-x='a>b'>";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool whole;
    };
    const Case cases[] = {
        {"closed, with white space after", svgOpen + "<rect width=\"4\" height=\"4\"/></svg>\n\n", true},
        {"closed, then a comment", svgOpen + "<g/></svg>\n<!-- end -->\n", true},
        {"a prefixed root", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><s:g/></s:svg>", true},
        {"an empty root closed in its start tag", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"a doctype with an internal subset", "<!DOCTYPE svg [ <!ENTITY a \"<b>\"> ]>\n" + svgOpen + "</svg >", true},
        {"a byte order mark", "\xEF\xBB\xBF" + svgOpen + "</svg>", true},
        {"the root not closed", svgOpen + "<g><rect/></g>\n", false},
        {"cut within the root's end tag", svgOpen + "<g/></sv", false},
        {"cut within the start tag", svgOpen.left(30), false},
        {"cut within a comment after the root", svgOpen + "</svg><!-- a note", false},
        {"cut within the prolog", "<?xml version=\"1.0\"?>\n<!-- a long", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fault = faultOf(c.bytes);
        EXPECT_EQ(!fault, c.whole);
        // `isCutShort` is false for no fault, so a missed cut fails here without a dereference.
        if (!c.whole)
            EXPECT_TRUE(isCutShort(fault));
    }
    // The end tag is looked for in the tail alone, however long the drawing.
    QByteArray large = svgOpen;
    while (large.size() < 300'000)
        large += "<rect width=\"1\" height=\"1\"/>\n";
    EXPECT_FALSE(faultOf(large + "</svg>"));
    // The tail is full of elements closed by `/>`, and none of them may pass for the end of the
    // root.
    EXPECT_TRUE(isCutShort(faultOf(large)));
}
