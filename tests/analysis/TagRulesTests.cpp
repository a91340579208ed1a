/*
 * Checks how tags are kept, suggested and ranked, and how two caches behind them age. The
 * verification and suggestion tests call free functions with hand-made scores, labels and text, so
 * that each expected number can be worked out on paper. A lambda stands in for the text encoder
 * there. The two cache tests pass in a clock they move by hand, so a lifetime runs out without
 * waiting, and their steps depend on the state left by the steps before.
 */
#include "AnalyzerFixture.h"
#include "analysis/TagSuggestions.h"
#include "analysis/LibraryStatistics.h"
#include "analysis/TagVerification.h"
#include "analysis/TagVocabulary.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

using namespace kovi;
using namespace kovi::analysis;

TEST(TagVerification, ThresholdFollowsTheBestScore)
{
    // The last two rows expect the same 0.10, even for a negative best score: the threshold stops
    // falling there however badly the tags fit.
    const std::pair<float, float> cases[] = {{0.5f, 0.18f}, {0.25f, 0.15f}, {0.12f, 0.10f}, {-0.3f, 0.10f}};
    for (const auto& [best, threshold] : cases)
        EXPECT_FLOAT_EQ(verificationThreshold(best), threshold) << best;
}

TEST(TagVerification, DropsTagsStrictlyBelowTheThresholdUnlessProtected)
{
    // Scores against the image (1, 0): best 0.25 gives the threshold 0.15.
    const QHash<QString, float> scores{{QStringLiteral("a photo of best"), 0.25f},
                                       {QStringLiteral("a photo of low"), 0.149f},
                                       {QStringLiteral("a photo of edge"), 0.15f},
                                       {QStringLiteral("a photo of street art"), 0.01f},
                                       {QStringLiteral("a photo of dashboard"), 0.01f}};
    // With the image at (1, 0), the product of the two vectors is the listed score itself: 0.25 *
    // 1 + 0 * 0 = 0.25. The vectors are not of unit length, so scaling them to it would lose these
    // scores.
    const TextEncoder encode = [&](const QString& text) -> std::optional<std::vector<float>> {
        if (!scores.contains(text))
            return std::nullopt;
        return std::vector<float>{scores.value(text), 0};
    };
    const QStringList tags{QStringLiteral("best"), QStringLiteral("low"), QStringLiteral("edge"),
                           QStringLiteral("street art"), QStringLiteral("dashboard"), QStringLiteral("unscored")};
    const std::vector<float> image{1, 0};
    // Only "low" goes, as 0.149 is below 0.15, while "edge" sits exactly on the threshold and
    // stays. "street art" and "dashboard" score 0.01 but are saved by the label and the text.
    // "unscored" gets no vector, and a tag that can't be judged is kept.
    EXPECT_EQ(verifyTags(tags, image, {QStringLiteral("Art")}, QStringLiteral("Sales Dashboard Q3"), encode),
              (QStringList{QStringLiteral("best"), QStringLiteral("edge"), QStringLiteral("street art"),
                           QStringLiteral("dashboard"), QStringLiteral("unscored")}));
    EXPECT_EQ(verifyTags(tags, std::nullopt, {}, {}, encode), tags) << "no image vector: all kept";
    EXPECT_EQ(verifyTags({QStringLiteral("low")}, image, {}, {}, encode), QStringList{QStringLiteral("low")})
        << "a single tag is never judged";
    const TextEncoder nothing = [](const QString&) -> std::optional<std::vector<float>> { return std::nullopt; };
    EXPECT_EQ(verifyTags(tags, image, {}, {}, nothing), tags);
}

