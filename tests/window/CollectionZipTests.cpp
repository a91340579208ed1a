#include "support/TempRoot.h"
#include "window/CollectionZip.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <zip.h>

using namespace kovi::window;

namespace {

QStringList entriesOf(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QStringList out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        out << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    zip_discard(archive);
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(CollectionZip, NamesAreNumberedWithinTheirFolder)
{
    const QList<ZipSource> sources{
        {"", "Sky", "/r/a.jpg"},
        {"", "sky", "/r/b.png"},
        {"", "", "/r/IMG_1.heic"},
        {"", "a/b:c", "/r/c.jpg"},
        {"", "..hidden", "/r/d.jpg"},
        {"Trips", "Sky", "/r/e.jpg"},
        {"Trips", "Sky", "/r/f.jpg"},
        {"../Out", "", "/r/g"},
    };
    EXPECT_EQ(zipEntryNames(sources), (QStringList{"Sky.jpg", "sky 2.png", "IMG_1.heic", "a-b-c.jpg", "hidden.jpg",
                                                   "Trips/Sky.jpg", "Trips/Sky 2.jpg", "-Out/g"}));
}

TEST(CollectionZip, WritesBesideTheDestinationAndKeepsTheOldFileOnFailure)
{
    kovi::test::TempRoot root;
    writeFile(root.file("a.jpg"), "one");
    writeFile(root.file("b.jpg"), "two");
    const QString dest = root.file("Trips.zip");
    writeFile(dest, "old archive");

    // A missing source fails the export: the old file stays as it was.
    const auto failed = writeZipArchive({{"", "A", root.file("a.jpg")}, {"", "B", root.file("missing.jpg")}}, dest);
    EXPECT_FALSE(failed.ok());
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old archive");
    old.close();

    int lastProgress = 0;
    const auto written = writeZipArchive({{"", "A", root.file("a.jpg")}, {"Sub", "B", root.file("b.jpg")}}, dest,
                                         [&](int done, int total) { lastProgress = done * 10 + total; });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), 2);
    EXPECT_EQ(lastProgress, 22);
    EXPECT_EQ(entriesOf(dest), (QStringList{"A.jpg", "Sub/B.jpg"}));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left behind
}
