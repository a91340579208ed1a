/*
 * Runs clips through the analyzer with its media, text recognition, CLIP model and taggers faked,
 * and checks what is saved. An analysis registers with the progress, waits out a hold, takes one
 * of three permits, measures the image on a worker, saves the recognised text, passes a second
 * hold, and then tags the clip and gives the permit back. Tests set the fakes first, then either
 * run analyze() to its end or start analyzeClip() and step it with the manual clock and waitUntil.
 * Clips are reread before their saved fields are compared.
 */
#include "AnalyzerFixture.h"
#include "analysis/EmbeddingText.h"
#include "analysis/VisionPass.h"
#include "store/ClipModel.h"
#include "store/LinkPreviewFile.h"
#include "store/TagOperations.h"

#include <QSemaphore>
#include <gtest/gtest.h>
#include <thread>

using namespace kovi;
using analysis::ClipInsights;
using analysis::SystemModelAnswer;

namespace {

using Pipeline = test::AnalyzerTest;

// One row of the choice of tagger. The downloaded model goes before the system model, which goes
// before the fallback: the first row offers both models and expects "model-7b". systemSawImage
// decides between "apple-fm-vision" and "apple-fm".
struct TaggerCase {
    const char* name;
    bool vlm;
    bool system;
    bool systemSawImage;
    bool clipAvailable;
    const char* taggedBy;
};

} // namespace

TEST_F(Pipeline, EachTaggerWritesItsValueAndTheMeasuredFields)
{
    const TaggerCase cases[] = {
        {"downloaded model", true, true, false, true, "model-7b"},
        {"system model with image", false, true, true, true, "apple-fm-vision"},
        {"system model from text", false, true, false, true, "apple-fm"},
        {"fallback", false, false, false, true, "vision"},
        {"fallback without CLIP", false, false, false, false, "vision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The installed ID and the model's answer are set or cleared together, since the ID is
        // what the clip's taggedBy records. All the fakes are set anew for each row, as one
        // fixture serves the whole table.
        taggers.installedID = c.vlm ? std::optional<QString>(QStringLiteral("model-7b")) : std::nullopt;
        taggers.vlm = c.vlm ? std::optional(ClipInsights{QStringLiteral("Blue Hour"), QStringLiteral("A blue sky."),
                                                         {QStringLiteral("sky")}})
                            : std::nullopt;
        taggers.system = c.system ? std::optional(SystemModelAnswer{{QStringLiteral("Dusk"), QStringLiteral("Evening."),
                                                                     {QStringLiteral("evening")}},
                                                                    c.systemSawImage})
                                  : std::nullopt;
        clipModel.available = c.clipAvailable;
        ocr.lines = QStringList{QStringLiteral("Quarterly revenue dashboard")};

        store::Clip* clip = imageClip();
        bool analyzed = false;
        ASSERT_TRUE(analyze(clip, &analyzed));
        clip = reread(clip);
        EXPECT_TRUE(analyzed);
        EXPECT_EQ(clip->taggedBy().value_or(QString()), QLatin1String(c.taggedBy));
        EXPECT_EQ(clip->ocrText().value_or(QString()), QStringLiteral("Quarterly revenue dashboard"));
        EXPECT_EQ(clip->paletteData().value_or(QString()), QStringLiteral("#112233,#445566"));
        EXPECT_EQ(clip->previewData().value_or(QByteArray()), QByteArray("preview"));
        EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("blue"))) << "colour tags are added";
        EXPECT_EQ(clip->clipEmbedding().has_value(), c.clipAvailable);
        if (c.clipAvailable) {
            EXPECT_EQ(clip->clipEmbedding(), clip->embeddingData());
            EXPECT_EQ(analysis::vectorFromBase64(*clip->clipEmbedding()), clipModel.image);
            // The vector comes from the image decoded for every step, not
            // from a second read of the file.
            EXPECT_EQ(media.lastNeeds().clipShortSide, analysis::ImageAnalysis::kClipShortSide);
            // Reads the count and sets it back to 0 in one step, so the next row again expects
            // exactly one encoding of the decoded image.
            EXPECT_EQ(clipModel.decodedCalls.exchange(0), 1);
            EXPECT_EQ(clipModel.lastDecodedSize.height(), analysis::ImageAnalysis::kClipShortSide);
        } else {
            EXPECT_EQ(media.lastNeeds().clipShortSide, 0) << "no CLIP input is made without CLIP";
        }
        // The encoder that takes a file's path is not called in any row, with or without CLIP.
        EXPECT_EQ(clipModel.pathCalls, 0);
        if (c.vlm || c.system) {
            EXPECT_TRUE(clip->summary().has_value());
            EXPECT_EQ(clip->aiTitle(), clip->title()) << "a placeholder title is replaced";
        } else {
            EXPECT_FALSE(clip->summary().has_value());
            EXPECT_FALSE(clip->aiTitle().has_value());
            EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("dashboard"))) << "nouns of the text become tags";
        }
        EXPECT_TRUE(offered.contains(clip->objectID()));
        // All three permits are back after each row; one kept by any tagger's path would show here
        // as 2.
        EXPECT_EQ(analyzer->throttle().available(), 3);
    }
}

