/*
 * Keeps one live player and one stopped position, and answers take() from the live player if it
 * plays the requested clip, otherwise from the stored stop.
 */
#include "HoverPlayback.h"

#include <QVariant>

namespace kovi::window {

void HoverPlayback::started(const QString& clipURI, QObject* player)
{
    m_player = player;
    m_playerURI = clipURI;
    m_last.reset();
}

void HoverPlayback::stopped(const QString& clipURI, QObject* player, qint64 positionMs)
{
    m_last = Stopped{clipURI, positionMs, m_clock.now()};
    // A late stop from an earlier player must not clear the one that started since.
    if (m_player && m_player == player) {
        m_player.clear();
        m_playerURI.clear();
    }
}

std::optional<qint64> HoverPlayback::take(const QString& clipURI)
{
    if (m_player && m_playerURI == clipURI) {
        m_last.reset();
        const qint64 position = m_player->property("position").toLongLong();
        return position > 0 ? std::optional<qint64>(position) : std::nullopt;
    }
    // Emptied before the checks, so a request for another clip also uses it up.
    const auto last = std::exchange(m_last, std::nullopt);
    if (!last || last->uri != clipURI || last->at.msecsTo(m_clock.now()) >= kFreshMs || last->positionMs <= 0)
        return std::nullopt;
    return last->positionMs;
}

} // namespace kovi::window
