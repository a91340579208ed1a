#pragma once
// A library with a search index over a fake language analyzer, and a fake
// CLIP text encoder that answers vectors from a table.
#include "FakeLanguageAnalyzer.h"
#include "analysis/clip/ClipModel.h"
#include "search/SearchIndex.h"
#include "store/StoreFixture.h"

#include <QTest>

namespace kovi::test {

class FakeClipModel final : public analysis::ClipModel {
public:
    QHash<QString, std::vector<float>> texts;
    std::atomic<int> encodeCalls{0};

    bool isAvailable() const override { return true; }
    int dimension() const override { return 4; }
    std::optional<std::vector<float>> encodeImage(const QString&) override { return std::nullopt; }
    std::optional<std::vector<float>> encodeDecodedImage(const QImage&) override { return std::nullopt; }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
    {
        return std::vector<std::optional<std::vector<float>>>(size_t(paths.size()));
    }
    std::optional<std::vector<float>> encodeText(const QString& text) override
    {
        ++encodeCalls;
        auto it = texts.constFind(text);
        return it == texts.constEnd() ? std::nullopt : std::optional<std::vector<float>>(*it);
    }
};

// Base64 of little-endian float32 values, the stored form of a CLIP vector.
inline QString encodeVector(const std::vector<float>& v)
{
    QByteArray bytes(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(float)));
    return QString::fromLatin1(bytes.toBase64());
}

class SearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        analyzer.lemmas = {{"cats", "cat"}, {"cars", "car"}, {"cities", "city"}};
    }
    void TearDown() override
    {
        index.reset();
        StoreTest::TearDown();
    }

    search::SearchIndex& startIndex()
    {
        index = std::make_unique<search::SearchIndex>(controller->container(), analyzer);
        index->start();
        settle();
        return *index;
    }

    // Lets queued work finish: the index's worker, then queued calls to this thread.
    void settle()
    {
        if (index)
            index->waitForIdle();
        QCoreApplication::processEvents();
    }

    // Processes events until pred holds; returns as soon as it does.
    template <typename Pred>
    void waitUntil(Pred pred)
    {
        if (index)
            index->waitForIdle();
        ASSERT_TRUE(QTest::qWaitFor(pred, 10000));
    }

    FakeLanguageAnalyzer analyzer;
    std::unique_ptr<search::SearchIndex> index;
};

} // namespace kovi::test