// The vocabulary is read on a worker from what the library has saved, and
// kept for the next runs until a tag edit invalidates it.
TEST_F(Pipeline, TheLibrarysTagsReachTheTaggerAsItsVocabulary)
{
    // The tag is put on a clip and saved before the analysis, because the vocabulary is read from
    // saved data.
    store::Tag* used = newTag(QStringLiteral("watercolour"));
    newClip(QStringLiteral("painting"))->addTag(used);
    save();
    ASSERT_TRUE(analyze(imageClip()));
    EXPECT_TRUE(taggers.lastEvidence().vocabulary.contains(QStringLiteral("watercolour")));

    store::Tag* later = newTag(QStringLiteral("gouache"));
    newClip(QStringLiteral("study"))->addTag(later);
    save();
    ASSERT_TRUE(analyze(imageClip()));
    EXPECT_FALSE(taggers.lastEvidence().vocabulary.contains(QStringLiteral("gouache"))) << "still cached";

    // The saved library is the same as for the run before; dropping the cached vocabulary is what
    // brings "gouache" in.
    analyzer->tagVocabulary().invalidate();
    ASSERT_TRUE(analyze(imageClip()));
    EXPECT_TRUE(taggers.lastEvidence().vocabulary.contains(QStringLiteral("gouache")));
}

TEST_F(Pipeline, ModelResultsRespectExistingFields)
{
    taggers.installedID = QStringLiteral("model-7b");
    // The model's ID is gone by the time its answer is written, so taggedBy falls back to the
    // general "vlm" instead of "model-7b".
    taggers.removeModelWhileAnswering = true;
    // Each part meets a different rule: the blank title is ignored, the summary yields to the
    // clip's own, and "sky", given twice and already on the clip, must still be there once.
    taggers.vlm = ClipInsights{QStringLiteral("   "), QStringLiteral("New summary."), {QStringLiteral("sky"), QStringLiteral("sky")}};
    store::Clip* clip = imageClip(QStringLiteral("My trip"));
    clip->setSummary(QStringLiteral("Kept summary."));
    clip->setPreviewData(QByteArray("old preview"));
    auto* existing = newTag(QStringLiteral("sky"));
    clip->addTag(existing);
    save();

    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vlm")) << "the model was removed while it answered";
    EXPECT_EQ(clip->summary(), QStringLiteral("Kept summary."));
    EXPECT_EQ(clip->title(), QStringLiteral("My trip"));
    EXPECT_FALSE(clip->aiTitle().has_value()) << "a blank model title changes nothing";
    EXPECT_EQ(clip->previewData(), QByteArray("old preview"));
    EXPECT_EQ(clip->tagTitles().count(QStringLiteral("sky")), 1);
    EXPECT_FALSE(clip->asset()) << "no card thumbnail while sync is off";
}

