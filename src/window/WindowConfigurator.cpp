/*
 * Saves the chrome's two settings on the first call with a window, then switches between
 * full-bleed and those saved values only when the requested style changes.
 */
#include "WindowConfigurator.h"

namespace kovi::window {

void WindowConfigurator::apply(WindowChrome* window, bool fullBleed)
{
    if (!window)
        return;
    if (!m_saved) {
        m_saved = Saved{window->fullSizeContent(), window->titlebarTransparent()};
        window->setMovableByBackground(false);
    }
    // Unset until the first call, so even an initial false gets through and is applied.
    if (m_lastApplied == fullBleed)
        return;
    m_lastApplied = fullBleed;
    if (fullBleed) {
        window->setFullSizeContent(true);
        window->setTitlebarTransparent(true);
    } else {
        window->setFullSizeContent(m_saved->fullSizeContent);
        window->setTitlebarTransparent(m_saved->titlebarTransparent);
    }
    window->setMovableByBackground(false);
}

void ToolbarChrome::setFullSizeContent(bool on)
{
    if (on == m_full)
        return;
    m_full = on;
    emit changed();
}

} // namespace kovi::window
