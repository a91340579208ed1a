#pragma once
// The hand-off of a card's hover video to the clip detail: where the hover
// player is (live) or where it stopped, for at most 2 s, so the detail can go
// on from the same frame. GUI thread only.
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace kovi::window {

class HoverPlayback final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFreshMs = 2000;

    explicit HoverPlayback(Clock& clock, QObject* parent = nullptr) : QObject(parent), m_clock(clock) {}

    // A card's hover player started (player: the QML MediaPlayer).
    Q_INVOKABLE void started(const QString& clipURI, QObject* player);
    // It stopped at positionMs.
    Q_INVOKABLE void stopped(const QString& clipURI, QObject* player, qint64 positionMs);
    // The position the detail starts from; every call forgets the stored one.
    std::optional<qint64> take(const QString& clipURI);

private:
    struct Stopped {
        QString uri;
        qint64 positionMs = 0;
        QDateTime at;
    };
    Clock& m_clock;
    QPointer<QObject> m_player;
    QString m_playerURI;
    std::optional<Stopped> m_last;
};

} // namespace kovi::window
