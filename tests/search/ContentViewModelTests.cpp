/*
 * Drives the search view model from typed text to ranked clips, with a clock the tests advance by
 * hand and encoders that answer from a table. Typed text waits out the debounce or is applied
 * directly, then a worker ranks the fetched clips, so the tests poll isRanking or rankedClips
 * before they check a result. Keyword matches come first and clips near the query's vector follow.
 * Two further encoder models, one that blocks while loading and one that becomes available late,
 * show what a search gives before vectors can be had.
 */
#include "SearchFixture.h"
#include "search/ContentViewModel.h"

#include <QSignalSpy>
#include <condition_variable>
#include <mutex>

using namespace kovi;
using namespace kovi::search;

class ContentViewModelTest : public test::SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        sea = newClip("sea");
        sunset = newClip("sunset");
        forest = newClip("forest");
        // The one clip with a vector. Its dot product with the query vector of "sea" is 1 × 0.5 =
        // 0.5, and with that of "forest" it is 0, so it joins the first search by meaning and
        // stays out of the second.
        sunset->setClipEmbedding(test::encodeVector({0, 1, 0, 0}));
        save();
        startIndex();
        clipModel.texts = {{"sea", {0, 0.5f, 0, 0}}, {"forest", {0, 0, 0, 1}}};
        model = std::make_unique<ContentViewModel>(*index, &clipModel, clock);
        // The reverse of the order the clips were made in, with the keyword match for "sea" last,
        // so a list left unranked cannot pass for a ranked one.
        fetched = {forest->objectID(), sunset->objectID(), sea->objectID()};
        model->setFetchedClips(fetched);
    }
    void TearDown() override
    {
        // The model is built over the fixture's index, so it goes before the base class takes the
        // fixture down.
        model.reset();
        SearchTest::TearDown();
    }
    void waitForRanking()
    {
        waitUntil([&] { return !model->isRanking(); });
    }

    store::Clip* sea = nullptr;
    store::Clip* sunset = nullptr;
    store::Clip* forest = nullptr;
    // Declared before the model, which holds on to its address, so that it is destroyed after it.
    test::FakeClipModel clipModel;
    std::unique_ptr<ContentViewModel> model;
    QList<os::ObjectID> fetched;
};

TEST_F(ContentViewModelTest, DebouncedQueryRanksOnTheWorker)
{
    EXPECT_EQ(model->rankedClips(), fetched);
    QSignalSpy textChanged(model.get(), &ContentViewModel::searchTextChanged);
    model->setSearchText("  sea ");
    // Setting the same text again is no change and emits no second signal.
    model->setSearchText("  sea ");
    EXPECT_EQ(textChanged.count(), 1);
    // One millisecond short of the debounce nothing is applied; the next one applies the text,
    // trimmed to "sea".
    clock.advance(ContentViewModel::kDebounceMs - 1);
    EXPECT_EQ(model->appliedQuery(), QString());
    clock.advance(1);
    EXPECT_EQ(model->appliedQuery(), QStringLiteral("sea"));
    waitForRanking();
    // The keyword match first, then the clip kept by meaning (0.5 ≥ 0.22).
    EXPECT_EQ(model->rankedClips(), (QList<os::ObjectID>{sea->objectID(), sunset->objectID()}));
    EXPECT_FLOAT_EQ(model->semanticScore(sunset->objectID()).value_or(-1), 0.5f);

    // Same clips again: answered from the last ranking, no new work.
    const int encodes = clipModel.encodeCalls;
    model->setFetchedClips(fetched);
    EXPECT_FALSE(model->isRanking());
    EXPECT_EQ(model->rankedClips().size(), 2);

    // A library change re-ranks with the query's vector kept.
    const int dfVersion = model->dfVersion();
    auto* seaside = newClip("sea view");
    save();
    // The index takes in the save on its own time. Waiting for its version to move makes sure the
    // next ranking knows the new clip.
    waitUntil([&] { return model->dfVersion() > dfVersion; });
    model->setFetchedClips(fetched + QList<os::ObjectID>{seaside->objectID()});
    waitForRanking();
    // The two earlier results and "sea view", which matches by keyword; "forest" is still out.
    EXPECT_EQ(model->rankedClips().size(), 3);
    EXPECT_EQ(clipModel.encodeCalls, encodes);

    // Blank text trims to an empty query, which takes effect without the clock moving: scores are
    // gone and all four fetched clips are back.
    model->setSearchText("   ");
    EXPECT_EQ(model->appliedQuery(), QString());
    EXPECT_FALSE(model->semanticScore(sunset->objectID()));
    EXPECT_EQ(model->rankedClips().size(), 4);
}

TEST_F(ContentViewModelTest, StaleAnswersAreDropped)
{
    model->setSearchText("sea");
    model->applySearchText();
    model->setSearchText("forest");
    model->applySearchText(); // the answer for "sea" arrives after this and is dropped
    waitForRanking();
    EXPECT_EQ(model->appliedQuery(), QStringLiteral("forest"));
    EXPECT_EQ(model->rankedClips(), QList<os::ObjectID>{forest->objectID()});
    // A leftover from "sea" would show as 0.5 here. A missing score and a score of 0 are both
    // accepted.
    EXPECT_EQ(model->semanticScore(sunset->objectID()).value_or(0.0f), 0.0f);

    model->resetSearch();
    EXPECT_EQ(model->searchText(), QString());
    EXPECT_EQ(model->rankedClips(), fetched);
}

