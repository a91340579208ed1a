/*
 * Tokens and their source share one State. Its mutex decides races: a handler registered before
 * cancel() takes the lock is run by cancel(), a later one by onCancel itself.
 */
#include "Cancellation.h"

#include <map>
#include <mutex>
#include <vector>

namespace kovi::media {

struct CancelToken::State {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1 because 0 stands for no registered handler.
    quint64 next = 1;
    std::map<quint64, std::function<void()>> handlers;
};

bool CancelToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

quint64 CancelToken::onCancel(std::function<void()> fn) const
{
    if (!m_state)
        return 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->next++;
            m_state->handlers.emplace(id, std::move(fn));
            return id;
        }
    }
    // The lock is released by now, so fn may use the token itself without deadlocking.
    fn();
    return 0;
}

void CancelToken::removeHandler(quint64 id) const
{
    if (!m_state || id == 0)
        return;
    std::lock_guard lock(m_state->mutex);
    // Finds nothing once cancel() has taken the handlers, and does not wait for one that is
    // running.
    m_state->handlers.erase(id);
}

CancelSource::CancelSource() : m_state(std::make_shared<CancelToken::State>()) {}

bool CancelSource::isCancelled() const { return token().isCancelled(); }

void CancelSource::cancel() const
{
    std::map<quint64, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Emptied under the lock, then run in order of registration.
        handlers.swap(m_state->handlers);
    }
    for (auto& [id, fn] : handlers)
        fn();
}

} // namespace kovi::media
