#include "StatusToast.h"

namespace kovi::window {

void StatusToast::show(const QString& text)
{
    if (text == m_message)
        return;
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
            emit messageChanged();
        }
    });
}

} // namespace kovi::window
