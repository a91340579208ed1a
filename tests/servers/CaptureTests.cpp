// POST "/capture" with a fake sink: what is refused, what is written before
// the reply, what is handed on for saving.
#include "ServerFixture.h"
#include "servers/CaptureEndpoint.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace kovi;
using namespace kovi::test;

namespace {

// The 8-byte PNG signature and 32 bytes of filler: recognisable as a PNG by its start, though no
// decoder could draw it.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, 'p');

// The declared type is part of the prefix only; the bytes may be of another kind.
std::string dataUrl(const QByteArray& bytes, const char* type = "image/png")
{
    return std::string("data:") + type + ";base64," + bytes.toBase64().toStdString();
}

// The first bytes of an ISO media file ("ftyp" box), enough for the probe.
QByteArray mp4Bytes()
{
    // The length is given because the box holds zero bytes, at which a plain C string would end: 4
    // + 12 + 16 = 32, the same number as in its size field. The literals are split because "\x20"
    // followed by "f" would be read as one longer hex escape.
    QByteArray box("\x00\x00\x00\x20" "ftypisom\x00\x00\x02\x00" "isomiso2avc1mp41", 32);
    return box + QByteArray("\x00\x00\x00\x08" "free", 8) + QByteArray(4096, '\0');
}

} // namespace

class CaptureTest : public ServerTest {
protected:
    // Goes through the overload below, which takes raw bytes so that a test can also send broken
    // JSON.
    Reply capture(const nlohmann::json& body) { return capture(QByteArray::fromStdString(body.dump())); }
    Reply capture(const QByteArray& body) { return call("POST", "/capture", paired() + kJson, body); }
    QByteArray message(const Reply& r) { return QByteArray::fromStdString(nlohmann::json::parse(r.body().toStdString())["message"]); }
};

