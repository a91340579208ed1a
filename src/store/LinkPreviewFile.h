#pragma once
// The stored picture of a link clip: a picture of the page, or the card Kovi
// draws itself when the page gave none (a refused address, a failed request,
// an unusable image). The drawn card keeps a name of its own, so analysis
// never reads Kovi's own lettering (the host, the title) as the clip's text.
#include "ClipKinds.h"

#include <QString>
#include <optional>

namespace kovi::store {

// "<uuid>-link.<ext>" for a picture of the page, "<uuid>-card.png" for a drawn card.
QString linkPreviewFileName(const QString& uuid, const QString& extension, bool drawnCard);
class Clip;

// Whether the clip is a link whose stored picture is the card Kovi drew: a
// picture of any other kind keeps its text, whatever its name.
bool isDrawnLinkCard(const Clip& clip);
// The same for a clip of that kind with that stored file name.
bool isDrawnLinkCard(ClipKind kind, const std::optional<QString>& fileName);

} // namespace kovi::store
