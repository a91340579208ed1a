/*
 * Checks which strings may serve as a file name inside a folder, which names count as media, and
 * how deeply JSON may nest before it is refused. The tests run tables of accepted and refused
 * inputs through the functions and create no files; "/root" is just text to join to. Many entries
 * sit right at a limit, so a change of one in a bound shows up.
 */
#include "platform/BoundedJson.h"
#include "platform/SafePath.h"

#include <gtest/gtest.h>

using kovi::isSafeFileName;
using kovi::joinSafe;

TEST(SafePath, RefusesAnythingButOnePathComponent)
{
    // The length limit counts UTF-8 bytes, not characters: 128 times é is 256 bytes and is
    // refused, while 255 times a is accepted below. The null character is appended as a QChar
    // because a plain literal would end there.
    const QString refused[] = {
        "",
        ".",
        "..",
        "/",
        "a/b",
        "../etc",
        "/abs",
        "dir/",
        QString("a") + QChar(0) + "b",
        "line\nbreak",
        "tab\there",
        QString("bell") + QChar(0x07),
        QString("del") + QChar(0x7f),
        QString("c1") + QChar(0x85),
        QString(256, 'a'),
        QString(128, QChar(0x00e9)), // 256 bytes in UTF-8
    };
    for (const QString& name : refused) {
        EXPECT_FALSE(isSafeFileName(name)) << name.toStdString();
        // joinSafe must refuse the same names, so a caller that skips the check still gets no
        // path.
        EXPECT_EQ(joinSafe("/root", name), std::nullopt) << name.toStdString();
    }
}

TEST(SafePath, AcceptsOrdinaryAndUnicodeNames)
{
    // Dots are refused only when the whole name is "." or "..", so "..." and "..dots.." pass.
    const QString accepted[] = {
        "0F8FAD5B-D9CB-469F-A165-70867728950E-base.png",
        "...",
        ".hidden",
        "a b.c",
        "..dots..",
        QString::fromUtf8("Été à Paris.jpg"),
        QString::fromUtf8("東京タワー.png"),
        QString::fromUtf8("🎨.gif"),
        QString(255, 'a'),
    };
    for (const QString& name : accepted)
        EXPECT_TRUE(isSafeFileName(name)) << name.toStdString();

    EXPECT_EQ(joinSafe("/root", "a.png"), QString("/root/a.png"));
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(joinSafe("/root/", "a.png"), QString("/root/a.png"));
}

TEST(SafePath, MediaNamesAreOnlyThoseKoviGivesItsFiles)
{
    // A UUID in either letter case, then "-" or "." with something after it.
    const QString media[] = {
        "0F8FAD5B-D9CB-469F-A165-70867728950E-base.png",
        "0F8FAD5B-D9CB-469F-A165-70867728950E.mov",
        "0F8FAD5B-D9CB-469F-A165-70867728950E-web.jpg",
        "0f8fad5b-d9cb-469f-a165-70867728950e-poster.png",
        QString::fromUtf8("0F8FAD5B-D9CB-469F-A165-70867728950E-Été.jpg"),
    };
    for (const QString& name : media)
        EXPECT_TRUE(kovi::isMediaFileName(name)) << name.toStdString();
    const QString other[] = {
        "ClipModel.sqlite",
        "ClipModel.sqlite-wal",
        "ClipModel.sqlite-shm",
        "SearchIndex.sqlite",
        ".hidden",
        "models",
        "inbox",
        "photo.png",
        "0F8FAD5B-D9CB-469F-A165-70867728950E",   // nothing after the UUID
        "0F8FAD5B-D9CB-469F-A165-70867728950E-",  // nothing after the separator
        "0F8FAD5B-D9CB-469F-A165-70867728950E_x", // not our separator
        "0F8FAD5BD9CB-469F-A165-70867728950E-x.png",
        "0F8FAD5B-D9CB-469F-A165-70867728950G-x.png",
        "0F8FAD5B-D9CB-469F-A165-70867728950E-a/b",
        QString::fromUtf8("０F8FAD5B-D9CB-469F-A165-70867728950E-x.png"), // a full-width digit
    };
    for (const QString& name : other)
        EXPECT_FALSE(kovi::isMediaFileName(name)) << name.toStdString();
}

TEST(BoundedJson, NestingBeyondTheLimitIsRefusedBeforeATreeIsBuilt)
{
    // Alternates objects and arrays, starting with an object: depth 3 gives {"k":[{"k":0}]}.
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += i % 2 ? "[" : "{\"k\":";
        text += "0";
        // Runs backwards so that the innermost container closes first and each closer matches its
        // opener.
        for (int i = depth - 1; i >= 0; --i)
            text += i % 2 ? "]" : "}";
        return text;
    };
    struct Case {
        std::string text;
        bool parses;
    };
    // The limit itself still parses and one level more does not. Broken and empty texts come back
    // discarded as well, so the result does not tell which reason applied.
    const Case cases[] = {
        {nested(kovi::kMaxJsonDepth), true},
        {nested(kovi::kMaxJsonDepth + 1), false},
        {nested(200000), false},
        {"{\"a\":[1,2,{\"b\":null}]}", true},
        {"{\"a\":", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto json = kovi::parseBoundedJson(c.text);
        EXPECT_EQ(!json.is_discarded(), c.parses) << c.text.substr(0, 40);
    }
    // The caller can choose the JSON type and a limit of its own: [[1]] nests two deep, one more
    // than the 1 allowed here.
    EXPECT_TRUE(kovi::parseBoundedJson<nlohmann::ordered_json>(std::string("[[1]]"), 1).is_discarded());
}