TEST_F(Pipeline, TaggerTextIsCappedBeforeItBecomesATag)
{
    // Both strings are longer than their limits. The title of 500 characters must be cut to
    // exactly kMaxTitleLength, while the tag of 300 may end at kMaxTagLength or below.
    const QString longTag(300, QLatin1Char('x'));
    taggers.system = SystemModelAnswer{{QString(500, QLatin1Char('T')), QStringLiteral("s"), {longTag}}, false};
    store::Clip* clip = imageClip();
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->aiTitle()->size(), analysis::ClipAnalyzer::kMaxTitleLength);
    for (const QString& t : clip->tagTitles())
        EXPECT_LE(t.size(), analysis::ClipAnalyzer::kMaxTagLength);
}

TEST_F(Pipeline, CardThumbnailIsMadeOnlyWhileSyncIsOn)
{
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    store::Clip* clip = imageClip();
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    ASSERT_TRUE(clip->asset());
    EXPECT_EQ(clip->asset()->imageData(), QByteArray("thumbnail"));
}

TEST_F(Pipeline, ACancelWhileWaitingLeavesTheClipUnanalysed)
{
    store::Clip* clip = imageClip();
    // Paused before the analysis starts, so the clip registers with the progress but waits at the
    // first hold, ahead of the permit.
    analyzer->taggingControl().togglePause(false);
    analyzer->analyzeClip(clip->objectID(), root.file(*clip->fileName()));
    EXPECT_EQ(progress.begun, 1);
    EXPECT_EQ(analyzer->taggingControl().activeHold(), analysis::TaggingControl::HoldReason::manual);

    analyzer->taggingControl().cancelAll();
    // The held analysis looks again when the clock moves. The clock is manual, so without this
    // step the cancel would go unnoticed and the wait below would run out.
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    EXPECT_EQ(analyzer->throttle().available(), 3) << "no permit was taken";
    EXPECT_TRUE(offered.contains(clip->objectID()));
    EXPECT_FALSE(reread(clip)->taggedBy().has_value());
    EXPECT_FALSE(analyzer->taggingControl().isPaused());
}

TEST_F(Pipeline, ACancelAfterThePermitKeepsOnlyTheRecognisedText)
{
    ocr.lines = QStringList{QStringLiteral("hello world")};
    store::Clip* clip = imageClip();
    analyzer->analyzeClip(clip->objectID(), root.file(*clip->fileName()));
    // The permit is taken within the call itself: 3 - 1 = 2 before any event is processed. That
    // puts the pause below after the first hold.
    EXPECT_EQ(analyzer->throttle().available(), 2);
    // Pause while the image is being read, then cancel at the second hold.
    analyzer->taggingControl().togglePause(false);
    ASSERT_TRUE(test::waitUntil([&] { return reread(clip)->ocrText().has_value(); }));
    analyzer->taggingControl().cancelAll();
    // The clock moves on every poll, because the analysis may reach its second hold after any
    // single step, which would then not wake it.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(1000);
        return progress.finished == 1;
    }));
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("hello world"));
    EXPECT_FALSE(clip->taggedBy().has_value());
    EXPECT_FALSE(clip->paletteData().has_value());
    EXPECT_EQ(analyzer->throttle().available(), 3);
}