namespace {
// Encoders whose loading waits for the test: an encode waits for the load,
// as the real model's does.
class SlowLoadingModel final : public analysis::ClipModel {
public:
    explicit SlowLoadingModel(test::FakeClipModel& vectors) : m_vectors(vectors) {}
    void release()
    {
        // The flag changes under the mutex, so a waiter that has just tested it cannot miss the
        // wake-up. It is never set back, so later loads and encodes pass straight through.
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    // Atomic because the test's thread polls it while preload runs on another.
    std::atomic<int> preloads{0};
    bool isAvailable() const override { return true; }
    int dimension() const override { return 4; }
    void preload() override
    {
        // Counted before blocking, so the test can see that loading has begun while it is still
        // held up.
        ++preloads;
        waitForLoad();
    }
    std::optional<std::vector<float>> encodeImage(const QString&) override { return std::nullopt; }
    std::optional<std::vector<float>> encodeDecodedImage(const QImage&) override { return std::nullopt; }
    std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
    {
        // One empty result for each path, keeping the answer as long as the input.
        return std::vector<std::optional<std::vector<float>>>(size_t(paths.size()));
    }
    std::optional<std::vector<float>> encodeText(const QString& text) override
    {
        waitForLoad();
        return m_vectors.encodeText(text);
    }

private:
    void waitForLoad()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_released; });
    }
    test::FakeClipModel& m_vectors;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};
} // namespace

TEST_F(ContentViewModelTest, TypingLoadsTheEncodersAndAQueryAppliedMeanwhileIsAnsweredByKeywordsFirst)
{
    // Declared before the view model that uses it, and so destroyed after it.
    SlowLoadingModel slow(clipModel);
    ContentViewModel typing(*index, &slow, clock);
    typing.setFetchedClips(fetched);
    typing.setSearchText("s");
    typing.setSearchText("se");
    typing.setSearchText("sea");
    // Three keystrokes in one spell of typing ask for a single load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.preloads == 1; }, 10000));

    // Applied while the encoders load: the keyword match comes at once, the
    // ranking is still under way.
    clock.advance(ContentViewModel::kDebounceMs);
    waitUntil([&] { return typing.rankedClips() == QList<os::ObjectID>{sea->objectID()}; });
    EXPECT_TRUE(typing.isRanking());

    // Loaded: the clip found by meaning joins.
    slow.release();
    waitUntil([&] { return !typing.isRanking(); });
    EXPECT_EQ(typing.rankedClips(), (QList<os::ObjectID>{sea->objectID(), sunset->objectID()}));

    // Emptied and typed again: asked to load again (nothing to do once loaded).
    typing.setSearchText(QString());
    // The first text after an empty one begins a new spell of typing, which brings the count of
    // loads to 2.
    typing.setSearchText("forest");
    clock.advance(ContentViewModel::kDebounceMs);
    waitUntil([&] { return !typing.isRanking(); });
    EXPECT_EQ(typing.rankedClips(), QList<os::ObjectID>{forest->objectID()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.preloads == 2; }, 10000));
}

TEST_F(ContentViewModelTest, AQueryRankedBeforeTheEncodersArrivedIsEmbeddedOnceTheyHave)
{
    class LateModel final : public analysis::ClipModel {
    public:
        explicit LateModel(test::FakeClipModel& vectors) : m_vectors(vectors) {}
        // Atomic because the test switches it while a worker may be reading it.
        std::atomic<bool> available{false};
        bool isAvailable() const override { return available; }
        int dimension() const override { return 4; }
        std::optional<std::vector<float>> encodeImage(const QString&) override { return std::nullopt; }
        std::optional<std::vector<float>> encodeDecodedImage(const QImage&) override { return std::nullopt; }
        std::vector<std::optional<std::vector<float>>> encodeImages(const QStringList& paths) override
        {
            return std::vector<std::optional<std::vector<float>>>(size_t(paths.size()));
        }
        std::optional<std::vector<float>> encodeText(const QString& text) override
        {
            return available ? m_vectors.encodeText(text) : std::nullopt;
        }

    private:
        test::FakeClipModel& m_vectors;
    } late(clipModel);
    ContentViewModel search(*index, &late, clock);
    search.setFetchedClips(fetched);
    search.setSearchText("sea");
    search.applySearchText();
    waitUntil([&] { return !search.isRanking(); });
    EXPECT_EQ(search.rankedClips(), QList<os::ObjectID>{sea->objectID()});

    // The encoders arrive; the next re-ranking (a library change) uses them.
    late.available = true;
    // The new clip is neither in the fetched list nor a match for "sea"; it is there to make the
    // library change and so set off a re-ranking.
    newClip("harbour");
    save();
    waitUntil([&] { return search.rankedClips().contains(sunset->objectID()); });
    // The earlier lack of a vector was not kept as the query's answer: "sea" is encoded on the
    // re-ranking, and "sunset" joins with 0.5.
    EXPECT_EQ(search.rankedClips(), (QList<os::ObjectID>{sea->objectID(), sunset->objectID()}));
}
