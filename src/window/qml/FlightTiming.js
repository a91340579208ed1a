.pragma library

// The flight between a card and the detail, and the grid's zoom behind it,
// run on one curve whose clock starts at the click or key that began them:
// the first frame drawn after it already shows them one frame on, so the
// answer to the input is visible on the very next frame.
var frameMs = 16

// Animates target[property] to value with animation (a NumberAnimation on
// that property, its easing out-cubic) over durationMs, begun one frame ago.
// The out-cubic curve seen from any of its points is the same curve over the
// time left, so the motion is the one a start at the input would give.
// One already under way to value goes on as it is.
function start(animation, target, property, value, durationMs) {
    if (animation.running && animation.to === value)
        return
    animation.stop()
    var from = target[property]
    if (from === value)
        return
    var lead = Math.min(1, frameMs / durationMs)
    var eased = 1 - Math.pow(1 - lead, 3)
    target[property] = from + (value - from) * eased
    if (lead >= 1)
        return
    animation.from = target[property]
    animation.to = value
    animation.duration = durationMs - frameMs
    animation.start()
}