TEST_F(Pipeline, ASkipStopsATaggerAtWorkAndWritesNothing)
{
    ocr.lines = QStringList{QStringLiteral("hello world")};
    taggers.installedID = QStringLiteral("model-7b");
    taggers.holdVlmUntilCancelled = true;
    // An answer the system model would give if it were asked. Falling through to it after the skip
    // would write the tag "evening", which the checks below would catch.
    taggers.system = SystemModelAnswer{{QStringLiteral("Dusk"), {}, {QStringLiteral("evening")}}, false};
    store::Clip* clip = imageClip();
    analyzer->analyzeClip(clip->objectID(), root.file(*clip->fileName()));
    // Waits until the model is generating; a pause before that could stop the analysis at its
    // second hold instead.
    ASSERT_TRUE(test::waitUntil([&] { return taggers.vlmWorking.load(); }));

    // A pause holds analyses that wait; it does not stop a generation under way.
    analyzer->taggingControl().togglePause(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(taggers.vlmWorking);

    analyzer->taggingControl().cancelAll();
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("hello world"));
    EXPECT_FALSE(clip->taggedBy().has_value()) << "no tags written, found again at the next launch";
    EXPECT_TRUE(clip->tagTitles().isEmpty());
    EXPECT_EQ(taggers.systemCalls, 0) << "the system model is not asked after a skip";
    EXPECT_EQ(analyzer->throttle().available(), 3);
    EXPECT_TRUE(offered.contains(clip->objectID()));

    // Analyses begun after the skip run to their end.
    taggers.holdVlmUntilCancelled = false;
    // The cancel must not stick to the analyzer: the same clip, analysed again, gets the model's
    // tags.
    taggers.vlm = ClipInsights{QStringLiteral("Blue Hour"), QStringLiteral("A blue sky."), {QStringLiteral("sky")}};
    ASSERT_TRUE(analyze(clip));
    EXPECT_EQ(reread(clip)->taggedBy(), QStringLiteral("model-7b"));
}

TEST_F(Pipeline, AGoneClipIsNotRegistered)
{
    store::Clip* clip = imageClip();
    // The ID is copied before the delete, as the clip must not be used after it.
    const auto id = clip->objectID();
    ctx().deleteObject(clip);
    save();
    analyzer->analyzeClip(id, root.file(QStringLiteral("1.png")));
    // Gives work that was posted instead of run at once its chance to register the clip, so the
    // zero below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(progress.begun, 0);
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(Pipeline, AnUnreadableFileStillEndsWithATagger)
{
    store::Clip* clip = newClip(QStringLiteral("x"), QStringLiteral("missing.png"));
    save();
    // The media gives no image, no preview and no colours. The analysis still has to run to its
    // end and name a tagger, or the clip would stay unanalysed.
    media.readable = false;
    media.preview.reset();
    media.colorResult = {};
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    EXPECT_FALSE(clip->ocrText().has_value());
    EXPECT_FALSE(clip->paletteData().has_value());
    EXPECT_FALSE(clip->clipEmbedding().has_value()) << "nothing decoded, nothing encoded";
    EXPECT_EQ(clipModel.pathCalls, 0);
}

TEST_F(Pipeline, AtMostThreeClipsAreMeasuredAtOnce)
{
    // The pause gathers all five clips at the first hold, so that the resume lets them compete for
    // the permits together.
    analyzer->taggingControl().togglePause(false);
    QList<store::Clip*> clips;
    for (int i = 0; i < 5; ++i)
        clips.append(imageClip());
    for (auto* c : clips)
        analyzer->analyzeClip(c->objectID(), root.file(*c->fileName()));
    analyzer->taggingControl().togglePause(false); // resume
    clock.advance(1000);
    // Five clips on three permits: three hold one and 5 - 3 = 2 wait. This is checked before
    // events are processed, while no analysis has yet come back to return its permit.
    EXPECT_EQ(analyzer->throttle().available(), 0);
    EXPECT_EQ(analyzer->throttle().waiting(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 5; }));
    EXPECT_EQ(analyzer->throttle().available(), 3);
    for (auto* c : clips)
        EXPECT_EQ(reread(c)->taggedBy(), QStringLiteral("vision"));
}