TEST(TagVerification, ProtectedTagsMatchLabelsAndText)
{
    struct Case {
        const char* tag;
        QStringList labels;
        const char* text;
        bool isProtected;
    };
    // A label protects in both directions, whether the tag is a word of the label or the label a
    // word of the tag. Case and underscores make no difference, and an empty text protects
    // nothing.
    const Case cases[] = {
        {"ui design", {QStringLiteral("UI_Design")}, "", true},
        {"art", {QStringLiteral("street art")}, "", true},
        {"street art", {QStringLiteral("art")}, "", true},
        {"dashboard", {}, "Sales Dashboard Q3", true},
        {"dashboard", {QStringLiteral("cat")}, "", false},
    };
    for (const auto& c : cases) {
        const QString tag = QString::fromUtf8(c.tag);
        EXPECT_EQ(protectedTags({tag}, c.labels, QString::fromUtf8(c.text)).contains(tag), c.isProtected) << c.tag;
    }
}

TEST(TagSuggestions, LabelWordsFollowTheCleanUpRules)
{
    const analysis::TextAnalysis& text = test::dictionaryTextAnalysis();
    struct Case {
        const char* label;
        QStringList tags;
    };
    // The limits show in pairs: "ox" is too short where "art" passes, and 24 letters pass where 25
    // do not. One label can lend several tags, or lose just one of its words, as "consumer" goes
    // and "electronics" stays.
    const Case cases[] = {
        {"consumer_electronics", {QStringLiteral("electronics")}},
        {"Consumer-Electronics", {QStringLiteral("electronics")}},
        {"jpeg", {}},
        {"tiff", {}},
        {"heif", {}},
        {"rhythm", {}},
        // Accented letters are letters: German and French nouns are tags.
        {"café", {QStringLiteral("café")}},
        {"Käse", {QStringLiteral("käse")}},
        {"deadbeefcafe", {}},
        {"b2b", {}},
        {"ox", {}},
        {"abcdefghijklmnopqrstuvwx", {QStringLiteral("abcdefghijklmnopqrstuvwx")}},
        {"abcdefghijklmnopqrstuvwxy", {}},
        {"street_art", {QStringLiteral("street"), QStringLiteral("art")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedLabelTags(QString::fromUtf8(c.label), text), c.tags) << c.label;
}

TEST(TagSuggestions, ScoresCombineVisionAndText)
{
    const analysis::TextAnalysis& text = test::dictionaryTextAnalysis();
    // "cloud" comes from two labels, at 0.5 and 0.8. "chart" is both a label and two of the text's
    // three words, so it scores 0.55 * 0.4 + 0.45 * 2/3 = 0.52.
    const QList<Label> labels{{QStringLiteral("sky"), 0.9f}, {QStringLiteral("cloud"), 0.5f}, {QStringLiteral("blue_cloud"), 0.8f}, {QStringLiteral("chart"), 0.4f}};
    const auto out = suggestTags(labels, QStringLiteral("chart chart sales"), DFStats{}, 0.55, 0.45, text);
    ASSERT_FALSE(out.isEmpty());
    QHash<QString, SuggestedTag> byText;
    for (const auto& s : out)
        byText.insert(s.text, s);
    EXPECT_DOUBLE_EQ(byText.value(QStringLiteral("cloud")).visionConfidence, double(0.8f)) << "the higher label wins";
    EXPECT_DOUBLE_EQ(byText.value(QStringLiteral("blue")).score, 0.55 * double(0.8f));
    const auto chart = byText.value(QStringLiteral("chart"));
    EXPECT_DOUBLE_EQ(chart.textBoost, 2.0 / 3.0) << "no library: plain term frequency";
    EXPECT_DOUBLE_EQ(chart.score, 0.55 * double(0.4f) + 0.45 * 2.0 / 3.0);
    for (qsizetype i = 1; i < out.size(); ++i)
        EXPECT_GE(out[i - 1].score, out[i].score);
    EXPECT_TRUE(suggestTags({}, {}, DFStats{}, 0.55, 0.45, text).isEmpty());

    // Here the library counts: "sales" is one of two words and in 4 of 9 documents, so the boost
    // is 0.5 * ln(10/5 + 1), about 0.55.
    DFStats stats{9, {{QStringLiteral("sales"), 4}}};
    EXPECT_DOUBLE_EQ(textBoost(QStringLiteral("sales"), {QStringLiteral("sales"), QStringLiteral("x")}, 9, stats.df),
                     0.5 * std::log(10.0 / 5.0 + 1));
    EXPECT_FALSE(byText.contains(QStringLiteral("sky"))) << "no vowel from a to u";
}

namespace {

using Vocabulary = test::StoreTest;

} // namespace

TEST_F(Vocabulary, MostUsedTitlesFirstCachedForTwoMinutes)
{
    QList<store::Tag*> tags;
    for (int i = 0; i < 30; ++i)
        tags.append(newTag(QStringLiteral("t%1").arg(i)));
    newTag(QString());
    newTag(QStringLiteral("unused"));
    // t7 gets 31 clips and each other tag i % 5 + 1, so one to five. t4 and t9 tie at five behind
    // t7. All 30 tags are in use, which is more than the 25 titles returned.
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k <= (i == 7 ? 30 : i % 5); ++k) {
            store::Clip* c = newClip();
            c->addTag(tags[i]);
        }
    save();
    TagVocabulary vocabulary(clock);
    const QStringList first = vocabulary.titles(ctx());
    ASSERT_EQ(first.size(), 25);
    EXPECT_EQ(first.first(), QStringLiteral("t7"));
    EXPECT_EQ(first.mid(1, 2), (QStringList{QStringLiteral("t4"), QStringLiteral("t9")})) << "ties keep fetch order";
    EXPECT_FALSE(first.contains(QStringLiteral("unused")));

    // Three clips are enough for a place: at most 18 tags have as many or more, so the new tag
    // makes the 25 however ties fall.
    store::Tag* fresh = newTag(QStringLiteral("fresh"));
    for (int k = 0; k < 3; ++k)
        newClip()->addTag(fresh);
    save();
    // 100 seconds is still inside the two minutes, so the saved tag stays unseen until
    // invalidate() drops the list.
    clock.advance(100'000);
    EXPECT_EQ(vocabulary.titles(ctx()), first) << "still cached";
    vocabulary.invalidate();
    EXPECT_TRUE(vocabulary.titles(ctx()).contains(QStringLiteral("fresh")));
}

TEST(LibraryStatistics, AnalysesAtOnceShareOneCountUntilItAges)
{
    ManualClock clock;
    // The counting lambda runs on the worker threads, so what it shares with the test is atomic.
    std::atomic<int> counts = 0;
    std::atomic<int> countingAtOnce = 0;
    std::atomic<int> mostAtOnce = 0;
    LibraryStatistics statistics(clock, [&] {
        const int atOnce = ++countingAtOnce;
        mostAtOnce = std::max(mostAtOnce.load(), atOnce);
        QThread::msleep(20); // long enough for the other workers to ask meanwhile
        --countingAtOnce;
        DFStats stats;
        // The number of the count serves as its result, so a caller's docCount tells which count
        // it was given.
        stats.docCount = ++counts;
        return stats;
    });

    std::vector<int> seen(8, 0);
    {
        // Leaving this block joins the threads, so the checks below read finished results. Each
        // worker writes its own element of a vector that no longer grows.
        std::vector<std::jthread> workers;
        for (int& s : seen)
            workers.emplace_back([&statistics, &s] { s = statistics.current().docCount; });
    }
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(mostAtOnce, 1) << "the library is read by one worker at a time";
    EXPECT_EQ(seen, std::vector<int>(8, 1)) << "every worker gets the one count";

    // The advances add up on one clock, so the order of the rows matters. One millisecond short of
    // the lifetime the first count still holds, at exactly the lifetime a second is made, and half
    // a lifetime later that one is still current.
    const struct {
        qint64 advanceMs;
        int docCount;
    } ages[] = {{LibraryStatistics::kLifetimeMs - 1, 1}, {1, 2}, {LibraryStatistics::kLifetimeMs / 2, 2}};
    for (const auto& [advanceMs, docCount] : ages) {
        clock.advance(advanceMs);
        EXPECT_EQ(statistics.current().docCount, docCount) << advanceMs;
    }
}