TEST_F(CaptureTest, RefusalsAndTheirMessages)
{
    // The prefix is 18 characters long, so this makes 4097, one more than the longest link
    // accepted in LinkIsSavedUnfiledWithItsClipID.
    const std::string long4097 = "https://a.example/" + std::string(4097 - 18, 'x');
    struct Case {
        QByteArray body;
        QByteArray status, message;
    };
    // The rows also fix the order of the checks. A type of 17 characters is "bad json" before it
    // can be an unknown one, and "Image" is unknown because case counts. A title of 501 or an
    // overlong ext is refused with the message of its medium, although the picture or film itself
    // is fine.
    const QList<Case> cases = {
        {"[1,2]", "400 Bad Request", "bad json"},
        {R"("text")", "400 Bad Request", "bad json"},
        {R"({"url":"https://a.example"})", "400 Bad Request", "bad json"},
        {R"({"type":"linklinklinklinkl"})", "400 Bad Request", "bad json"},
        {R"({"type":"Image"})", "400 Bad Request", "unknown type"},
        {R"({"type":"link"})", "400 Bad Request", "bad url"},
        {R"j({"type":"link","url":"javascript:alert(1)"})j", "400 Bad Request", "bad url"},
        {R"({"type":"link","url":"file:///etc/passwd"})", "400 Bad Request", "bad url"},
        {QByteArray::fromStdString(nlohmann::json{{"type", "link"}, {"url", long4097}}.dump()), "400 Bad Request", "bad url"},
        {R"({"type":"image","imageData":"aGVsbG8="})", "400 Bad Request", "bad image"},
        {R"({"type":"image"})", "400 Bad Request", "bad image"},
        {QByteArray::fromStdString(nlohmann::json{{"type", "image"}, {"imageData", dataUrl(kPng)},
                                                  {"title", std::string(501, 'a')}}.dump()), "400 Bad Request", "bad image"},
        {R"({"type":"video","videoData":"aGVsbG8="})", "400 Bad Request", "bad video"},
        {QByteArray::fromStdString(nlohmann::json{{"type", "video"}, {"videoData", mp4Bytes().toBase64().toStdString()},
                                                  {"ext", std::string(17, 'm')}}.dump()), "400 Bad Request", "bad video"},
    };
    for (const Case& c : cases) {
        const Reply reply = capture(c.body);
        EXPECT_EQ(reply.status(), c.status) << c.body.left(80).constData();
        EXPECT_EQ(message(reply), c.message) << c.body.left(80).constData();
    }
    // Queued work is run first; otherwise the lists could be empty just because a hand-over was
    // still waiting.
    drainGui();
    EXPECT_TRUE(sink.written.isEmpty());
    EXPECT_TRUE(sink.links.isEmpty() && sink.images.isEmpty() && sink.videos.isEmpty());
}

TEST_F(CaptureTest, LinkIsSavedUnfiledWithItsClipID)
{
    const QUuid id = QUuid::createUuid();
    // 18 + 4078 = 4096 characters, the longest address that passes.
    const std::string url = "https://a.example/" + std::string(4096 - 18, 'x');
    // The collection is sent but doesn't stop the saving; the sink gets the address and the clip
    // id. The favicon comes as bare base64, without a data prefix.
    const Reply reply = capture(nlohmann::json{{"type", "link"}, {"url", url}, {"collection", "Travel"},
                                               {"clipID", id.toString(QUuid::WithoutBraces).toStdString()},
                                               {"favicon", kPng.toBase64().toStdString()}});
    EXPECT_EQ(reply.body(), R"({"ok":true,"message":"saved link"})");
    drainGui();
    ASSERT_EQ(sink.links.size(), 1);
    EXPECT_EQ(sink.links[0].first.toString().toStdString(), url);
    EXPECT_EQ(sink.links[0].second, id);
    ASSERT_EQ(sink.favicons.size(), 1);
    EXPECT_EQ(sink.favicons[0].first, kPng);
    // The icon is handed on with the page's address.
    EXPECT_EQ(sink.favicons[0].second.toStdString(), url);
}

TEST_F(CaptureTest, ImageIsWrittenBeforeTheReplyAndSavedWithItsFields)
{
    QByteArray lines = kPng.toBase64();
    // A line break inside the base64 must not spoil the picture: the bytes written below equal the
    // original.
    lines.insert(8, "\r\n");
    // Poor side fields don't refuse a good picture. A title that is a number and an id that is no
    // UUID count as absent, the note and address lose their outer spaces, and "exe" gives way to
    // the type found in the bytes.
    const Reply reply = capture(nlohmann::json{{"type", "image"}, {"imageData", lines.toStdString()},
                                               {"title", 42}, {"note", "  a note "}, {"collection", "Travel"},
                                               {"parentCollection", "Trips"}, {"sourceURL", " https://a.example/p "},
                                               {"ext", "exe"}, {"clipID", "not-a-uuid"}});
    EXPECT_EQ(reply.body(), R"({"ok":true,"message":"saved image"})");
    // This check has to stay above drainGui, since after it a write made too late would look the
    // same.
    ASSERT_EQ(sink.written.size(), 1); // on disk before the reply
    EXPECT_EQ(sink.written[0].first, kPng);
    EXPECT_EQ(sink.written[0].second, "png");
    drainGui();
    ASSERT_EQ(sink.images.size(), 1);
    const servers::ImageCapture& image = sink.images[0];
    // Path and name are those of the file written before the reply, so the saving step gets a
    // finished file and no bytes.
    EXPECT_EQ(image.filePath, "/library/ABC-web.png");
    EXPECT_EQ(image.fileName, "ABC-web.png");
    EXPECT_FALSE(image.title);
    EXPECT_EQ(image.note, "a note");
    EXPECT_EQ(image.sourceURL, "https://a.example/p");
    EXPECT_EQ(image.collection, "Travel");
    EXPECT_EQ(image.parentCollection, "Trips");
    EXPECT_FALSE(image.clipID);
}

TEST_F(CaptureTest, ImageWriteFailureAnswers500)
{
    // With no file on disk there is nothing to save, so the failure is answered at once and no
    // image is handed on.
    sink.failWrites = true;
    const Reply reply = capture(nlohmann::json{{"type", "image"}, {"imageData", dataUrl(kPng)}});
    EXPECT_EQ(reply.status(), "500 Internal Server Error");
    drainGui();
    EXPECT_TRUE(sink.images.isEmpty());
}

TEST_F(CaptureTest, VideoExtensionComesFromTheContainer)
{
    // "html" is short enough to pass the field check but is not used: the extension follows the
    // container. The favicon of 1,400,001 characters is left out without costing the video.
    const Reply reply = capture(nlohmann::json{{"type", "video"}, {"videoData", dataUrl(mp4Bytes(), "video/mp4")},
                                               {"ext", "html"}, {"note", "n"}, {"sourceURL", "https://v.example/"},
                                               {"favicon", std::string(1'400'001, 'A')}});
    EXPECT_EQ(reply.body(), R"({"ok":true,"message":"saved video"})");
    drainGui();
    ASSERT_EQ(sink.videos.size(), 1);
    EXPECT_EQ(sink.videos[0].extension, "mp4");
    // Unlike an image, a video is handed on as bytes, together with its extension.
    EXPECT_EQ(sink.videos[0].bytes, mp4Bytes());
    EXPECT_EQ(sink.videos[0].note, "n");
    EXPECT_TRUE(sink.favicons.isEmpty());
}

TEST(CaptureFields, ByteLimits)
{
    // Exactly 500 bytes pass, and a number isn't measured, as it is no string.
    EXPECT_TRUE(servers::CaptureEndpoint::fieldsValid({{"title", std::string(500, 'a')}, {"ext", 12345}}));
    std::string threeByteTitle;
    // 167 signs of three bytes each make 501 bytes, so the title is refused although it has only
    // 167 characters. Counting characters would let it through.
    for (int i = 0; i < 167; ++i)
        threeByteTitle += "\xe2\x82\xac"; // 501 bytes
    EXPECT_FALSE(servers::CaptureEndpoint::fieldsValid({{"title", threeByteTitle}}));
    EXPECT_FALSE(servers::CaptureEndpoint::fieldsValid({{"sourceURL", std::string(4097, 'a')}}));
    // The prefix up to the comma is cut and the line break skipped before decoding.
    EXPECT_EQ(servers::CaptureEndpoint::decodePayload("data:image/png;base64,aGVs\nbG8="), QByteArray("hello"));
}

TEST(CapturePayload, MediaIsCutOutOfTheBodyOnlyWhenPlain)
{
    using servers::CaptureEndpoint;
    // The name also appears inside the note's text and in a nested object. Only the top-level
    // member may be cut out, so the scan has to follow strings, escapes and nesting.
    const auto lifted = CaptureEndpoint::liftPayload(R"({"type":"image", "note":"{\"imageData\":\"x\"}", "imageData" : "QUJD", "x":[1,{"imageData":"no"}]})");
    ASSERT_TRUE(lifted.name);
    EXPECT_EQ(lifted.text, QByteArrayView("QUJD"));
    // The value leaves an empty string behind and the rest keeps its exact spacing, so it is still
    // valid JSON for the parser.
    EXPECT_EQ(lifted.rest, R"({"type":"image", "note":"{\"imageData\":\"x\"}", "imageData" : "", "x":[1,{"imageData":"no"}]})");
    // Escaped text, another type or a nested member only: the parser reads it.
    EXPECT_FALSE(CaptureEndpoint::liftPayload(R"({"imageData":"QU\nJD"})").name);
    // The first value alone could be lifted, but the repeated name has a number, so nothing is
    // cut.
    EXPECT_FALSE(CaptureEndpoint::liftPayload(R"({"imageData":"QUJD","imageData":5})").name);
    EXPECT_FALSE(CaptureEndpoint::liftPayload(R"({"a":{"imageData":"QUJD"}})").name);
    EXPECT_FALSE(CaptureEndpoint::liftPayload(R"(["imageData","QUJD"])").name);
}
