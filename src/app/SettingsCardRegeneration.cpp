#include "SettingsCardRegeneration.h"

#include "store/ClipModel.h"

namespace kovi::app {

// Waits for the clips of one run to leave the progress. The first look is
// queued: a note's analysis registers itself on the next turn of the loop.
struct SettingsCardRegeneration::Watch : QObject {
    QSet<os::ObjectID> clips;
    std::function<void()> ended;
};

SettingsCardRegeneration::SettingsCardRegeneration(os::Context& viewContext, Reanalyze reanalyze,
                                                   analysis::AnalysisProgress& progress)
    : m_context(viewContext), m_reanalyze(std::move(reanalyze)), m_progress(progress)
{
}

SettingsCardRegeneration::~SettingsCardRegeneration() = default;

Result<int> SettingsCardRegeneration::regenerateAllCards(std::function<void()> ended)
{
    const auto clips = m_context.fetch<store::Clip>();
    if (!clips.ok())
        return 0;
    auto watch = std::make_unique<Watch>();
    watch->ended = std::move(ended);
    for (store::Clip* clip : clips.value()) {
        watch->clips.insert(clip->objectID());
        m_reanalyze(clip->objectID());
    }
    // A newer run replaces the watch of an older one: its clips are this run's too.
    m_watch = std::move(watch);
    Watch* w = m_watch.get();
    auto look = [this, w] {
        if (m_watch.get() != w || w->clips.intersects(m_progress.activeIDs()))
            return;
        auto done = std::move(w->ended);
        m_watch.reset();
        if (done)
            done();
    };
    QObject::connect(&m_progress, &analysis::AnalysisProgress::changed, w, look, Qt::QueuedConnection);
    QMetaObject::invokeMethod(w, look, Qt::QueuedConnection);
    return int(clips.value().size());
}

} // namespace kovi::app
