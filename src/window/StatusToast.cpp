/*
 * Holds one message at a time, with at most one timer running to clear it.
 */
#include "StatusToast.h"

namespace kovi::window {

void StatusToast::show(const QString& text, bool problem)
{
    if (text == m_message && problem == m_problem)
        return;
    m_problem = problem && !text.isEmpty();
    // Without this, the previous text's timer would still be pending; 0 means none is.
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    m_message = text;
    emit messageChanged();
    if (text.isEmpty() || text == copyingText())
        return;
    m_timer = m_clock.singleShot(kShowMs, this, [this, text] {
        m_timer = 0;
        if (m_message == text) {
            m_message.clear();
            m_problem = false;
            emit messageChanged();
        }
    });
}

} // namespace kovi::window
