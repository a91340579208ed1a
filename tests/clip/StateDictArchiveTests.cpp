// The checkpoint archive format: what we write reads back, and files that are
// not such archives are refused without crashing.
#include "analysis/clip/StateDictArchive.h"
#include "support/TempRoot.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

using kovi::analysis::ArchiveTensor;
using kovi::analysis::StateDictArchive;
using kovi::analysis::TensorType;

namespace {

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values)
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return b;
}

std::vector<float> valuesOf(const ArchiveTensor& t)
{
    std::vector<float> out;
    // Walks the view by its strides (2-D here).
    for (int64_t i = 0; i < t.sizes[0]; ++i)
        for (int64_t j = 0; j < t.sizes[1]; ++j) {
            float v;
            std::memcpy(&v, t.storage + (t.offset + i * t.strides[0] + j * t.strides[1]) * 4, 4);
            out.push_back(v);
        }
    return out;
}

} // namespace

TEST(StateDictArchive, WrittenArchivesReadBack)
{
    kovi::test::TempRoot root;
    const QString path = root.file(QStringLiteral("ckpt.pt"));
    const qint64 steps = 7;
    std::vector<StateDictArchive::Entry> entries = {
        {"image_encoder.model.head.proj", TensorType::Float32, {2, 3}, floats({1, 2, 3, 4, 5, 6})},
        {"text_encoder.final_layer_norm.weight", TensorType::Float32, {1, 2}, floats({0.5f, -0.5f})},
        {"bn.num_batches_tracked", TensorType::Int64, {}, QByteArray(reinterpret_cast<const char*>(&steps), 8)},
    };
    // Enough tensors that memo indices pass 255 before a new global appears.
    for (int i = 0; i < 200; ++i)
        entries.push_back({"filler." + std::to_string(i), TensorType::Float32, {1}, floats({float(i)})});
    entries.push_back({"late.int32", TensorType::Int32, {1}, QByteArray("\x05\0\0\0", 4)});
    entries.push_back({"later.int32", TensorType::Int32, {1}, QByteArray("\x06\0\0\0", 4)});
    QString error;
    ASSERT_TRUE(StateDictArchive::write(path, entries, &error)) << error.toStdString();

    auto archive = StateDictArchive::open(path, &error);
    ASSERT_TRUE(archive) << error.toStdString();
    const auto& tensors = archive->tensors();
    ASSERT_EQ(tensors.size(), 205u);
    EXPECT_EQ(*reinterpret_cast<const qint32*>(tensors.at("later.int32").storage), 6);
    EXPECT_EQ(tensors.at("late.int32").type, TensorType::Int32);
    const auto& proj = tensors.at("image_encoder.model.head.proj");
    EXPECT_EQ(proj.sizes, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(proj.strides, (std::vector<int64_t>{3, 1}));
    EXPECT_EQ(valuesOf(proj), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The second tensor's rebuild function comes from the pickle's memo.
    EXPECT_EQ(valuesOf(tensors.at("text_encoder.final_layer_norm.weight")), (std::vector<float>{0.5f, -0.5f}));
    const auto& count = tensors.at("bn.num_batches_tracked");
    EXPECT_EQ(count.type, TensorType::Int64);
    EXPECT_TRUE(count.sizes.empty());
    EXPECT_EQ(*reinterpret_cast<const qint64*>(count.storage), 7);
    // Stored entries start on 64-byte boundaries.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ((proj.storage - reinterpret_cast<const char*>(f.map(0, f.size()))) % 64, 0);
}

TEST(StateDictArchive, RefusesOtherAndDamagedFiles)
{
    kovi::test::TempRoot root;
    const QString good = root.file(QStringLiteral("good.pt"));
    ASSERT_TRUE(StateDictArchive::write(good, {{"w", TensorType::Float32, {2}, floats({1, 2})}}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    QByteArray badPickle = bytes;
    const qsizetype pickleAt = badPickle.indexOf("collections");
    ASSERT_GT(pickleAt, 0);
    badPickle.replace(pickleAt, 11, "subprocess\n"); // an unknown global
    struct Case {
        const char* name;
        QByteArray content;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"not a zip", "PK but not really"},
        {"truncated archive", bytes.left(bytes.size() / 2)},
        {"unknown pickle global", badPickle},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(StateDictArchive::open(root.write(QStringLiteral("case.pt"), c.content), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// Pickles that only a crafted file holds, put in place of a good archive's
// (the entry is stored, so its bytes can be overwritten in place).
TEST(StateDictArchive, CraftedPicklesAreReadSafely)
{
    kovi::test::TempRoot root;
    const QString good = root.file(QStringLiteral("good.pt"));
    ASSERT_TRUE(StateDictArchive::write(good, {{"w", TensorType::Float32, {2}, floats({1, 2})}}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qsizetype pickleAt = bytes.indexOf("\x80\x02" "ccollections");
    ASSERT_GT(pickleAt, 0);
    auto withPickle = [&](const QByteArray& pickle) {
        QByteArray out = bytes;
        out.replace(pickleAt, pickle.size(), pickle);
        return root.write(QStringLiteral("case.pt"), out);
    };
    auto string = [](const QByteArray& s) { return "X" + QByteArray(1, char(s.size())) + QByteArray(3, '\0') + s; };
    // A tensor on storage "0" (two floats) with the given sizes and strides.
    auto tensor = [&](const QByteArray& sizes, const QByteArray& strides) {
        return "\x80\x02}" + string("w") + "ctorch._utils\n_rebuild_tensor_v2\n((" + string("storage")
            + "ctorch\nFloatStorage\n" + string("0") + string("cpu") + "K\x02tQ" + QByteArray("K\x00(", 3) + sizes + "t("
            + strides + "ttRs.";
    };
    const QByteArray huge("\x8a\x08\x01\x00\x00\x00\x00\x00\x00\x40", 10); // 2^62 + 1

    ASSERT_LT(tensor("K\x02", "K\x01").size(), 200);
    ASSERT_TRUE(StateDictArchive::open(withPickle(tensor("K\x02", "K\x01"))));
    // (2^62 + 1 - 1) × 4 wraps to 0: the tensor would seem to fit its two floats.
    QString error;
    EXPECT_FALSE(StateDictArchive::open(withPickle(tensor(huge + QByteArray("K\x01", 2), QByteArray("K\x04K\x01", 4))), &error));
    EXPECT_TRUE(error.contains("outside its storage")) << error.toStdString();

    // A dict that holds itself as its "state_dict", and a list that holds itself.
    const QByteArray cycles = "\x80\x02}q" + QByteArray(1, '\0') + string("state_dict") + "h" + QByteArray(1, '\0')
        + "s]q\x01h\x01" "ab.";
    const auto archive = StateDictArchive::open(withPickle(cycles));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->tensors().empty());
}
