#pragma once
// Which card the pointer is over. A leave that arrives after the next card's
// enter must not clear the new card.
#include <QString>

namespace kovi::window {

class HoverTracker {
public:
    void update(const QString& clipURI, bool hovering)
    {
        if (hovering)
            m_hovered = clipURI;
        else if (m_hovered == clipURI)
            m_hovered.clear();
    }
    const QString& hoveredID() const { return m_hovered; }

private:
    QString m_hovered;
};

} // namespace kovi::window