// While a flight is on screen the window holds the analyses: no worker
// starts a step and nothing comes back until the hold ends, by the window or
// by its time limit; an analyzer held goes at once.
TEST_F(Pipeline, AHoldKeepsAnalysesBackUntilItEnds)
{
    // Atomic because the measuring runs on worker threads while the test reads the count.
    std::atomic<int> measured{0};
    media.onMeasure = [&] { ++measured; };
    // Nothing signals that an analysis stayed put, so the event loop runs for 300 ms of real time,
    // in which a step that got past the hold would show. The manual clock does not move meanwhile,
    // so the hold cannot reach its limit.
    const auto settle = [] {
        for (QDeadlineTimer t(300); !t.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    const int before = progress.finished;

    store::Clip* first = imageClip();
    analyzer->holdResults(true);
    analyzer->analyzeClip(first->objectID(), root.file(*first->fileName()));
    settle();
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(progress.finished, before);
    EXPECT_FALSE(reread(first)->taggedBy());
    analyzer->holdResults(false);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == before + 1; }));
    EXPECT_EQ(reread(first)->taggedBy(), QStringLiteral("vision"));

    // Results that reach the GUI thread during a hold wait there.
    store::Clip* second = imageClip();
    analyzer->analyzeClip(second->objectID(), root.file(*second->fileName()));
    // The count includes the first clip's measure, so 2 means the second clip's has begun. The
    // hold starts after that and catches the results, not the start of the work.
    ASSERT_TRUE(test::waitUntil([&] { return measured == 2; }));
    analyzer->holdResults(true);
    settle();
    EXPECT_EQ(progress.finished, before + 1);
    clock.advance(analysis::ClipAnalyzer::kLongestHoldMs); // a hold nobody ended
    EXPECT_FALSE(analyzer->resultsHeld());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == before + 2; }));
    EXPECT_EQ(reread(second)->taggedBy(), QStringLiteral("vision"));

    store::Clip* third = imageClip();
    analyzer->holdResults(true);
    analyzer->analyzeClip(third->objectID(), root.file(*third->fileName()));
    settle();
    // Measured in real time, as the manual clock stands still: destroying the analyzer must not
    // sit out the hold.
    QElapsedTimer going;
    going.start();
    analyzer.reset();
    EXPECT_LT(going.elapsed(), analysis::ClipAnalyzer::kLongestHoldMs);
}

TEST_F(Pipeline, VerifiedModelTagsDropTheOnesTheImageDoesNotShow)
{
    // Image (1,0,0,0); "a photo of cat" scores 0.5, "a photo of car" 0.1.
    clipModel.texts.insert(QStringLiteral("a photo of cat"), {0.5f, 0.866f, 0, 0});
    // The second components bring the vectors to about unit length (0.5² + 0.866² ≈ 1), so the
    // first component alone is the score against the image. The two scores lie on either side of
    // the limit for keeping a tag.
    clipModel.texts.insert(QStringLiteral("a photo of car"), {0.1f, 0.995f, 0, 0});
    taggers.system = SystemModelAnswer{{QStringLiteral("Cat"), QStringLiteral("A cat."), {QStringLiteral("cat"), QStringLiteral("car")}}, true};
    store::Clip* clip = imageClip();
    ASSERT_TRUE(analyze(clip));
    const QStringList tags = reread(clip)->tagTitles();
    EXPECT_TRUE(tags.contains(QStringLiteral("cat")));
    EXPECT_FALSE(tags.contains(QStringLiteral("car")));
}

