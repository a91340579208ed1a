#include "SettingsCardRegeneration.h"

#include "store/ClipModel.h"

namespace kovi::app {

Result<int> SettingsCardRegeneration::regenerateAllCards()
{
    const auto clips = m_context.fetch<store::Clip>();
    if (!clips.ok())
        return 0;
    for (store::Clip* clip : clips.value())
        m_reanalyze(clip->objectID());
    return int(clips.value().size());
}

} // namespace kovi::app
