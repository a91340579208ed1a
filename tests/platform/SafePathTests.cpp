#include "platform/SafePath.h"

#include <gtest/gtest.h>

using kovi::isSafeFileName;
using kovi::joinSafe;

TEST(SafePath, RefusesAnythingButOnePathComponent)
{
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
        EXPECT_EQ(joinSafe("/root", name), std::nullopt) << name.toStdString();
    }
}

TEST(SafePath, AcceptsOrdinaryAndUnicodeNames)
{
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
    EXPECT_EQ(joinSafe("/root/", "a.png"), QString("/root/a.png"));
}