// The card Kovi draws for a link whose page gave no picture carries the host
// and title in its own lettering and colours: its text is never read as the
// clip's ("127.0.0.1" would become "#127"), and its colours, palette and
// labels are Kovi's, not the page's. A picture of the page is analysed, and
// so is every other picture, whatever its file is called.
TEST_F(Pipeline, ALinksDrawnCardLendsNoTextColoursPaletteOrLabels)
{
    // Every row gets the same recognised text and the same matching label, so what the drawn card
    // lacks comes from its being left out and not from the fakes.
    ocr.lines = QStringList{QStringLiteral("127.0.0.1")};
    clipModel.texts.insert(QStringLiteral("a photo of cat"), {1, 0, 0, 0});
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A card counts as drawn when the clip is a link and its name is the one linkPreviewFileName
    // gives a card. The other rows each miss one part: an image clip with a similar name, or a
    // link whose name merely ends like a card's.
    const struct {
        const char* what;
        store::ClipKind kind;
        QString name;
        bool drawn;
    } cases[] = {
        {"a link's drawn card", store::ClipKind::Link, store::linkPreviewFileName(uuid, "png", true), true},
        {"a picture of the page", store::ClipKind::Link, store::linkPreviewFileName(uuid, "png", false), false},
        {"an imported picture named like a card", store::ClipKind::Image, uuid + "-poster-card.png", false},
        {"an image whose stored name is a card's", store::ClipKind::Image, uuid.toUpper() + "-card.png", false},
        {"a link whose picture is named like a card", store::ClipKind::Link, uuid + "-poster-card.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool drawn = c.drawn;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(root.file(c.name)));
        store::Clip* clip = newClip(QStringLiteral("127.0.0.1"), c.name);
        clip->setKind(c.kind);
        save();
        ASSERT_TRUE(analyze(clip));
        clip = reread(clip);
        const std::string tags = clip->tagTitles().join(',').toStdString();
        EXPECT_EQ(clip->ocrText().has_value(), !drawn);
        EXPECT_EQ(clip->paletteData().has_value(), !drawn);
        EXPECT_EQ(clip->tagTitles().contains(QStringLiteral("blue")), !drawn) << "a colour tag: " << tags;
        EXPECT_EQ(clip->tagTitles().contains(QStringLiteral("cat")), !drawn) << "an image label: " << tags;
        EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision")) << "analysed all the same";
        if (drawn) {
            EXPECT_FALSE(clip->tagTitles().contains(QStringLiteral("127"))) << tags;
            // The text is left out before recognition: the media is asked for no text image at
            // all, so no work is spent on a result to be thrown away.
            EXPECT_EQ(media.lastNeeds().textPixels, 0) << "no picture is made for text recognition";
        }
    }
}

// A card analysed before its colours were left out is cleaned by its next
// analysis; once a picture of the page takes its place, the next analysis
// gives the clip that picture's palette, colours and labels.
TEST_F(Pipeline, ACardsReanalysisDropsItsColoursAndAPictureOfThePageGetsThem)
{
    clipModel.texts.insert(QStringLiteral("a photo of cat"), {1, 0, 0, 0});
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString card = store::linkPreviewFileName(uuid, "png", true);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(root.file(card)));
    store::Clip* clip = newClip(QStringLiteral("www.reddit.com"), card);
    clip->setKind(store::ClipKind::Link);
    // From here to the save the clip gets what an earlier analysis would have left: a palette, a
    // colour tag marked as suggested, and its tagger.
    clip->setPaletteData(QStringLiteral("#1A2B3C,#000000"));
    auto dark = store::findOrCreateTag(QStringLiteral("dark"), ctx());
    ASSERT_TRUE(dark.ok() && dark.value());
    clip->addTag(dark.value());
    clip->markTagsSuggested({QStringLiteral("dark")});
    clip->setTaggedBy(QStringLiteral("vision"));
    save();

    analyzer->reanalyzeClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    clip = reread(clip);
    EXPECT_FALSE(clip->paletteData().has_value());
    EXPECT_TRUE(clip->tagTitles().isEmpty()) << clip->tagTitles().join(',').toStdString();

    const QString page = store::linkPreviewFileName(uuid, "jpg", false);
    ASSERT_TRUE(image.save(root.file(page), "JPEG"));
    // The clip stays the same and its file name changes from the card's to the page picture's,
    // which is enough for the next analysis to treat it as a picture.
    clip->setFileName(page);
    save();
    analyzer->reanalyzeClip(clip->objectID());
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 2; }));
    clip = reread(clip);
    // These are the fake media's colours, not those of the dark blue file, so they show that the
    // measured palette is taken up again.
    EXPECT_EQ(clip->paletteData(), QStringLiteral("#112233,#445566"));
    for (const char* tag : {"blue", "cat"})
        EXPECT_TRUE(clip->tagTitles().contains(QLatin1String(tag))) << tag << " in "
                                                                    << clip->tagTitles().join(',').toStdString();
}

