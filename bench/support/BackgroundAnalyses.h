#pragma once
// Analyses in the background for the window's benchmarks: the application's
// analyzer on the benchmark's library, without the CLIP encoders and
// language models, analysing clips with a picture again.
#include "analysis/AnalysisMedia.h"
#include "analysis/ClipAnalyzer.h"
#include "analysis/PowerSource.h"
#include "analysis/TesseractOcr.h"
#include "media/DecodeAdmission.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/WordNetAnalyzer.h"
#include "search/TextTokens.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/CountingProgress.h"

#include <memory>

namespace kovi::bench {

class BackgroundAnalyses {
public:
    BackgroundAnalyses(store::PersistenceController& library, Defaults& defaults, Clock& clock)
        : m_library(library), m_defaults(defaults), m_clock(clock), m_media(&m_decodeAdmission), m_text(m_language)
    {
    }
    ~BackgroundAnalyses() { m_analyzer.reset(); }

    // Starts analysing up to `count` clips with a file again; returns how many started.
    int start(int count)
    {
        analysis::ClipAnalyzer::Services s;
        s.store = &m_library;
        s.defaults = &m_defaults;
        s.clock = &m_clock;
        s.progress = &progress;
        s.power = &m_power;
        s.media = &m_media;
        s.ocr = &m_ocr;
        s.text = &m_text;
        m_analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
        // Only the clips to analyse are fetched: the app holds no clip list
        // in its main context, so neither does what measures its memory.
        auto clips = m_library.container().mainContext().fetch<store::Clip>(
            os::Predicate::notNil(QStringLiteral("fileName")), {}, count);
        for (store::Clip* c : clips.ok() ? clips.value() : QList<store::Clip*>{}) {
            m_analyzer->reanalyzeClip(c->objectID());
            ++started;
        }
        return started;
    }

    // As the window holds the application's analyzer during a flight.
    void holdResults(bool held)
    {
        if (m_analyzer)
            m_analyzer->holdResults(held);
    }

    CountingProgress progress;
    int started = 0;

private:
    store::PersistenceController& m_library;
    Defaults& m_defaults;
    Clock& m_clock;
    analysis::SysfsPowerSource m_power;
    analysis::TesseractOcr m_ocr;
    media::DecodeAdmission m_decodeAdmission; // the application's, shared with its imports
    analysis::MediaStoreAnalysisMedia m_media;
    const WordNetAnalyzer m_language;
    const search::LanguageTextAnalysis m_text;
    std::unique_ptr<analysis::ClipAnalyzer> m_analyzer;
};

} // namespace kovi::bench
