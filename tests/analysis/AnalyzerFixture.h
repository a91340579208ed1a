#pragma once
// A library with a clip analyzer whose services are fakes, and helpers to
// save image clips and run analyses to their end. Its text analysis is the
// application's: the dictionary decides what is a noun and its lemma.
#include "Fakes.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/TaggingControl.h"
#include "platform/WordNetAnalyzer.h"
#include "search/TextTokens.h"
#include "store/StoreFixture.h"

#include <QImage>

namespace kovi::test {

// The dictionary and its analysis, read once for the whole test run.
inline const WordNetAnalyzer& dictionary()
{
    static const WordNetAnalyzer language;
    return language;
}

inline const analysis::TextAnalysis& dictionaryTextAnalysis()
{
    static const search::LanguageTextAnalysis text(dictionary());
    return text;
}

class AnalyzerTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeAnalyzer();
    }
    void TearDown() override
    {
        analyzer.reset();
        StoreTest::TearDown();
    }

    // progressTo: where the analyzer reports its progress (the fixture's own when null).
    void makeAnalyzer(bool withTaggers = true, bool withClip = true, analysis::AnalysisProgress* progressTo = nullptr)
    {
        analyzer.reset();
        analysis::ClipAnalyzer::Services s;
        s.store = controller.get();
        s.defaults = defaults.get();
        s.clock = &clock;
        s.progress = progressTo ? progressTo : &progress;
        s.power = &power;
        s.media = &media;
        s.clip = withClip ? &clipModel : nullptr;
        s.ocr = &ocr;
        s.taggers = withTaggers ? &taggers : nullptr;
        s.text = &dictionaryTextAnalysis();
        s.analysisPermits = analysis::ClipAnalyzer::kAnalysisPermits;
        s.workerThreads = workerThreads;
        s.followUps.offerToSmartCollections = [this](const os::ObjectID& id, os::Context&) { offered.append(id); };
        // As the application's: sync runs while the setting is on.
        s.followUps.isSyncActive = [this] { return defaults->boolValue(QStringLiteral("iCloudSyncEnabled")); };
        analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    }

    // The analyzer as the application wires it over real media reading and
    // text recognition: no language taggers, picture vectors only from clip.
    void makeRealAnalyzer(analysis::AnalysisMedia& realMedia, analysis::OcrEngine& realOcr,
                          analysis::ClipModel* clip = nullptr)
    {
        analyzer.reset();
        analysis::ClipAnalyzer::Services s;
        s.store = controller.get();
        s.defaults = defaults.get();
        s.clock = &clock;
        s.progress = &progress;
        s.power = &power;
        s.media = &realMedia;
        s.clip = clip;
        s.ocr = &realOcr;
        s.text = &dictionaryTextAnalysis();
        analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    }

    // An image clip whose file exists in the storage root.
    store::Clip* imageClip(const QString& title = QStringLiteral("IMG_0001"))
    {
        const QString name = QStringLiteral("%1.png").arg(++m_files);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        image.save(root.file(name));
        store::Clip* clip = newClip(title, name);
        save();
        return clip;
    }

    // Analyses the clip from its file and waits until its progress finished.
    bool analyze(store::Clip* clip, bool* analyzed = nullptr)
    {
        const int before = progress.finished;
        analyzer->analyzeClip(clip->objectID(), root.file(*clip->fileName()), [analyzed] {
            if (analyzed)
                *analyzed = true;
        });
        return waitUntil([&] { return progress.finished > before; });
    }

    store::Clip* reread(store::Clip* clip) { return static_cast<store::Clip*>(ctx().existingObject(clip->objectID())); }

    int workerThreads = 0; // of the next analyzer made; 0: the default
    FakeProgress progress;
    FakePower power;
    FakeMedia media;
    FakeClip clipModel;
    FakeOcr ocr;
    FakeTaggers taggers;
    QList<os::ObjectID> offered;
    std::unique_ptr<analysis::ClipAnalyzer> analyzer;

private:
    int m_files = 0;
};

} // namespace kovi::test
