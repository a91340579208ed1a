/*
 * Puts a one-time explainer in front of the sheet: a stored flag decides whether a request runs at
 * once or waits for the button.
 */
#include "SmartExplainerGate.h"

#include "platform/Defaults.h"

namespace kovi::window {

SmartExplainerGate::SmartExplainerGate(Defaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {}

void SmartExplainerGate::request(std::function<void()> openSheet)
{
    m_pending = std::move(openSheet);
    if (m_defaults.boolValue(SettingsKey::SmartExplainerSeen)) {
        if (m_pending)
            m_pending();
        return;
    }
    m_defaults.setValue(SettingsKey::SmartExplainerSeen, true);
    setExplainerOpen(true);
}

void SmartExplainerGate::continueToSheet()
{
    // Once closed, a late call does nothing; the kept function stays stored until the next request
    // overwrites it.
    if (!m_explainerOpen)
        return;
    // Closed first, so the sheet opens with explainerOpen already false.
    setExplainerOpen(false);
    if (m_pending)
        m_pending();
}

void SmartExplainerGate::explainerClosed() { setExplainerOpen(false); }

void SmartExplainerGate::setExplainerOpen(bool open)
{
    if (open == m_explainerOpen)
        return;
    m_explainerOpen = open;
    emit explainerOpenChanged();
}

} // namespace kovi::window
