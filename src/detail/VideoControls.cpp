/*
 * Stateless arithmetic for a video player: the caller passes in the current position, duration or
 * volume and gets back the new value to apply. Key presses are first mapped to an action by
 * keyAction, and the caller then picks the matching step function. Results are clamped, so they
 * can be applied directly.
 */
#include "VideoControls.h"

#include <algorithm>
#include <cmath>

namespace kovi::detail {

QString VideoControls::timeText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    // 3725000 ms is 3725 s, so h = 1, m = 62 % 60 = 2, s = 5, shown as 1:02:05.
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

qint64 VideoControls::positionAt(double fraction, qint64 durationMs)
{
    if (durationMs <= 0)
        return 0;
    return qint64(std::clamp(fraction, 0.0, 1.0) * double(durationMs));
}

qint64 VideoControls::stepped(qint64 positionMs, qint64 durationMs, int direction)
{
    const qint64 target = positionMs + (direction < 0 ? -kSeekStepMs : kSeekStepMs);
    // The inner max keeps the upper bound at 0 or more, as clamp requires. From 3000 ms, a step
    // back gives -2000 and lands on 0.
    return std::clamp<qint64>(target, 0, std::max<qint64>(durationMs, 0));
}

double VideoControls::steppedVolume(double volume, int direction)
{
    const double target = volume + (direction < 0 ? -kVolumeStep : kVolumeStep);
    // Rounded to the step, so ten steps always reach silence or full volume.
    return std::clamp(std::round(target / kVolumeStep) * kVolumeStep, 0.0, 1.0);
}

int VideoControls::keyAction(int key, int modifiers)
{
    // Other modifier bits, such as the keypad one, are ignored, so keypad arrows still work.
    const int held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::NoModifier)
        return None;
    switch (key) {
    case Qt::Key_Space: return TogglePlay;
    case Qt::Key_Left: return SeekBack;
    case Qt::Key_Right: return SeekForward;
    case Qt::Key_Up: return VolumeUp;
    case Qt::Key_Down: return VolumeDown;
    case Qt::Key_M: return ToggleMute;
    default: return None;
    }
}

} // namespace kovi::detail
