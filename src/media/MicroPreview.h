#pragma once
// The micro preview a card shows until its picture arrives: a tiny image,
// drawn stretched over the whole card, so it is blurred where it is made
// rather than by the view, which would make a blur effect (and draw its
// passes) for every card that scrolls into view.
#include <QImage>

namespace kovi::media {

// The image blurred by about one of its own pixels, at its size; a null
// image stays null.
QImage softenedMicro(const QImage& micro);

// A stored preview brought to the micro size (longer side kMicroPixelSize)
// and softened.
QImage microFromPreview(const QImage& preview);

} // namespace kovi::media
