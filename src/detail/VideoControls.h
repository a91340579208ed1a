#pragma once
// The rules of the detail video's floating controls: the time labels, where
// a click on the scrubber or an arrow key moves the playhead, the volume
// steps, and which keys the focused player takes (Space plays or pauses,
// Left and Right seek, Up and Down change the volume, M mutes). The QML
// player view drives a media player with these.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kovi::detail {

class VideoControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum Key { None, TogglePlay, SeekBack, SeekForward, VolumeUp, VolumeDown, ToggleMute };
    Q_ENUM(Key)

    static constexpr qint64 kSeekStepMs = 5000;
    static constexpr double kVolumeStep = 0.1;

    explicit VideoControls(QObject* parent = nullptr) : QObject(parent) {}

    // "m:ss", or "h:mm:ss" from an hour on; negative times count as 0.
    Q_INVOKABLE static QString timeText(qint64 ms);
    // The position for a point of the scrubber (0 to 1, clamped).
    Q_INVOKABLE static qint64 positionAt(double fraction, qint64 durationMs);
    // The position one seek step before (direction < 0) or after, within the video.
    Q_INVOKABLE static qint64 stepped(qint64 positionMs, qint64 durationMs, int direction);
    // The volume one step down or up, within 0 to 1.
    Q_INVOKABLE static double steppedVolume(double volume, int direction);
    // What a key press does to the focused player (modifiers: none pass).
    Q_INVOKABLE static int keyAction(int key, int modifiers);
};

} // namespace kovi::detail