// The label vectors are made on a job of their own once the encoders are
// there. An analysis meanwhile recognises the text and makes the vector,
// takes its labels when the job ends, and a query's text encoding never
// waits for the job.
TEST_F(Pipeline, AnalysesGoOnWhileTheLabelVectorsAreMadeAndTakeTheirLabelsAfter)
{
    clipModel.texts.insert(QStringLiteral("a photo of cat"), {1, 0, 0, 0});
    ocr.lines = QStringList{QStringLiteral("Quarterly revenue dashboard")};
    // The gate starts empty, so the label job blocks inside its first batch until the test
    // releases it.
    QSemaphore gate;
    clipModel.beforeTextBatch = [&] { gate.acquire(); };
    analyzer->prepareLabels();
    ASSERT_TRUE(test::waitUntil([&] { return clipModel.textBatches == 1; }));

    store::Clip* clip = imageClip();
    analyzer->analyzeClip(clip->objectID(), root.file(*clip->fileName()));
    ASSERT_TRUE(test::waitUntil([&] { return reread(clip)->ocrText().has_value(); }));
    EXPECT_EQ(clipModel.decodedCalls, 1) << "the image vector is made";
    // Called on the test's own thread while the batch is blocked; if a query had to wait for the
    // job, the test would hang here.
    EXPECT_EQ(clipModel.encodeText(QStringLiteral("a query")), clipModel.fallbackText) << "a query does not wait";
    EXPECT_FALSE(reread(clip)->taggedBy().has_value()) << "tagging waits for the labels";
    EXPECT_FALSE(analyzer->labelsReady());

    // Each batch takes one permit from the gate, so a large number lets the running batch and
    // those after it through without a further release.
    gate.release(1000);
    ASSERT_TRUE(test::waitUntil([&] { return progress.finished == 1; }));
    clip = reread(clip);
    EXPECT_TRUE(analyzer->labelsReady());
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("cat"))) << clip->tagTitles().join(',').toStdString();
    EXPECT_TRUE(clip->tagTitles().contains(QStringLiteral("dashboard")));
}

// Quitting: the label job stops after the batch under way, and work queued
// on the workers is dropped rather than waited for.
TEST_F(Pipeline, DestroyingTheAnalyzerStopsTheLabelJobAndDropsQueuedWork)
{
    // Must be set before makeAnalyzer(), which builds the analyzer anew with this number of
    // threads.
    workerThreads = 1; // one measure at a time: the other analyses' wait in the queue
    makeAnalyzer();
    QSemaphore gate;
    clipModel.beforeTextBatch = [&] { gate.acquire(); };
    analyzer->prepareLabels();
    ASSERT_TRUE(test::waitUntil([&] { return clipModel.textBatches == 1; }));
    std::atomic<int> measured{0};
    // The measure blocks on the same gate as the label batch, so one unit of each kind is under
    // way. That the measure starts at all shows that the label job does not occupy the single
    // worker.
    media.onMeasure = [&] {
        ++measured;
        gate.acquire();
    };
    // With three permits, 12 clips divide into one being measured, two whose measures queue for
    // the worker and nine that wait for a permit.
    QList<store::Clip*> clips;
    for (int i = 0; i < 12; ++i)
        clips.append(imageClip());
    for (store::Clip* c : clips)
        analyzer->analyzeClip(c->objectID(), root.file(*c->fileName()));
    ASSERT_TRUE(test::waitUntil([&] { return measured == 1; }));
    // The other permits' measures reach the queue.
    for (QDeadlineTimer settle(100); !settle.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The units under way end once let go; nothing else starts.
    std::thread release([&] {
        QThread::msleep(200);
        gate.release(1000);
    });
    analyzer.reset();
    // Joined before the gate goes out of scope, since the thread still uses it.
    release.join();
    // The gate had permits to spare, so a further batch or measure would have run and been
    // counted. Both counts still at 1 show that the rest was dropped, not blocked.
    EXPECT_EQ(clipModel.textBatches, 1);
    EXPECT_EQ(measured, 1);
}
